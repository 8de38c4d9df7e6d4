// Log output: every line goes to one sink, which the host may replace (default: stderr).
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "kxvideo/host.h"
#include "platform/sysutil/logging.h"
#include "core/guard.h"

namespace kxv {
namespace {

void stderrSink(uint32_t, const char *line, void *) { std::fputs(line, stderr); }

struct SinkState {
    std::mutex mutex;
    KXLogSink sink = stderrSink;
    void *context = nullptr;
};

SinkState &sinkState() {
    static SinkState state;
    return state;
}

std::string formatV(const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(static_cast<size_t>(n));
    return big;
}

void deliver(uint32_t level, const std::string &line) {
    SinkState &s = sinkState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sink(level, line.c_str(), s.context);
}

} // namespace

void ErrFmtOut(uint32_t level, uint32_t, uint32_t, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const std::string line = formatV(format, args);
    va_end(args);
    deliver(level & 0xC0000000u, line);
}

void ErrOut(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const std::string line = formatV(format, args);
    va_end(args);
    deliver(KX_LOG_TRACE, line);
}

} // namespace kxv

extern "C" KX_API void kxSetLogSink(KXLogSink sink, void *context) {
    KXV_GUARD_BEGIN
    kxv::SinkState &s = kxv::sinkState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sink = sink ? sink : kxv::stderrSink;
    s.context = sink ? context : nullptr;
    KXV_GUARD_END()
}
