// AVX2 form of the stripe edge search: eight lines at once, one lane each, the branches of the
// portable hysteresis taken as lane masks (the same comparisons and min/max operand order, so the
// same edges). Columns are read as eight neighbouring values; rows in 8 x 8 blocks transposed in
// registers.
#include <immintrin.h>

#include <algorithm>
#include <cmath>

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

void addShiftDifferences_avx2(const float *now, const float *prev, size_t step, const uint8_t *mask,
                              size_t maskStep, uint32_t n, const int *ks, int count, double *sum,
                              uint64_t *terms) {
    if (step != 1 || maskStep != 1)
        return addShiftDifferences(now, prev, step, mask, maskStep, n, ks, count, sum, terms);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256i zero = _mm256_setzero_si256();
    for (int c = 0; c < count; ++c) {
        const int k = ks[c];
        // prev at i - k / kShiftSteps lies at cell i + a plus f / kShiftSteps (as the portable form).
        const int64_t a = -((k + kShiftSteps - 1 + kShiftRange * kShiftSteps) / kShiftSteps - kShiftRange);
        const int f = static_cast<int>(-k - a * kShiftSteps);
        const float w = static_cast<float>(f) / kShiftSteps;
        const int64_t from = std::max<int64_t>(0, -a);
        const int64_t to = std::min<int64_t>(n, static_cast<int64_t>(n) - a - (f > 0 ? 1 : 0));
        alignas(32) float s[8] = {};
        uint64_t t = 0;
        auto one = [&](int64_t i) {
            const size_t j = static_cast<size_t>(i + a);
            const float p0 = prev[j], p1 = f > 0 ? prev[j + 1] : p0;
            const float d = std::fabs(now[i] - (p0 + (p1 - p0) * w));
            const bool m = mask[i] != 0;
            s[i & 7] += m ? d : 0.0f;
            t += m;
        };
        int64_t i = from;
        // Single values up to a multiple of 8, so that lane l holds the values of index l modulo 8.
        for (; i < to && (i & 7); ++i) one(i);
        if (i + 8 <= to) {
            __m256 acc = _mm256_load_ps(s);
            const __m256 wv = _mm256_set1_ps(w);
            for (; i + 8 <= to; i += 8) {
                const float *q = prev + (i + a);
                const __m256 p0 = _mm256_loadu_ps(q), p1 = f > 0 ? _mm256_loadu_ps(q + 1) : p0;
                const __m256 d =
                    _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(now + i),
                                                _mm256_add_ps(p0, _mm256_mul_ps(_mm256_sub_ps(p1, p0), wv))),
                                  absMask);
                const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(mask + i));
                const __m256 m = _mm256_castsi256_ps(_mm256_xor_si256(
                    _mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(bytes), zero), _mm256_set1_epi32(-1)));
                // A lane outside the mask adds 0, as the portable form does.
                acc = _mm256_add_ps(acc, _mm256_and_ps(d, m));
                t += static_cast<uint64_t>(__builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(m))));
            }
            _mm256_store_ps(s, acc);
        }
        for (; i < to; ++i) one(i);
        sum[k + kShiftRange] += ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
        terms[k + kShiftRange] += t;
    }
}

} // namespace kxv::pse
