#include "io/report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "io/frame.h"

namespace kxtool {

TextOut::TextOut(const std::string &path) : path_(path) {
    file_ = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (!file_) throw Error("cannot create '" + path + "': " + std::strerror(errno));
}

TextOut::~TextOut() {
    if (file_ && file_ != stdout) std::fclose(file_);
}

void TextOut::put(const std::string &text) {
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) ok_ = false;
}

void TextOut::close() {
    if (std::fflush(file_) != 0) ok_ = false;
    if (file_ != stdout && std::fclose(file_) != 0) ok_ = false;
    if (file_ != stdout) file_ = nullptr;
    if (!ok_) throw Error("write error on '" + path_ + "'");
}

void writeJson(const std::string &path, const Json &doc) {
    const std::string text = doc.dump(2) + "\n";
    FILE *f = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (!f) throw Error("cannot create '" + path + "': " + std::strerror(errno));
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    if (f != stdout) std::fclose(f);
    if (!ok) throw Error("write error on '" + path + "'");
}

Progress::Progress(std::string label, uint64_t total)
    : label_(std::move(label)), total_(total),
      enabled_(isatty(STDERR_FILENO) == 1 && std::getenv("KXVIDEO_NO_PROGRESS") == nullptr) {}

Progress::~Progress() {
    finish();
}

void Progress::update(uint64_t done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100) && done != total_) return;
    last_ = now;
    draw(done);
}

void Progress::draw(uint64_t done) {
    char line[160];
    if (total_ > 0) {
        const uint64_t shown = done > total_ ? total_ : done;
        const int width = 30;
        const int filled = static_cast<int>(shown * width / total_);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '-');
        std::snprintf(line, sizeof line, "\r%s [%s] %llu/%llu", label_.c_str(), bar.c_str(),
                      static_cast<unsigned long long>(shown), static_cast<unsigned long long>(total_));
    } else {
        std::snprintf(line, sizeof line, "\r%s %llu frames", label_.c_str(),
                      static_cast<unsigned long long>(done));
    }
    std::fputs(line, stderr);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::finish() {
    if (enabled_ && drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    drawn_ = false;
}

} // namespace kxtool
