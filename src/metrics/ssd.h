// Sums of squared differences between two planes: exact unsigned 64-bit integers, one kernel
// per sample width and instruction set. All kernels return the same sum for the same planes.
#pragma once

#include <cstdint>

namespace kxv::metrics {

uint64_t ssd8_c(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height, uint32_t stride);
uint64_t ssd8_sse3(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height, uint32_t stride);
uint64_t ssd8_avx2(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height, uint32_t stride);

uint64_t ssd16_c(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height, uint32_t stride);
uint64_t ssd16_sse3(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                    uint32_t stride);
uint64_t ssd16_avx2(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                    uint32_t stride);

// The 8-bit vector kernels keep 32-bit partial sums per lane (at most 130050 per step) and fold
// them into the 64-bit total every kFlushSteps vector steps, so no plane or row is too large.
constexpr uint32_t kFlushSteps = 4096;

// The scalar tail of a row from column x on, shared by every kernel. Internal to each unit so
// that the copy in a vector unit is never linked into portable code.
namespace {
template <typename Sample>
inline uint64_t ssdTail(const Sample *ref, const Sample *test, uint32_t x, uint32_t width) {
    uint64_t sum = 0;
    for (; x < width; ++x) {
        const int64_t d = static_cast<int64_t>(test[x]) - static_cast<int64_t>(ref[x]);
        sum += static_cast<uint64_t>(d * d);
    }
    return sum;
}
} // namespace

} // namespace kxv::metrics
