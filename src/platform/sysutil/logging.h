// The library's log and developer-trace lines.
#pragma once

#include <cstdint>

namespace kxv {

// One log line at `level` (top two bits), formatted printf-style; the two middle arguments are
// always 0 at the library's call sites.
void ErrFmtOut(uint32_t level, uint32_t reserved1, uint32_t reserved2, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
// One developer trace line, formatted printf-style.
void ErrOut(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace kxv
