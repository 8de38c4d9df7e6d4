// AVX2 basic scans: the first-order statistics of layouts 11 and 14 at step 1 without the
// per-code histograms of the scalar scan. Every level class is a comparison of all lanes with a
// level vector whose count accumulates in narrow lanes and is widened before it can overflow.
#include <immintrin.h>

#include "qc/measure/qc_kernels.h"

namespace kxv::qc::avx2 {

namespace {

// ---- Reductions ----------------------------------------------------------------------------------

inline uint64_t sum64(__m256i v) {
    __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi64(s, _mm_unpackhi_epi64(s, s));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(s));
}
inline uint64_t sumBytes(__m256i v) {
    return sum64(_mm256_sad_epu8(v, _mm256_setzero_si256()));
}
inline uint64_t sumU32(__m256i v) {
    return sum64(_mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)),
                                  _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1))));
}
// Unsigned 16-bit lanes summed.
inline uint64_t sumU16(__m256i v) {
    const __m256i low = _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
    return sumU32(_mm256_add_epi32(low, _mm256_srli_epi32(v, 16)));
}
inline __m256i widenI32(__m128i v) {
    return _mm256_cvtepi32_epi64(v);
}
inline __m256i addI32To64(__m256i acc, __m256i v) {
    acc = _mm256_add_epi64(acc, widenI32(_mm256_castsi256_si128(v)));
    return _mm256_add_epi64(acc, widenI32(_mm256_extracti128_si256(v, 1)));
}

inline int64_t clamp64(int64_t v, int64_t lo, int64_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
inline uint32_t minU(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}
inline int32_t minI(int32_t a, int32_t b) {
    return a < b ? a : b;
}
inline int32_t maxI(int32_t a, int32_t b) {
    return a > b ? a : b;
}

// ---- Layout 11 -----------------------------------------------------------------------------------

// Four bytes of one pixel pair (Cb, Y0, Cr, Y1) in the signed form of the comparisons (v ^ 0x80).
inline __m256i pairLevels(int64_t chroma, int64_t luma) {
    const uint32_t c = static_cast<uint8_t>(static_cast<uint8_t>(chroma) ^ 0x80);
    const uint32_t y = static_cast<uint8_t>(static_cast<uint8_t>(luma) ^ 0x80);
    return _mm256_set1_epi32(static_cast<int32_t>(c | y << 8 | c << 16 | y << 24));
}
// A level for "v > t" as a byte (t at least 0; anything from 255 up never matches).
inline int64_t aboveByte(int64_t t) {
    return clamp64(t, 0, 255);
}
// A level for "v < t" as a byte (t at most 255; anything from 0 down never matches).
inline int64_t belowByte(int64_t t) {
    return clamp64(t, 0, 255);
}

// Byte counters of up to 255 vectors and 16-bit sums of up to 257, widened into the totals.
struct UyvyState {
    __m256i high, low, ceiling, floor, nearBlack, nearWhite, outside, outOfRange;
    __m256i lumaSum, chromaSum, minimum, maximum;
    uint64_t count[8][3]; // per counter: Y, Cb, Cr
    uint64_t lumaTotal, cbTotal, crTotal;
};

void uyvyFlush(UyvyState &s) {
    const __m256i lumaMask = _mm256_set1_epi32(static_cast<int32_t>(0xFF00FF00u));
    const __m256i cbMask = _mm256_set1_epi32(0x000000FF), crMask = _mm256_set1_epi32(0x00FF0000);
    __m256i *acc[8] = {&s.high,      &s.low,       &s.ceiling, &s.floor,
                       &s.nearBlack, &s.nearWhite, &s.outside, &s.outOfRange};
    for (int i = 0; i < 8; ++i) {
        s.count[i][0] += sumBytes(_mm256_and_si256(*acc[i], lumaMask));
        s.count[i][1] += sumBytes(_mm256_and_si256(*acc[i], cbMask));
        s.count[i][2] += sumBytes(_mm256_and_si256(*acc[i], crMask));
        *acc[i] = _mm256_setzero_si256();
    }
    s.lumaTotal += sumU16(s.lumaSum);
    s.cbTotal += sumU32(_mm256_and_si256(s.chromaSum, _mm256_set1_epi32(0xFFFF)));
    s.crTotal += sumU32(_mm256_srli_epi32(s.chromaSum, 16));
    s.lumaSum = s.chromaSum = _mm256_setzero_si256();
}

} // namespace

void basicUyvy(const QcScanJob &job, const BasicSpan &span, LevelSums &out) {
    const int64_t nb = job.nearBlack, nw = job.nearWhite;
    // Signed byte levels; the chroma bytes of the luma-only classes never match.
    const __m256i high = pairLevels(aboveByte(job.high90), aboveByte(job.high90));
    const __m256i low = pairLevels(belowByte(job.low10), belowByte(job.low10));
    const __m256i ceiling = pairLevels(aboveByte(job.chromaCeiling), aboveByte(job.lumaCeiling));
    const __m256i floor = pairLevels(belowByte(job.chromaFloor), belowByte(job.lumaFloor));
    const __m256i nearBlack = pairLevels(0, belowByte(nb + 1));
    const __m256i nearWhite = pairLevels(255, aboveByte(nw - 1));
    const __m256i black = pairLevels(0, belowByte(job.black));
    const __m256i white = pairLevels(255, aboveByte(job.white));
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i chromaBytes = _mm256_set1_epi32(0x00FF00FF);
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    // Bytes between the highest "below" level and the lowest "above" level of their position
    // count in no class: a vector made only of such bytes adds to the sums and extremes alone.
    const __m256i quietLow = _mm256_max_epi8(_mm256_max_epi8(_mm256_max_epi8(low, floor), nearBlack), black);
    const __m256i quietHigh = _mm256_min_epi8(_mm256_min_epi8(_mm256_min_epi8(high, ceiling), nearWhite), white);
    const __m256i ones = _mm256_set1_epi8(-1);

    UyvyState s = {};
    s.minimum = ones;
    const uint32_t vectors = (span.xv - span.xs) / 16;
    uint32_t pending = 0;
    for (uint32_t line = span.firstLine; line < span.endLine; ++line) {
        const uint8_t *p = job.frame->pixels + static_cast<size_t>(line) * job.frame->rowBytes + 2 * size_t{span.xs};
        for (uint32_t left = vectors; left > 0;) {
            const uint32_t n = minU(left, 255 - pending);
            for (uint32_t k = 0; k < n; ++k, p += 32) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
                s.lumaSum = _mm256_add_epi16(s.lumaSum, _mm256_srli_epi16(v, 8));
                s.chromaSum = _mm256_add_epi16(s.chromaSum, _mm256_and_si256(v, lowBytes));
                s.minimum = _mm256_min_epu8(s.minimum, v);
                s.maximum = _mm256_max_epu8(s.maximum, v);
                const __m256i x = _mm256_xor_si256(v, flip);
                const __m256i loud = _mm256_or_si256(_mm256_cmpgt_epi8(quietLow, x), _mm256_cmpgt_epi8(x, quietHigh));
                if (_mm256_testz_si256(loud, loud)) continue;
                s.high = _mm256_sub_epi8(s.high, _mm256_cmpgt_epi8(x, high));
                s.low = _mm256_sub_epi8(s.low, _mm256_cmpgt_epi8(low, x));
                const __m256i over = _mm256_cmpgt_epi8(x, ceiling), under = _mm256_cmpgt_epi8(floor, x);
                s.ceiling = _mm256_sub_epi8(s.ceiling, over);
                s.floor = _mm256_sub_epi8(s.floor, under);
                s.nearBlack = _mm256_sub_epi8(s.nearBlack, _mm256_cmpgt_epi8(nearBlack, x));
                s.nearWhite = _mm256_sub_epi8(s.nearWhite, _mm256_cmpgt_epi8(x, nearWhite));
                s.outside = _mm256_sub_epi8(
                    s.outside, _mm256_or_si256(_mm256_cmpgt_epi8(black, x), _mm256_cmpgt_epi8(x, white)));
                // A pixel is out of range when its luma or either chroma byte of its pair is.
                const __m256i out = _mm256_or_si256(over, under);
                const __m256i chromaIn = _mm256_cmpeq_epi32(_mm256_and_si256(out, chromaBytes), _mm256_setzero_si256());
                s.outOfRange = _mm256_sub_epi8(s.outOfRange, _mm256_or_si256(out, _mm256_xor_si256(chromaIn, ones)));
            }
            left -= n;
            pending += n;
            if (pending == 255) {
                uyvyFlush(s);
                pending = 0;
            }
        }
    }
    uyvyFlush(s);

    const uint64_t lines = span.endLine - span.firstLine;
    const uint64_t pixels = lines * (span.xv - span.xs);
    if (pixels == 0) return;
    uint8_t mins[32], maxs[32];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(mins), s.minimum);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(maxs), s.maximum);
    int32_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int i = 0; i < 32; ++i) {
        const int c = (i & 1) ? 0 : ((i & 2) ? 2 : 1); // Y at odd bytes, Cb at 0 mod 4, Cr at 2 mod 4
        lo[c] = minI(lo[c], mins[i]);
        hi[c] = maxI(hi[c], maxs[i]);
    }
    const int components = job.chromaStatsOn ? 3 : 1;
    const uint64_t totals[3] = {s.lumaTotal, s.cbTotal, s.crTotal};
    for (int c = 0; c < components; ++c) {
        out.count[c] += c == 0 ? pixels : pixels / 2;
        out.sum[c] += totals[c];
        out.aboveHigh[c] += s.count[0][c];
        out.belowLow[c] += s.count[1][c];
        out.aboveCeiling[c] += s.count[2][c];
        out.belowFloor[c] += s.count[3][c];
        out.min[c] = lo[c];
        out.max[c] = hi[c];
    }
    if (job.nearBlackOn) out.nearBlack += s.count[4][0];
    if (job.nearWhiteOn) out.nearWhite += s.count[5][0];
    if (job.outsideLegalOn) out.outsideLegal += s.count[6][0];
    if (job.outOfRangeOn) out.outOfRange += s.count[7][0];
}

// ---- Layout 14 -----------------------------------------------------------------------------------

namespace {

// Sixteen-bit lanes of two v210 groups (one per 128-bit lane): the six luma fields and
// Cb0 Cb1 Cb2 _ Cr0 Cr1 Cr2 _. Each field is gathered with the two bytes that hold it and moved
// to the top of its lane by a multiply, then down to bit 0.
inline __m256i v210Fields(__m256i v, __m256i order, __m256i lift) {
    return _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(v, order), lift), 6);
}
inline __m128i v210Fields(__m128i v, __m128i order, __m128i lift) {
    return _mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(v, order), lift), 6);
}

#define KXV_V210_LUMA_ORDER 1, 2, 4, 5, 6, 7, 9, 10, 12, 13, 14, 15, -1, -1, -1, -1
#define KXV_V210_LUMA_LIFT 16, 64, 4, 16, 64, 4, 0, 0
#define KXV_V210_CHROMA_ORDER 0, 1, 5, 6, 10, 11, -1, -1, 2, 3, 8, 9, 13, 14, -1, -1
#define KXV_V210_CHROMA_LIFT 64, 16, 4, 0, 4, 64, 16, 0

// Unpacks groups [0, groups) of a line into planar luma and chroma (with a little slack past the
// end: every store writes a whole lane).
void unpackV210(const uint8_t *g, uint32_t groups, uint16_t *Y, uint16_t *Cb, uint16_t *Cr) {
    const __m256i lumaOrder = _mm256_setr_epi8(KXV_V210_LUMA_ORDER, KXV_V210_LUMA_ORDER);
    const __m256i chromaOrder = _mm256_setr_epi8(KXV_V210_CHROMA_ORDER, KXV_V210_CHROMA_ORDER);
    const __m256i lumaLift = _mm256_setr_epi16(KXV_V210_LUMA_LIFT, KXV_V210_LUMA_LIFT);
    const __m256i chromaLift = _mm256_setr_epi16(KXV_V210_CHROMA_LIFT, KXV_V210_CHROMA_LIFT);
    uint32_t k = 0;
    for (; k + 2 <= groups; k += 2, g += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(g));
        const __m256i y = v210Fields(v, lumaOrder, lumaLift), c = v210Fields(v, chromaOrder, chromaLift);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Y + 6 * k), _mm256_castsi256_si128(y));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Y + 6 * k + 6), _mm256_extracti128_si256(y, 1));
        const __m128i c0 = _mm256_castsi256_si128(c), c1 = _mm256_extracti128_si256(c, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(Cb + 3 * k), c0);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(Cr + 3 * k), _mm_unpackhi_epi64(c0, c0));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(Cb + 3 * k + 3), c1);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(Cr + 3 * k + 3), _mm_unpackhi_epi64(c1, c1));
    }
    if (k < groups) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(g));
        const __m128i y = v210Fields(v, _mm_setr_epi8(KXV_V210_LUMA_ORDER), _mm_setr_epi16(KXV_V210_LUMA_LIFT));
        const __m128i c =
            v210Fields(v, _mm_setr_epi8(KXV_V210_CHROMA_ORDER), _mm_setr_epi16(KXV_V210_CHROMA_LIFT));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Y + 6 * k), y);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(Cb + 3 * k), c);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(Cr + 3 * k), _mm_unpackhi_epi64(c, c));
    }
}

#undef KXV_V210_LUMA_ORDER
#undef KXV_V210_LUMA_LIFT
#undef KXV_V210_CHROMA_ORDER
#undef KXV_V210_CHROMA_LIFT

// Levels of one component as signed 16-bit lanes (codes are 0..1023, so every level fits once
// clamped to -1..1024).
struct Levels16 {
    __m256i high, low, ceiling, floor;
};
inline __m256i above16(int64_t t) {
    return _mm256_set1_epi16(static_cast<int16_t>(clamp64(t, -1, 1023)));
}
inline __m256i below16(int64_t t) {
    return _mm256_set1_epi16(static_cast<int16_t>(clamp64(t, 0, 1024)));
}

// Sixteen-bit counters of up to 16384 chunks of 32 pixels (at most two per lane per chunk) and
// 32-bit sums, widened into the totals.
struct Counts16 {
    __m256i high, low, ceiling, floor, sum, minimum, maximum;
    uint64_t total[5]; // high, low, ceiling, floor, sum
};

inline void count16(Counts16 &c, const Levels16 &l, __m256i v, __m256i &out) {
    c.high = _mm256_sub_epi16(c.high, _mm256_cmpgt_epi16(v, l.high));
    c.low = _mm256_sub_epi16(c.low, _mm256_cmpgt_epi16(l.low, v));
    const __m256i over = _mm256_cmpgt_epi16(v, l.ceiling), under = _mm256_cmpgt_epi16(l.floor, v);
    c.ceiling = _mm256_sub_epi16(c.ceiling, over);
    c.floor = _mm256_sub_epi16(c.floor, under);
    c.sum = _mm256_add_epi32(c.sum, _mm256_madd_epi16(v, _mm256_set1_epi16(1)));
    c.minimum = _mm256_min_epu16(c.minimum, v);
    c.maximum = _mm256_max_epu16(c.maximum, v);
    out = _mm256_or_si256(over, under);
}

void flush16(Counts16 &c) {
    __m256i *acc[4] = {&c.high, &c.low, &c.ceiling, &c.floor};
    for (int i = 0; i < 4; ++i) {
        c.total[i] += sumU16(*acc[i]);
        *acc[i] = _mm256_setzero_si256();
    }
    c.total[4] += sumU32(c.sum);
    c.sum = _mm256_setzero_si256();
}

void finish16(const Counts16 &c, int index, uint64_t samples, LevelSums &out) {
    uint16_t lo[16], hi[16];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lo), c.minimum);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(hi), c.maximum);
    int32_t mn = 0xFFFF, mx = 0;
    for (int i = 0; i < 16; ++i) {
        mn = minI(mn, lo[i]);
        mx = maxI(mx, hi[i]);
    }
    out.count[index] += samples;
    out.sum[index] += c.total[4];
    out.aboveHigh[index] += c.total[0];
    out.belowLow[index] += c.total[1];
    out.aboveCeiling[index] += c.total[2];
    out.belowFloor[index] += c.total[3];
    out.min[index] = mn;
    out.max[index] = mx;
}

// Rounds half away from zero, exactly as std::round: the truncated value plus one step toward the
// sign when the dropped fraction is at least one half.
inline __m256d roundHalfAway(__m256d v) {
    const __m256d t = _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d sign = _mm256_and_pd(v, _mm256_set1_pd(-0.0));
    const __m256d frac = _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(v, t));
    const __m256d step = _mm256_or_pd(sign, _mm256_set1_pd(1.0));
    return _mm256_add_pd(t, _mm256_and_pd(_mm256_cmp_pd(frac, _mm256_set1_pd(0.5), _CMP_GE_OQ), step));
}
inline __m128i fixed20(__m256d v) {
    return _mm256_cvttpd_epi32(roundHalfAway(_mm256_mul_pd(v, _mm256_set1_pd(1048576.0))));
}

// R', G', B' of four pixels in floating point, in the order and with the single rounding of
// the scalar rule.
inline void rgbFloat4(const double *k, __m128i Y, __m128i Cb, __m128i Cr, __m128i &r, __m128i &g, __m128i &b) {
    const __m256d ly = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(Y), _mm256_set1_pd(k[0])), _mm256_set1_pd(k[1]));
    const __m256d c = _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtepi32_pd(Cb), _mm256_set1_pd(k[2])), _mm256_set1_pd(k[3]));
    const __m256d rr = _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtepi32_pd(Cr), _mm256_set1_pd(k[2])), _mm256_set1_pd(k[3]));
    r = fixed20(_mm256_add_pd(ly, _mm256_mul_pd(rr, _mm256_set1_pd(k[4]))));
    g = fixed20(_mm256_sub_pd(_mm256_sub_pd(ly, _mm256_mul_pd(c, _mm256_set1_pd(k[6]))),
                              _mm256_mul_pd(rr, _mm256_set1_pd(k[7]))));
    b = fixed20(_mm256_add_pd(ly, _mm256_mul_pd(c, _mm256_set1_pd(k[5]))));
}

struct RgbState {
    __m256i sum[3], minimum[3], maximum[3];
};

inline void addRgb8(RgbState &s, int i, __m256i v) {
    s.sum[i] = addI32To64(s.sum[i], v);
    s.minimum[i] = _mm256_min_epi32(s.minimum[i], v);
    s.maximum[i] = _mm256_max_epi32(s.maximum[i], v);
}

// RGB of `pixels` (a multiple of 8) planar pixels starting at an even one.
void rgbPlanar(const QcScanJob &job, const int32_t *const *tables, const uint16_t *Y, const uint16_t *Cb,
               const uint16_t *Cr, uint32_t pixels, RgbState &s) {
    const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    for (uint32_t i = 0; i < pixels; i += 8) {
        const __m256i y = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Y + i)));
        const __m256i cb = _mm256_permutevar8x32_epi32(
            _mm256_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(Cb + i / 2))), pairs);
        const __m256i cr = _mm256_permutevar8x32_epi32(
            _mm256_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(Cr + i / 2))), pairs);
        __m256i r, g, b;
        if (tables) {
            const __m256i ly = _mm256_i32gather_epi32(reinterpret_cast<const int *>(tables[0]), y, 4);
            r = _mm256_add_epi32(ly, _mm256_i32gather_epi32(reinterpret_cast<const int *>(tables[3]), cr, 4));
            g = _mm256_add_epi32(
                _mm256_add_epi32(ly, _mm256_i32gather_epi32(reinterpret_cast<const int *>(tables[2]), cb, 4)),
                _mm256_i32gather_epi32(reinterpret_cast<const int *>(tables[4]), cr, 4));
            b = _mm256_add_epi32(ly, _mm256_i32gather_epi32(reinterpret_cast<const int *>(tables[1]), cb, 4));
        } else {
            __m128i r0, g0, b0, r1, g1, b1;
            rgbFloat4(job.colour, _mm256_castsi256_si128(y), _mm256_castsi256_si128(cb), _mm256_castsi256_si128(cr),
                      r0, g0, b0);
            rgbFloat4(job.colour, _mm256_extracti128_si256(y, 1), _mm256_extracti128_si256(cb, 1),
                      _mm256_extracti128_si256(cr, 1), r1, g1, b1);
            r = _mm256_set_m128i(r1, r0);
            g = _mm256_set_m128i(g1, g0);
            b = _mm256_set_m128i(b1, b0);
        }
        addRgb8(s, 0, r);
        addRgb8(s, 1, g);
        addRgb8(s, 2, b);
    }
}

} // namespace

void basicV210(const QcScanJob &job, const BasicSpan &span, const int32_t *const *rgbTables, uint16_t *scratch,
               LevelSums &out) {
    const uint32_t width = span.xv - span.xs;
    const uint64_t lines = span.endLine - span.firstLine;
    if (width == 0 || lines == 0) return;
    const uint32_t firstGroup = span.xs / 6, groups = (span.xv + 5) / 6 - firstGroup;
    const uint32_t offset = span.xs - 6 * firstGroup; // even
    uint16_t *Y = scratch, *Cb = Y + 6 * groups + 16, *Cr = Cb + 3 * groups + 16;

    const int64_t nb = job.nearBlack, nw = job.nearWhite;
    const Levels16 luma = {above16(job.high90), below16(job.low10), above16(job.lumaCeiling),
                           below16(job.lumaFloor)};
    const Levels16 chroma = {above16(job.high90), below16(job.low10), above16(job.chromaCeiling),
                             below16(job.chromaFloor)};
    const __m256i nearBlack = below16(nb + 1), nearWhite = above16(nw - 1);
    const __m256i black = below16(job.black), white = above16(job.white);

    Counts16 c[3] = {};
    for (Counts16 &k : c) k.minimum = _mm256_set1_epi16(-1);
    __m256i nearBlackCount = _mm256_setzero_si256(), nearWhiteCount = nearBlackCount;
    __m256i outsideCount = nearBlackCount, outCount = nearBlackCount;
    uint64_t nearBlackTotal = 0, nearWhiteTotal = 0, outsideTotal = 0, outTotal = 0;
    auto flush = [&] {
        for (Counts16 &k : c) flush16(k);
        nearBlackTotal += sumU16(nearBlackCount);
        nearWhiteTotal += sumU16(nearWhiteCount);
        outsideTotal += sumU16(outsideCount);
        outTotal += sumU16(outCount);
        nearBlackCount = nearWhiteCount = outsideCount = outCount = _mm256_setzero_si256();
    };
    const bool rgb = job.rgbStatsOn || job.rgbAllOn;
    RgbState rs;
    for (int i = 0; i < 3; ++i) {
        rs.sum[i] = _mm256_setzero_si256();
        rs.minimum[i] = _mm256_set1_epi32(0x7FFFFFFF);
        rs.maximum[i] = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u));
    }

    uint32_t pending = 0;
    for (uint32_t line = span.firstLine; line < span.endLine; ++line) {
        const uint8_t *row = job.frame->pixels + static_cast<size_t>(line) * job.frame->rowBytes;
        unpackV210(row + 16 * static_cast<size_t>(firstGroup), groups, Y, Cb, Cr);
        const uint16_t *y = Y + offset, *cb = Cb + offset / 2, *cr = Cr + offset / 2;
        for (uint32_t i = 0; i < width; i += 32) {
            const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + i));
            const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + i + 16));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cb + i / 2));
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cr + i / 2));
            __m256i out0, out1, outB, outR;
            count16(c[0], luma, y0, out0);
            count16(c[0], luma, y1, out1);
            count16(c[1], chroma, b, outB);
            count16(c[2], chroma, r, outR);
            for (int half = 0; half < 2; ++half) {
                const __m256i v = half ? y1 : y0;
                nearBlackCount = _mm256_sub_epi16(nearBlackCount, _mm256_cmpgt_epi16(nearBlack, v));
                nearWhiteCount = _mm256_sub_epi16(nearWhiteCount, _mm256_cmpgt_epi16(v, nearWhite));
                outsideCount = _mm256_sub_epi16(
                    outsideCount, _mm256_or_si256(_mm256_cmpgt_epi16(black, v), _mm256_cmpgt_epi16(v, white)));
            }
            // Chroma entry j belongs to pixels 2j and 2j + 1: spread the pair flags over both.
            const __m256i pairOut = _mm256_permute4x64_epi64(_mm256_or_si256(outB, outR), 0xD8);
            outCount = _mm256_sub_epi16(outCount, _mm256_or_si256(out0, _mm256_unpacklo_epi16(pairOut, pairOut)));
            outCount = _mm256_sub_epi16(outCount, _mm256_or_si256(out1, _mm256_unpackhi_epi16(pairOut, pairOut)));
            if (++pending == 16384) {
                flush();
                pending = 0;
            }
        }
        if (rgb) rgbPlanar(job, rgbTables, y, cb, cr, width, rs);
    }
    flush();

    const uint64_t pixels = lines * width;
    finish16(c[0], 0, pixels, out);
    if (job.chromaStatsOn) {
        finish16(c[1], 1, pixels / 2, out);
        finish16(c[2], 2, pixels / 2, out);
    }
    if (job.nearBlackOn) out.nearBlack += nearBlackTotal;
    if (job.nearWhiteOn) out.nearWhite += nearWhiteTotal;
    if (job.outsideLegalOn) out.outsideLegal += outsideTotal;
    if (job.outOfRangeOn) out.outOfRange += outTotal;
    if (rgb) {
        out.rgbCount += pixels;
        for (int i = 0; i < 3; ++i) {
            int32_t lo[8], hi[8];
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(lo), rs.minimum[i]);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(hi), rs.maximum[i]);
            int32_t mn = lo[0], mx = hi[0];
            for (int k = 1; k < 8; ++k) {
                mn = minI(mn, lo[k]);
                mx = maxI(mx, hi[k]);
            }
            out.rgbSum[i] += static_cast<int64_t>(sum64(rs.sum[i]));
            out.rgbMin[i] = mn;
            out.rgbMax[i] = mx;
        }
    }
}

} // namespace kxv::qc::avx2
