// SSE2 (baseline x86-64) kernel of the SDR-to-HDR fast path: four pixels per vector.
#include <emmintrin.h>
#include <xmmintrin.h>

#include "pixel/hdr_fast.h"
#include "pixel/hdr_math.h"

namespace kxv::pixel {
namespace {

inline __m128 clamp4(__m128 v, __m128 lo, __m128 hi) {
    return _mm_min_ps(_mm_max_ps(v, lo), hi);
} // NaN -> lo

// Table lookup for four values of [0, 1]: the four segments are loaded whole and transposed.
inline __m128 evalCurve4(const CubicSegment *table, __m128 x) {
    const __m128i bits = _mm_castps_si128(x);
    const __m128i seg = _mm_and_si128(_mm_srli_epi32(bits, 19), _mm_set1_epi32(kCurveIndexMask));
    __m128 c0 = _mm_load_ps(&table[_mm_extract_epi16(seg, 0)].c0);
    __m128 c1 = _mm_load_ps(&table[_mm_extract_epi16(seg, 2)].c0);
    __m128 c2 = _mm_load_ps(&table[_mm_extract_epi16(seg, 4)].c0);
    __m128 c3 = _mm_load_ps(&table[_mm_extract_epi16(seg, 6)].c0);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3); // c0 now holds the four constant terms, and so on
    const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(bits, _mm_set1_epi32(0x7FFFF))),
                                _mm_set1_ps(1.0f / 524288.0f));
    return _mm_add_ps(c0, _mm_mul_ps(t, _mm_add_ps(c1, _mm_mul_ps(t, _mm_add_ps(c2, _mm_mul_ps(t, c3))))));
}

// a x + b y + c z in the formula's order.
inline __m128 mix3(float a, __m128 x, float b, __m128 y, float c, __m128 z) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(a), x), _mm_mul_ps(_mm_set1_ps(b), y)),
                      _mm_mul_ps(_mm_set1_ps(c), z));
}

struct Kernel {
    const FastSetup &s;
    __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f),
           minusHalf = _mm_set1_ps(-0.5f);

    __m128 light(__m128 v) const {
        const __m128 lin = _mm_mul_ps(evalCurve4(s.pow24, v), _mm_set1_ps(s.white));
        return clamp4(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(s.scale), lin), _mm_set1_ps(s.recip)), zero, one);
    }

    __m128 curve(__m128 v) const {
        if (s.pq) {
            const __m128 L = clamp4(_mm_mul_ps(v, _mm_set1_ps(s.ref)), zero, _mm_set1_ps(10000.0f));
            const __m128 n = clamp4(_mm_mul_ps(L, _mm_set1_ps(0.0001f)), zero, one);
            return clamp4(evalCurve4(s.pqCore, n), zero, one);
        }
        const __m128 root = _mm_sqrt_ps(_mm_mul_ps(_mm_set1_ps(3.0f), v));
        const __m128 lg = evalCurve4(s.hlgLog, v); // zero, and unused, below 1/16
        const __m128 low = _mm_cmple_ps(v, _mm_set1_ps(kHlgKnee));
        return clamp4(_mm_or_ps(_mm_and_ps(low, root), _mm_andnot_ps(low, lg)), zero, one);
    }

    // Margin: slope x v + floor for PQ, the floor for HLG.
    __m128 margin(float slope, __m128 v) const {
        const __m128 floor = _mm_set1_ps(s.marginFloor);
        return s.pq ? _mm_add_ps(_mm_mul_ps(_mm_set1_ps(slope), v), floor) : floor;
    }

    // Rounds four non-negative values; `clear` is set where a value lies at least `margin`
    // from a rounding boundary.
    static __m128i roundClear(__m128 v, __m128 margin, __m128i &clear) {
        const __m128i whole = _mm_cvttps_epi32(v);
        const __m128 frac = _mm_sub_ps(v, _mm_cvtepi32_ps(whole));
        const __m128 distance = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(frac, _mm_set1_ps(0.5f)));
        clear = _mm_castps_si128(_mm_cmpge_ps(distance, margin));
        const __m128i up = _mm_castps_si128(_mm_cmpgt_ps(frac, _mm_set1_ps(0.5f)));
        return _mm_sub_epi32(whole, up); // up is -1 where the value rounds up
    }

    struct Result {
        __m128 ye, cb, cr, bSum, rSum;
    };

    Result pixels(const FastChunk &c, int o) const {
        const __m128 y = _mm_load_ps(c.y + o), cb = _mm_load_ps(c.cb + o), cr = _mm_load_ps(c.cr + o);
        const __m128 r = _mm_load_ps(c.red + o), b = _mm_load_ps(c.blue + o);
        const __m128 gp = clamp4(_mm_sub_ps(_mm_sub_ps(y, _mm_mul_ps(_mm_set1_ps(0.1873f), cb)),
                                            _mm_mul_ps(_mm_set1_ps(0.4681f), cr)),
                                 zero, one);
        const __m128 g = light(gp);
        const __m128 r2 = clamp4(mix3(0.627404f, r, 0.329282f, g, 0.0433136f, b), zero, one);
        const __m128 g2 = clamp4(mix3(0.069097f, r, 0.91954f, g, 0.0113612f, b), zero, one);
        const __m128 b2 = clamp4(mix3(0.0163916f, r, 0.0880132f, g, 0.895595f, b), zero, one);
        const __m128 r2e = curve(r2), g2e = curve(g2), b2e = curve(b2);
        Result out;
        out.ye = clamp4(mix3(0.2627f, r2e, 0.678f, g2e, 0.0593f, b2e), zero, one);
        out.cb = clamp4(_mm_mul_ps(_mm_sub_ps(b2e, out.ye), _mm_set1_ps(0.53151906f)), minusHalf, half);
        out.cr = clamp4(_mm_mul_ps(_mm_sub_ps(r2e, out.ye), _mm_set1_ps(0.67815f)), minusHalf, half);
        out.bSum = _mm_add_ps(b2e, out.ye);
        out.rSum = _mm_add_ps(r2e, out.ye);
        return out;
    }

    // Mean of each pair of two vectors holding pixels 0-3 and 4-7.
    __m128 pairMean(__m128 v0, __m128 v1) const {
        const __m128 a = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)); // first pixels of the pairs
        const __m128 b = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)); // second pixels
        return _mm_mul_ps(_mm_add_ps(a, b), half);
    }

    void run(FastChunk &c, int count) const {
        if (s.computeLight) {
            for (int i = 0; i < count; i += 4) {
                const __m128 y = _mm_load_ps(c.y + i);
                const __m128 rp =
                    clamp4(_mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(1.5748f), _mm_load_ps(c.cr + i))), zero, one);
                const __m128 bp =
                    clamp4(_mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(1.8556f), _mm_load_ps(c.cb + i))), zero, one);
                _mm_store_ps(c.red + i, light(rp));
                _mm_store_ps(c.blue + i, light(bp));
            }
        }
        for (int i = 0; i < count; i += 8) {
            Result px[2];
            for (int h = 0; h < 2; ++h) {
                const int o = i + 4 * h;
                px[h] = pixels(c, o);
                __m128i clear;
                const __m128 v =
                    _mm_add_ps(_mm_mul_ps(px[h].ye, _mm_set1_ps(s.lumaScale)), _mm_set1_ps(s.lumaOffset));
                _mm_store_si128(reinterpret_cast<__m128i *>(c.yCode + o),
                                roundClear(v, margin(s.lumaSlope, px[h].ye), clear));
                _mm_store_si128(reinterpret_cast<__m128i *>(c.yClear + o), clear);
            }
            const auto chromaValue = [&](__m128 mean) {
                return _mm_add_ps(_mm_mul_ps(clamp4(mean, minusHalf, half), _mm_set1_ps(s.chromaScale)),
                                  _mm_set1_ps(s.chromaOffset));
            };
            __m128i cbClear, crClear;
            const __m128i cbCode = roundClear(chromaValue(pairMean(px[0].cb, px[1].cb)),
                                              margin(s.cbSlope, pairMean(px[0].bSum, px[1].bSum)), cbClear);
            const __m128i crCode = roundClear(chromaValue(pairMean(px[0].cr, px[1].cr)),
                                              margin(s.crSlope, pairMean(px[0].rSum, px[1].rSum)), crClear);
            _mm_store_si128(reinterpret_cast<__m128i *>(c.cbCode + i / 2), cbCode);
            _mm_store_si128(reinterpret_cast<__m128i *>(c.crCode + i / 2), crCode);
            _mm_store_si128(reinterpret_cast<__m128i *>(c.chromaClear + i / 2),
                            _mm_and_si128(cbClear, crClear));
        }
    }
};

} // namespace

namespace sse2 {
void approximateChunk(FastChunk &chunk, int pixels, const FastSetup &setup) {
    Kernel{setup}.run(chunk, pixels);
}
} // namespace sse2

} // namespace kxv::pixel
