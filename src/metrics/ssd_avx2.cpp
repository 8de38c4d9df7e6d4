// AVX2 sums of squared differences. 8-bit: 32 samples per step into eight 32-bit lanes, then
// 8-sample steps and single samples. 16-bit: 16 samples per step into 64-bit lanes.
#include <immintrin.h>

#include <cstddef>

#include "metrics/ssd.h"

namespace kxv::metrics {
namespace {

inline uint64_t sumLanes64(__m256i v) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(s)) + static_cast<uint64_t>(_mm_extract_epi64(s, 1));
}

// Adds the eight unsigned 32-bit lanes of v into a 64-bit value.
inline uint64_t sumLanes32(__m256i v) {
    const __m256i wide = _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)),
                                          _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1)));
    return sumLanes64(wide);
}

inline __m256i squareAdd64(__m256i acc, __m256i a, __m256i b) {
    const __m256i d = _mm256_or_si256(_mm256_subs_epu16(a, b), _mm256_subs_epu16(b, a));
    const __m256i lo = _mm256_mullo_epi16(d, d);
    const __m256i hi = _mm256_mulhi_epu16(d, d);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i p0 = _mm256_unpacklo_epi16(lo, hi);
    const __m256i p1 = _mm256_unpackhi_epi16(lo, hi);
    acc = _mm256_add_epi64(acc, _mm256_unpacklo_epi32(p0, zero));
    acc = _mm256_add_epi64(acc, _mm256_unpackhi_epi32(p0, zero));
    acc = _mm256_add_epi64(acc, _mm256_unpacklo_epi32(p1, zero));
    return _mm256_add_epi64(acc, _mm256_unpackhi_epi32(p1, zero));
}

} // namespace

uint64_t ssd8_avx2(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height, uint32_t stride) {
    uint64_t total = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *r = ref + static_cast<size_t>(y) * stride;
        const uint8_t *t = test + static_cast<size_t>(y) * stride;
        __m256i lanes = _mm256_setzero_si256();
        uint32_t steps = 0;
        uint32_t x = 0;
        for (; x + 32 <= width; x += 32) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r + x));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t + x));
            const __m256i dlo = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)),
                                                 _mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)));
            const __m256i dhi = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)),
                                                 _mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)));
            lanes = _mm256_add_epi32(lanes, _mm256_madd_epi16(dlo, dlo));
            lanes = _mm256_add_epi32(lanes, _mm256_madd_epi16(dhi, dhi));
            if (++steps == kFlushSteps) {
                total += sumLanes32(lanes);
                lanes = _mm256_setzero_si256();
                steps = 0;
            }
        }
        __m128i tail = _mm_setzero_si128();
        for (; x + 8 <= width; x += 8) {
            const __m128i a = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(r + x)));
            const __m128i b = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(t + x)));
            const __m128i d = _mm_sub_epi16(b, a);
            tail = _mm_add_epi32(tail, _mm_madd_epi16(d, d));
        }
        total += sumLanes32(lanes) + sumLanes32(_mm256_inserti128_si256(_mm256_setzero_si256(), tail, 0));
        total += ssdTail(r, t, x, width);
    }
    return total;
}

uint64_t ssd16_avx2(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height, uint32_t stride) {
    uint64_t total = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t *r = ref + static_cast<size_t>(y) * stride;
        const uint16_t *t = test + static_cast<size_t>(y) * stride;
        __m256i acc = _mm256_setzero_si256();
        uint32_t x = 0;
        for (; x + 16 <= width; x += 16) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r + x));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t + x));
            acc = squareAdd64(acc, a, b);
        }
        total += sumLanes64(acc);
        total += ssdTail(r, t, x, width);
    }
    return total;
}

} // namespace kxv::metrics
