// Subcommand registry of the kxvideo tool: each cmd_*.cpp registers one subcommand with a
// static Registrar; main builds the CLI11 application from the registry.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/media.h"

namespace kxtool {

// Adds the subcommand's options to `sub` and returns the function that runs it (its result
// is the exit status). Options are bound to state the setup function keeps alive in the runner.
using CommandSetup = std::function<std::function<int()>(CLI::App &sub)>;

struct CommandEntry {
    std::string name;
    std::string help;
    CommandSetup setup;
};

std::vector<CommandEntry> &commandRegistry();

struct Registrar {
    Registrar(std::string name, std::string help, CommandSetup setup) {
        commandRegistry().push_back({std::move(name), std::move(help), std::move(setup)});
    }
};

// The input options every reading subcommand shares: --size, --format, --rate, --start-timecode.
struct InputOptions {
    std::string size;
    std::string format;
    std::string rate = "25";
    std::string startTimecode;
    void add(CLI::App &sub);
    RawOptions raw() const; // parsed; throws Error on bad values
};

} // namespace kxtool
