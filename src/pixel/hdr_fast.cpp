// Fast path of the full SDR-to-HDR conversion.
//
// The formula costs nine pow/log calls per pixel, far too slow for real-time pictures. The
// fast path runs the same steps in vectors with the curve tables of hdr_curves.h, which agree
// with the exact curves to about 1e-7, and rounds a result itself only when it lies further
// than a margin from a rounding boundary (x.5). Anything closer is recomputed with the
// formula, so the output is always the formula's, whichever kernel runs.
//
// A margin bounds how far the formula's own single-precision result can lie from the exact
// value, plus the tables' error. For HLG both stay below 2.5e-4 output codes at 8 bits; the
// margin is twice that. PQ's error is dominated by the power m2 = 78.84, which multiplies the
// rounding of its base, so its margins grow with the values concerned: slopes times y' for
// luma and times the pair means of (B2' + y') and (R2' + y') for Cb and Cr, from the bound
// proven in hdr_pq_error.h, plus a floor for the roundings of the code values. All scale with
// the code range (x4 at 10 bits). A pixel inside a margin costs the formula, so they are kept
// no wider.
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "pixel/hdr_fast.h"
#include "pixel/hdr_lines.h"
#include "pixel/hdr_pq_error.h"

namespace kxv::pixel {
namespace {

struct Margins {
    float lumaSlope, cbSlope, crSlope, floor;
};

Margins marginsFor(Curve curve, HdrLayout layout) {
    const Margins m8 = curve == Curve::Pq ? Margins{kPqLumaSlope8, kPqCbSlope8, kPqCrSlope8, 0.0001f}
                                          : Margins{0, 0, 0, 0.0005f};
    const float f = layout == HdrLayout::V210 ? 4.0f : 1.0f;
    return {m8.lumaSlope * f, m8.cbSlope * f, m8.crSlope * f, m8.floor * f};
}

// Display light of R' and B' for every (luma code, chroma code) of the 8-bit layout, by the
// formula itself: the kernels then evaluate only G per pixel, and a pixel that falls back to
// the formula needs only G and the curves. Built for one (Lw, Lref) and kept for the next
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
    for (int c = 0; c < 256; ++c) {
        for (int y = 0; y < 256; ++y) {
            lt->red[c * 256 + y] = relativeLight(redPrime(norm.luma[y], norm.chroma[c]), p);
            lt->blue[c * 256 + y] = relativeLight(bluePrime(norm.luma[y], norm.chroma[c]), p);
        }
    }
    return lt;
}

std::shared_ptr<const LightTables8> lightTables8(const HdrParams &p, const NormTables &norm) {
    static std::mutex lock;
    static std::shared_ptr<const LightTables8> last;
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (last && last->whiteBits == floatBits(p.sdrWhite) && last->refBits == floatBits(p.hdrRef))
            return last;
    }
    auto built = buildLightTables8(p, norm);
    const std::lock_guard<std::mutex> guard(lock);
    last = built;
    return built;
}

} // namespace

// Formula results of single pixels that fell back, keyed by their three codes: a pixel close
// to a rounding boundary recurs in many pairs (with other partners), and its result depends on
// its own codes alone. Direct-mapped; the key ~0 marks an empty entry.
class ExactPixelMemo {
  public:
    ExactPixelMemo() : entries_(size_t{1} << kBits, Entry{~0u, {}}) {}
    template <class Compute>
    const PixelHdr &get(uint32_t key, Compute compute) {
        Entry &e = entries_[static_cast<uint32_t>(key * 0x9E3779B1u) >> (32 - kBits)];
        if (e.key != key) e = {key, compute()};
        return e.result;
    }

  private:
    static constexpr int kBits = 13;
    struct Entry {
        uint32_t key;
        PixelHdr result;
    };
    std::vector<Entry> entries_;
};

struct FastConverter::State {
    HdrParams params;
    const SampleRange &range;
    const NormTables &norm;
    FastSetup setup;
    HdrChunkRow approximateChunk;
    HdrPairs10 approximatePairs10;              // null: chunks for v210 too
    std::shared_ptr<const LightTables8> light8; // 8-bit layout only
    ExactPixelMemo memo;

    // The formula for pixel i of a chunk, whose codes are yCode, cbCode and crCode; the 8-bit
    // tables hold its exact R and B.
    const PixelHdr &exact(const FastChunk &c, int i, uint32_t yCode, uint32_t cbCode, uint32_t crCode) {
        return memo.get(yCode | cbCode << 10 | crCode << 20, [&] {
            if (light8)
                return convertPixelFromLight(c.y[i], c.cb[i], c.cr[i], c.red[i], c.blue[i], params, range);
            return convertPixel(c.y[i], c.cb[i], c.cr[i], params, range);
        });
    }
};

FastConverter::FastConverter(HdrLayout layout, const HdrParams &params, const NormTables &norm,
                             const HdrDsp &dsp)
    : state_(std::make_unique<State>(State{params,
                                           rangeOf(layout),
                                           norm,
                                           {},
                                           dsp.approximateChunk,
                                           dsp.approximatePairs10,
                                           layout == HdrLayout::Uyvy8 ? lightTables8(params, norm) : nullptr,
                                           {}})) {
    const SampleRange &r = rangeOf(layout);
    const Margins m = marginsFor(params.curve, layout);
    const CurveTables &t = curveTables();
    state_->setup =
        FastSetup{params.scale,    params.sdrWhite, params.recipRef, params.hdrRef, r.lumaScale,
                  r.lumaOffset,    r.chromaScale,   r.chromaOffset,  r.lumaRecip,   r.chromaRecip,
                  m.lumaSlope,     m.cbSlope,       m.crSlope,       m.floor,       params.curve == Curve::Pq,
                  !state_->light8, t.pow24,         t.pqCore,        t.hlgLog};
}

FastConverter::~FastConverter() = default;

// Pairs as words of four codes, Cb Y0 Cr Y1 at `bits` bits each, to result words of the same
// layout.
template <class Word>
void convertPairWords(FastConverter::State &s, const Word *keys, Word *values, int count, int bits) {
    const LightTables8 *light = s.light8.get();
    const Word mask = (Word{1} << bits) - 1;
    FastChunk c;
    for (int first = 0; first < count; first += kFastChunkPairs) {
        const int pairs = count - first < kFastChunkPairs ? count - first : kFastChunkPairs;
        const int padded = (2 * pairs + kFastChunkStep - 1) / kFastChunkStep * kFastChunkStep;
        for (int j = 0; j < pairs; ++j) {
            const Word k = keys[first + j];
            const auto cb = static_cast<uint32_t>(k & mask), y0 = static_cast<uint32_t>(k >> bits & mask),
                       cr = static_cast<uint32_t>(k >> 2 * bits & mask),
                       y1 = static_cast<uint32_t>(k >> 3 * bits & mask);
            c.y[2 * j] = s.norm.luma[y0];
            c.y[2 * j + 1] = s.norm.luma[y1];
            c.cb[2 * j] = c.cb[2 * j + 1] = s.norm.chroma[cb];
            c.cr[2 * j] = c.cr[2 * j + 1] = s.norm.chroma[cr];
            if (light) {
                c.red[2 * j] = light->red[cr * 256 + y0];
                c.red[2 * j + 1] = light->red[cr * 256 + y1];
                c.blue[2 * j] = light->blue[cb * 256 + y0];
                c.blue[2 * j + 1] = light->blue[cb * 256 + y1];
            }
        }
        for (int i = 2 * pairs; i < padded; ++i) c.y[i] = c.cb[i] = c.cr[i] = c.red[i] = c.blue[i] = 0.0f;
        s.approximateChunk(c, padded, s.setup);
        for (int j = 0; j < pairs; ++j) {
            const int a = 2 * j, b = 2 * j + 1;
            int ya = c.yCode[a], yb = c.yCode[b], cbo = c.cbCode[j], cro = c.crCode[j];
            if (!c.chromaClear[j] || !c.yClear[a] || !c.yClear[b]) {
                const Word k = keys[first + j];
                const auto cb = static_cast<uint32_t>(k & mask), y0 = static_cast<uint32_t>(k >> bits & mask),
                           cr = static_cast<uint32_t>(k >> 2 * bits & mask),
                           y1 = static_cast<uint32_t>(k >> 3 * bits & mask);
                if (!c.chromaClear[j]) {
                    const PixelHdr pa = s.exact(c, a, y0, cb, cr);
                    const PixelHdr pb = s.exact(c, b, y1, cb, cr);
                    ya = pa.lumaCode;
                    yb = pb.lumaCode;
                    cbo = pairChromaCode(pa.cb, pb.cb, s.range);
                    cro = pairChromaCode(pa.cr, pb.cr, s.range);
                } else {
                    if (!c.yClear[a]) ya = s.exact(c, a, y0, cb, cr).lumaCode;
                    if (!c.yClear[b]) yb = s.exact(c, b, y1, cb, cr).lumaCode;
                }
            }
            values[first + j] = static_cast<Word>(cbo) | static_cast<Word>(ya) << bits |
                                static_cast<Word>(cro) << 2 * bits | static_cast<Word>(yb) << 3 * bits;
        }
    }
}

void FastConverter::convertPairs(const uint32_t *keys, uint32_t *values, int count) {
    convertPairWords(*state_, keys, values, count, 8);
}
// v210 through the pair kernel: every result from the kernel, then the formula for the
// pixels and pairs it flags, which are few (a few per cent on camera pictures).
void convertPairs10(FastConverter::State &s, const uint64_t *keys, uint64_t *values, int count) {
    constexpr int kStep = 8;
    uint32_t flags[kFastChunkPairs / kStep];
    uint64_t tailKeys[kStep], tailValues[kStep];
    for (int first = 0; first < count; first += kFastChunkPairs) {
        const int pairs = count - first < kFastChunkPairs ? count - first : kFastChunkPairs;
        const int whole = pairs / kStep * kStep;
        if (whole > 0) s.approximatePairs10(keys + first, values + first, flags, whole, s.setup);
        if (whole < pairs) { // the last few, padded with the all-zero pair
            for (int j = 0; j < kStep; ++j) tailKeys[j] = whole + j < pairs ? keys[first + whole + j] : 0;
            s.approximatePairs10(tailKeys, tailValues, flags + whole / kStep, kStep, s.setup);
            for (int j = 0; j < pairs - whole; ++j) values[first + whole + j] = tailValues[j];
        }
        for (int g = 0; g * kStep < pairs; ++g) {
            for (uint32_t f = flags[g]; f != 0;) {
                // The lowest flagged pair of the eight, all its flags at once.
                const int bit = __builtin_ctz(f);
                const int j = bit < 16 ? bit / 2 : bit - 16;
                const uint32_t pairBits = 3u << (2 * j) | 1u << (16 + j);
                const uint32_t mine = f & pairBits;
                f &= ~pairBits;
                const int at = first + g * kStep + j;
                if (at >= count) continue; // padding
                const uint64_t k = keys[at];
                const auto cb = static_cast<uint32_t>(k & 0x3FF), y0 = static_cast<uint32_t>(k >> 10 & 0x3FF),
                           cr = static_cast<uint32_t>(k >> 20 & 0x3FF),
                           y1 = static_cast<uint32_t>(k >> 30 & 0x3FF);
                const float ncb = s.norm.chroma[cb], ncr = s.norm.chroma[cr];
                const auto pixel = [&](uint32_t y) {
                    return s.memo.get(y | cb << 10 | cr << 20, [&] {
                        return convertPixel(s.norm.luma[y], ncb, ncr, s.params, s.range);
                    });
                };
                uint64_t v = values[at];
                if (mine >> 16) {
                    const PixelHdr pa = pixel(y0), pb = pixel(y1);
                    v = static_cast<uint64_t>(pairChromaCode(pa.cb, pb.cb, s.range)) |
                        static_cast<uint64_t>(pa.lumaCode) << 10 |
                        static_cast<uint64_t>(pairChromaCode(pa.cr, pb.cr, s.range)) << 20 |
                        static_cast<uint64_t>(pb.lumaCode) << 30;
                } else {
                    if (mine & 1u << (2 * j))
                        v = (v & ~(uint64_t{0x3FF} << 10)) | static_cast<uint64_t>(pixel(y0).lumaCode) << 10;
                    if (mine & 2u << (2 * j))
                        v = (v & ~(uint64_t{0x3FF} << 30)) | static_cast<uint64_t>(pixel(y1).lumaCode) << 30;
                }
                values[at] = v;
            }
        }
    }
}

void FastConverter::convertPairs(const uint64_t *keys, uint64_t *values, int count) {
    if (state_->approximatePairs10)
        convertPairs10(*state_, keys, values, count);
    else
        convertPairWords(*state_, keys, values, count, 10);
}

} // namespace kxv::pixel
