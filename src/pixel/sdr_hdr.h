// SDR-to-HDR conversion kernels behind the eight exports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/hdr_fast.h"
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

using HdrLumaOnlyFn = void (*)(const HdrPicture &pic, HdrLayout layout, const HdrParams &params);

// The kernel table of the conversion, filled from the processor-feature word at the top of
// every call: the SSE2 chunk kernel (the x86-64 baseline) and the formula for luma-only, the
// AVX2 kernels (chunks and v210 pairs) and the luma table in their place when the word has AVX2,
// and the AVX-512 kernels with AVX-512. Every entry gives the formula's output.
struct HdrDsp {
    HdrChunkRow approximateChunk; // fast path of the full conversion
    HdrLumaOnlyFn lumaOnly;
    HdrPairs10 approximatePairs10; // v210 pairs straight from their words; null: chunks
};
HdrDsp initHdrDsp(uint32_t cpuFlags);

// Full conversion: pixels whose result is clear of every rounding boundary are computed with
// the curve tables and the table's chunk kernel, the others with the formula, so the output is
// the formula's in every case. Parameters outside the fast path's range take the formula.
void convertFull(const HdrPicture &pic, HdrLayout layout, const HdrParams &params, const HdrDsp &dsp);
// Full conversion, the formula for every pixel.
void convertFullExact(const HdrPicture &pic, HdrLayout layout, const HdrParams &params);

// Luma-only conversion, the formula for every luma sample.
void convertLumaOnly(const HdrPicture &pic, HdrLayout layout, const HdrParams &params);
// Luma-only conversion through a table of all luma codes (the processor-variant path).
void convertLumaOnlyTable(const HdrPicture &pic, HdrLayout layout, const HdrParams &params);

// True when the fast path of the full conversion may be used for these parameters.
bool fastPathUsable(const HdrParams &params);

} // namespace kxv::pixel
