// AVX2 form of the deinterlacing filter for interior samples: 16 samples per step in 16-bit
// lanes, the same integer steps as the portable filter. For the 4:2:2 order the direction
// search runs once with the luma step (2) and once with the chroma step (4), and each lane
// keeps the result of its own component (odd lanes are luma).
//
// Only intrinsics and local helpers here: this unit is compiled for AVX2, and an inline
// function shared with the baseline units could be linked into them.
#include <immintrin.h>

#include "pixel/deinterlace_dsp.h"

namespace kxv::pixel {
namespace {

inline __m256i load16(const uint8_t *p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
inline __m256i load16(const uint16_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

inline void store16(uint8_t *p, __m256i v) {
    const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), packed);
}
inline void store16(uint16_t *p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

inline __m256i absDiff(__m256i a, __m256i b) {
    return _mm256_abs_epi16(_mm256_sub_epi16(a, b));
}
inline __m256i half(__m256i v) {
    return _mm256_srai_epi16(v, 1);
}
inline __m256i mean(__m256i a, __m256i b) {
    return half(_mm256_add_epi16(a, b));
}

// Direction search at sample i with neighbour distance `step`; a and e are the samples above
// and below at i.
template <typename S>
inline __m256i spatialPrediction(const S *above, const S *below, int i, int step, __m256i a, __m256i e) {
    const auto A = [&](int k) { return load16(above + i + k * step); };
    const auto E = [&](int k) { return load16(below + i + k * step); };
    const __m256i am1 = A(-1), ap1 = A(1), em1 = E(-1), ep1 = E(1);
    __m256i score = _mm256_add_epi16(_mm256_add_epi16(absDiff(am1, em1), absDiff(a, e)), absDiff(ap1, ep1));
    score = _mm256_sub_epi16(score, _mm256_set1_epi16(1));
    __m256i pred = mean(a, e);

    const __m256i am2 = A(-2), ap2 = A(2), em2 = E(-2), ep2 = E(2);
    const __m256i am3 = A(-3), ap3 = A(3), em3 = E(-3), ep3 = E(3);

    // j = -1, then j = -2 where -1 improved.
    __m256i s = _mm256_add_epi16(_mm256_add_epi16(absDiff(am2, e), absDiff(am1, ep1)), absDiff(a, ep2));
    const __m256i take1 = _mm256_cmpgt_epi16(score, s);
    score = _mm256_blendv_epi8(score, s, take1);
    pred = _mm256_blendv_epi8(pred, mean(am1, ep1), take1);
    s = _mm256_add_epi16(_mm256_add_epi16(absDiff(am3, ep1), absDiff(am2, ep2)), absDiff(am1, ep3));
    const __m256i take2 = _mm256_and_si256(take1, _mm256_cmpgt_epi16(score, s));
    score = _mm256_blendv_epi8(score, s, take2);
    pred = _mm256_blendv_epi8(pred, mean(am2, ep2), take2);

    // j = +1, then j = +2 where +1 improved.
    s = _mm256_add_epi16(_mm256_add_epi16(absDiff(a, em2), absDiff(ap1, em1)), absDiff(ap2, e));
    const __m256i take3 = _mm256_cmpgt_epi16(score, s);
    score = _mm256_blendv_epi8(score, s, take3);
    pred = _mm256_blendv_epi8(pred, mean(ap1, em1), take3);
    s = _mm256_add_epi16(_mm256_add_epi16(absDiff(ap1, em3), absDiff(ap2, em2)), absDiff(ap3, em1));
    const __m256i take4 = _mm256_and_si256(take3, _mm256_cmpgt_epi16(score, s));
    pred = _mm256_blendv_epi8(pred, mean(ap2, em2), take4);
    return pred;
}

template <typename S>
int filterInterior(S *dst, const FilterRows<S> &r, SampleOrder order, int begin, int end) {
    // Odd 16-bit lanes (luma in the 4:2:2 order, since blocks start at even samples).
    const __m256i lumaLanes = _mm256_set1_epi32(static_cast<int>(0xFFFF0000u));
    int i = begin;
    for (; i + 16 <= end; i += 16) {
        const __m256i a = load16(r.curAbove + i), e = load16(r.curBelow + i);
        const __m256i p2 = load16(r.prev2 + i), n2 = load16(r.next2 + i);
        const __m256i d = mean(p2, n2);
        const __m256i td0 = absDiff(p2, n2);
        const __m256i td1 =
            half(_mm256_add_epi16(absDiff(load16(r.prevAbove + i), a), absDiff(load16(r.prevBelow + i), e)));
        const __m256i td2 =
            half(_mm256_add_epi16(absDiff(load16(r.nextAbove + i), a), absDiff(load16(r.nextBelow + i), e)));
        __m256i diff = _mm256_max_epi16(half(td0), _mm256_max_epi16(td1, td2));

        __m256i pred;
        if (order == SampleOrder::Pixel32) {
            pred = spatialPrediction(r.curAbove, r.curBelow, i, 4, a, e);
        } else {
            const __m256i chroma = spatialPrediction(r.curAbove, r.curBelow, i, 4, a, e);
            const __m256i luma = spatialPrediction(r.curAbove, r.curBelow, i, 2, a, e);
            pred = _mm256_blendv_epi8(chroma, luma, lumaLanes);
        }

        if (r.spatialCheck) {
            const __m256i b = mean(load16(r.prev2Above2 + i), load16(r.next2Above2 + i));
            const __m256i g = mean(load16(r.prev2Below2 + i), load16(r.next2Below2 + i));
            const __m256i de = _mm256_sub_epi16(d, e), da = _mm256_sub_epi16(d, a);
            const __m256i ba = _mm256_sub_epi16(b, a), ge = _mm256_sub_epi16(g, e);
            const __m256i hi = _mm256_max_epi16(_mm256_max_epi16(de, da), _mm256_min_epi16(ba, ge));
            const __m256i lo = _mm256_min_epi16(_mm256_min_epi16(de, da), _mm256_max_epi16(ba, ge));
            diff = _mm256_max_epi16(_mm256_max_epi16(diff, lo), _mm256_sub_epi16(_mm256_setzero_si256(), hi));
        }
        pred = _mm256_min_epi16(_mm256_max_epi16(pred, _mm256_sub_epi16(d, diff)), _mm256_add_epi16(d, diff));
        store16(dst + i, pred);
    }
    return i;
}

} // namespace

namespace avx2 {
// Whole blocks of 16, the rest with the portable entry.
void interior8(uint8_t *dst, const FilterRows<uint8_t> &rows, SampleOrder order, int begin, int end) {
    portable::interior8(dst, rows, order, filterInterior(dst, rows, order, begin, end), end);
}
void interior16(uint16_t *dst, const FilterRows<uint16_t> &rows, SampleOrder order, int begin, int end) {
    portable::interior16(dst, rows, order, filterInterior(dst, rows, order, begin, end), end);
}
} // namespace avx2

} // namespace kxv::pixel
