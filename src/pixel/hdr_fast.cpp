// Fast path of the full SDR-to-HDR conversion, four pixels per SSE2 vector (baseline x86-64).
//
// The formula costs nine pow/log calls per pixel, far too slow for real-time pictures. The
// fast path runs the same steps with the curve tables of hdr_curves.h, which agree with the
// exact curves to about 1e-7, and rounds a result itself only when it lies further than a
// margin from a rounding boundary (x.5). Anything closer is recomputed with the formula, so
// the output is always the formula's.
//
// A margin bounds how far the formula's own single-precision result can lie from the exact
// value, plus the tables' error. HLG's error stays below 2e-4 output codes. PQ's is dominated
// by the power m2 = 78.84, which multiplies the rounding of its base: up to about 420 units of
// 2^-24 relative to the curve value, so its margins grow with the values concerned (see
// marginsFor). The margins are 1.5 times those bounds and scale with the code range (x4 at 10
// bits). A pixel inside a margin costs the formula, so they are kept no wider than that.
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "pixel/hdr_curves.h"
#include "pixel/hdr_lines.h"

namespace kxv::pixel {
namespace {

constexpr int kChunkPairs = 64;
constexpr int kChunkPixels = 2 * kChunkPairs;

inline __m128 clamp4(__m128 v, __m128 lo, __m128 hi) { return _mm_min_ps(_mm_max_ps(v, lo), hi); } // NaN -> lo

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

struct Vectors {
    __m128 zero, one, half, minusHalf;
    __m128 scale, white, recip, ref;
    __m128 lumaScale, lumaOffset, chromaScale, chromaOffset;
    Vectors(const HdrParams &p, const SampleRange &r)
        : zero(_mm_setzero_ps()), one(_mm_set1_ps(1.0f)), half(_mm_set1_ps(0.5f)), minusHalf(_mm_set1_ps(-0.5f)),
          scale(_mm_set1_ps(p.scale)), white(_mm_set1_ps(p.sdrWhite)), recip(_mm_set1_ps(p.recipRef)),
          ref(_mm_set1_ps(p.hdrRef)), lumaScale(_mm_set1_ps(r.lumaScale)), lumaOffset(_mm_set1_ps(r.lumaOffset)),
          chromaScale(_mm_set1_ps(r.chromaScale)), chromaOffset(_mm_set1_ps(r.chromaOffset)) {}
};

// Display light relative to the reference of a non-linear component.
inline __m128 light4(__m128 v, const Vectors &k, const CurveTables &t) {
    return clamp4(_mm_mul_ps(_mm_mul_ps(k.scale, _mm_mul_ps(evalCurve4(t.pow24, v), k.white)), k.recip), k.zero,
                  k.one);
}

inline __m128 redPrime4(__m128 y, __m128 cr, const Vectors &k) {
    return clamp4(_mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(1.5748f), cr)), k.zero, k.one);
}
inline __m128 bluePrime4(__m128 y, __m128 cb, const Vectors &k) {
    return clamp4(_mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(1.8556f), cb)), k.zero, k.one);
}

template <Curve C>
inline __m128 curve4(__m128 v, const Vectors &k, const CurveTables &t) {
    if constexpr (C == Curve::Pq) {
        const __m128 L = clamp4(_mm_mul_ps(v, k.ref), k.zero, _mm_set1_ps(10000.0f));
        const __m128 n = clamp4(_mm_mul_ps(L, _mm_set1_ps(0.0001f)), k.zero, k.one);
        return clamp4(evalCurve4(t.pqCore, n), k.zero, k.one);
    } else {
        const __m128 root = _mm_sqrt_ps(_mm_mul_ps(_mm_set1_ps(3.0f), v));
        const __m128 lg = evalCurve4(t.hlgLog, v); // zero, and unused, below 1/16
        const __m128 low = _mm_cmple_ps(v, _mm_set1_ps(kHlgKnee));
        return clamp4(_mm_or_ps(_mm_and_ps(low, root), _mm_andnot_ps(low, lg)), k.zero, k.one);
    }
}

struct Approximation {
    __m128 ye, cb, cr;   // output luma and chroma before the pair mean
    __m128 bSum, rSum;   // B2' + y' and R2' + y', for PQ's chroma margins
};

// Four pixels from their normalised samples and the display light of R and B.
template <Curve C>
inline Approximation approximate4(__m128 y, __m128 cb, __m128 cr, __m128 r, __m128 b, const Vectors &k,
                                  const CurveTables &t) {
    const __m128 gp = clamp4(_mm_sub_ps(_mm_sub_ps(y, _mm_mul_ps(_mm_set1_ps(0.1873f), cb)),
                                        _mm_mul_ps(_mm_set1_ps(0.4681f), cr)),
                             k.zero, k.one);
    const __m128 g = light4(gp, k, t);
    const __m128 r2 = clamp4(mix3(0.627404f, r, 0.329282f, g, 0.0433136f, b), k.zero, k.one);
    const __m128 g2 = clamp4(mix3(0.069097f, r, 0.91954f, g, 0.0113612f, b), k.zero, k.one);
    const __m128 b2 = clamp4(mix3(0.0163916f, r, 0.0880132f, g, 0.895595f, b), k.zero, k.one);
    const __m128 r2e = curve4<C>(r2, k, t), g2e = curve4<C>(g2, k, t), b2e = curve4<C>(b2, k, t);
    Approximation a;
    a.ye = clamp4(mix3(0.2627f, r2e, 0.678f, g2e, 0.0593f, b2e), k.zero, k.one);
    a.cb = clamp4(_mm_mul_ps(_mm_sub_ps(b2e, a.ye), _mm_set1_ps(0.53151906f)), k.minusHalf, k.half);
    a.cr = clamp4(_mm_mul_ps(_mm_sub_ps(r2e, a.ye), _mm_set1_ps(0.67815f)), k.minusHalf, k.half);
    a.bSum = _mm_add_ps(b2e, a.ye);
    a.rSum = _mm_add_ps(r2e, a.ye);
    return a;
}

// Rounds four non-negative values; `clear` is set where a value lies at least `margin` from
// a rounding boundary.
inline __m128i roundClear4(__m128 v, __m128 margin, __m128i &clear) {
    const __m128i whole = _mm_cvttps_epi32(v);
    const __m128 frac = _mm_sub_ps(v, _mm_cvtepi32_ps(whole));
    const __m128 distance = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(frac, _mm_set1_ps(0.5f)));
    clear = _mm_castps_si128(_mm_cmpge_ps(distance, margin));
    const __m128i up = _mm_castps_si128(_mm_cmpgt_ps(frac, _mm_set1_ps(0.5f)));
    return _mm_sub_epi32(whole, up); // up is -1 where the value rounds up
}

// Margins in output codes at 8 bits, x4 at 10 bits. PQ: luma a x y' + f; Cb a x mean(B2' + y')
// + f; Cr a x mean(R2' + y') + f (the formula's error there is about 0.0056 y', 0.0030 and
// 0.0038 times the means). HLG: f everywhere.
struct Margins {
    float lumaSlope, cbSlope, crSlope, floor;
};

Margins marginsFor(Curve curve, HdrLayout layout) {
    const Margins m8 = curve == Curve::Pq ? Margins{0.009f, 0.0049f, 0.0062f, 0.0001f} : Margins{0, 0, 0, 0.002f};
    const float f = layout == HdrLayout::V210 ? 4.0f : 1.0f;
    return {m8.lumaSlope * f, m8.cbSlope * f, m8.crSlope * f, m8.floor * f};
}

// Inputs and results of a chunk of pixels (pairs are pixels 2j and 2j + 1).
struct Chunk {
    alignas(16) float y[kChunkPixels], cb[kChunkPixels], cr[kChunkPixels];
    alignas(16) float red[kChunkPixels], blue[kChunkPixels]; // display light of R' and B'
    alignas(16) int32_t yCode[kChunkPixels], yClear[kChunkPixels];
    alignas(16) int32_t cbCode[kChunkPairs], crCode[kChunkPairs], chromaClear[kChunkPairs];
};

// Eight pixels (four pairs) per step; `pixels` is a multiple of 8.
template <Curve C>
void approximateChunk(Chunk &c, int pixels, const Vectors &k, const CurveTables &t, const Margins &m) {
    const __m128 floor = _mm_set1_ps(m.floor);
    const auto margin = [&](float slope, __m128 v) {
        return C == Curve::Pq ? _mm_add_ps(_mm_mul_ps(_mm_set1_ps(slope), v), floor) : floor;
    };
    const auto pairMean = [&](__m128 v0, __m128 v1) {
        const __m128 a = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)); // first pixels of the pairs
        const __m128 b = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)); // second pixels
        return _mm_mul_ps(_mm_add_ps(a, b), k.half);
    };
    for (int i = 0; i < pixels; i += 8) {
        Approximation ap[2];
        for (int h = 0; h < 2; ++h) {
            const int o = i + 4 * h;
            ap[h] = approximate4<C>(_mm_load_ps(c.y + o), _mm_load_ps(c.cb + o), _mm_load_ps(c.cr + o),
                                    _mm_load_ps(c.red + o), _mm_load_ps(c.blue + o), k, t);
            __m128i clear;
            const __m128 v = _mm_add_ps(_mm_mul_ps(ap[h].ye, k.lumaScale), k.lumaOffset);
            _mm_store_si128(reinterpret_cast<__m128i *>(c.yCode + o), roundClear4(v, margin(m.lumaSlope, ap[h].ye), clear));
            _mm_store_si128(reinterpret_cast<__m128i *>(c.yClear + o), clear);
        }
        const auto chromaValue = [&](__m128 mean) {
            return _mm_add_ps(_mm_mul_ps(clamp4(mean, k.minusHalf, k.half), k.chromaScale), k.chromaOffset);
        };
        __m128i cbClear, crClear;
        const __m128i cbCode = roundClear4(chromaValue(pairMean(ap[0].cb, ap[1].cb)),
                                           margin(m.cbSlope, pairMean(ap[0].bSum, ap[1].bSum)), cbClear);
        const __m128i crCode = roundClear4(chromaValue(pairMean(ap[0].cr, ap[1].cr)),
                                           margin(m.crSlope, pairMean(ap[0].rSum, ap[1].rSum)), crClear);
        _mm_store_si128(reinterpret_cast<__m128i *>(c.cbCode + i / 2), cbCode);
        _mm_store_si128(reinterpret_cast<__m128i *>(c.crCode + i / 2), crCode);
        _mm_store_si128(reinterpret_cast<__m128i *>(c.chromaClear + i / 2), _mm_and_si128(cbClear, crClear));
    }
}

// Display light of R' and B' for every (luma code, chroma code) of the 8-bit layout, so that
// per pixel only G needs a table evaluation. Built for one (Lw, Lref) and kept for the next
// call with the same values.
struct LightTables8 {
    uint32_t whiteBits, refBits;
    std::vector<float> red, blue; // [chroma code * 256 + luma code]
};

uint32_t floatBits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

std::shared_ptr<const LightTables8> buildLightTables8(const HdrParams &p, const NormTables &norm) {
    auto lt = std::make_shared<LightTables8>();
    lt->whiteBits = floatBits(p.sdrWhite);
    lt->refBits = floatBits(p.hdrRef);
    lt->red.resize(256 * 256);
    lt->blue.resize(256 * 256);
    const Vectors k(p, kRange8);
    const CurveTables &t = curveTables();
    for (int c = 0; c < 256; ++c) {
        const __m128 chroma = _mm_set1_ps(norm.chroma[c]);
        for (int y = 0; y < 256; y += 4) {
            const __m128 luma = _mm_loadu_ps(&norm.luma[y]);
            _mm_storeu_ps(&lt->red[c * 256 + y], light4(redPrime4(luma, chroma, k), k, t));
            _mm_storeu_ps(&lt->blue[c * 256 + y], light4(bluePrime4(luma, chroma, k), k, t));
        }
    }
    return lt;
}

std::shared_ptr<const LightTables8> lightTables8(const HdrParams &p, const NormTables &norm) {
    static std::mutex lock;
    static std::shared_ptr<const LightTables8> last;
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (last && last->whiteBits == floatBits(p.sdrWhite) && last->refBits == floatBits(p.hdrRef)) return last;
    }
    auto built = buildLightTables8(p, norm);
    const std::lock_guard<std::mutex> guard(lock);
    last = built;
    return built;
}

} // namespace

struct FastConverter::State {
    HdrLayout layout;
    HdrParams params;
    const SampleRange &range;
    const NormTables &norm;
    const CurveTables &tables;
    Margins margins;
    Vectors k;
    std::shared_ptr<const LightTables8> light8; // 8-bit layout only

    template <Curve C>
    void convert(LineCodes &codes, int width) const;
};

FastConverter::FastConverter(HdrLayout layout, const HdrParams &params, const NormTables &norm)
    : state_(new State{layout, params, rangeOf(layout), norm, curveTables(), marginsFor(params.curve, layout),
                       Vectors(params, rangeOf(layout)),
                       layout == HdrLayout::Uyvy8 ? lightTables8(params, norm) : nullptr}) {}

FastConverter::~FastConverter() = default;

void FastConverter::convertLine(LineCodes &codes, int width) const {
    if (state_->params.curve == Curve::Pq) state_->convert<Curve::Pq>(codes, width);
    else state_->convert<Curve::Hlg>(codes, width);
}

template <Curve C>
void FastConverter::State::convert(LineCodes &codes, int width) const {
    Chunk c;
    for (int first = 0; first < width / 2; first += kChunkPairs) {
        const int pairs = width / 2 - first < kChunkPairs ? width / 2 - first : kChunkPairs;
        const int padded = (2 * pairs + 7) / 8 * 8;
        for (int j = 0; j < pairs; ++j) {
            const int q = first + j;
            const int y0 = codes.y[2 * q], y1 = codes.y[2 * q + 1], cb = codes.cb[q], cr = codes.cr[q];
            c.y[2 * j] = norm.luma[y0];
            c.y[2 * j + 1] = norm.luma[y1];
            c.cb[2 * j] = c.cb[2 * j + 1] = norm.chroma[cb];
            c.cr[2 * j] = c.cr[2 * j + 1] = norm.chroma[cr];
            if (light8) {
                c.red[2 * j] = light8->red[cr * 256 + y0];
                c.red[2 * j + 1] = light8->red[cr * 256 + y1];
                c.blue[2 * j] = light8->blue[cb * 256 + y0];
                c.blue[2 * j + 1] = light8->blue[cb * 256 + y1];
            }
        }
        for (int i = 2 * pairs; i < padded; ++i) c.y[i] = c.cb[i] = c.cr[i] = c.red[i] = c.blue[i] = 0.0f;
        if (!light8) {
            for (int i = 0; i < padded; i += 4) {
                const __m128 y = _mm_load_ps(c.y + i);
                _mm_store_ps(c.red + i, light4(redPrime4(y, _mm_load_ps(c.cr + i), k), k, tables));
                _mm_store_ps(c.blue + i, light4(bluePrime4(y, _mm_load_ps(c.cb + i), k), k, tables));
            }
        }
        approximateChunk<C>(c, padded, k, tables, margins);
        for (int j = 0; j < pairs; ++j) {
            const int q = first + j;
            const int a = 2 * j, b = 2 * j + 1;
            int ya = c.yCode[a], yb = c.yCode[b], cbo = c.cbCode[j], cro = c.crCode[j];
            if (!c.chromaClear[j]) {
                const PixelHdr pa = convertPixel(c.y[a], c.cb[a], c.cr[a], params, range);
                const PixelHdr pb = convertPixel(c.y[b], c.cb[b], c.cr[b], params, range);
                ya = pa.lumaCode;
                yb = pb.lumaCode;
                cbo = pairChromaCode(pa.cb, pb.cb, range);
                cro = pairChromaCode(pa.cr, pb.cr, range);
            } else {
                if (!c.yClear[a]) ya = convertPixel(c.y[a], c.cb[a], c.cr[a], params, range).lumaCode;
                if (!c.yClear[b]) yb = convertPixel(c.y[b], c.cb[b], c.cr[b], params, range).lumaCode;
            }
            codes.y[2 * q] = static_cast<uint16_t>(ya);
            codes.y[2 * q + 1] = static_cast<uint16_t>(yb);
            codes.cb[q] = static_cast<uint16_t>(cbo);
            codes.cr[q] = static_cast<uint16_t>(cro);
        }
    }
}

} // namespace kxv::pixel
