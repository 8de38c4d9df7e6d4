// AVX2 first-order statistics: the basic scans of layouts 11 and 14 at step 1 and the first-order
// work of one component line of the general scan, without the per-code histograms of the scalar
// rules. Every level class is a comparison of all lanes with a level vector whose count
// accumulates in narrow lanes and is widened before it can overflow.
#include <immintrin.h>

#include <cmath>

#include "qc/measure/qc_scan_dsp.h"

namespace kxv::qc::avx2 {

namespace {

using LevelSums = QcVectorLevels;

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

inline __m256i load32(const uint32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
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

// Adds one component's sums to the totals; the extremes combine with those already there.
void addStats(LevelSums &out, int c, uint64_t count, uint64_t sum, uint64_t high, uint64_t low,
              uint64_t ceiling, uint64_t floor, int32_t min, int32_t max) {
    if (count == 0) return;
    out.min[c] = out.count[c] ? minI(out.min[c], min) : min;
    out.max[c] = out.count[c] ? maxI(out.max[c], max) : max;
    out.count[c] += count;
    out.sum[c] += sum;
    out.aboveHigh[c] += high;
    out.belowLow[c] += low;
    out.aboveCeiling[c] += ceiling;
    out.belowFloor[c] += floor;
}

void addRgbStats(LevelSums &out, uint64_t pixels, const int64_t sum[3], const int32_t min[3],
                 const int32_t max[3]) {
    if (pixels == 0) return;
    for (int i = 0; i < 3; ++i) {
        out.rgbMin[i] = out.rgbCount ? minI(out.rgbMin[i], min[i]) : min[i];
        out.rgbMax[i] = out.rgbCount ? maxI(out.rgbMax[i], max[i]) : max[i];
        out.rgbSum[i] += sum[i];
    }
    out.rgbCount += pixels;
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

namespace {

// The byte kernel compares bytes: every level "v > t" must be at least 0 and every level "v < t"
// at most 255 (levels of any code range are; out-of-range levels go to the portable rule).
bool uyvyLevelsAreBytes(const QcScanJob &job) {
    const int64_t above[] = {job.high90, job.lumaCeiling, job.chromaCeiling, int64_t{job.nearWhite} - 1,
                             job.white};
    const int64_t below[] = {job.low10, job.lumaFloor, job.chromaFloor, int64_t{job.nearBlack} + 1,
                             job.black};
    for (int64_t t : above)
        if (t < 0) return false;
    for (int64_t t : below)
        if (t > 255) return false;
    return true;
}

using PortableRow = void (*)(const QcScanJob &, const QcScanTables &, const uint8_t *, uint32_t, uint32_t,
                             uint32_t, QcLevelHistogram &);

// The columns lo .. xs and xv .. hi of every line with the portable rule, in a loop of their own
// so that no call interrupts the vector loop (every vector register is clobbered by a call).
void portableEdges(PortableRow rule, const QcScanJob &job, const QcScanTables &tb, uint32_t firstRow,
                   uint32_t endRow, uint32_t lo, uint32_t xs, uint32_t xv, uint32_t hi,
                   QcLevelHistogram &out) {
    if (lo >= xs && xv >= hi) return;
    for (uint32_t i = firstRow; i < endRow; ++i) {
        const uint8_t *row = job.frame->pixels + static_cast<size_t>(i + job.y0) * job.frame->rowBytes;
        if (lo < xs) rule(job, tb, row, lo, xs, 1, out);
        if (xv < hi) rule(job, tb, row, xv, hi, 1, out);
    }
}

} // namespace

// Step 1 without RGB: the even-aligned blocks of sixteen pixels of every line from the frame bytes.
void basicUyvy(const QcScanJob &job, const QcScanTables &tb, uint32_t lo, uint32_t hi, QcLevelAccum &acc) {
    const uint32_t xs = lo + (lo & 1) < hi ? lo + (lo & 1) : hi;
    const uint32_t xv = xs + (hi - xs) / 16 * 16;
    if (job.step > 1 || job.rgbStatsOn || job.rgbAllOn || xv <= xs || !uyvyLevelsAreBytes(job)) {
        portable::basicUyvy(job, tb, lo, hi, acc);
        return;
    }
    uint32_t firstRow, endRow;
    portable::basicLines(job, firstRow, endRow);
    portableEdges(portable::basicUyvyRow, job, tb, firstRow, endRow, lo, xs, xv, hi, acc.portable);
    LevelSums &out = acc.vector;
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
    // count in no class: a block made only of such bytes adds to the sums and extremes alone.
    const __m256i quietLow = _mm256_max_epi8(_mm256_max_epi8(_mm256_max_epi8(low, floor), nearBlack), black);
    const __m256i quietHigh =
        _mm256_min_epi8(_mm256_min_epi8(_mm256_min_epi8(high, ceiling), nearWhite), white);
    const __m256i ones = _mm256_set1_epi8(-1);

    // The same bounds as unsigned bytes, for a block's extremes.
    const __m256i quietLowBytes = _mm256_xor_si256(quietLow, flip),
                  quietHighBytes = _mm256_xor_si256(quietHigh, flip);

    // The level classes of one vector.
    auto classes = [&](UyvyState &st, __m256i v) {
        const __m256i x = _mm256_xor_si256(v, flip);
        st.high = _mm256_sub_epi8(st.high, _mm256_cmpgt_epi8(x, high));
        st.low = _mm256_sub_epi8(st.low, _mm256_cmpgt_epi8(low, x));
        const __m256i over = _mm256_cmpgt_epi8(x, ceiling), under = _mm256_cmpgt_epi8(floor, x);
        st.ceiling = _mm256_sub_epi8(st.ceiling, over);
        st.floor = _mm256_sub_epi8(st.floor, under);
        st.nearBlack = _mm256_sub_epi8(st.nearBlack, _mm256_cmpgt_epi8(nearBlack, x));
        st.nearWhite = _mm256_sub_epi8(st.nearWhite, _mm256_cmpgt_epi8(x, nearWhite));
        st.outside = _mm256_sub_epi8(
            st.outside, _mm256_or_si256(_mm256_cmpgt_epi8(black, x), _mm256_cmpgt_epi8(x, white)));
        // A pixel is out of range when its luma or either chroma byte of its pair is.
        const __m256i out = _mm256_or_si256(over, under);
        const __m256i chromaIn =
            _mm256_cmpeq_epi32(_mm256_and_si256(out, chromaBytes), _mm256_setzero_si256());
        st.outOfRange =
            _mm256_sub_epi8(st.outOfRange, _mm256_or_si256(out, _mm256_xor_si256(chromaIn, ones)));
    };

    // Blocks of up to eight vectors: sums and extremes first; the level classes only when the
    // block's extremes leave the quiet bounds of some byte position.
    constexpr uint32_t kBlock = 8;
    UyvyState s = {};
    s.minimum = ones;
    const uint32_t vectors = (xv - xs) / 16;
    uint32_t pending = 0;
    for (uint32_t i = firstRow; i < endRow; ++i) {
        const uint8_t *row = job.frame->pixels + static_cast<size_t>(i + job.y0) * job.frame->rowBytes;
        const uint8_t *p = row + 2 * size_t{xs};
        for (uint32_t left = vectors; left > 0;) {
            const uint32_t n = minU(minU(left, kBlock), 255 - pending);
            __m256i lo = ones, hi = _mm256_setzero_si256();
            for (uint32_t k = 0; k < n; ++k) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * k));
                s.lumaSum = _mm256_add_epi16(s.lumaSum, _mm256_srli_epi16(v, 8));
                s.chromaSum = _mm256_add_epi16(s.chromaSum, _mm256_and_si256(v, lowBytes));
                lo = _mm256_min_epu8(lo, v);
                hi = _mm256_max_epu8(hi, v);
            }
            s.minimum = _mm256_min_epu8(s.minimum, lo);
            s.maximum = _mm256_max_epu8(s.maximum, hi);
            const __m256i loud =
                _mm256_or_si256(_mm256_subs_epu8(quietLowBytes, lo), _mm256_subs_epu8(hi, quietHighBytes));
            if (!_mm256_testz_si256(loud, loud))
                for (uint32_t k = 0; k < n; ++k)
                    classes(s, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * k)));
            p += 32 * n;
            left -= n;
            pending += n;
            if (pending == 255) {
                uyvyFlush(s);
                pending = 0;
            }
        }
    }
    uyvyFlush(s);

    const uint64_t lines = endRow - firstRow;
    const uint64_t pixels = lines * (xv - xs);
    if (pixels == 0) return;
    uint8_t mins[32], maxs[32];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(mins), s.minimum);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(maxs), s.maximum);
    int32_t least[3] = {255, 255, 255}, most[3] = {0, 0, 0};
    for (int i = 0; i < 32; ++i) {
        const int c = (i & 1) ? 0 : ((i & 2) ? 2 : 1); // Y at odd bytes, Cb at 0 mod 4, Cr at 2 mod 4
        least[c] = minI(least[c], mins[i]);
        most[c] = maxI(most[c], maxs[i]);
    }
    const int components = job.chromaStatsOn ? 3 : 1;
    const uint64_t totals[3] = {s.lumaTotal, s.cbTotal, s.crTotal};
    for (int c = 0; c < components; ++c)
        addStats(out, c, c == 0 ? pixels : pixels / 2, totals[c], s.count[0][c], s.count[1][c], s.count[2][c],
                 s.count[3][c], least[c], most[c]);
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
        const __m128i y =
            v210Fields(v, _mm_setr_epi8(KXV_V210_LUMA_ORDER), _mm_setr_epi16(KXV_V210_LUMA_LIFT));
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
inline __m256i above16(int64_t t) {
    return _mm256_set1_epi16(static_cast<int16_t>(clamp64(t, -1, 1023)));
}
inline __m256i below16(int64_t t) {
    return _mm256_set1_epi16(static_cast<int16_t>(clamp64(t, 0, 1024)));
}
struct Levels16 {
    __m256i high, low, ceiling, floor;
};

// Counters of one component in 16-bit lanes (at most two per lane per chunk) with 32-bit sums.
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

// First-order counters of chunks of 32 planar pixels: 32 luma samples and the 16 Cb and Cr
// samples of their pairs, all 16-bit.
class Chunks16 {
  public:
    explicit Chunks16(const QcScanJob &job)
        : luma_{above16(job.high90), below16(job.low10), above16(job.lumaCeiling), below16(job.lumaFloor)},
          chroma_{above16(job.high90), below16(job.low10), above16(job.chromaCeiling),
                  below16(job.chromaFloor)},
          nearBlack_(below16(int64_t{job.nearBlack} + 1)), nearWhite_(above16(int64_t{job.nearWhite} - 1)),
          black_(below16(job.black)), white_(above16(job.white)) {
        reset();
    }

    void add(__m256i y0, __m256i y1, __m256i b, __m256i r) {
        __m256i out0, out1, outB, outR;
        count16(c_[0], luma_, y0, out0);
        count16(c_[0], luma_, y1, out1);
        count16(c_[1], chroma_, b, outB);
        count16(c_[2], chroma_, r, outR);
        classes(y0);
        classes(y1);
        // Chroma entry j belongs to pixels 2j and 2j + 1: spread the pair flags over both.
        const __m256i pairOut = _mm256_permute4x64_epi64(_mm256_or_si256(outB, outR), 0xD8);
        out_ = _mm256_sub_epi16(out_, _mm256_or_si256(out0, _mm256_unpacklo_epi16(pairOut, pairOut)));
        out_ = _mm256_sub_epi16(out_, _mm256_or_si256(out1, _mm256_unpackhi_epi16(pairOut, pairOut)));
        if (++pending_ == 16384) flush();
    }

    // Adds everything counted for `pixels` pixels into the totals and starts again.
    void finish(const QcScanJob &job, uint64_t pixels, LevelSums &out) {
        flush();
        for (int i = 0; i < 3; ++i) {
            if (i > 0 && !job.chromaStatsOn) break;
            uint16_t lo[16], hi[16];
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(lo), c_[i].minimum);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(hi), c_[i].maximum);
            int32_t mn = 0xFFFF, mx = 0;
            for (int k = 0; k < 16; ++k) {
                mn = minI(mn, lo[k]);
                mx = maxI(mx, hi[k]);
            }
            const uint64_t *t = c_[i].total;
            addStats(out, i, i == 0 ? pixels : pixels / 2, t[4], t[0], t[1], t[2], t[3], mn, mx);
        }
        if (job.nearBlackOn) out.nearBlack += nearBlackTotal_;
        if (job.nearWhiteOn) out.nearWhite += nearWhiteTotal_;
        if (job.outsideLegalOn) out.outsideLegal += outsideTotal_;
        if (job.outOfRangeOn) out.outOfRange += outTotal_;
        reset();
    }

  private:
    void classes(__m256i v) {
        nearBlackCount_ = _mm256_sub_epi16(nearBlackCount_, _mm256_cmpgt_epi16(nearBlack_, v));
        nearWhiteCount_ = _mm256_sub_epi16(nearWhiteCount_, _mm256_cmpgt_epi16(v, nearWhite_));
        outsideCount_ = _mm256_sub_epi16(
            outsideCount_, _mm256_or_si256(_mm256_cmpgt_epi16(black_, v), _mm256_cmpgt_epi16(v, white_)));
    }
    void flush() {
        for (Counts16 &k : c_) flush16(k);
        nearBlackTotal_ += sumU16(nearBlackCount_);
        nearWhiteTotal_ += sumU16(nearWhiteCount_);
        outsideTotal_ += sumU16(outsideCount_);
        outTotal_ += sumU16(out_);
        nearBlackCount_ = nearWhiteCount_ = outsideCount_ = out_ = _mm256_setzero_si256();
        pending_ = 0;
    }
    void reset() {
        for (Counts16 &k : c_) {
            k.high = k.low = k.ceiling = k.floor = k.sum = k.maximum = _mm256_setzero_si256();
            k.minimum = _mm256_set1_epi16(-1);
            for (uint64_t &t : k.total) t = 0;
        }
        nearBlackCount_ = nearWhiteCount_ = outsideCount_ = out_ = _mm256_setzero_si256();
        nearBlackTotal_ = nearWhiteTotal_ = outsideTotal_ = outTotal_ = 0;
        pending_ = 0;
    }

    const Levels16 luma_, chroma_;
    const __m256i nearBlack_, nearWhite_, black_, white_;
    Counts16 c_[3];
    __m256i nearBlackCount_, nearWhiteCount_, outsideCount_, out_;
    uint64_t nearBlackTotal_, nearWhiteTotal_, outsideTotal_, outTotal_;
    uint32_t pending_;
};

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
inline void rgbFloat4(const double *k, __m128i Y, __m128i Cb, __m128i Cr, __m128i &r, __m128i &g,
                      __m128i &b) {
    const __m256d ly =
        _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(Y), _mm256_set1_pd(k[0])), _mm256_set1_pd(k[1]));
    const __m256d c =
        _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtepi32_pd(Cb), _mm256_set1_pd(k[2])), _mm256_set1_pd(k[3]));
    const __m256d rr =
        _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtepi32_pd(Cr), _mm256_set1_pd(k[2])), _mm256_set1_pd(k[3]));
    r = fixed20(_mm256_add_pd(ly, _mm256_mul_pd(rr, _mm256_set1_pd(k[4]))));
    g = fixed20(_mm256_sub_pd(_mm256_sub_pd(ly, _mm256_mul_pd(c, _mm256_set1_pd(k[6]))),
                              _mm256_mul_pd(rr, _mm256_set1_pd(k[7]))));
    b = fixed20(_mm256_add_pd(ly, _mm256_mul_pd(c, _mm256_set1_pd(k[5]))));
}

// Eight 32-bit lanes of the chroma entries in lanes 0 .. 3 (upper: 4 .. 7), each twice (one per
// pixel of a pair).
inline __m256i pairsOf(__m256i entries) {
    return _mm256_permutevar8x32_epi32(entries, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
}
inline __m256i upperPairsOf(__m256i entries) {
    return _mm256_permutevar8x32_epi32(entries, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
}

// R', G', B' sums and extremes of groups of eight pixels. The sums run in 32-bit lanes and are
// widened every kWiden additions: a value lies within +-2^22 (codes 0..1023 give R', G', B' within
// about -1.2 .. 2.3 in units of 2^20), so 256 of them stay inside a lane.
class Rgb8 {
  public:
    Rgb8(const QcScanJob &job, const int32_t *const *tables) : colour_(job.colour), tables_(tables) {
        for (int i = 0; i < 3; ++i) {
            sum32_[i] = _mm256_setzero_si256();
            sum_[i] = _mm256_setzero_si256();
            min_[i] = _mm256_set1_epi32(0x7FFFFFFF);
            max_[i] = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u));
        }
    }

    // Eight pixels: luma and the Cb, Cr of each pixel's pair, 32-bit.
    void add(__m256i y, __m256i cb, __m256i cr) {
        __m256i r, g, b;
        if (tables_) {
            const __m256i ly = gather(0, y);
            r = _mm256_add_epi32(ly, gather(3, cr));
            g = _mm256_add_epi32(_mm256_add_epi32(ly, gather(2, cb)), gather(4, cr));
            b = _mm256_add_epi32(ly, gather(1, cb));
        } else {
            __m128i r0, g0, b0, r1, g1, b1;
            rgbFloat4(colour_, _mm256_castsi256_si128(y), _mm256_castsi256_si128(cb),
                      _mm256_castsi256_si128(cr), r0, g0, b0);
            rgbFloat4(colour_, _mm256_extracti128_si256(y, 1), _mm256_extracti128_si256(cb, 1),
                      _mm256_extracti128_si256(cr, 1), r1, g1, b1);
            r = _mm256_set_m128i(r1, r0);
            g = _mm256_set_m128i(g1, g0);
            b = _mm256_set_m128i(b1, b0);
        }
        accumulate(0, r);
        accumulate(1, g);
        accumulate(2, b);
        pixels_ += 8;
        added(1);
    }

    // Sixteen pixels: their luma (two groups of eight) and the eight Cb and Cr entries of their
    // pairs. With the tables, each chroma term is looked up once per pair and G's two chroma terms
    // are added first (integer sums, so the order does not matter).
    void add16(__m256i y0, __m256i y1, __m256i cb, __m256i cr) {
        if (!tables_) {
            add(y0, pairsOf(cb), pairsOf(cr));
            add(y1, upperPairsOf(cb), upperPairsOf(cr));
            return;
        }
        const __m256i bTerm = gather(1, cb), rTerm = gather(3, cr);
        const __m256i gTerm = _mm256_add_epi32(gather(2, cb), gather(4, cr));
        const __m256i ly0 = gather(0, y0), ly1 = gather(0, y1);
        accumulate(0, _mm256_add_epi32(ly0, pairsOf(rTerm)));
        accumulate(1, _mm256_add_epi32(ly0, pairsOf(gTerm)));
        accumulate(2, _mm256_add_epi32(ly0, pairsOf(bTerm)));
        accumulate(0, _mm256_add_epi32(ly1, upperPairsOf(rTerm)));
        accumulate(1, _mm256_add_epi32(ly1, upperPairsOf(gTerm)));
        accumulate(2, _mm256_add_epi32(ly1, upperPairsOf(bTerm)));
        pixels_ += 16;
        added(2);
    }

    void finish(LevelSums &out) {
        widen();
        int64_t sum[3];
        int32_t mn[3], mx[3];
        for (int i = 0; i < 3; ++i) {
            int32_t lo[8], hi[8];
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(lo), min_[i]);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(hi), max_[i]);
            mn[i] = lo[0];
            mx[i] = hi[0];
            for (int k = 1; k < 8; ++k) {
                mn[i] = minI(mn[i], lo[k]);
                mx[i] = maxI(mx[i], hi[k]);
            }
            sum[i] = static_cast<int64_t>(sum64(sum_[i]));
        }
        addRgbStats(out, pixels_, sum, mn, mx);
    }

  private:
    __m256i gather(int table, __m256i index) const {
        return _mm256_i32gather_epi32(reinterpret_cast<const int *>(tables_[table]), index, 4);
    }
    static constexpr uint32_t kWiden = 256;
    // Counts the additions made to each 32-bit sum; widens the sums before a lane could overflow.
    void added(uint32_t n) {
        pending_ += n;
        if (pending_ + 2 > kWiden) widen();
    }
    void widen() {
        for (int i = 0; i < 3; ++i) {
            sum_[i] = addI32To64(sum_[i], sum32_[i]);
            sum32_[i] = _mm256_setzero_si256();
        }
        pending_ = 0;
    }
    void accumulate(int i, __m256i v) {
        sum32_[i] = _mm256_add_epi32(sum32_[i], v);
        min_[i] = _mm256_min_epi32(min_[i], v);
        max_[i] = _mm256_max_epi32(max_[i], v);
    }

    const double *colour_;
    const int32_t *const *tables_;
    __m256i sum32_[3], sum_[3], min_[3], max_[3];
    uint64_t pixels_ = 0;
    uint32_t pending_ = 0;
};

} // namespace

// Step 1: the even-aligned blocks of 32 pixels of every line, unpacked into acc.scratch.
void basicV210(const QcScanJob &job, const QcScanTables &tb, uint32_t lo, uint32_t hi, QcLevelAccum &acc) {
    const uint32_t xs = lo + (lo & 1) < hi ? lo + (lo & 1) : hi;
    const uint32_t xv = xs + (hi - xs) / 32 * 32;
    uint32_t firstRow, endRow;
    portable::basicLines(job, firstRow, endRow);
    if (job.step > 1 || xv <= xs || endRow <= firstRow) {
        portable::basicV210(job, tb, lo, hi, acc);
        return;
    }
    portableEdges(portable::basicV210Row, job, tb, firstRow, endRow, lo, xs, xv, hi, acc.portable);
    const int32_t *const *rgbTables = tb.rgbTables ? tb.rgb : nullptr;
    LevelSums &out = acc.vector;
    const uint32_t width = xv - xs;
    const uint64_t lines = endRow - firstRow;
    const uint32_t firstGroup = xs / 6, groups = (xv + 5) / 6 - firstGroup;
    const uint32_t offset = xs - 6 * firstGroup; // even
    uint16_t *Y = acc.scratch, *Cb = Y + 6 * groups + 16, *Cr = Cb + 3 * groups + 16;
    const bool rgb = job.rgbStatsOn || job.rgbAllOn;
    Chunks16 levels(job);
    Rgb8 colours(job, rgbTables);
    for (uint32_t i = firstRow; i < endRow; ++i) {
        const uint8_t *row = job.frame->pixels + static_cast<size_t>(i + job.y0) * job.frame->rowBytes;
        unpackV210(row + 16 * static_cast<size_t>(firstGroup), groups, Y, Cb, Cr);
        const uint16_t *y = Y + offset, *cb = Cb + offset / 2, *cr = Cr + offset / 2;
        for (uint32_t i = 0; i < width; i += 32)
            levels.add(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + i)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + i + 16)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cb + i / 2)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cr + i / 2)));
        auto widen = [](const uint16_t *p) {
            return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
        };
        if (rgb)
            for (uint32_t i = 0; i < width; i += 16)
                colours.add16(widen(y + i), widen(y + i + 8), widen(cb + i / 2), widen(cr + i / 2));
    }
    levels.finish(job, lines * width, out);
    if (rgb) colours.finish(out);
}

// Even-aligned blocks of 32 pixels in vectors; the pixels before and after with the portable rule.
void levels(const QcScanLine &l, uint32_t lo, uint32_t hi, QcLevelAccum &acc) {
    const uint32_t xs = lo + (lo & 1) < hi ? lo + (lo & 1) : hi;
    const uint32_t xv = l.step == 1 && hi > xs ? xs + (hi - xs) / 32 * 32 : xs;
    if (xv <= xs) {
        portable::levels(l, lo, hi, acc);
        return;
    }
    if (lo < xs) portable::levels(l, lo, xs, acc);
    if (xv < hi) portable::levels(l, xv, hi, acc);
    const QcScanJob &job = *l.job;
    const int32_t *const *rgbTables = l.tables->rgbTables ? l.tables->rgb : nullptr;
    const uint32_t *Y = l.Y, *Cb = l.Cb, *Cr = l.Cr;
    LevelSums &out = acc.vector;
    {
        const bool rgb = job.rgbStatsOn || job.rgbAllOn;
        Chunks16 levels(job);
        Rgb8 colours(job, rgbTables);
        auto pack = [](const uint32_t *p) {
            return _mm256_permute4x64_epi64(_mm256_packus_epi32(load32(p), load32(p + 8)), 0xD8);
        };
        for (uint32_t x = xs; x < xv; x += 32) {
            levels.add(pack(Y + x), pack(Y + x + 16), pack(Cb + x / 2), pack(Cr + x / 2));
            if (rgb)
                for (uint32_t i = x; i < x + 32; i += 16)
                    colours.add16(load32(Y + i), load32(Y + i + 8), load32(Cb + i / 2), load32(Cr + i / 2));
        }
        levels.finish(job, xv - xs, out);
        if (rgb) colours.finish(out);
    }
}

} // namespace kxv::qc::avx2
