// Splitting packed pictures into three sample planes for the two-image analysis. Every
// splitter writes rows of `pitch` samples: plane 1 gets `width` samples per row, planes 2 and 3
// get `width` (RGB layouts) or (width + 1) / 2 (4:2:2 layouts). Source rows are `stride`
// samples apart; a 4:2:2 row is read in whole pixel pairs, a V210 row in whole groups of six
// pixels. The portable and the SSSE3 splitters write the same planes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxv::metrics {

using Split8 = void (*)(const uint8_t *src, uint32_t width, uint32_t height, uint32_t stride,
                        uint8_t *const planes[3], size_t pitch);
using Split16 = void (*)(const uint16_t *src, uint32_t width, uint32_t height, uint32_t stride,
                         uint16_t *const planes[3], size_t pitch);

struct Splitters {
    Split8 rgb24;   // 3 bytes per pixel: planes 1, 2, 3 = bytes 2, 1, 0
    Split8 rgba32;  // 4 bytes per pixel: planes 1, 2, 3 = bytes 2, 1, 0 (byte 3 alpha, unused)
    Split8 uyvy8;   // Cb Y0 Cr Y1: Y, Cb, Cr
    Split16 rgb48;  // 3 samples per pixel: planes 1, 2, 3 = samples 2, 1, 0
    Split16 rgba64; // 4 samples per pixel (sample 3 alpha, unused)
    Split16 v210;   // 10-bit 4:2:2 in 32-bit words (fields at bits 0, 10, 20): Y, Cb, Cr, values x 64
    Split16 uyvy16; // Cb Y0 Cr Y1 with 16-bit samples: Y, Cb, Cr
};

extern const Splitters kSplitPortable;
extern const Splitters kSplitSsse3;

} // namespace kxv::metrics
