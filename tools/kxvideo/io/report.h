// Report output: JSON documents and the progress bar.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace kxtool {

using Json = nlohmann::ordered_json;

// Writes `doc` to `path` ("-" for standard output), indented, with a final line break.
void writeJson(const std::string &path, const Json &doc);

// A text output: standard output ("-") or a file, with write errors reported once by close().
class TextOut {
  public:
    explicit TextOut(const std::string &path);
    ~TextOut();
    TextOut(const TextOut &) = delete;
    TextOut &operator=(const TextOut &) = delete;
    void put(const std::string &text);
    // Flushes and closes; throws Error naming the path when any write failed.
    void close();

  private:
    std::string path_;
    FILE *file_ = nullptr;
    bool ok_ = true;
};

// A progress bar on standard error, drawn only when standard error is a terminal (and
// KXVIDEO_NO_PROGRESS is unset). `total` 0 means the length is unknown.
class Progress {
  public:
    Progress(std::string label, uint64_t total);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    void update(uint64_t done);
    void finish();
    bool enabled() const { return enabled_; }

  private:
    void draw(uint64_t done);
    std::string label_;
    uint64_t total_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

} // namespace kxtool
