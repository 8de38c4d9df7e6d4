// SSE3 sums of squared differences. 8-bit: 16 samples per step, absolute byte differences
// widened to 16 bits, squared and pair-summed into 32-bit lanes. 16-bit: 16 samples per step,
// absolute differences squared into 32-bit products and added into 64-bit lanes.
#include <pmmintrin.h>

#include <cstddef>

#include "metrics/ssd.h"

namespace kxv::metrics {
namespace {

// Adds the four unsigned 32-bit lanes of v into a 64-bit value.
inline uint64_t sumLanes32(__m128i v) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide = _mm_add_epi64(_mm_unpacklo_epi32(v, zero), _mm_unpackhi_epi32(v, zero));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(wide)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(wide, wide)));
}

inline uint64_t sumLanes64(__m128i v) {
    return static_cast<uint64_t>(_mm_cvtsi128_si64(v)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
}

// Squares of eight 16-bit differences (passed as absolute values), added as 64-bit lanes.
inline __m128i squareAdd64(__m128i acc, __m128i absDiff) {
    const __m128i lo = _mm_mullo_epi16(absDiff, absDiff);
    const __m128i hi = _mm_mulhi_epu16(absDiff, absDiff);
    // The 32-bit squares, then each pair of them split into two 64-bit addends.
    const __m128i p0 = _mm_unpacklo_epi16(lo, hi);
    const __m128i p1 = _mm_unpackhi_epi16(lo, hi);
    const __m128i low32 = _mm_set1_epi64x(0xFFFFFFFF);
    acc = _mm_add_epi64(acc, _mm_and_si128(p0, low32));
    acc = _mm_add_epi64(acc, _mm_srli_epi64(p0, 32));
    acc = _mm_add_epi64(acc, _mm_and_si128(p1, low32));
    return _mm_add_epi64(acc, _mm_srli_epi64(p1, 32));
}

inline __m128i absDiff16(__m128i a, __m128i b) {
    return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
}

} // namespace

uint64_t ssd8_sse3(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                   uint32_t stride) {
    const __m128i zero = _mm_setzero_si128();
    uint64_t total = 0;
    // The lanes run on across rows and are folded into the total every kFlushSteps steps.
    __m128i lanes0 = zero, lanes1 = zero;
    uint32_t steps = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *r = ref + static_cast<size_t>(y) * stride;
        const uint8_t *t = test + static_cast<size_t>(y) * stride;
        uint32_t x = 0;
        while (x + 16 <= width) {
            const uint32_t room = kFlushSteps - steps, left = (width - x) / 16;
            const uint32_t n = left < room ? left : room;
            const uint32_t end = x + 16 * n;
            for (; x < end; x += 16) {
                const __m128i a = _mm_lddqu_si128(reinterpret_cast<const __m128i *>(r + x));
                const __m128i b = _mm_lddqu_si128(reinterpret_cast<const __m128i *>(t + x));
                // |a - b| of the bytes, widened to 16 bits.
                const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
                const __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
                lanes0 = _mm_add_epi32(lanes0, _mm_madd_epi16(lo, lo));
                lanes1 = _mm_add_epi32(lanes1, _mm_madd_epi16(hi, hi));
            }
            steps += n;
            if (steps == kFlushSteps) {
                total += sumLanes32(lanes0) + sumLanes32(lanes1);
                lanes0 = lanes1 = zero;
                steps = 0;
            }
        }
        if (x + 8 <= width) {
            __m128i tail = zero;
            for (; x + 8 <= width; x += 8) {
                const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(r + x));
                const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(t + x));
                const __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(a, zero));
                tail = _mm_add_epi32(tail, _mm_madd_epi16(d, d));
            }
            total += sumLanes32(tail);
        }
        total += ssdTail(r, t, x, width);
    }
    return total + sumLanes32(lanes0) + sumLanes32(lanes1);
}

uint64_t ssd16_sse3(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                    uint32_t stride) {
    uint64_t total = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t *r = ref + static_cast<size_t>(y) * stride;
        const uint16_t *t = test + static_cast<size_t>(y) * stride;
        __m128i acc = _mm_setzero_si128();
        uint32_t x = 0;
        for (; x + 16 <= width; x += 16) {
            const __m128i a0 = _mm_lddqu_si128(reinterpret_cast<const __m128i *>(r + x));
            const __m128i b0 = _mm_lddqu_si128(reinterpret_cast<const __m128i *>(t + x));
            const __m128i a1 = _mm_lddqu_si128(reinterpret_cast<const __m128i *>(r + x + 8));
            const __m128i b1 = _mm_lddqu_si128(reinterpret_cast<const __m128i *>(t + x + 8));
            acc = squareAdd64(acc, absDiff16(a0, b0));
            acc = squareAdd64(acc, absDiff16(a1, b1));
        }
        for (; x + 8 <= width; x += 8) {
            const __m128i a = _mm_lddqu_si128(reinterpret_cast<const __m128i *>(r + x));
            const __m128i b = _mm_lddqu_si128(reinterpret_cast<const __m128i *>(t + x));
            acc = squareAdd64(acc, absDiff16(a, b));
        }
        total += sumLanes64(acc);
        total += ssdTail(r, t, x, width);
    }
    return total;
}

} // namespace kxv::metrics
