// SSSE3 plane splitting: byte shuffles gather every sample of one plane from a run of
// interleaved pixels; V210 words are unpacked with shifts and masks. Row tails use the scalar
// row kernels, so the planes are the same as the portable ones.
#include <tmmintrin.h>

#include "metrics/split.h"
#include "metrics/split_rows.h"

namespace kxv::metrics {
namespace {

// Shuffle controls that gather sample A i + B (i = 0..16/E - 1, samples of E bytes) from A
// consecutive 16-byte vectors: control k picks the bytes held by vector k, the rest read 0.
template <int A, int B, int E>
struct GatherControls {
    alignas(16) uint8_t c[A][16];
    constexpr GatherControls() : c{} {
        for (int k = 0; k < A; ++k)
            for (int j = 0; j < 16; ++j) {
                const int byte = (A * (j / E) + B) * E + j % E;
                c[k][j] = static_cast<uint8_t>(byte / 16 == k ? byte % 16 : 0x80);
            }
    }
};
template <int A, int B, int E>
constexpr GatherControls<A, B, E> kControls{};

template <int A, int B, int E>
inline __m128i gather(const void *src) {
    const auto *p = static_cast<const uint8_t *>(src);
    __m128i r = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                                 _mm_load_si128(reinterpret_cast<const __m128i *>(kControls<A, B, E>.c[0])));
    for (int k = 1; k < A; ++k)
        r = _mm_or_si128(
            r, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k)),
                                _mm_load_si128(reinterpret_cast<const __m128i *>(kControls<A, B, E>.c[k]))));
    return r;
}

inline void store(void *dst, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i *>(dst), v);
}

// Interleaved pixels of N samples of E bytes, 16 / E pixels per step.
template <typename Sample, int N>
void splitInterleaved(const Sample *src, uint32_t width, uint32_t height, uint32_t stride,
                      Sample *const planes[3], size_t pitch) {
    constexpr int E = sizeof(Sample), step = 16 / E;
    for (uint32_t y = 0; y < height; ++y) {
        const Sample *row = src + static_cast<size_t>(y) * stride;
        Sample *p1 = planes[0] + y * pitch, *p2 = planes[1] + y * pitch, *p3 = planes[2] + y * pitch;
        uint32_t x = 0;
        for (; x + step <= width; x += step) {
            const Sample *s = row + static_cast<size_t>(N) * x;
            store(p1 + x, gather<N, 2, E>(s));
            store(p2 + x, gather<N, 1, E>(s));
            store(p3 + x, gather<N, 0, E>(s));
        }
        interleavedRow<Sample, N>(row, x, width, p1, p2, p3);
    }
}

// Cb Y0 Cr Y1 pairs, 16 / E pairs per step: two luma vectors and one of each chroma.
template <typename Sample>
void splitUyvy(const Sample *src, uint32_t width, uint32_t height, uint32_t stride, Sample *const planes[3],
               size_t pitch) {
    constexpr int E = sizeof(Sample), pairsPerStep = 16 / E;
    for (uint32_t y = 0; y < height; ++y) {
        const Sample *row = src + static_cast<size_t>(y) * stride;
        Sample *luma = planes[0] + y * pitch, *cb = planes[1] + y * pitch, *cr = planes[2] + y * pitch;
        uint32_t k = 0;
        for (; 2 * (k + pairsPerStep) <= width; k += pairsPerStep) {
            const Sample *s = row + 4 * static_cast<size_t>(k);
            store(luma + 2 * k, gather<2, 1, E>(s));
            store(luma + 2 * k + pairsPerStep, gather<2, 1, E>(s + 2 * pairsPerStep));
            store(cb + k, gather<4, 0, E>(s));
            store(cr + k, gather<4, 2, E>(s));
        }
        uyvyRow<Sample>(row, k, width, luma, cb, cr);
    }
}

// One V210 group per step. The stores write eight samples of which the group fills the first
// six luma / three chroma; the rest belong to later groups, which are always written after, so
// a group is taken here only while all eight land inside the row.
void splitV210(const uint16_t *src, uint32_t width, uint32_t height, uint32_t stride,
               uint16_t *const planes[3], size_t pitch) {
    const __m128i mask = _mm_set1_epi32(0x3FF);
    // Lanes: low = Cb0 Y1 Cr1 Y4, mid = Y0 Cb1 Y3 Cr2, high = Cr0 Y2 Cb2 Y5 (16-bit values in the
    // low half of each 32-bit lane).
    const __m128i yLow = _mm_setr_epi8(-1, -1, 4, 5, -1, -1, -1, -1, 12, 13, -1, -1, -1, -1, -1, -1);
    const __m128i yMid = _mm_setr_epi8(0, 1, -1, -1, -1, -1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i yHigh = _mm_setr_epi8(-1, -1, -1, -1, 4, 5, -1, -1, -1, -1, 12, 13, -1, -1, -1, -1);
    const __m128i cbLow = _mm_setr_epi8(0, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i cbMid = _mm_setr_epi8(-1, -1, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i cbHigh = _mm_setr_epi8(-1, -1, -1, -1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i crLow = _mm_setr_epi8(-1, -1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i crMid = _mm_setr_epi8(-1, -1, -1, -1, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i crHigh = _mm_setr_epi8(0, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const uint32_t chroma = (width + 1) / 2;
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t *row = src + static_cast<size_t>(y) * stride;
        uint16_t *luma = planes[0] + y * pitch, *cb = planes[1] + y * pitch, *cr = planes[2] + y * pitch;
        uint32_t g = 0;
        for (; 6 * g + 8 <= width && 3 * g + 8 <= chroma; ++g) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 8 * g));
            const __m128i low = _mm_slli_epi32(_mm_and_si128(v, mask), 6);
            const __m128i mid = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(v, 10), mask), 6);
            const __m128i high = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(v, 20), mask), 6);
            store(luma + 6 * g,
                  _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(low, yLow), _mm_shuffle_epi8(mid, yMid)),
                               _mm_shuffle_epi8(high, yHigh)));
            store(cb + 3 * g,
                  _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(low, cbLow), _mm_shuffle_epi8(mid, cbMid)),
                               _mm_shuffle_epi8(high, cbHigh)));
            store(cr + 3 * g,
                  _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(low, crLow), _mm_shuffle_epi8(mid, crMid)),
                               _mm_shuffle_epi8(high, crHigh)));
        }
        v210Row(row, g, width, luma, cb, cr);
    }
}

void splitRgb24(const uint8_t *s, uint32_t w, uint32_t h, uint32_t st, uint8_t *const p[3], size_t pitch) {
    splitInterleaved<uint8_t, 3>(s, w, h, st, p, pitch);
}
void splitRgba32(const uint8_t *s, uint32_t w, uint32_t h, uint32_t st, uint8_t *const p[3], size_t pitch) {
    splitInterleaved<uint8_t, 4>(s, w, h, st, p, pitch);
}
void splitUyvy8(const uint8_t *s, uint32_t w, uint32_t h, uint32_t st, uint8_t *const p[3], size_t pitch) {
    splitUyvy<uint8_t>(s, w, h, st, p, pitch);
}
void splitRgb48(const uint16_t *s, uint32_t w, uint32_t h, uint32_t st, uint16_t *const p[3], size_t pitch) {
    splitInterleaved<uint16_t, 3>(s, w, h, st, p, pitch);
}
void splitRgba64(const uint16_t *s, uint32_t w, uint32_t h, uint32_t st, uint16_t *const p[3], size_t pitch) {
    splitInterleaved<uint16_t, 4>(s, w, h, st, p, pitch);
}
void splitUyvy16(const uint16_t *s, uint32_t w, uint32_t h, uint32_t st, uint16_t *const p[3], size_t pitch) {
    splitUyvy<uint16_t>(s, w, h, st, p, pitch);
}

} // namespace

const Splitters kSplitSsse3{splitRgb24,  splitRgba32, splitUyvy8, splitRgb48,
                            splitRgba64, splitV210,   splitUyvy16};

} // namespace kxv::metrics
