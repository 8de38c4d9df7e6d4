// SDR-to-HDR conversion kernels behind the eight exports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/hdr_math.h"

namespace kxv::pixel {

enum class HdrLayout : uint8_t { Uyvy8, V210 };

// A picture pair of the same size; strides in bytes, possibly negative. Widths are already
// checked: even for Uyvy8, a multiple of 6 for V210.
struct HdrPicture {
    const uint8_t *src;
    ptrdiff_t srcStride;
    uint8_t *dst;
    ptrdiff_t dstStride;
    int width;
    int height;
};

inline const SampleRange &rangeOf(HdrLayout layout) {
    return layout == HdrLayout::V210 ? kRange10 : kRange8;
}

// Full conversion. With `allowFast`, pixels whose result is clear of every rounding boundary
// are computed with the curve tables and the others with the formula; the output is the
// formula's in every case. Without it, every pixel goes through the formula.
void convertFull(const HdrPicture &pic, HdrLayout layout, const HdrParams &params, bool allowFast = true);

// Luma-only conversion, the formula for every luma sample.
void convertLumaOnly(const HdrPicture &pic, HdrLayout layout, const HdrParams &params);
// Luma-only conversion through a table of all luma codes (the processor-variant path).
void convertLumaOnlyTable(const HdrPicture &pic, HdrLayout layout, const HdrParams &params);

// True when the fast path of the full conversion may be used for these parameters.
bool fastPathUsable(const HdrParams &params);

} // namespace kxv::pixel
