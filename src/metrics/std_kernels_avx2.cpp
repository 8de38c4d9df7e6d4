// AVX2 kernels of the standard metrics: eight outputs at a time with the operations of the
// portable kernels in their order (no fused operations), the tail by the portable kernels.
#include <immintrin.h>

#include "metrics/ssd.h"
#include "metrics/std_dsp.h"

namespace kxv::metrics::std_ {

void gaussRow_avx2(const float *in, int n, float *out) {
    const float *g = gaussianTaps();
    __m256 w[kRadius + 1];
    for (int k = 0; k <= kRadius; ++k) w[k] = _mm256_set1_ps(g[kRadius + k]);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const float *c = in + x + kRadius;
        __m256 s = _mm256_mul_ps(w[0], _mm256_loadu_ps(c));
        for (int k = 1; k <= kRadius; ++k)
            s = _mm256_add_ps(
                s, _mm256_mul_ps(w[k], _mm256_add_ps(_mm256_loadu_ps(c - k), _mm256_loadu_ps(c + k))));
        _mm256_storeu_ps(out + x, s);
    }
    if (x < n) gaussRow_c(in + x, n - x, out + x);
}

void gaussColumns_avx2(const float *const rows[kTaps], int n, float *out) {
    const float *g = gaussianTaps();
    __m256 w[kRadius + 1];
    for (int k = 0; k <= kRadius; ++k) w[k] = _mm256_set1_ps(g[kRadius + k]);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256 s = _mm256_mul_ps(w[0], _mm256_loadu_ps(rows[kRadius] + x));
        for (int k = 1; k <= kRadius; ++k)
            s = _mm256_add_ps(s, _mm256_mul_ps(w[k], _mm256_add_ps(_mm256_loadu_ps(rows[kRadius - k] + x),
                                                                   _mm256_loadu_ps(rows[kRadius + k] + x))));
        _mm256_storeu_ps(out + x, s);
    }
    if (x < n) {
        const float *tail[kTaps];
        for (int k = 0; k < kTaps; ++k) tail[k] = rows[k] + x;
        gaussColumns_c(tail, n - x, out + x);
    }
}

void centre8_avx2(const uint8_t *s, int n, float offset, float *out) {
    const __m256 o = _mm256_set1_ps(offset);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + x)));
        _mm256_storeu_ps(out + x, _mm256_sub_ps(_mm256_cvtepi32_ps(v), o));
    }
    if (x < n) centre8_c(s + x, n - x, offset, out + x);
}

void centre16_avx2(const uint16_t *s, int n, float offset, float *out) {
    const __m256 o = _mm256_set1_ps(offset);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + x)));
        _mm256_storeu_ps(out + x, _mm256_sub_ps(_mm256_cvtepi32_ps(v), o));
    }
    if (x < n) centre16_c(s + x, n - x, offset, out + x);
}

void products_avx2(const float *a, const float *b, int n, float *squares, float *cross) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256 va = _mm256_loadu_ps(a + x), vb = _mm256_loadu_ps(b + x);
        _mm256_storeu_ps(squares + x, _mm256_add_ps(_mm256_mul_ps(va, va), _mm256_mul_ps(vb, vb)));
        _mm256_storeu_ps(cross + x, _mm256_mul_ps(va, vb));
    }
    if (x < n) products_c(a + x, b + x, n - x, squares + x, cross + x);
}

void mapTerms_avx2(const float *const stats[kStats], int from, int to, const MapConstants &k, MapSums &sums) {
    // Vector groups start at multiples of 8, so that lane i always feeds partial sum i.
    int x = from;
    const int head = (from + kPartials - 1) / kPartials * kPartials;
    if (head > x) {
        const int end = head < to ? head : to;
        mapTerms_c(stats, x, end, k, sums);
        x = end;
    }
    if (x + 8 <= to) {
        const __m256 offset = _mm256_set1_ps(k.offset), c1 = _mm256_set1_ps(k.C1), c2 = _mm256_set1_ps(k.C2);
        const __m256 two = _mm256_set1_ps(2.0f);
        __m256d s0 = _mm256_loadu_pd(sums.ssim), s1 = _mm256_loadu_pd(sums.ssim + 4);
        __m256d t0 = _mm256_loadu_pd(sums.cs), t1 = _mm256_loadu_pd(sums.cs + 4);
        for (; x + 8 <= to; x += 8) {
            const __m256 ma = _mm256_loadu_ps(stats[0] + x), mb = _mm256_loadu_ps(stats[1] + x);
            const __m256 variances = _mm256_sub_ps(
                _mm256_loadu_ps(stats[2] + x), _mm256_add_ps(_mm256_mul_ps(ma, ma), _mm256_mul_ps(mb, mb)));
            const __m256 cov = _mm256_sub_ps(_mm256_loadu_ps(stats[3] + x), _mm256_mul_ps(ma, mb));
            const __m256 la = _mm256_add_ps(ma, offset), lb = _mm256_add_ps(mb, offset);
            const __m256 l =
                _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(two, la), lb), c1),
                              _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(la, la), _mm256_mul_ps(lb, lb)), c1));
            const __m256 cs =
                _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(two, cov), c2), _mm256_add_ps(variances, c2));
            const __m256 ssim = _mm256_mul_ps(l, cs);
            s0 = _mm256_add_pd(s0, _mm256_cvtps_pd(_mm256_castps256_ps128(ssim)));
            s1 = _mm256_add_pd(s1, _mm256_cvtps_pd(_mm256_extractf128_ps(ssim, 1)));
            t0 = _mm256_add_pd(t0, _mm256_cvtps_pd(_mm256_castps256_ps128(cs)));
            t1 = _mm256_add_pd(t1, _mm256_cvtps_pd(_mm256_extractf128_ps(cs, 1)));
        }
        _mm256_storeu_pd(sums.ssim, s0);
        _mm256_storeu_pd(sums.ssim + 4, s1);
        _mm256_storeu_pd(sums.cs, t0);
        _mm256_storeu_pd(sums.cs + 4, t1);
    }
    if (x < to) mapTerms_c(stats, x, to, k, sums);
}

// Four blocks (16 columns) at a time: rows widened to 16 bits, sums of a and b in 16 bits,
// squares and products as pairs in 32 bits (pmaddwd), then pairs of pairs (phaddd).
void blockSums8_avx2(const uint8_t *a, size_t strideA, const uint8_t *b, size_t strideB, uint32_t blocks,
                     int32_t *s1, int32_t *s2, int32_t *ss, int32_t *s12) {
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    uint32_t i = 0;
    for (; i + 4 <= blocks; i += 4) {
        __m256i sa = _mm256_setzero_si256(), sb = sa, sq = sa, sx = sa;
        for (size_t y = 0; y < 4; ++y) {
            const __m256i va = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + y * strideA + 4 * i)));
            const __m256i vb = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + y * strideB + 4 * i)));
            sa = _mm256_add_epi16(sa, va);
            sb = _mm256_add_epi16(sb, vb);
            sq = _mm256_add_epi32(sq, _mm256_add_epi32(_mm256_madd_epi16(va, va), _mm256_madd_epi16(vb, vb)));
            sx = _mm256_add_epi32(sx, _mm256_madd_epi16(va, vb));
        }
        // Per 128-bit half: [a blocks 2k, 2k+1 | b blocks 2k, 2k+1]; reordered to a0..a3 | b0..b3.
        const __m256i means = _mm256_permutevar8x32_epi32(
            _mm256_hadd_epi32(_mm256_madd_epi16(sa, ones), _mm256_madd_epi16(sb, ones)), order);
        const __m256i moments = _mm256_permutevar8x32_epi32(_mm256_hadd_epi32(sq, sx), order);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(s1 + i), _mm256_castsi256_si128(means));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(s2 + i), _mm256_extracti128_si256(means, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(ss + i), _mm256_castsi256_si128(moments));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(s12 + i), _mm256_extracti128_si256(moments, 1));
    }
    if (i < blocks)
        blockSums8_c(a + 4 * i, strideA, b + 4 * i, strideB, blocks - i, s1 + i, s2 + i, ss + i, s12 + i);
}

uint64_t sse8_avx2(const uint8_t *a, const uint8_t *b, uint32_t n) {
    return ssd8_avx2(a, b, n, 1, n);
}
uint64_t sse16_avx2(const uint16_t *a, const uint16_t *b, uint32_t n) {
    return ssd16_avx2(a, b, n, 1, n);
}

} // namespace kxv::metrics::std_
