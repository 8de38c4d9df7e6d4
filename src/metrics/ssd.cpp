// Portable sums of squared differences: eight samples per step with 32-bit squares added into
// a 64-bit total, then pairs, then single samples.
#include "metrics/ssd.h"

#include <cstddef>

namespace kxv::metrics {

uint64_t ssd8_c(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height, uint32_t stride) {
    uint64_t total = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *r = ref + static_cast<size_t>(y) * stride;
        const uint8_t *t = test + static_cast<size_t>(y) * stride;
        uint32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            uint32_t step = 0; // eight squares of at most 65025 each
            for (uint32_t k = 0; k < 8; ++k) {
                const int d = static_cast<int>(t[x + k]) - static_cast<int>(r[x + k]);
                step += static_cast<uint32_t>(d * d);
            }
            total += step;
        }
        for (; x + 2 <= width; x += 2) {
            const int d0 = static_cast<int>(t[x]) - static_cast<int>(r[x]);
            const int d1 = static_cast<int>(t[x + 1]) - static_cast<int>(r[x + 1]);
            total += static_cast<uint32_t>(d0 * d0) + static_cast<uint32_t>(d1 * d1);
        }
        total += ssdTail(r, t, x, width);
    }
    return total;
}

uint64_t ssd16_c(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                 uint32_t stride) {
    uint64_t total = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t *r = ref + static_cast<size_t>(y) * stride;
        const uint16_t *t = test + static_cast<size_t>(y) * stride;
        uint32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            uint64_t step = 0; // a square of 16-bit samples needs all 32 bits, the sum 64
            for (uint32_t k = 0; k < 8; ++k) {
                const int64_t d = static_cast<int64_t>(t[x + k]) - static_cast<int64_t>(r[x + k]);
                step += static_cast<uint64_t>(d * d);
            }
            total += step;
        }
        for (; x + 2 <= width; x += 2) {
            const int64_t d0 = static_cast<int64_t>(t[x]) - static_cast<int64_t>(r[x]);
            const int64_t d1 = static_cast<int64_t>(t[x + 1]) - static_cast<int64_t>(r[x + 1]);
            total += static_cast<uint64_t>(d0 * d0) + static_cast<uint64_t>(d1 * d1);
        }
        total += ssdTail(r, t, x, width);
    }
    return total;
}

} // namespace kxv::metrics
