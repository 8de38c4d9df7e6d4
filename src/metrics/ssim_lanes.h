// Neighbouring outputs of the SSIM engine formed together, kLanes at a time: single-precision
// products widened to double and summed, then rounded back to single. SSE2 (the baseline) holds
// four doubles in two registers, AVX in one, AVX-512 eight in one; the arithmetic per output is
// the same IEEE operations either way. Internal to each unit that includes it.
#pragma once

#include <immintrin.h>

namespace kxv::metrics {
namespace {

#if defined(__AVX512F__)
constexpr int kLanes = 8;
using Floats = __m256;

inline Floats loadFloats(const float *p) {
    return _mm256_loadu_ps(p);
}
inline void storeFloats(float *p, Floats v) {
    _mm256_storeu_ps(p, v);
}
inline Floats splat(float v) {
    return _mm256_set1_ps(v);
}
inline Floats times(Floats a, Floats b) {
    return _mm256_mul_ps(a, b);
}

struct Doubles {
    __m512d v = _mm512_setzero_pd();
    void add(Floats f) { v = _mm512_add_pd(v, _mm512_cvtps_pd(f)); }
    Floats rounded(double scale) const { return _mm512_cvtpd_ps(_mm512_mul_pd(v, _mm512_set1_pd(scale))); }
};
#else
constexpr int kLanes = 4;
using Floats = __m128;

inline Floats loadFloats(const float *p) {
    return _mm_loadu_ps(p);
}
inline void storeFloats(float *p, Floats v) {
    _mm_storeu_ps(p, v);
}
inline Floats splat(float v) {
    return _mm_set1_ps(v);
}
inline Floats times(Floats a, Floats b) {
    return _mm_mul_ps(a, b);
}

#if defined(__AVX__)
struct Doubles {
    __m256d v = _mm256_setzero_pd();
    void add(Floats f) { v = _mm256_add_pd(v, _mm256_cvtps_pd(f)); }
    Floats rounded(double scale) const { return _mm256_cvtpd_ps(_mm256_mul_pd(v, _mm256_set1_pd(scale))); }
};
#else
struct Doubles {
    __m128d lo = _mm_setzero_pd(), hi = _mm_setzero_pd();
    void add(Floats f) {
        lo = _mm_add_pd(lo, _mm_cvtps_pd(f));
        hi = _mm_add_pd(hi, _mm_cvtps_pd(_mm_movehl_ps(f, f)));
    }
    Floats rounded(double scale) const {
        const __m128d s = _mm_set1_pd(scale);
        return _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(lo, s)), _mm_cvtpd_ps(_mm_mul_pd(hi, s)));
    }
};
#endif
#endif

} // namespace
} // namespace kxv::metrics
