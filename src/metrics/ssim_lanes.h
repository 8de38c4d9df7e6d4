// Four neighbouring outputs of the SSIM engine at a time: single-precision products widened to
// double and summed, then rounded back to single. SSE2 (the baseline) holds the four doubles in
// two registers, AVX in one; the arithmetic per output is the same IEEE operations either way.
// Internal to each unit that includes it.
#pragma once

#include <immintrin.h>

namespace kxv::metrics {
namespace {

using Floats4 = __m128;

inline Floats4 loadFloats4(const float *p) {
    return _mm_loadu_ps(p);
}
inline void storeFloats4(float *p, Floats4 v) {
    _mm_storeu_ps(p, v);
}
inline Floats4 splat(float v) {
    return _mm_set1_ps(v);
}
inline Floats4 times(Floats4 a, Floats4 b) {
    return _mm_mul_ps(a, b);
}

#if defined(__AVX__)
struct Doubles4 {
    __m256d v = _mm256_setzero_pd();
    void add(Floats4 f) { v = _mm256_add_pd(v, _mm256_cvtps_pd(f)); }
    Floats4 rounded(double scale) const { return _mm256_cvtpd_ps(_mm256_mul_pd(v, _mm256_set1_pd(scale))); }
};
#else
struct Doubles4 {
    __m128d lo = _mm_setzero_pd(), hi = _mm_setzero_pd();
    void add(Floats4 f) {
        lo = _mm_add_pd(lo, _mm_cvtps_pd(f));
        hi = _mm_add_pd(hi, _mm_cvtps_pd(_mm_movehl_ps(f, f)));
    }
    Floats4 rounded(double scale) const {
        const __m128d s = _mm_set1_pd(scale);
        return _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(lo, s)), _mm_cvtpd_ps(_mm_mul_pd(hi, s)));
    }
};
#endif

} // namespace
} // namespace kxv::metrics
