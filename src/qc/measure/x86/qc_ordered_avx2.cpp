// AVX2 pixel-order sums of one line: the line hash, saturation and hue at step 1. The table
// indices of eight chroma entries are formed and looked up in vectors; the hue sum is then added
// entry by entry in column order and the hash lanes step one column at a time, so both are the
// portable sums bit for bit. Saturation counts go to four histograms by chroma entry, which keeps
// runs of equal values from waiting on each other's count.
#include <immintrin.h>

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
    uint64_t *const sat0 = out.saturation[0], *const sat1 = out.saturation[1];
    uint64_t *const sat2 = out.saturation[2], *const sat3 = out.saturation[3];
    const __m256i stride = _mm256_set1_epi32(static_cast<int32_t>(tb.stride));
    const __m256i lastCode = _mm256_set1_epi32(static_cast<int32_t>(kQcCodes - 1));
    const __m256i lowHalf = _mm256_set1_epi32(0xFFFF);
    // The saturation table holds one entry of padding, so the 32-bit load of its last entry
    // stays inside it.
    const int *saturation = reinterpret_cast<const int *>(tb.saturation);
    alignas(32) uint32_t codes[8];
    for (uint32_t x = xs; x < xv; x += 16) {
        if (polar && (saturationOn || hueOn)) {
            const uint32_t p = x / 2;
            const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(load32(Cb + p), stride), load32(Cr + p));
            if (saturationOn) {
                const __m256i s = _mm256_and_si256(_mm256_i32gather_epi32(saturation, index, 2), lowHalf);
                _mm256_store_si256(reinterpret_cast<__m256i *>(codes), _mm256_min_epu32(s, lastCode));
                ++sat0[codes[0]];
                ++sat1[codes[1]];
                ++sat2[codes[2]];
                ++sat3[codes[3]];
                ++sat0[codes[4]];
                ++sat1[codes[5]];
                ++sat2[codes[6]];
                ++sat3[codes[7]];
            }
            if (hueOn) {
                hueSum = addInOrder(hueSum, gather4(tb.hue, _mm256_castsi256_si128(index)));
                hueSum = addInOrder(hueSum, gather4(tb.hue, _mm256_extracti128_si256(index, 1)));
            }
        }
        if (hashOn)
            for (uint32_t k = x; k < x + 16; k += 4) {
                h0 = hashStep(h0, Y[k]);
                h1 = hashStep(h1, Y[k + 1]);
                h2 = hashStep(h2, Y[k + 2]);
                h3 = hashStep(h3, Y[k + 3]);
            }
    }
    out.hash[0] = h0;
    out.hash[1] = h1;
    out.hash[2] = h2;
    out.hash[3] = h3;
    out.hueSum = hueSum;
    if (hueOn) out.hueCount += (xv - xs) / 2;

    if (xv < hi) portable::ordered(l, xv, hi, out);
}

} // namespace kxv::qc::avx2
