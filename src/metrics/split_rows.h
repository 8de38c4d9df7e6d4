// Scalar row kernels of the plane splitting, from a given pixel (or group) on: the whole row of
// the portable splitters and the tail of the vector ones. Internal to each unit that includes it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxv::metrics {
namespace {

// Interleaved pixels of N samples; planes 1, 2, 3 take samples 2, 1, 0.
template <typename Sample, int N>
inline void interleavedRow(const Sample *row, uint32_t from, uint32_t width, Sample *p1, Sample *p2,
                           Sample *p3) {
    for (uint32_t x = from; x < width; ++x) {
        p1[x] = row[N * x + 2];
        p2[x] = row[N * x + 1];
        p3[x] = row[N * x];
    }
}

// Cb Y0 Cr Y1 pairs from pair `from` on; the second luma sample of a last, half-used pair is
// not stored.
template <typename Sample>
inline void uyvyRow(const Sample *row, uint32_t from, uint32_t width, Sample *luma, Sample *cb, Sample *cr) {
    const uint32_t pairs = (width + 1) / 2;
    for (uint32_t k = from; k < pairs; ++k) {
        cb[k] = row[4 * k];
        luma[2 * k] = row[4 * k + 1];
        cr[k] = row[4 * k + 2];
        if (2 * k + 1 < width) luma[2 * k + 1] = row[4 * k + 3];
    }
}

// Six pixels in four little-endian words, three 10-bit fields each (bits 0-9, 10-19, 20-29):
// Cb0 Y0 Cr0 / Y1 Cb1 Y2 / Cr1 Y3 Cb2 / Y4 Cr2 Y5; values placed in the top ten bits.
inline void v210Row(const uint16_t *row, uint32_t fromGroup, uint32_t width, uint16_t *luma, uint16_t *cb,
                    uint16_t *cr) {
    const uint32_t groups = (width + 5) / 6, chroma = (width + 1) / 2;
    for (uint32_t g = fromGroup; g < groups; ++g) {
        uint16_t f[12];
        for (int i = 0; i < 4; ++i) {
            uint32_t word;
            __builtin_memcpy(&word, row + 8 * g + 2 * i, sizeof word);
            f[3 * i] = static_cast<uint16_t>((word & 0x3FF) << 6);
            f[3 * i + 1] = static_cast<uint16_t>(((word >> 10) & 0x3FF) << 6);
            f[3 * i + 2] = static_cast<uint16_t>(((word >> 20) & 0x3FF) << 6);
        }
        const uint16_t ys[6] = {f[1], f[3], f[5], f[7], f[9], f[11]};
        const uint16_t cbs[3] = {f[0], f[4], f[8]}, crs[3] = {f[2], f[6], f[10]};
        for (uint32_t i = 0; i < 6 && 6 * g + i < width; ++i) luma[6 * g + i] = ys[i];
        for (uint32_t i = 0; i < 3 && 3 * g + i < chroma; ++i) {
            cb[3 * g + i] = cbs[i];
            cr[3 * g + i] = crs[i];
        }
    }
}

} // namespace
} // namespace kxv::metrics
