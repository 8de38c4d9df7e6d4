// AVX2 kernel of the SDR-to-HDR fast path: eight pixels per vector, the same steps as the SSE2
// kernel. Intrinsics and local helpers only: this unit is compiled for AVX2, and an inline
// function shared with the baseline units could be linked into them.
#include <immintrin.h>

#include "pixel/hdr_fast.h"

namespace kxv::pixel {
namespace {

constexpr float kKnee = 0.083333336f; // HLG: square root up to 1/12

inline __m256 clamp8(__m256 v, __m256 lo, __m256 hi) {
    return _mm256_min_ps(_mm256_max_ps(v, lo), hi);
} // NaN -> lo

// Table lookup for eight values of [0, 1]: the segments are loaded whole and transposed.
inline __m256 evalCurve8(const CubicSegment *table, __m256 x) {
    const __m256i bits = _mm256_castps_si256(x);
    const __m256i seg = _mm256_and_si256(_mm256_srli_epi32(bits, 19), _mm256_set1_epi32(kCurveIndexMask));
    alignas(32) uint32_t index[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(index), seg);
    const auto pair = [&](int lane) {
        return _mm256_set_m128(_mm_load_ps(&table[index[lane + 4]].c0), _mm_load_ps(&table[index[lane]].c0));
    };
    const __m256 v0 = pair(0), v1 = pair(1), v2 = pair(2), v3 = pair(3);
    const __m256 t0 = _mm256_unpacklo_ps(v0, v1), t1 = _mm256_unpacklo_ps(v2, v3);
    const __m256 t2 = _mm256_unpackhi_ps(v0, v1), t3 = _mm256_unpackhi_ps(v2, v3);
    const __m256 c0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 c1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 c2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 c3 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFF))),
                                   _mm256_set1_ps(1.0f / 524288.0f));
    return _mm256_add_ps(
        c0, _mm256_mul_ps(t, _mm256_add_ps(c1, _mm256_mul_ps(t, _mm256_add_ps(c2, _mm256_mul_ps(t, c3))))));
}

inline __m256 mix3(float a, __m256 x, float b, __m256 y, float c, __m256 z) {
    return _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(a), x), _mm256_mul_ps(_mm256_set1_ps(b), y)),
        _mm256_mul_ps(_mm256_set1_ps(c), z));
}

struct Kernel {
    const FastSetup &s;
    __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f),
           minusHalf = _mm256_set1_ps(-0.5f);

    __m256 light(__m256 v) const {
        const __m256 lin = _mm256_mul_ps(evalCurve8(s.pow24, v), _mm256_set1_ps(s.white));
        return clamp8(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(s.scale), lin), _mm256_set1_ps(s.recip)),
                      zero, one);
    }

    __m256 curve(__m256 v) const {
        if (s.pq) {
            const __m256 L = clamp8(_mm256_mul_ps(v, _mm256_set1_ps(s.ref)), zero, _mm256_set1_ps(10000.0f));
            const __m256 n = clamp8(_mm256_mul_ps(L, _mm256_set1_ps(0.0001f)), zero, one);
            return clamp8(evalCurve8(s.pqCore, n), zero, one);
        }
        const __m256 root = _mm256_sqrt_ps(_mm256_mul_ps(_mm256_set1_ps(3.0f), v));
        const __m256 lg = evalCurve8(s.hlgLog, v); // zero, and unused, below 1/16
        const __m256 low = _mm256_cmp_ps(v, _mm256_set1_ps(kKnee), _CMP_LE_OQ);
        return clamp8(_mm256_blendv_ps(lg, root, low), zero, one);
    }

    __m256 margin(float slope, __m256 v) const {
        const __m256 floor = _mm256_set1_ps(s.marginFloor);
        return s.pq ? _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(slope), v), floor) : floor;
    }

    static __m256i roundClear(__m256 v, __m256 margin, __m256i &clear) {
        const __m256i whole = _mm256_cvttps_epi32(v);
        const __m256 frac = _mm256_sub_ps(v, _mm256_cvtepi32_ps(whole));
        const __m256 distance =
            _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(frac, _mm256_set1_ps(0.5f)));
        clear = _mm256_castps_si256(_mm256_cmp_ps(distance, margin, _CMP_GE_OQ));
        const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(frac, _mm256_set1_ps(0.5f), _CMP_GT_OQ));
        return _mm256_sub_epi32(whole, up);
    }

    struct Result {
        __m256 ye, cb, cr, bSum, rSum;
    };

    // The steps after R' and B' light, for normalised samples and the light of R' and B'.
    Result pixels(__m256 y, __m256 cb, __m256 cr, __m256 r, __m256 b) const {
        const __m256 gp = clamp8(_mm256_sub_ps(_mm256_sub_ps(y, _mm256_mul_ps(_mm256_set1_ps(0.1873f), cb)),
                                               _mm256_mul_ps(_mm256_set1_ps(0.4681f), cr)),
                                 zero, one);
        const __m256 g = light(gp);
        const __m256 r2 = clamp8(mix3(0.627404f, r, 0.329282f, g, 0.0433136f, b), zero, one);
        const __m256 g2 = clamp8(mix3(0.069097f, r, 0.91954f, g, 0.0113612f, b), zero, one);
        const __m256 b2 = clamp8(mix3(0.0163916f, r, 0.0880132f, g, 0.895595f, b), zero, one);
        const __m256 r2e = curve(r2), g2e = curve(g2), b2e = curve(b2);
        Result out;
        out.ye = clamp8(mix3(0.2627f, r2e, 0.678f, g2e, 0.0593f, b2e), zero, one);
        out.cb =
            clamp8(_mm256_mul_ps(_mm256_sub_ps(b2e, out.ye), _mm256_set1_ps(0.53151906f)), minusHalf, half);
        out.cr = clamp8(_mm256_mul_ps(_mm256_sub_ps(r2e, out.ye), _mm256_set1_ps(0.67815f)), minusHalf, half);
        out.bSum = _mm256_add_ps(b2e, out.ye);
        out.rSum = _mm256_add_ps(r2e, out.ye);
        return out;
    }
    Result pixels(const FastChunk &c, int o) const {
        return pixels(_mm256_load_ps(c.y + o), _mm256_load_ps(c.cb + o), _mm256_load_ps(c.cr + o),
                      _mm256_load_ps(c.red + o), _mm256_load_ps(c.blue + o));
    }

    // Mean of each pair of two vectors holding pixels 0-7 and 8-15, in pair order.
    __m256 pairMean(__m256 v0, __m256 v1) const {
        const __m256 a = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)); // pairs 0 1 4 5 | 2 3 6 7
        const __m256 b = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 mean = _mm256_mul_ps(_mm256_add_ps(a, b), half);
        return _mm256_castsi256_ps(
            _mm256_permute4x64_epi64(_mm256_castps_si256(mean), _MM_SHUFFLE(3, 1, 2, 0)));
    }

    __m256 redLight(__m256 y, __m256 cr) const {
        return light(clamp8(_mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(1.5748f), cr)), zero, one));
    }
    __m256 blueLight(__m256 y, __m256 cb) const {
        return light(clamp8(_mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(1.8556f), cb)), zero, one));
    }

    // Codes of sixteen pixels (two vectors of eight) and whether each is clear of a boundary.
    struct Codes {
        __m256i luma[2], lumaClear[2]; // pixel order
        __m256i cb, cr, chromaClear;   // pair order
    };
    Codes codes(const Result (&px)[2]) const {
        Codes k;
        for (int h = 0; h < 2; ++h) {
            const __m256 v = _mm256_add_ps(_mm256_mul_ps(px[h].ye, _mm256_set1_ps(s.lumaScale)),
                                           _mm256_set1_ps(s.lumaOffset));
            k.luma[h] = roundClear(v, margin(s.lumaSlope, px[h].ye), k.lumaClear[h]);
        }
        const auto chromaValue = [&](__m256 mean) {
            return _mm256_add_ps(_mm256_mul_ps(clamp8(mean, minusHalf, half), _mm256_set1_ps(s.chromaScale)),
                                 _mm256_set1_ps(s.chromaOffset));
        };
        __m256i cbClear, crClear;
        k.cb = roundClear(chromaValue(pairMean(px[0].cb, px[1].cb)),
                          margin(s.cbSlope, pairMean(px[0].bSum, px[1].bSum)), cbClear);
        k.cr = roundClear(chromaValue(pairMean(px[0].cr, px[1].cr)),
                          margin(s.crSlope, pairMean(px[0].rSum, px[1].rSum)), crClear);
        k.chromaClear = _mm256_and_si256(cbClear, crClear);
        return k;
    }

    void run(FastChunk &c, int count) const {
        if (s.computeLight) {
            for (int i = 0; i < count; i += 8) {
                const __m256 y = _mm256_load_ps(c.y + i);
                _mm256_store_ps(c.red + i, redLight(y, _mm256_load_ps(c.cr + i)));
                _mm256_store_ps(c.blue + i, blueLight(y, _mm256_load_ps(c.cb + i)));
            }
        }
        for (int i = 0; i < count; i += 16) {
            const Result px[2] = {pixels(c, i), pixels(c, i + 8)};
            const Codes k = codes(px);
            for (int h = 0; h < 2; ++h) {
                _mm256_store_si256(reinterpret_cast<__m256i *>(c.yCode + i + 8 * h), k.luma[h]);
                _mm256_store_si256(reinterpret_cast<__m256i *>(c.yClear + i + 8 * h), k.lumaClear[h]);
            }
            _mm256_store_si256(reinterpret_cast<__m256i *>(c.cbCode + i / 2), k.cb);
            _mm256_store_si256(reinterpret_cast<__m256i *>(c.crCode + i / 2), k.cr);
            _mm256_store_si256(reinterpret_cast<__m256i *>(c.chromaClear + i / 2), k.chromaClear);
        }
    }

    // Normalised samples of 10-bit codes, as normLuma and normChroma compute them.
    static __m256 normalised(__m256i code, float offset, float recip, __m256 lo, __m256 hi) {
        const __m256 v = _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(code), _mm256_set1_ps(offset)),
                                       _mm256_set1_ps(recip));
        return clamp8(v, lo, hi);
    }

    // v210 pair words straight to result words, eight pairs (two vectors of pixels) per step.
    void runPairs10(const uint64_t *keys, uint64_t *values, uint32_t *flags, int count) const {
        const __m256i field = _mm256_set1_epi64x(0x3FF), low = _mm256_set1_epi64x(0xFFFFFFFF);
        for (int i = 0; i < count; i += 8) {
            Result px[2];
            for (int h = 0; h < 2; ++h) {
                // Four pair words to their eight pixels as 32-bit lanes, pixel order.
                const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(keys + i + 4 * h));
                const __m256i cb = _mm256_and_si256(k, field),
                              cr = _mm256_and_si256(_mm256_srli_epi64(k, 20), field);
                const __m256i luma =
                    _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi64(k, 10), field),
                                    _mm256_slli_epi64(_mm256_and_si256(_mm256_srli_epi64(k, 30), field), 32));
                const __m256 y = normalised(luma, s.lumaOffset, s.lumaRecip, zero, one);
                const __m256 cbn = normalised(_mm256_or_si256(cb, _mm256_slli_epi64(cb, 32)), s.chromaOffset,
                                              s.chromaRecip, minusHalf, half);
                const __m256 crn = normalised(_mm256_or_si256(cr, _mm256_slli_epi64(cr, 32)), s.chromaOffset,
                                              s.chromaRecip, minusHalf, half);
                px[h] = pixels(y, cbn, crn, redLight(y, crn), blueLight(y, cbn));
            }
            const Codes c = codes(px);
            for (int h = 0; h < 2; ++h) {
                const __m256i first = _mm256_and_si256(c.luma[h], low),
                              second = _mm256_srli_epi64(c.luma[h], 32);
                const __m256i cb = _mm256_cvtepu32_epi64(h ? _mm256_extracti128_si256(c.cb, 1)
                                                           : _mm256_castsi256_si128(c.cb));
                const __m256i cr = _mm256_cvtepu32_epi64(h ? _mm256_extracti128_si256(c.cr, 1)
                                                           : _mm256_castsi256_si128(c.cr));
                const __m256i v = _mm256_or_si256(
                    _mm256_or_si256(cb, _mm256_slli_epi64(first, 10)),
                    _mm256_or_si256(_mm256_slli_epi64(cr, 20), _mm256_slli_epi64(second, 30)));
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(values + i + 4 * h), v);
            }
            const auto bitsOf = [](__m256i m) {
                return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
            };
            flags[i / 8] = (~(bitsOf(c.lumaClear[0]) | bitsOf(c.lumaClear[1]) << 8) & 0xFFFFu) |
                           (~bitsOf(c.chromaClear) & 0xFFu) << 16;
        }
    }
};

} // namespace

namespace avx2 {
void approximateChunk(FastChunk &chunk, int pixels, const FastSetup &setup) {
    Kernel{setup}.run(chunk, pixels);
}
void approximatePairs10(const uint64_t *keys, uint64_t *values, uint32_t *flags, int pairs,
                        const FastSetup &setup) {
    Kernel{setup}.runPairs10(keys, values, flags, pairs);
}
} // namespace avx2

} // namespace kxv::pixel
