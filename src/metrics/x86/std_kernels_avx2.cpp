// AVX2 kernels of the standard metrics: eight outputs at a time with the operations of the
// portable kernels in their order (products rounded before they are added, as there), the tail
// by the portable kernels.
#include <immintrin.h>

#include "metrics/ssd.h"
#include "metrics/std_dsp.h"
#include "metrics/std_rules.h"

namespace kxv::metrics::std_ {

namespace {

// The window of eight outputs from their centre samples c and pair sums p1..p5, as window()
// forms it.
inline __m256 window8(const __m256 (&w)[kRadius + 1], __m256 c, __m256 p1, __m256 p2, __m256 p3, __m256 p4,
                      __m256 p5) {
    const __m256 near = _mm256_add_ps(_mm256_mul_ps(w[0], c), _mm256_mul_ps(w[1], p1));
    const __m256 middle = _mm256_add_ps(_mm256_mul_ps(w[2], p2), _mm256_mul_ps(w[3], p3));
    const __m256 far = _mm256_add_ps(_mm256_mul_ps(w[4], p4), _mm256_mul_ps(w[5], p5));
    return _mm256_add_ps(_mm256_add_ps(near, middle), far);
}

// Eight outputs of the window along a row, from in[x .. x + 17].
inline __m256 rowWindow8(const float *in, const __m256 (&w)[kRadius + 1]) {
    const float *c = in + kRadius;
    auto pair = [&](int k) { return _mm256_add_ps(_mm256_loadu_ps(c - k), _mm256_loadu_ps(c + k)); };
    return window8(w, _mm256_loadu_ps(c), pair(1), pair(2), pair(3), pair(4), pair(5));
}

// Eight outputs of the window down the rows, at offset `at` of each row: the centre tap, then
// the mirrored pairs from the nearest out, each weighted and added to the sum (a caller forms
// eight such sums side by side, enough to hide the chain).
inline __m256 columnWindow8(const float *const rows[kTaps], size_t at, const __m256 (&w)[kRadius + 1]) {
    __m256 s = _mm256_mul_ps(w[0], _mm256_loadu_ps(rows[kRadius] + at));
    for (int k = 1; k <= kRadius; ++k)
        s = _mm256_add_ps(s, _mm256_mul_ps(w[k], _mm256_add_ps(_mm256_loadu_ps(rows[kRadius - k] + at),
                                                               _mm256_loadu_ps(rows[kRadius + k] + at))));
    return s;
}

inline void weights(__m256 (&w)[kRadius + 1]) {
    const float *g = gaussianTaps();
    for (int k = 0; k <= kRadius; ++k) w[k] = _mm256_set1_ps(g[kRadius + k]);
}

// Adds the SSIM (and contrast-structure) terms of eight positions to the lane sums.
struct TermSums {
    __m256 offset, c1, c2, two;
    __m256d s0, s1, t0, t1;

    TermSums(const MapConstants &k, const MapSums &sums)
        : offset(_mm256_set1_ps(k.offset)), c1(_mm256_set1_ps(k.C1)), c2(_mm256_set1_ps(k.C2)),
          two(_mm256_set1_ps(2.0f)), s0(_mm256_loadu_pd(sums.ssim)), s1(_mm256_loadu_pd(sums.ssim + 4)),
          t0(_mm256_loadu_pd(sums.cs)), t1(_mm256_loadu_pd(sums.cs + 4)) {}

    template <int Terms>
    inline void add(__m256 ma, __m256 mb, __m256 squares, __m256 cross) {
        const __m256 variances =
            _mm256_sub_ps(squares, _mm256_add_ps(_mm256_mul_ps(ma, ma), _mm256_mul_ps(mb, mb)));
        const __m256 cov = _mm256_sub_ps(cross, _mm256_mul_ps(ma, mb));
        const __m256 la = _mm256_add_ps(ma, offset), lb = _mm256_add_ps(mb, offset);
        const __m256 ln = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(two, la), lb), c1);
        const __m256 ld = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(la, la), _mm256_mul_ps(lb, lb)), c1);
        const __m256 csn = _mm256_add_ps(_mm256_mul_ps(two, cov), c2), csd = _mm256_add_ps(variances, c2);
        if constexpr ((Terms & kTermSsim) != 0) {
            const __m256 ssim = _mm256_div_ps(_mm256_mul_ps(ln, csn), _mm256_mul_ps(ld, csd));
            s0 = _mm256_add_pd(s0, _mm256_cvtps_pd(_mm256_castps256_ps128(ssim)));
            s1 = _mm256_add_pd(s1, _mm256_cvtps_pd(_mm256_extractf128_ps(ssim, 1)));
        }
        if constexpr ((Terms & kTermCs) != 0) {
            const __m256 cs = _mm256_div_ps(csn, csd);
            t0 = _mm256_add_pd(t0, _mm256_cvtps_pd(_mm256_castps256_ps128(cs)));
            t1 = _mm256_add_pd(t1, _mm256_cvtps_pd(_mm256_extractf128_ps(cs, 1)));
        }
    }

    void store(MapSums &sums) const {
        _mm256_storeu_pd(sums.ssim, s0);
        _mm256_storeu_pd(sums.ssim + 4, s1);
        _mm256_storeu_pd(sums.cs, t0);
        _mm256_storeu_pd(sums.cs + 4, t1);
    }
};

template <int Terms>
int columnTermsVector(const float *const rows[kTaps], int n, const MapConstants &k, MapSums &sums) {
    __m256 w[kRadius + 1];
    weights(w);
    TermSums acc(k, sums);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const size_t at = static_cast<size_t>(x);
        acc.add<Terms>(columnWindow8(rows, at, w), columnWindow8(rows, kStrip + at, w),
                       columnWindow8(rows, 2 * kStrip + at, w), columnWindow8(rows, 3 * kStrip + at, w));
    }
    acc.store(sums);
    return x;
}

// Two rows' windows of one statistic at offset `at`, from rows 0..11 loaded once.
inline void columnWindows8(const float *const rows[kTaps + 1], size_t at, const __m256 (&w)[kRadius + 1],
                           __m256 &upper, __m256 &lower) {
    __m256 r[kTaps + 1];
    for (int t = 0; t <= kTaps; ++t) r[t] = _mm256_loadu_ps(rows[t] + at);
    __m256 u = _mm256_mul_ps(w[0], r[kRadius]), l = _mm256_mul_ps(w[0], r[kRadius + 1]);
    for (int k = 1; k <= kRadius; ++k) {
        u = _mm256_add_ps(u, _mm256_mul_ps(w[k], _mm256_add_ps(r[kRadius - k], r[kRadius + k])));
        l = _mm256_add_ps(l, _mm256_mul_ps(w[k], _mm256_add_ps(r[kRadius + 1 - k], r[kRadius + 1 + k])));
    }
    upper = u;
    lower = l;
}

template <int Terms>
int columnTerms2Vector(const float *const rows[kTaps + 1], int n, const MapConstants &k, MapSums &sums) {
    __m256 w[kRadius + 1];
    weights(w);
    TermSums acc(k, sums);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256 u[kStats], l[kStats];
        for (int s = 0; s < kStats; ++s)
            columnWindows8(rows, static_cast<size_t>(s) * kStrip + x, w, u[s], l[s]);
        acc.add<Terms>(u[0], u[1], u[2], u[3]);
        acc.add<Terms>(l[0], l[1], l[2], l[3]);
    }
    acc.store(sums);
    return x;
}

} // namespace

void rowWindows_avx2(const float *a, const float *b, int n, float *out) {
    float squares[kStrip + kTaps - 1], cross[kStrip + kTaps - 1];
    const int m = n + kTaps - 1;
    int x = 0;
    for (; x + 8 <= m; x += 8) {
        const __m256 va = _mm256_loadu_ps(a + x), vb = _mm256_loadu_ps(b + x);
        _mm256_storeu_ps(squares + x, _mm256_add_ps(_mm256_mul_ps(va, va), _mm256_mul_ps(vb, vb)));
        _mm256_storeu_ps(cross + x, _mm256_mul_ps(va, vb));
    }
    for (; x < m; ++x) {
        squares[x] = a[x] * a[x] + b[x] * b[x];
        cross[x] = a[x] * b[x];
    }
    __m256 w[kRadius + 1];
    weights(w);
    const float *in[kStats] = {a, b, squares, cross};
    const int whole = n / 8 * 8;
    for (int s = 0; s < kStats; ++s)
        for (x = 0; x < whole; x += 8) _mm256_storeu_ps(out + s * kStrip + x, rowWindow8(in[s] + x, w));
    if (whole < n)
        for (int s = 0; s < kStats; ++s) rowWindow(in[s] + whole, n - whole, out + s * kStrip + whole);
}

void rowWindows8_avx2(const uint8_t *a, const uint8_t *b, float offset, int n, float *out) {
    float ca[kStrip + kTaps - 1], cb[kStrip + kTaps - 1];
    centre8_avx2(a, n + kTaps - 1, offset, ca);
    centre8_avx2(b, n + kTaps - 1, offset, cb);
    rowWindows_avx2(ca, cb, n, out);
}

void rowWindows16_avx2(const uint16_t *a, const uint16_t *b, float offset, int n, float *out) {
    float ca[kStrip + kTaps - 1], cb[kStrip + kTaps - 1];
    centre16_avx2(a, n + kTaps - 1, offset, ca);
    centre16_avx2(b, n + kTaps - 1, offset, cb);
    rowWindows_avx2(ca, cb, n, out);
}

void columnTerms_avx2(const float *const rows[kTaps], int n, const MapConstants &k, int terms,
                      MapSums &sums) {
    // Lane i feeds partial sum i, as position x feeds partial sum x mod 8.
    const int x = terms == kTermSsim ? columnTermsVector<kTermSsim>(rows, n, k, sums)
                  : terms == kTermCs ? columnTermsVector<kTermCs>(rows, n, k, sums)
                                     : columnTermsVector<kTermSsim | kTermCs>(rows, n, k, sums);
    columnTermsFrom(rows, x, n, k, terms, sums);
}

void columnTerms2_avx2(const float *const rows[kTaps + 1], int n, const MapConstants &k, int terms,
                       MapSums &sums) {
    const int x = terms == kTermSsim ? columnTerms2Vector<kTermSsim>(rows, n, k, sums)
                  : terms == kTermCs ? columnTerms2Vector<kTermCs>(rows, n, k, sums)
                                     : columnTerms2Vector<kTermSsim | kTermCs>(rows, n, k, sums);
    columnTerms2From(rows, x, n, k, terms, sums);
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
