// AVX-512 kernel of the SDR-to-HDR fast path: sixteen pixels per vector, the same steps as the
// AVX2 kernel lane by lane (so the same margins hold); the pair results of a vector fill one
// AVX2 vector. Intrinsics and local helpers only: this unit is compiled for AVX-512, and an
// inline function shared with the baseline units could be linked into them.
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics leave their pass-through operand undefined (_mm512_undefined_*)
// and then warn that it is, or may be, used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "pixel/hdr_fast.h"

namespace kxv::pixel {
namespace {

constexpr float kKnee = 0.083333336f; // HLG: square root up to 1/12

inline __m512 clamp16(__m512 v, __m512 lo, __m512 hi) {
    return _mm512_min_ps(_mm512_max_ps(v, lo), hi);
} // NaN -> lo
inline __m256 clamp8(__m256 v, __m256 lo, __m256 hi) {
    return _mm256_min_ps(_mm256_max_ps(v, lo), hi);
}

// Table lookup for sixteen values of [0, 1]: the segments are loaded whole, four to a vector
// (lanes k, k + 4, k + 8, k + 12), and transposed within each 128-bit lane.
inline __m512 evalCurve16(const CubicSegment *table, __m512 x) {
    const __m512i bits = _mm512_castps_si512(x);
    const __m512i seg = _mm512_and_si512(_mm512_srli_epi32(bits, 19), _mm512_set1_epi32(kCurveIndexMask));
    alignas(64) uint32_t index[16];
    _mm512_store_si512(index, seg);
    const auto quad = [&](int k) {
        __m512 v = _mm512_castps128_ps512(_mm_load_ps(&table[index[k]].c0));
        v = _mm512_insertf32x4(v, _mm_load_ps(&table[index[k + 4]].c0), 1);
        v = _mm512_insertf32x4(v, _mm_load_ps(&table[index[k + 8]].c0), 2);
        return _mm512_insertf32x4(v, _mm_load_ps(&table[index[k + 12]].c0), 3);
    };
    const __m512 v0 = quad(0), v1 = quad(1), v2 = quad(2), v3 = quad(3);
    const __m512 t0 = _mm512_unpacklo_ps(v0, v1), t1 = _mm512_unpacklo_ps(v2, v3);
    const __m512 t2 = _mm512_unpackhi_ps(v0, v1), t3 = _mm512_unpackhi_ps(v2, v3);
    const __m512 c0 = _mm512_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m512 c1 = _mm512_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m512 c2 = _mm512_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m512 c3 = _mm512_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m512 t = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(bits, _mm512_set1_epi32(0x7FFFF))),
                                   _mm512_set1_ps(1.0f / 524288.0f));
    return _mm512_add_ps(
        c0, _mm512_mul_ps(t, _mm512_add_ps(c1, _mm512_mul_ps(t, _mm512_add_ps(c2, _mm512_mul_ps(t, c3))))));
}

inline __m512 mix3(float a, __m512 x, float b, __m512 y, float c, __m512 z) {
    return _mm512_add_ps(
        _mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(a), x), _mm512_mul_ps(_mm512_set1_ps(b), y)),
        _mm512_mul_ps(_mm512_set1_ps(c), z));
}

struct Kernel {
    const FastSetup &s;
    __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);

    __m512 light(__m512 v) const {
        const __m512 lin = _mm512_mul_ps(evalCurve16(s.pow24, v), _mm512_set1_ps(s.white));
        return clamp16(_mm512_mul_ps(_mm512_mul_ps(_mm512_set1_ps(s.scale), lin), _mm512_set1_ps(s.recip)),
                       zero, one);
    }

    __m512 curve(__m512 v) const {
        if (s.pq) {
            const __m512 L = clamp16(_mm512_mul_ps(v, _mm512_set1_ps(s.ref)), zero, _mm512_set1_ps(10000.0f));
            const __m512 n = clamp16(_mm512_mul_ps(L, _mm512_set1_ps(0.0001f)), zero, one);
            return clamp16(evalCurve16(s.pqCore, n), zero, one);
        }
        const __m512 root = _mm512_sqrt_ps(_mm512_mul_ps(_mm512_set1_ps(3.0f), v));
        const __m512 lg = evalCurve16(s.hlgLog, v); // zero, and unused, below 1/16
        const __mmask16 low = _mm512_cmp_ps_mask(v, _mm512_set1_ps(kKnee), _CMP_LE_OQ);
        return clamp16(_mm512_mask_blend_ps(low, lg, root), zero, one);
    }

    // Codes of v rounded half up and whether v lies at least `margin` from x.5 (all-ones).
    static __m512i roundClear16(__m512 v, __m512 margin, __m512i &clear) {
        const __m512i whole = _mm512_cvttps_epi32(v);
        const __m512 frac = _mm512_sub_ps(v, _mm512_cvtepi32_ps(whole));
        const __m512 distance = _mm512_abs_ps(_mm512_sub_ps(frac, _mm512_set1_ps(0.5f)));
        clear = _mm512_movm_epi32(_mm512_cmp_ps_mask(distance, margin, _CMP_GE_OQ));
        const __mmask16 up = _mm512_cmp_ps_mask(frac, _mm512_set1_ps(0.5f), _CMP_GT_OQ);
        return _mm512_mask_add_epi32(whole, up, whole, _mm512_set1_epi32(1));
    }
    static __m256i roundClear8(__m256 v, __m256 margin, __m256i &clear) {
        const __m256i whole = _mm256_cvttps_epi32(v);
        const __m256 frac = _mm256_sub_ps(v, _mm256_cvtepi32_ps(whole));
        const __m256 distance =
            _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(frac, _mm256_set1_ps(0.5f)));
        clear = _mm256_castps_si256(_mm256_cmp_ps(distance, margin, _CMP_GE_OQ));
        const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(frac, _mm256_set1_ps(0.5f), _CMP_GT_OQ));
        return _mm256_sub_epi32(whole, up);
    }

    // Mean of each pixel pair of a vector of sixteen pixels, in pair order.
    static __m256 pairMean(__m512 v) {
        const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 0, 0, 0, 0, 0, 0, 0, 0);
        const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 0, 0, 0, 0, 0, 0, 0, 0);
        const __m256 a = _mm512_castps512_ps256(_mm512_permutexvar_ps(even, v));
        const __m256 b = _mm512_castps512_ps256(_mm512_permutexvar_ps(odd, v));
        return _mm256_mul_ps(_mm256_add_ps(a, b), _mm256_set1_ps(0.5f));
    }

    __m256 margin8(float slope, __m256 v) const {
        const __m256 floor = _mm256_set1_ps(s.marginFloor);
        return s.pq ? _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(slope), v), floor) : floor;
    }

    // Codes of sixteen pixels (eight pairs) and which of them are clear of a rounding boundary.
    struct Codes {
        __m512i luma;         // pixel order
        __m256i cb, cr;       // pair order
        __mmask16 lumaClear;  // per pixel
        __mmask8 chromaClear; // per pair: Cb and Cr both
    };

    // The steps after R' and B' light, for normalised samples and the light of R' and B'.
    [[gnu::always_inline]] Codes codes(__m512 y, __m512 cb, __m512 cr, __m512 r, __m512 b) const {
        const __m512 half = _mm512_set1_ps(0.5f), minusHalf = _mm512_set1_ps(-0.5f);
        const __m512 gp = clamp16(_mm512_sub_ps(_mm512_sub_ps(y, _mm512_mul_ps(_mm512_set1_ps(0.1873f), cb)),
                                                _mm512_mul_ps(_mm512_set1_ps(0.4681f), cr)),
                                  zero, one);
        const __m512 g = light(gp);
        const __m512 r2 = clamp16(mix3(0.627404f, r, 0.329282f, g, 0.0433136f, b), zero, one);
        const __m512 g2 = clamp16(mix3(0.069097f, r, 0.91954f, g, 0.0113612f, b), zero, one);
        const __m512 b2 = clamp16(mix3(0.0163916f, r, 0.0880132f, g, 0.895595f, b), zero, one);
        const __m512 r2e = curve(r2), g2e = curve(g2), b2e = curve(b2);
        const __m512 ye = clamp16(mix3(0.2627f, r2e, 0.678f, g2e, 0.0593f, b2e), zero, one);
        const __m512 cbv =
            clamp16(_mm512_mul_ps(_mm512_sub_ps(b2e, ye), _mm512_set1_ps(0.53151906f)), minusHalf, half);
        const __m512 crv =
            clamp16(_mm512_mul_ps(_mm512_sub_ps(r2e, ye), _mm512_set1_ps(0.67815f)), minusHalf, half);

        Codes out;
        __m512i clear;
        const __m512 v =
            _mm512_add_ps(_mm512_mul_ps(ye, _mm512_set1_ps(s.lumaScale)), _mm512_set1_ps(s.lumaOffset));
        const __m512 lumaMargin = s.pq ? _mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(s.lumaSlope), ye),
                                                       _mm512_set1_ps(s.marginFloor))
                                       : _mm512_set1_ps(s.marginFloor);
        out.luma = roundClear16(v, lumaMargin, clear);
        out.lumaClear = _mm512_movepi32_mask(clear);

        const auto chromaValue = [&](__m256 mean) {
            return _mm256_add_ps(_mm256_mul_ps(clamp8(mean, _mm256_set1_ps(-0.5f), _mm256_set1_ps(0.5f)),
                                               _mm256_set1_ps(s.chromaScale)),
                                 _mm256_set1_ps(s.chromaOffset));
        };
        __m256i cbClear, crClear;
        out.cb = roundClear8(chromaValue(pairMean(cbv)), margin8(s.cbSlope, pairMean(_mm512_add_ps(b2e, ye))),
                             cbClear);
        out.cr = roundClear8(chromaValue(pairMean(crv)), margin8(s.crSlope, pairMean(_mm512_add_ps(r2e, ye))),
                             crClear);
        out.chromaClear = _mm256_movepi32_mask(_mm256_and_si256(cbClear, crClear));
        return out;
    }

    __m512 redLight(__m512 y, __m512 cr) const {
        return light(clamp16(_mm512_add_ps(y, _mm512_mul_ps(_mm512_set1_ps(1.5748f), cr)), zero, one));
    }
    __m512 blueLight(__m512 y, __m512 cb) const {
        return light(clamp16(_mm512_add_ps(y, _mm512_mul_ps(_mm512_set1_ps(1.8556f), cb)), zero, one));
    }

    void run(FastChunk &c, int count) const {
        if (s.computeLight) {
            for (int i = 0; i < count; i += 16) {
                const __m512 y = _mm512_loadu_ps(c.y + i);
                _mm512_storeu_ps(c.red + i, redLight(y, _mm512_loadu_ps(c.cr + i)));
                _mm512_storeu_ps(c.blue + i, blueLight(y, _mm512_loadu_ps(c.cb + i)));
            }
        }
        for (int i = 0; i < count; i += 16) {
            const Codes k =
                codes(_mm512_loadu_ps(c.y + i), _mm512_loadu_ps(c.cb + i), _mm512_loadu_ps(c.cr + i),
                      _mm512_loadu_ps(c.red + i), _mm512_loadu_ps(c.blue + i));
            _mm512_storeu_si512(c.yCode + i, k.luma);
            _mm512_storeu_si512(c.yClear + i, _mm512_movm_epi32(k.lumaClear));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(c.cbCode + i / 2), k.cb);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(c.crCode + i / 2), k.cr);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(c.chromaClear + i / 2),
                                _mm256_movm_epi32(k.chromaClear));
        }
    }

    // Normalised samples of 10-bit codes, as normLuma and normChroma compute them.
    __m512 normalised(__m512i code, float offset, float recip, __m512 lo, __m512 hi) const {
        const __m512 v = _mm512_mul_ps(_mm512_sub_ps(_mm512_cvtepi32_ps(code), _mm512_set1_ps(offset)),
                                       _mm512_set1_ps(recip));
        return clamp16(v, lo, hi);
    }

    // v210 pair words straight to result words, eight pairs per step.
    void runPairs10(const uint64_t *keys, uint64_t *values, uint32_t *flags, int count) const {
        const __m512i field = _mm512_set1_epi64(0x3FF);
        const __m512 half = _mm512_set1_ps(0.5f), minusHalf = _mm512_set1_ps(-0.5f);
        for (int i = 0; i < count; i += 8) {
            const __m512i k = _mm512_loadu_si512(keys + i);
            // Each 64-bit lane to its pair's two pixels as 32-bit lanes: (first, second).
            const __m512i cb = _mm512_and_si512(k, field),
                          cr = _mm512_and_si512(_mm512_srli_epi64(k, 20), field);
            const __m512i luma =
                _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi64(k, 10), field),
                                _mm512_slli_epi64(_mm512_and_si512(_mm512_srli_epi64(k, 30), field), 32));
            const __m512 y = normalised(luma, s.lumaOffset, s.lumaRecip, zero, one);
            const __m512 cbn = normalised(_mm512_or_si512(cb, _mm512_slli_epi64(cb, 32)), s.chromaOffset,
                                          s.chromaRecip, minusHalf, half);
            const __m512 crn = normalised(_mm512_or_si512(cr, _mm512_slli_epi64(cr, 32)), s.chromaOffset,
                                          s.chromaRecip, minusHalf, half);
            const Codes c = codes(y, cbn, crn, redLight(y, crn), blueLight(y, cbn));
            const __m512i first = _mm512_and_si512(c.luma, _mm512_set1_epi64(0xFFFFFFFF));
            const __m512i second = _mm512_srli_epi64(c.luma, 32);
            const __m512i v =
                _mm512_or_si512(_mm512_or_si512(_mm512_cvtepu32_epi64(c.cb), _mm512_slli_epi64(first, 10)),
                                _mm512_or_si512(_mm512_slli_epi64(_mm512_cvtepu32_epi64(c.cr), 20),
                                                _mm512_slli_epi64(second, 30)));
            _mm512_storeu_si512(values + i, v);
            flags[i / 8] = static_cast<uint32_t>(static_cast<uint16_t>(~c.lumaClear)) |
                           static_cast<uint32_t>(static_cast<uint8_t>(~c.chromaClear)) << 16;
        }
    }
};

} // namespace

namespace avx512 {
void approximateChunk(FastChunk &chunk, int pixels, const FastSetup &setup) {
    Kernel{setup}.run(chunk, pixels);
}
void approximatePairs10(const uint64_t *keys, uint64_t *values, uint32_t *flags, int pairs,
                        const FastSetup &setup) {
    Kernel{setup}.runPairs10(keys, values, flags, pairs);
}
} // namespace avx512

} // namespace kxv::pixel
