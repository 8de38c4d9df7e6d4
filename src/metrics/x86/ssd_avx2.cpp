// AVX2 sums of squared differences. 8-bit: 32 samples per step, absolute byte differences
// squared and pair-summed into 32-bit lanes, then 8-sample steps and single samples. 16-bit:
// 16 samples per step into 64-bit lanes.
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
    // The 32-bit squares, then each pair of them split into two 64-bit addends.
    const __m256i p0 = _mm256_unpacklo_epi16(lo, hi);
    const __m256i p1 = _mm256_unpackhi_epi16(lo, hi);
    const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
    acc = _mm256_add_epi64(acc, _mm256_and_si256(p0, low32));
    acc = _mm256_add_epi64(acc, _mm256_srli_epi64(p0, 32));
    acc = _mm256_add_epi64(acc, _mm256_and_si256(p1, low32));
    return _mm256_add_epi64(acc, _mm256_srli_epi64(p1, 32));
}

} // namespace

uint64_t ssd8_avx2(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                   uint32_t stride) {
    const __m256i zero = _mm256_setzero_si256();
    uint64_t total = 0;
    // The lanes run on across rows and are folded into the total every kFlushSteps steps.
    __m256i lanes0 = zero, lanes1 = zero;
    uint32_t steps = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *r = ref + static_cast<size_t>(y) * stride;
        const uint8_t *t = test + static_cast<size_t>(y) * stride;
        uint32_t x = 0;
        while (x + 32 <= width) {
            const uint32_t room = kFlushSteps - steps, left = (width - x) / 32;
            const uint32_t n = left < room ? left : room;
            const uint32_t end = x + 32 * n;
            for (; x < end; x += 32) {
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r + x));
                const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t + x));
                // |a - b| of the bytes, widened to 16 bits (lane order is irrelevant to a sum).
                const __m256i d = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
                const __m256i lo = _mm256_unpacklo_epi8(d, zero), hi = _mm256_unpackhi_epi8(d, zero);
                lanes0 = _mm256_add_epi32(lanes0, _mm256_madd_epi16(lo, lo));
                lanes1 = _mm256_add_epi32(lanes1, _mm256_madd_epi16(hi, hi));
            }
            steps += n;
            if (steps == kFlushSteps) {
                total += sumLanes32(lanes0) + sumLanes32(lanes1);
                lanes0 = lanes1 = zero;
                steps = 0;
            }
        }
        if (x + 8 <= width) {
            __m128i tail = _mm_setzero_si128();
            for (; x + 8 <= width; x += 8) {
                const __m128i a =
                    _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(r + x)));
                const __m128i b =
                    _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(t + x)));
                const __m128i d = _mm_sub_epi16(b, a);
                tail = _mm_add_epi32(tail, _mm_madd_epi16(d, d));
            }
            total += sumLanes32(_mm256_inserti128_si256(zero, tail, 0));
        }
        total += ssdTail(r, t, x, width);
    }
    return total + sumLanes32(lanes0) + sumLanes32(lanes1);
}

uint64_t ssd16_avx2(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                    uint32_t stride) {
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
