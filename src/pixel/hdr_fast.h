// Fast path of the full SDR-to-HDR conversion: the vector kernels that approximate a chunk of
// pixels (or of v210 pair words) and round every result that lies clear of a rounding boundary.
// The caller computes the others with the formula (hdr_fast.cpp explains the margins).
//
// Plain records and declarations only: the vector kernels include this header.
#pragma once

#include <cstdint>

#include "pixel/hdr_curves.h"

namespace kxv::pixel {

inline constexpr int kFastChunkPairs = 64;
inline constexpr int kFastChunkPixels = 2 * kFastChunkPairs;
inline constexpr int kFastChunkStep = 16; // the kernels take pixel counts in multiples of this

// Inputs and results of a chunk of pixels; pairs are pixels 2j and 2j + 1.
struct FastChunk {
    alignas(32) float y[kFastChunkPixels], cb[kFastChunkPixels], cr[kFastChunkPixels]; // normalised samples
    alignas(32) float red[kFastChunkPixels], blue[kFastChunkPixels]; // display light of R' and B'
    alignas(32) int32_t yCode[kFastChunkPixels], yClear[kFastChunkPixels];
    alignas(32) int32_t cbCode[kFastChunkPairs], crCode[kFastChunkPairs], chromaClear[kFastChunkPairs];
};

struct FastSetup {
    float scale, white, recip, ref;                         // k, Lw, 1 / Lref, Lref
    float lumaScale, lumaOffset, chromaScale, chromaOffset; // code ranges (input and output)
    float lumaRecip, chromaRecip;                           // as SampleRange, for input codes
    float lumaSlope, cbSlope, crSlope, marginFloor;         // margins (hdr_fast.cpp)
    bool pq;                                                // else HLG
    bool computeLight;                                      // red and blue still to be computed
    const CubicSegment *pow24, *pqCore, *hlgLog;
};

// A chunk kernel: codes and clear flags (all-ones or zero) of the first `pixels` pixels, a
// multiple of kFastChunkStep (the caller pads the chunk with zero samples). There is no plain
// form: SSE2 is the x86-64 baseline, and every pixel that is not clear takes the formula anyway.
using HdrChunkRow = void (*)(FastChunk &chunk, int pixels, const FastSetup &setup);

// A pair kernel of the v210 layout: the result words of `pairs` pair words (Cb Y0 Cr Y1 at 10
// bits each), a multiple of 8, from the fast path alone, and per eight pairs a word of the
// results not clear of a rounding boundary: bits 0-15 the pixels' luma, bits 16-23 the pairs'
// chroma. The caller recomputes those with the formula.
using HdrPairs10 = void (*)(const uint64_t *keys, uint64_t *values, uint32_t *flags, int pairs,
                            const FastSetup &setup);

namespace sse2 {
void approximateChunk(FastChunk &chunk, int pixels, const FastSetup &setup); // four pixels per vector
} // namespace sse2
namespace avx2 {
void approximateChunk(FastChunk &chunk, int pixels, const FastSetup &setup); // eight pixels per vector
void approximatePairs10(const uint64_t *keys, uint64_t *values, uint32_t *flags, int pairs,
                        const FastSetup &setup);
} // namespace avx2
namespace avx512 {
void approximateChunk(FastChunk &chunk, int pixels, const FastSetup &setup); // sixteen pixels per vector
void approximatePairs10(const uint64_t *keys, uint64_t *values, uint32_t *flags, int pairs,
                        const FastSetup &setup);
} // namespace avx512

} // namespace kxv::pixel
