// AVX2 form of the stripe edge search: eight lines at once, one lane each, the branches of the
// portable hysteresis taken as lane masks (the same comparisons and min/max operand order, so the
// same edges). Columns are read as eight neighbouring values; rows in 8 x 8 blocks transposed in
// registers.
#include <immintrin.h>

#include "pse/pse_pattern.h"

namespace kxv::pse {
namespace {

// The hysteresis of the portable form in two values per lane: lo, the lowest value (before any
// edge, and since a fall), and hi, the highest (before any edge, and since a rise). With delta > 0
// the tests of every state become the same two tests on the values updated by the current one: a
// value beyond the extreme makes a difference of 0, which is no edge, as in the portable form.
struct Lanes {
    __m256 lo, hi;
    __m256 up, down; // the last edge was a rise, a fall (neither: no edge yet)
};

// One position of the eight lines; edges are appended at position i.
inline void stepLanes(Lanes &s, __m256 x, uint32_t i, __m256 delta, __m256 dark, uint32_t *edges,
                      size_t edgeStride, uint32_t *counts) {
    // std::min(lo, x) is x < lo ? x : lo, which _mm256_min_ps(x, lo) is.
    const __m256 lo = _mm256_min_ps(x, s.lo), hi = _mm256_max_ps(x, s.hi);
    const __m256 riseT = _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(x, lo), delta, _CMP_GE_OQ),
                                       _mm256_cmp_ps(lo, dark, _CMP_LT_OQ));
    const __m256 fallT = _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(hi, x), delta, _CMP_GE_OQ),
                                       _mm256_cmp_ps(x, dark, _CMP_LT_OQ));
    // No rise after a rise, no fall after a fall; before any edge a rise is tested first.
    const __m256 rise = _mm256_andnot_ps(s.up, riseT);
    const __m256 fall = _mm256_andnot_ps(_mm256_or_ps(s.down, rise), fallT);
    s.lo = _mm256_blendv_ps(lo, x, fall);
    s.hi = _mm256_blendv_ps(hi, x, rise);
    s.up = _mm256_or_ps(rise, _mm256_andnot_ps(fall, s.up));
    s.down = _mm256_or_ps(fall, _mm256_andnot_ps(rise, s.down));
    for (uint32_t m = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_or_ps(rise, fall))); m; m &= m - 1) {
        const uint32_t k = static_cast<uint32_t>(__builtin_ctz(m));
        edges[k * edgeStride + counts[k]++] = i;
    }
}

// Rows r[0..7] at columns 0..7 become columns 0..7 of the eight rows.
inline void transpose8(__m256 r[8]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

} // namespace

void findEdges8_avx2(const float *v, size_t laneStride, size_t step, uint32_t n, const PatternLimits &limits,
                     uint32_t *edges, size_t edgeStride, uint32_t *counts) {
    if (!(limits.delta > 0)) return findEdges8_c(v, laneStride, step, n, limits, edges, edgeStride, counts);
    for (uint32_t k = 0; k < 8; ++k) counts[k] = 0;
    if (n == 0) return;
    const __m256 delta = _mm256_set1_ps(limits.delta), dark = _mm256_set1_ps(limits.dark);
    auto at = [&](uint32_t i) { // the eight lines at position i, one value at a time
        const float *p = v + i * step;
        return _mm256_setr_ps(p[0], p[laneStride], p[2 * laneStride], p[3 * laneStride], p[4 * laneStride],
                              p[5 * laneStride], p[6 * laneStride], p[7 * laneStride]);
    };
    Lanes s;
    const __m256 first = laneStride == 1 ? _mm256_loadu_ps(v) : at(0);
    s.lo = s.hi = first;
    s.up = s.down = _mm256_setzero_ps();
    uint32_t i = 1;
    if (laneStride == 1) {
        for (; i < n; ++i)
            stepLanes(s, _mm256_loadu_ps(v + i * step), i, delta, dark, edges, edgeStride, counts);
        return;
    }
    if (step == 1) {
        // Eight positions of the eight rows at a time; the first block starts after position 0.
        for (; i + 8 <= n; i += 8) {
            __m256 r[8];
            for (uint32_t k = 0; k < 8; ++k) r[k] = _mm256_loadu_ps(v + k * laneStride + i);
            transpose8(r);
            for (uint32_t j = 0; j < 8; ++j)
                stepLanes(s, r[j], i + j, delta, dark, edges, edgeStride, counts);
        }
    }
    for (; i < n; ++i) stepLanes(s, at(i), i, delta, dark, edges, edgeStride, counts);
}

} // namespace kxv::pse
