// AVX2 form of linearSamples: eight samples at a time with table gathers; the same integer index
// arithmetic and the same float operations in the same order as the portable form, so the
// results are bit-identical. The tail is finished by the portable function.
#include <immintrin.h>

#include "pse/pse_light.h"

namespace kxv::pse {

void linearSamples_avx2(const LightTables &t, const uint16_t *y, const uint16_t *cb, const uint16_t *cr,
                        uint32_t n, float *r, float *g, float *b) {
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(kCurveSize - 1);
    const __m256 one = _mm256_set1_ps(1.0f), wR = _mm256_set1_ps(t.wR), wG = _mm256_set1_ps(t.wG),
                 wB = _mm256_set1_ps(t.wB);
    const __m256 ootfScale = _mm256_set1_ps(static_cast<float>(kOotfSize - 1)), half = _mm256_set1_ps(0.5f);
    auto index = [&](__m256i v) {
        return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(v, 4), zero), top);
    };
    uint32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256i Y = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(y + j)));
        const __m256i U = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cb + j)));
        const __m256i V = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cr + j)));
        const __m256i yt = _mm256_i32gather_epi32(t.yTerm, Y, 4);
        const __m256i ir = _mm256_add_epi32(yt, _mm256_i32gather_epi32(t.crR, V, 4));
        const __m256i ig = _mm256_add_epi32(_mm256_add_epi32(yt, _mm256_i32gather_epi32(t.cbG, U, 4)),
                                            _mm256_i32gather_epi32(t.crG, V, 4));
        const __m256i ib = _mm256_add_epi32(yt, _mm256_i32gather_epi32(t.cbB, U, 4));
        __m256 lr = _mm256_i32gather_ps(t.curve, index(ir), 4);
        __m256 lg = _mm256_i32gather_ps(t.curve, index(ig), 4);
        __m256 lb = _mm256_i32gather_ps(t.curve, index(ib), 4);
        if (t.hlg) {
            __m256 ys = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(wR, lr), _mm256_mul_ps(wG, lg)),
                                      _mm256_mul_ps(wB, lb));
            ys = _mm256_min_ps(ys, one);
            const __m256i k = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(ys, ootfScale), half));
            const __m256 f = _mm256_i32gather_ps(t.ootf.data(), k, 4);
            lr = _mm256_mul_ps(lr, f);
            lg = _mm256_mul_ps(lg, f);
            lb = _mm256_mul_ps(lb, f);
        }
        _mm256_storeu_ps(r + j, lr);
        _mm256_storeu_ps(g + j, lg);
        _mm256_storeu_ps(b + j, lb);
    }
    if (j < n) linearSamples_c(t, y + j, cb + j, cr + j, n - j, r + j, g + j, b + j);
}

} // namespace kxv::pse
