// AVX2 pixel-order sums of one line: the line hash, saturation and hue at step 1. The table
// indices of eight chroma entries are formed and looked up in vectors; the hue sum is then added
// entry by entry in column order and the hash lanes step one column at a time, so both are the
// portable sums bit for bit. Saturation is kept as first-order sums in vectors (count, sum,
// extremes and the level classes), which the scan adds to those of the histograms.
#include <immintrin.h>

#include <climits>

#include "qc/measure/qc_scan_dsp.h"

namespace kxv::qc::avx2 {

namespace {

constexpr uint64_t kHashPrime = 0x100000001B3ull;

inline uint64_t hashStep(uint64_t h, uint32_t y) {
    return (h ^ static_cast<uint32_t>(y + 0x9E3779B9u)) * kHashPrime;
}

// Four doubles at table[index]; the masked form with a defined source, which the compiler can
// prove initialised.
inline __m256d gather4(const double *table, __m128i index) {
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table, index, all, 8);
}

inline __m256i load32(const uint32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

inline uint64_t sumLanes(__m256i v) {
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), v);
    uint64_t s = 0;
    for (uint32_t lane : lanes) s += lane;
    return s;
}

// Adds the four doubles of v to s one after another, lane 0 first.
inline double addInOrder(double s, __m256d v) {
    const __m128d lo = _mm256_castpd256_pd128(v), hi = _mm256_extractf128_pd(v, 1);
    s += _mm_cvtsd_f64(lo);
    s += _mm_cvtsd_f64(_mm_unpackhi_pd(lo, lo));
    s += _mm_cvtsd_f64(hi);
    s += _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi));
    return s;
}

} // namespace

// Blocks of sixteen columns from a multiple of four; the columns before and after with the
// portable rule, in column order. Display light and missing tables go to the portable entry.
void ordered(const QcScanLine &l, uint32_t lo, uint32_t hi, QcOrderedSums &out) {
    const QcScanJob &job = *l.job;
    const QcScanTables &tb = *l.tables;
    const bool polar = job.chromaStatsOn != 0;
    const bool hashOn = job.rowHashOn != 0;
    const bool saturationOn = polar && job.saturationOn, hueOn = polar && job.hueOn;
    const uint32_t xs = (lo + 3) & ~3u;
    const uint32_t xv = xs < hi ? xs + (hi - xs) / 16 * 16 : xs;
    if (l.step != 1 || job.lightLevelOn || (saturationOn && !tb.saturation) || (hueOn && !tb.hue) ||
        xv <= xs) {
        portable::ordered(l, lo, hi, out);
        return;
    }
    if (lo < xs) portable::ordered(l, lo, xs, out);

    const uint32_t *Y = l.Y, *Cb = l.Cb, *Cr = l.Cr;
    uint64_t h0 = out.hash[0], h1 = out.hash[1], h2 = out.hash[2], h3 = out.hash[3];
    double hueSum = out.hueSum;
    // Saturation sums in 32-bit lanes: a line adds at most a few hundred values of up to 1023 to each.
    const __m256i high = _mm256_set1_epi32(job.high90), low = _mm256_set1_epi32(job.low10);
    const __m256i ceiling = _mm256_set1_epi32(job.maxCode);
    __m256i satSum = _mm256_setzero_si256(), satHigh = satSum, satLow = satSum, satCeiling = satSum;
    __m256i satMin = _mm256_set1_epi32(INT32_MAX), satMax = _mm256_set1_epi32(INT32_MIN);
    const __m256i stride = _mm256_set1_epi32(static_cast<int32_t>(tb.stride));
    const __m256i lastCode = _mm256_set1_epi32(static_cast<int32_t>(kQcCodes - 1));
    const __m256i lowHalf = _mm256_set1_epi32(0xFFFF);
    // The saturation table holds one entry of padding, so the 32-bit load of its last entry
    // stays inside it.
    const int *saturation = reinterpret_cast<const int *>(tb.saturation);
    for (uint32_t x = xs; x < xv; x += 16) {
        if (polar && (saturationOn || hueOn)) {
            const uint32_t p = x / 2;
            const __m256i index =
                _mm256_add_epi32(_mm256_mullo_epi32(load32(Cb + p), stride), load32(Cr + p));
            if (saturationOn) {
                const __m256i all = _mm256_set1_epi32(-1);
                const __m256i raw =
                    _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), saturation, index, all, 2);
                const __m256i v = _mm256_min_epi32(_mm256_and_si256(raw, lowHalf), lastCode);
                satSum = _mm256_add_epi32(satSum, v);
                satHigh = _mm256_sub_epi32(satHigh, _mm256_cmpgt_epi32(v, high));
                satLow = _mm256_sub_epi32(satLow, _mm256_cmpgt_epi32(low, v));
                satCeiling = _mm256_sub_epi32(satCeiling, _mm256_cmpgt_epi32(v, ceiling));
                satMin = _mm256_min_epi32(satMin, v);
                satMax = _mm256_max_epi32(satMax, v);
            }
            if (hueOn) {
                hueSum = addInOrder(hueSum, gather4(tb.hue, _mm256_castsi256_si128(index)));
                hueSum = addInOrder(hueSum, gather4(tb.hue, _mm256_extracti128_si256(index, 1)));
            }
        }
        // The four lanes stay in general registers: a 64-bit multiply in vectors is a chain of
        // shifts and adds, slower than four scalar multiplies side by side.
        if (hashOn)
            for (uint32_t k = x; k < x + 16; k += 4) {
                h0 = hashStep(h0, Y[k]);
                h1 = hashStep(h1, Y[k + 1]);
                h2 = hashStep(h2, Y[k + 2]);
                h3 = hashStep(h3, Y[k + 3]);
                asm("" : "+r"(h0), "+r"(h1), "+r"(h2), "+r"(h3));
            }
    }
    out.hash[0] = h0;
    out.hash[1] = h1;
    out.hash[2] = h2;
    out.hash[3] = h3;
    out.hueSum = hueSum;
    if (hueOn) out.hueCount += (xv - xs) / 2;
    if (saturationOn) {
        alignas(32) int32_t lo[8], hi[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lo), satMin);
        _mm256_store_si256(reinterpret_cast<__m256i *>(hi), satMax);
        int32_t mn = lo[0], mx = hi[0];
        for (int k = 1; k < 8; ++k) {
            mn = lo[k] < mn ? lo[k] : mn;
            mx = hi[k] > mx ? hi[k] : mx;
        }
        out.satMin = out.satCount ? (mn < out.satMin ? mn : out.satMin) : mn;
        out.satMax = out.satCount ? (mx > out.satMax ? mx : out.satMax) : mx;
        out.satCount += (xv - xs) / 2;
        out.satSum += sumLanes(satSum);
        out.satHigh += sumLanes(satHigh);
        out.satLow += sumLanes(satLow);
        out.satCeiling += sumLanes(satCeiling);
    }

    if (xv < hi) portable::ordered(l, xv, hi, out);
}

} // namespace kxv::qc::avx2
