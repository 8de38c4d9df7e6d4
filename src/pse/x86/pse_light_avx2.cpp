// AVX2 forms of the light kernels: eight samples at a time with table gathers; the same integer
// index arithmetic and the same float operations in the same order as the portable forms, so the
// results are bit-identical. Tails are finished by the portable functions.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "pse/pse_light.h"

namespace kxv::pse {
namespace {

struct Light8 {
    __m256 r, g, b;
};

// Display light of eight samples of 10-bit Y, Cb, Cr (32-bit lanes).
inline Light8 light8(const LightTables &t, __m256i Y, __m256i U, __m256i V) {
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(kCurveSize - 1);
    auto index = [&](__m256i v) {
        return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(v, 4), zero), top);
    };
    const __m256i yt = _mm256_i32gather_epi32(t.yTerm, Y, 4);
    const __m256i ir = _mm256_add_epi32(yt, _mm256_i32gather_epi32(t.crR, V, 4));
    const __m256i ig = _mm256_add_epi32(_mm256_add_epi32(yt, _mm256_i32gather_epi32(t.cbG, U, 4)),
                                        _mm256_i32gather_epi32(t.crG, V, 4));
    const __m256i ib = _mm256_add_epi32(yt, _mm256_i32gather_epi32(t.cbB, U, 4));
    Light8 l{_mm256_i32gather_ps(t.curve, index(ir), 4), _mm256_i32gather_ps(t.curve, index(ig), 4),
             _mm256_i32gather_ps(t.curve, index(ib), 4)};
    if (t.hlg) {
        const __m256 one = _mm256_set1_ps(1.0f), wR = _mm256_set1_ps(t.wR), wG = _mm256_set1_ps(t.wG),
                     wB = _mm256_set1_ps(t.wB);
        const __m256 ootfScale = _mm256_set1_ps(static_cast<float>(kOotfSize - 1)),
                     half = _mm256_set1_ps(0.5f);
        __m256 ys = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(wR, l.r), _mm256_mul_ps(wG, l.g)),
                                  _mm256_mul_ps(wB, l.b));
        ys = _mm256_min_ps(ys, one);
        const __m256i k = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(ys, ootfScale), half));
        const __m256 f = _mm256_i32gather_ps(t.ootf.data(), k, 4);
        l.r = _mm256_mul_ps(l.r, f);
        l.g = _mm256_mul_ps(l.g, f);
        l.b = _mm256_mul_ps(l.b, f);
    }
    return l;
}

inline __m256i load16(const uint16_t *p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// sum[0..7] += a0 + a1, a2 + a3, ... b6 + b7 (a: samples 0-7, b: samples 8-15).
inline void addPairs(__m256 a, __m256 b, float *sum) {
    const __m256 h = _mm256_hadd_ps(a, b); // a01 a23 b01 b23 | a45 a67 b45 b67
    const __m256 pairs = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(h), 0xD8));
    _mm256_storeu_ps(sum, _mm256_add_ps(_mm256_loadu_ps(sum), pairs));
}

inline void addCells(const Light8 &a, const Light8 &b, float *sumR, float *sumG, float *sumB) {
    addPairs(a.r, b.r, sumR);
    addPairs(a.g, b.g, sumG);
    addPairs(a.b, b.b, sumB);
}

// Cb, Y, Cr of the first pixel of eight UYVY pairs (32 bytes), at 10-bit scale.
inline Light8 uyvy8(const LightTables &t, const uint8_t *p) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i U = _mm256_slli_epi32(_mm256_and_si256(w, byte), 2);
    const __m256i Y = _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(w, 8), byte), 2);
    const __m256i V = _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(w, 16), byte), 2);
    return light8(t, Y, U, V);
}

} // namespace

void linearSamples_avx2(const LightTables &t, const uint16_t *y, const uint16_t *cb, const uint16_t *cr,
                        uint32_t n, float *r, float *g, float *b) {
    uint32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const Light8 l = light8(t, load16(y + j), load16(cb + j), load16(cr + j));
        _mm256_storeu_ps(r + j, l.r);
        _mm256_storeu_ps(g + j, l.g);
        _mm256_storeu_ps(b + j, l.b);
    }
    if (j < n) linearSamples_c(t, y + j, cb + j, cr + j, n - j, r + j, g + j, b + j);
}

void pairCells_avx2(const LightTables &t, const uint16_t *y, const uint16_t *cb, const uint16_t *cr,
                    uint32_t n, float *sumR, float *sumG, float *sumB) {
    uint32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const Light8 a = light8(t, load16(y + j), load16(cb + j), load16(cr + j));
        const Light8 b = light8(t, load16(y + j + 8), load16(cb + j + 8), load16(cr + j + 8));
        addCells(a, b, sumR + j / 2, sumG + j / 2, sumB + j / 2);
    }
    if (j < n) pairCells_c(t, y + j, cb + j, cr + j, n - j, sumR + j / 2, sumG + j / 2, sumB + j / 2);
}

void uyvyPairCells_avx2(const LightTables &t, const uint8_t *row, uint32_t n, float *sumR, float *sumG,
                        float *sumB) {
    // Without the HLG system factor the portable form's 8-bit tables (five scalar look-ups for
    // three components) beat eight gathers on the processors measured.
    if (!t.hlg) return uyvyPairCells_c(t, row, n, sumR, sumG, sumB);
    uint32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const uint8_t *p = row + static_cast<size_t>(j) * 4;
        addCells(uyvy8(t, p), uyvy8(t, p + 32), sumR + j / 2, sumG + j / 2, sumB + j / 2);
    }
    if (j < n)
        uyvyPairCells_c(t, row + static_cast<size_t>(j) * 4, n - j, sumR + j / 2, sumG + j / 2, sumB + j / 2);
}

void v210PairCells_avx2(const LightTables &t, const uint8_t *row, uint32_t n, float *sumR, float *sumG,
                        float *sumB) {
    // Without the HLG system factor scalar look-ups in the small 10-bit tables beat gathers.
    if (!t.hlg) return v210PairCells_c(t, row, n, sumR, sumG, sumB);
    constexpr uint32_t kChunk = 48; // whole groups of three samples
    alignas(32) uint16_t y[kChunk], cb[kChunk], cr[kChunk];
    for (uint32_t j0 = 0; j0 < n; j0 += kChunk) {
        const uint32_t m = std::min(kChunk, n - j0);
        const uint8_t *p = row + static_cast<size_t>(j0) / 3 * 16;
        for (uint32_t j = 0; j < m; j += 3, p += 16) {
            uint32_t w[4];
            std::memcpy(w, p, 16);
            const uint16_t ys[3] = {uint16_t((w[0] >> 10) & 0x3FF), uint16_t((w[1] >> 20) & 0x3FF),
                                    uint16_t(w[3] & 0x3FF)};
            const uint16_t us[3] = {uint16_t(w[0] & 0x3FF), uint16_t((w[1] >> 10) & 0x3FF),
                                    uint16_t((w[2] >> 20) & 0x3FF)};
            const uint16_t vs[3] = {uint16_t((w[0] >> 20) & 0x3FF), uint16_t(w[2] & 0x3FF),
                                    uint16_t((w[3] >> 10) & 0x3FF)};
            for (uint32_t k = 0; k < 3 && j + k < m; ++k)
                y[j + k] = ys[k], cb[j + k] = us[k], cr[j + k] = vs[k];
        }
        pairCells_avx2(t, y, cb, cr, m, sumR + j0 / 2, sumG + j0 / 2, sumB + j0 / 2);
    }
}

} // namespace kxv::pse
