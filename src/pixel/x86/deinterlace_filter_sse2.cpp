// SSE2 (baseline x86-64) form of the deinterlacing filter for interior samples: 8 samples per
// step in 16-bit lanes, the same integer steps as the portable filter (see the AVX2 form).
#include <emmintrin.h>

#include "pixel/deinterlace_dsp.h"

namespace kxv::pixel {
namespace {

inline __m128i load8(const uint8_t *p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
}
inline __m128i load8(const uint16_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline void store8(uint8_t *p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(v, v));
}
inline void store8(uint16_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

inline __m128i select(__m128i mask, __m128i a, __m128i b) { // mask ? a : b
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
inline __m128i absDiff(__m128i a, __m128i b) {
    const __m128i d = _mm_sub_epi16(a, b);
    return _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
}
inline __m128i half(__m128i v) {
    return _mm_srai_epi16(v, 1);
}
inline __m128i mean(__m128i a, __m128i b) {
    return half(_mm_add_epi16(a, b));
}
inline __m128i sum3(__m128i a, __m128i b, __m128i c) {
    return _mm_add_epi16(_mm_add_epi16(a, b), c);
}

template <typename S>
inline __m128i spatialPrediction(const S *above, const S *below, int i, int step, __m128i a, __m128i e) {
    const auto A = [&](int k) { return load8(above + i + k * step); };
    const auto E = [&](int k) { return load8(below + i + k * step); };
    const __m128i am1 = A(-1), ap1 = A(1), em1 = E(-1), ep1 = E(1);
    const __m128i am2 = A(-2), ap2 = A(2), em2 = E(-2), ep2 = E(2);
    const __m128i am3 = A(-3), ap3 = A(3), em3 = E(-3), ep3 = E(3);
    __m128i score =
        _mm_sub_epi16(sum3(absDiff(am1, em1), absDiff(a, e), absDiff(ap1, ep1)), _mm_set1_epi16(1));
    __m128i pred = mean(a, e);

    __m128i s = sum3(absDiff(am2, e), absDiff(am1, ep1), absDiff(a, ep2));
    const __m128i take1 = _mm_cmpgt_epi16(score, s);
    score = select(take1, s, score);
    pred = select(take1, mean(am1, ep1), pred);
    s = sum3(absDiff(am3, ep1), absDiff(am2, ep2), absDiff(am1, ep3));
    const __m128i take2 = _mm_and_si128(take1, _mm_cmpgt_epi16(score, s));
    score = select(take2, s, score);
    pred = select(take2, mean(am2, ep2), pred);

    s = sum3(absDiff(a, em2), absDiff(ap1, em1), absDiff(ap2, e));
    const __m128i take3 = _mm_cmpgt_epi16(score, s);
    score = select(take3, s, score);
    pred = select(take3, mean(ap1, em1), pred);
    s = sum3(absDiff(ap1, em3), absDiff(ap2, em2), absDiff(ap3, em1));
    const __m128i take4 = _mm_and_si128(take3, _mm_cmpgt_epi16(score, s));
    return select(take4, mean(ap2, em2), pred);
}

template <typename S>
int filterInterior(S *dst, const FilterRows<S> &r, SampleOrder order, int begin, int end) {
    const __m128i lumaLanes = _mm_set1_epi32(static_cast<int>(0xFFFF0000u)); // odd lanes
    int i = begin;
    for (; i + 8 <= end; i += 8) {
        const __m128i a = load8(r.curAbove + i), e = load8(r.curBelow + i);
        const __m128i p2 = load8(r.prev2 + i), n2 = load8(r.next2 + i);
        const __m128i d = mean(p2, n2);
        const __m128i td1 =
            half(_mm_add_epi16(absDiff(load8(r.prevAbove + i), a), absDiff(load8(r.prevBelow + i), e)));
        const __m128i td2 =
            half(_mm_add_epi16(absDiff(load8(r.nextAbove + i), a), absDiff(load8(r.nextBelow + i), e)));
        __m128i diff = _mm_max_epi16(half(absDiff(p2, n2)), _mm_max_epi16(td1, td2));
        __m128i pred;
        if (order == SampleOrder::Pixel32) {
            pred = spatialPrediction(r.curAbove, r.curBelow, i, 4, a, e);
        } else {
            const __m128i chroma = spatialPrediction(r.curAbove, r.curBelow, i, 4, a, e);
            const __m128i luma = spatialPrediction(r.curAbove, r.curBelow, i, 2, a, e);
            pred = select(lumaLanes, luma, chroma);
        }
        if (r.spatialCheck) {
            const __m128i b = mean(load8(r.prev2Above2 + i), load8(r.next2Above2 + i));
            const __m128i g = mean(load8(r.prev2Below2 + i), load8(r.next2Below2 + i));
            const __m128i de = _mm_sub_epi16(d, e), da = _mm_sub_epi16(d, a);
            const __m128i ba = _mm_sub_epi16(b, a), ge = _mm_sub_epi16(g, e);
            const __m128i hi = _mm_max_epi16(_mm_max_epi16(de, da), _mm_min_epi16(ba, ge));
            const __m128i lo = _mm_min_epi16(_mm_min_epi16(de, da), _mm_max_epi16(ba, ge));
            diff = _mm_max_epi16(_mm_max_epi16(diff, lo), _mm_sub_epi16(_mm_setzero_si128(), hi));
        }
        pred = _mm_min_epi16(_mm_max_epi16(pred, _mm_sub_epi16(d, diff)), _mm_add_epi16(d, diff));
        store8(dst + i, pred);
    }
    return i;
}

} // namespace

namespace sse2 {
// Whole blocks of 8, the rest with the portable entry.
void interior8(uint8_t *dst, const FilterRows<uint8_t> &rows, SampleOrder order, int begin, int end) {
    portable::interior8(dst, rows, order, filterInterior(dst, rows, order, begin, end), end);
}
void interior16(uint16_t *dst, const FilterRows<uint16_t> &rows, SampleOrder order, int begin, int end) {
    portable::interior16(dst, rows, order, filterInterior(dst, rows, order, begin, end), end);
}
} // namespace sse2

} // namespace kxv::pixel
