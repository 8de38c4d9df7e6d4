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

    Result pixels(const FastChunk &c, int o) const {
        const __m256 y = _mm256_load_ps(c.y + o), cb = _mm256_load_ps(c.cb + o),
                     cr = _mm256_load_ps(c.cr + o);
        const __m256 r = _mm256_load_ps(c.red + o), b = _mm256_load_ps(c.blue + o);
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

    // Mean of each pair of two vectors holding pixels 0-7 and 8-15, in pair order.
    __m256 pairMean(__m256 v0, __m256 v1) const {
        const __m256 a = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)); // pairs 0 1 4 5 | 2 3 6 7
        const __m256 b = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 mean = _mm256_mul_ps(_mm256_add_ps(a, b), half);
        return _mm256_castsi256_ps(
            _mm256_permute4x64_epi64(_mm256_castps_si256(mean), _MM_SHUFFLE(3, 1, 2, 0)));
    }

    void run(FastChunk &c, int count) const {
        if (s.computeLight) {
            for (int i = 0; i < count; i += 8) {
                const __m256 y = _mm256_load_ps(c.y + i);
                const __m256 rp =
                    clamp8(_mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(1.5748f), _mm256_load_ps(c.cr + i))),
                           zero, one);
                const __m256 bp =
                    clamp8(_mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(1.8556f), _mm256_load_ps(c.cb + i))),
                           zero, one);
                _mm256_store_ps(c.red + i, light(rp));
                _mm256_store_ps(c.blue + i, light(bp));
            }
        }
        for (int i = 0; i < count; i += 16) {
            Result px[2];
            for (int h = 0; h < 2; ++h) {
                const int o = i + 8 * h;
                px[h] = pixels(c, o);
                __m256i clear;
                const __m256 v = _mm256_add_ps(_mm256_mul_ps(px[h].ye, _mm256_set1_ps(s.lumaScale)),
                                               _mm256_set1_ps(s.lumaOffset));
                _mm256_store_si256(reinterpret_cast<__m256i *>(c.yCode + o),
                                   roundClear(v, margin(s.lumaSlope, px[h].ye), clear));
                _mm256_store_si256(reinterpret_cast<__m256i *>(c.yClear + o), clear);
            }
            const auto chromaValue = [&](__m256 mean) {
                return _mm256_add_ps(
                    _mm256_mul_ps(clamp8(mean, minusHalf, half), _mm256_set1_ps(s.chromaScale)),
                    _mm256_set1_ps(s.chromaOffset));
            };
            __m256i cbClear, crClear;
            const __m256i cbCode = roundClear(chromaValue(pairMean(px[0].cb, px[1].cb)),
                                              margin(s.cbSlope, pairMean(px[0].bSum, px[1].bSum)), cbClear);
            const __m256i crCode = roundClear(chromaValue(pairMean(px[0].cr, px[1].cr)),
                                              margin(s.crSlope, pairMean(px[0].rSum, px[1].rSum)), crClear);
            _mm256_store_si256(reinterpret_cast<__m256i *>(c.cbCode + i / 2), cbCode);
            _mm256_store_si256(reinterpret_cast<__m256i *>(c.crCode + i / 2), crCode);
            _mm256_store_si256(reinterpret_cast<__m256i *>(c.chromaClear + i / 2),
                               _mm256_and_si256(cbClear, crClear));
        }
    }
};

} // namespace

namespace avx2 {
void approximateChunk(FastChunk &chunk, int pixels, const FastSetup &setup) {
    Kernel{setup}.run(chunk, pixels);
}
} // namespace avx2

} // namespace kxv::pixel
