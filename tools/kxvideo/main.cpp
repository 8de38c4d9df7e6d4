// kxvideo: command-line front end of the KXVideo library.
#include <algorithm>
#include <cstdio>

#include "command.h"
#include "kxvideo.h"

namespace kxtool {

std::vector<CommandEntry> &commandRegistry() {
    static std::vector<CommandEntry> registry;
    return registry;
}

void InputOptions::add(CLI::App &sub) {
    sub.add_option("--size", size, "picture size of raw input, WIDTHxHEIGHT");
    sub.add_option("--format", format, "pixel format of raw input: " + pixelFormatNames());
    sub.add_option("--rate", rate, "frame rate of raw input (25, 29.97, 30000/1001)");
    sub.add_option(
        "--start-timecode", startTimecode,
        "timecode of the first frame, HH:MM:SS:FF (HH:MM:SS;FF drop-frame); replaces the file's own");
}

RawOptions InputOptions::raw() const {
    RawOptions r;
    if (!size.empty()) parseSize(size, r.width, r.height);
    if (!format.empty()) {
        r.format = parsePixelFormat(format);
        r.haveFormat = true;
    }
    r.rate = parseRate(rate);
    r.startTimecode = startTimecode;
    return r;
}

} // namespace kxtool

int main(int argc, char **argv) {
    using namespace kxtool;
    CLI::App app{"kxvideo: video utilities for broadcast and post-production (KXVideo " +
                 std::string(kxGetVersion()) + ")"};
    app.set_version_flag("--version", std::string("kxvideo ") + kxGetVersion());
    app.require_subcommand(1);
    auto &registry = commandRegistry();
    std::sort(registry.begin(), registry.end(),
              [](const CommandEntry &a, const CommandEntry &b) { return a.name < b.name; });
    std::function<int()> run;
    for (auto &entry : registry) {
        CLI::App *sub = app.add_subcommand(entry.name, entry.help);
        auto runner = std::make_shared<std::function<int()>>(entry.setup(*sub));
        sub->callback([&run, runner] { run = *runner; });
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }
    try {
        return run ? run() : 0;
    } catch (const Error &e) {
        std::fprintf(stderr, "kxvideo: error: %s\n", e.what());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kxvideo: error: %s\n", e.what());
        return 1;
    }
}
