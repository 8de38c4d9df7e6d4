// AVX-512 kernels of the Gaussian SSIM: sixteen outputs at a time with the operations of the
// portable kernels in their order, and what is left of a strip by the AVX2 kernels. The map
// terms of sixteen positions go to the eight partial sums in the order the AVX2 kernels add
// them (positions x..x+7 of the upper row, of the lower row, then x+8..x+15 of each), so every
// sum keeps its bits.
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics leave their pass-through operand undefined on purpose (_mm*_undefined_*)
// and then warn that it is, or may be, used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "metrics/std_dsp.h"

namespace kxv::metrics::std_ {

namespace {

using Weights = __m512[kRadius + 1];

inline void weights(Weights &w) {
    const float *g = gaussianTaps();
    for (int k = 0; k <= kRadius; ++k) w[k] = _mm512_set1_ps(g[kRadius + k]);
}

// Sixteen outputs of the window along a row, from in[x .. x + 25]: three short sums of two
// products, added at the end.
inline __m512 rowWindow16(const float *in, const Weights &w) {
    const float *c = in + kRadius;
    auto pair = [&](int k) { return _mm512_add_ps(_mm512_loadu_ps(c - k), _mm512_loadu_ps(c + k)); };
    const __m512 near = _mm512_add_ps(_mm512_mul_ps(w[0], _mm512_loadu_ps(c)), _mm512_mul_ps(w[1], pair(1)));
    const __m512 middle = _mm512_add_ps(_mm512_mul_ps(w[2], pair(2)), _mm512_mul_ps(w[3], pair(3)));
    const __m512 far = _mm512_add_ps(_mm512_mul_ps(w[4], pair(4)), _mm512_mul_ps(w[5], pair(5)));
    return _mm512_add_ps(_mm512_add_ps(near, middle), far);
}

// Two rows' windows of one statistic at offset `at` (rows 0..10 and 1..11, loaded once).
inline void columnWindows16(const float *const rows[kTaps + 1], size_t at, const Weights &w, __m512 &upper,
                            __m512 &lower) {
    __m512 r[kTaps + 1];
    for (int t = 0; t <= kTaps; ++t) r[t] = _mm512_loadu_ps(rows[t] + at);
    __m512 u = _mm512_mul_ps(w[0], r[kRadius]), l = _mm512_mul_ps(w[0], r[kRadius + 1]);
    for (int k = 1; k <= kRadius; ++k) {
        u = _mm512_add_ps(u, _mm512_mul_ps(w[k], _mm512_add_ps(r[kRadius - k], r[kRadius + k])));
        l = _mm512_add_ps(l, _mm512_mul_ps(w[k], _mm512_add_ps(r[kRadius + 1 - k], r[kRadius + 1 + k])));
    }
    upper = u;
    lower = l;
}

// Lanes 0..7 (half 0) or 8..15 (half 1), widened to double.
inline __m512d widenedHalf(__m512 v, int half) {
    return _mm512_cvtps_pd(half ? _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1))
                                : _mm512_castps512_ps256(v));
}

// The SSIM and contrast-structure terms of sixteen positions, as addTerms forms them.
struct Terms16 {
    __m512 ssim, cs;
};

struct TermSums {
    __m512 offset, c1, c2, two;
    __m512d s, t; // partial sums 0..7

    TermSums(const MapConstants &k, const MapSums &sums)
        : offset(_mm512_set1_ps(k.offset)), c1(_mm512_set1_ps(k.C1)), c2(_mm512_set1_ps(k.C2)),
          two(_mm512_set1_ps(2.0f)), s(_mm512_loadu_pd(sums.ssim)), t(_mm512_loadu_pd(sums.cs)) {}

    template <int Terms>
    inline Terms16 terms(__m512 ma, __m512 mb, __m512 squares, __m512 cross) const {
        const __m512 variances =
            _mm512_sub_ps(squares, _mm512_add_ps(_mm512_mul_ps(ma, ma), _mm512_mul_ps(mb, mb)));
        const __m512 cov = _mm512_sub_ps(cross, _mm512_mul_ps(ma, mb));
        const __m512 la = _mm512_add_ps(ma, offset), lb = _mm512_add_ps(mb, offset);
        const __m512 ln = _mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(two, la), lb), c1);
        const __m512 ld = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(la, la), _mm512_mul_ps(lb, lb)), c1);
        const __m512 csn = _mm512_add_ps(_mm512_mul_ps(two, cov), c2), csd = _mm512_add_ps(variances, c2);
        Terms16 out{_mm512_setzero_ps(), _mm512_setzero_ps()};
        if constexpr ((Terms & kTermSsim) != 0)
            out.ssim = _mm512_div_ps(_mm512_mul_ps(ln, csn), _mm512_mul_ps(ld, csd));
        if constexpr ((Terms & kTermCs) != 0) out.cs = _mm512_div_ps(csn, csd);
        return out;
    }

    // Positions 0..7 (half 0) or 8..15 (half 1) of a term group added to the partial sums.
    template <int Terms>
    inline void add(const Terms16 &v, int half) {
        if constexpr ((Terms & kTermSsim) != 0) s = _mm512_add_pd(s, widenedHalf(v.ssim, half));
        if constexpr ((Terms & kTermCs) != 0) t = _mm512_add_pd(t, widenedHalf(v.cs, half));
    }

    void store(MapSums &sums) const {
        _mm512_storeu_pd(sums.ssim, s);
        _mm512_storeu_pd(sums.cs, t);
    }
};

template <int Terms>
int columnTerms2Vector(const float *const rows[kTaps + 1], int n, const MapConstants &k, MapSums &sums) {
    Weights w;
    weights(w);
    TermSums acc(k, sums);
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        __m512 u[kStats], l[kStats];
        for (int s = 0; s < kStats; ++s)
            columnWindows16(rows, static_cast<size_t>(s) * kStrip + x, w, u[s], l[s]);
        const Terms16 upper = acc.terms<Terms>(u[0], u[1], u[2], u[3]);
        const Terms16 lower = acc.terms<Terms>(l[0], l[1], l[2], l[3]);
        acc.add<Terms>(upper, 0);
        acc.add<Terms>(lower, 0);
        acc.add<Terms>(upper, 1);
        acc.add<Terms>(lower, 1);
    }
    acc.store(sums);
    return x;
}

} // namespace

void rowWindows_avx512(const float *a, const float *b, int n, float *out) {
    const int whole = n / 16 * 16;
    if (whole > 0) {
        // Squares and cross products of the samples the whole groups read.
        float squares[kStrip + kTaps - 1], cross[kStrip + kTaps - 1];
        const int m = whole + kTaps - 1;
        int x = 0;
        for (; x + 16 <= m; x += 16) {
            const __m512 va = _mm512_loadu_ps(a + x), vb = _mm512_loadu_ps(b + x);
            _mm512_storeu_ps(squares + x, _mm512_add_ps(_mm512_mul_ps(va, va), _mm512_mul_ps(vb, vb)));
            _mm512_storeu_ps(cross + x, _mm512_mul_ps(va, vb));
        }
        for (; x < m; ++x) {
            squares[x] = a[x] * a[x] + b[x] * b[x];
            cross[x] = a[x] * b[x];
        }
        Weights w;
        weights(w);
        const float *in[kStats] = {a, b, squares, cross};
        for (int s = 0; s < kStats; ++s)
            for (x = 0; x < whole; x += 16) _mm512_storeu_ps(out + s * kStrip + x, rowWindow16(in[s] + x, w));
    }
    if (whole < n) rowWindows_avx2(a + whole, b + whole, n - whole, out + whole);
}

void rowWindows8_avx512(const uint8_t *a, const uint8_t *b, float offset, int n, float *out) {
    float ca[kStrip + kTaps - 1], cb[kStrip + kTaps - 1];
    const int m = n + kTaps - 1;
    const __m512 o = _mm512_set1_ps(offset);
    int x = 0;
    for (; x + 16 <= m; x += 16) {
        const __m512 va = _mm512_cvtepi32_ps(
            _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + x))));
        const __m512 vb = _mm512_cvtepi32_ps(
            _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + x))));
        _mm512_storeu_ps(ca + x, _mm512_sub_ps(va, o));
        _mm512_storeu_ps(cb + x, _mm512_sub_ps(vb, o));
    }
    if (x < m) {
        centre8_avx2(a + x, m - x, offset, ca + x);
        centre8_avx2(b + x, m - x, offset, cb + x);
    }
    rowWindows_avx512(ca, cb, n, out);
}

void rowWindows16_avx512(const uint16_t *a, const uint16_t *b, float offset, int n, float *out) {
    float ca[kStrip + kTaps - 1], cb[kStrip + kTaps - 1];
    const int m = n + kTaps - 1;
    const __m512 o = _mm512_set1_ps(offset);
    int x = 0;
    for (; x + 16 <= m; x += 16) {
        const __m512 va = _mm512_cvtepi32_ps(
            _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + x))));
        const __m512 vb = _mm512_cvtepi32_ps(
            _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + x))));
        _mm512_storeu_ps(ca + x, _mm512_sub_ps(va, o));
        _mm512_storeu_ps(cb + x, _mm512_sub_ps(vb, o));
    }
    if (x < m) {
        centre16_avx2(a + x, m - x, offset, ca + x);
        centre16_avx2(b + x, m - x, offset, cb + x);
    }
    rowWindows_avx512(ca, cb, n, out);
}

void columnTerms2_avx512(const float *const rows[kTaps + 1], int n, const MapConstants &k, int terms,
                         MapSums &sums) {
    const int x = terms == kTermSsim ? columnTerms2Vector<kTermSsim>(rows, n, k, sums)
                  : terms == kTermCs ? columnTerms2Vector<kTermCs>(rows, n, k, sums)
                                     : columnTerms2Vector<kTermSsim | kTermCs>(rows, n, k, sums);
    if (x == n) return;
    // The rest from position x, a multiple of 16 (and so of 8: lanes keep their partial sums).
    const float *rest[kTaps + 1];
    for (int t = 0; t <= kTaps; ++t) rest[t] = rows[t] + x;
    columnTerms2_avx2(rest, n - x, k, terms, sums);
}

} // namespace kxv::metrics::std_
