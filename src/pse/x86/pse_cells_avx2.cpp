// AVX2 forms of the per-cell kernels: eight cells at a time, every branch of the portable
// hysteresis taken as a lane mask; the same float operations and comparisons in the same order,
// so the results are bit-identical. Tails are finished by the portable functions.
#include <immintrin.h>

#include "pse/pse_cells.h"

namespace kxv::pse {
namespace {

inline __m256i loadBytes(const void *p, bool isSigned) {
    const __m128i b = _mm_loadl_epi64(static_cast<const __m128i *>(p));
    return isSigned ? _mm256_cvtepi8_epi32(b) : _mm256_cvtepu8_epi32(b);
}

// Eight 32-bit lanes (each within the byte's range) back to eight bytes.
inline void storeSigned(int8_t *p, __m256i x) {
    const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packs_epi16(w, w));
}
inline void storeUnsigned(uint8_t *p, __m256i x) {
    const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(w, w));
}

inline __m256i asInt(__m256 m) {
    return _mm256_castps_si256(m);
}
inline __m256 asFloat(__m256i m) {
    return _mm256_castsi256_ps(m);
}

} // namespace

void cellLight_avx2(const CellConstants &k, const CellRow &row, uint32_t n, float *v, float *rv, uint8_t *sat,
                    double &lightSum, double &redSum) {
    const __m256 wR = _mm256_set1_ps(k.wR), wG = _mm256_set1_ps(k.wG), wB = _mm256_set1_ps(k.wB);
    const __m256 unit = _mm256_set1_ps(k.unit), redScale = _mm256_set1_ps(k.redScale);
    const __m256 redSat = _mm256_set1_ps(k.redSaturation), line = _mm256_set1_ps(row.lineInverse);
    const __m256 zero = _mm256_setzero_ps();
    const __m256i one = _mm256_set1_epi32(1);
    double ls = lightSum, rs = redSum;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 inv = _mm256_mul_ps(line, _mm256_loadu_ps(row.columnInverse + i));
        const __m256 r = _mm256_mul_ps(_mm256_loadu_ps(row.sumR + i), inv);
        const __m256 g = _mm256_mul_ps(_mm256_loadu_ps(row.sumG + i), inv);
        const __m256 bl = _mm256_mul_ps(_mm256_loadu_ps(row.sumB + i), inv);
        const __m256 y =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(wR, r), _mm256_mul_ps(wG, g)), _mm256_mul_ps(wB, bl));
        const __m256 light = _mm256_mul_ps(y, unit);
        _mm256_storeu_ps(v + i, light);
        const __m256 rgb = _mm256_add_ps(_mm256_add_ps(r, g), bl);
        // max(x, 0) takes 0 where x is not above 0, as std::max(0, x) does.
        const __m256 redValue =
            _mm256_mul_ps(_mm256_max_ps(_mm256_sub_ps(_mm256_sub_ps(r, g), bl), zero), redScale);
        _mm256_storeu_ps(rv + i, redValue);
        const __m256 s = _mm256_and_ps(_mm256_cmp_ps(rgb, zero, _CMP_GT_OQ),
                                       _mm256_cmp_ps(r, _mm256_mul_ps(redSat, rgb), _CMP_GE_OQ));
        storeUnsigned(sat + i, _mm256_and_si256(asInt(s), one));
        // The totals cell after cell (the products are those of the portable form; only the
        // order of the additions matters, and it is kept).
        alignas(32) double terms[16];
        const __m128i *wt = reinterpret_cast<const __m128i *>(row.weight + i);
        const __m256d w0 = _mm256_cvtepi32_pd(_mm_loadu_si128(wt)),
                      w1 = _mm256_cvtepi32_pd(_mm_loadu_si128(wt + 1));
        _mm256_store_pd(terms, _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(light)), w0));
        _mm256_store_pd(terms + 4, _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(light, 1)), w1));
        _mm256_store_pd(terms + 8, _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(redValue)), w0));
        _mm256_store_pd(terms + 12, _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(redValue, 1)), w1));
        for (int j = 0; j < 8; ++j) {
            ls += terms[j];
            rs += terms[8 + j];
        }
    }
    lightSum = ls;
    redSum = rs;
    if (i < n) cellLight_c(k, cellRowFrom(row, i), n - i, v + i, rv + i, sat + i, lightSum, redSum);
}

void cellSteps_avx2(const CellConstants &k, const float *vs, const float *rvs, const uint8_t *sats,
                    uint32_t n, const CellState &s) {
    const __m256 flashDelta = _mm256_set1_ps(k.flashDelta), dark = _mm256_set1_ps(k.dark);
    const __m256 redDelta = _mm256_set1_ps(k.redDelta);
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1), minusOne = _mm256_set1_epi32(-1);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(vs + i);
        const __m256i satRaw = loadBytes(sats + i, false);
        const __m256i sat = _mm256_xor_si256(_mm256_cmpeq_epi32(satRaw, zero), minusOne);
        __m256i lumRise, lumFall;
        {
            const __m256i d = loadBytes(s.lumDir + i, true);
            const __m256i dZ = _mm256_cmpeq_epi32(d, zero), dP = _mm256_cmpgt_epi32(d, zero);
            const __m256 e = _mm256_loadu_ps(s.lumExt + i), a = _mm256_loadu_ps(s.lumAux + i);
            // A rise from e (no direction yet, or after a fall), a fall from a (no direction yet)
            // or from e (after a rise).
            const __m256i up = asInt(_mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(v, e), flashDelta, _CMP_GE_OQ),
                                                   _mm256_cmp_ps(e, dark, _CMP_LT_OQ)));
            const __m256 vDark = _mm256_cmp_ps(v, dark, _CMP_LT_OQ);
            const __m256i down0 =
                asInt(_mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(a, v), flashDelta, _CMP_GE_OQ), vDark));
            const __m256i downP =
                asInt(_mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(e, v), flashDelta, _CMP_GE_OQ), vDark));
            lumRise = _mm256_andnot_si256(dP, up);
            lumFall = _mm256_or_si256(_mm256_and_si256(dZ, _mm256_andnot_si256(up, down0)),
                                      _mm256_and_si256(dP, downP));
            const __m256i t = _mm256_or_si256(lumRise, lumFall);
            // Without an edge the extreme follows: the highest after a rise, else the lowest
            // (std::min(e, v) is v < e ? v : e, which _mm256_min_ps(v, e) is).
            const __m256 follow = _mm256_blendv_ps(_mm256_min_ps(v, e), _mm256_max_ps(v, e), asFloat(dP));
            _mm256_storeu_ps(s.lumExt + i, _mm256_blendv_ps(follow, v, asFloat(t)));
            _mm256_storeu_ps(s.lumAux + i,
                             _mm256_blendv_ps(a, _mm256_max_ps(v, a), asFloat(_mm256_andnot_si256(t, dZ))));
            const __m256i nd = _mm256_blendv_epi8(_mm256_blendv_epi8(d, minusOne, lumFall), one, lumRise);
            storeSigned(s.lumDir + i, nd);
        }
        __m256i redRise, redFall;
        {
            const __m256 rv = _mm256_loadu_ps(rvs + i);
            const __m256i d = loadBytes(s.redDir + i, true);
            const __m256i dZ = _mm256_cmpeq_epi32(d, zero), dP = _mm256_cmpgt_epi32(d, zero);
            const __m256i dN = _mm256_cmpgt_epi32(zero, d);
            const __m256 e = _mm256_loadu_ps(s.redExt + i), a = _mm256_loadu_ps(s.redAux + i);
            const __m256i esRaw = loadBytes(s.redExtSat + i, false),
                          asRaw = loadBytes(s.redAuxSat + i, false);
            const __m256i satE =
                _mm256_or_si256(_mm256_xor_si256(_mm256_cmpeq_epi32(esRaw, zero), minusOne), sat);
            const __m256i satA =
                _mm256_or_si256(_mm256_xor_si256(_mm256_cmpeq_epi32(asRaw, zero), minusOne), sat);
            const __m256i riseC =
                _mm256_and_si256(asInt(_mm256_cmp_ps(_mm256_sub_ps(rv, e), redDelta, _CMP_GT_OQ)), satE);
            const __m256i fall0 =
                _mm256_and_si256(asInt(_mm256_cmp_ps(_mm256_sub_ps(a, rv), redDelta, _CMP_GT_OQ)), satA);
            const __m256i fallP =
                _mm256_and_si256(asInt(_mm256_cmp_ps(_mm256_sub_ps(e, rv), redDelta, _CMP_GT_OQ)), satE);
            const __m256i lower = asInt(_mm256_cmp_ps(rv, e, _CMP_LT_OQ));
            const __m256i aboveE = asInt(_mm256_cmp_ps(rv, e, _CMP_GT_OQ));
            const __m256i higher = asInt(_mm256_cmp_ps(rv, a, _CMP_GT_OQ));
            // After a rise the extreme follows a higher value before a fall is looked for, after
            // a fall a lower one before a rise.
            redRise = _mm256_or_si256(_mm256_and_si256(dZ, riseC),
                                      _mm256_and_si256(dN, _mm256_andnot_si256(lower, riseC)));
            redFall = _mm256_or_si256(_mm256_and_si256(dZ, _mm256_andnot_si256(riseC, fall0)),
                                      _mm256_and_si256(dP, _mm256_andnot_si256(aboveE, fallP)));
            const __m256i t = _mm256_or_si256(redRise, redFall);
            // e takes the value at an edge and wherever it follows; a only while no direction is known.
            const __m256i takeE =
                _mm256_or_si256(_mm256_or_si256(t, _mm256_and_si256(_mm256_or_si256(dZ, dN), lower)),
                                _mm256_and_si256(dP, aboveE));
            const __m256i takeA = _mm256_and_si256(_mm256_andnot_si256(t, dZ), higher);
            _mm256_storeu_ps(s.redExt + i, _mm256_blendv_ps(e, rv, asFloat(takeE)));
            _mm256_storeu_ps(s.redAux + i, _mm256_blendv_ps(a, rv, asFloat(takeA)));
            storeUnsigned(s.redExtSat + i, _mm256_blendv_epi8(esRaw, satRaw, takeE));
            storeUnsigned(s.redAuxSat + i, _mm256_blendv_epi8(asRaw, satRaw, takeA));
            const __m256i nd = _mm256_blendv_epi8(_mm256_blendv_epi8(d, minusOne, redFall), one, redRise);
            storeSigned(s.redDir + i, nd);
        }
        storeSigned(s.lumStep + i, _mm256_or_si256(_mm256_and_si256(lumRise, one), lumFall));
        storeSigned(s.redStep + i, _mm256_or_si256(_mm256_and_si256(redRise, one), redFall));
    }
    if (i < n) cellSteps_c(k, vs + i, rvs + i, sats + i, n - i, cellsFrom(s, i));
}

} // namespace kxv::pse
