// AVX2 entries of the flash and pattern pass at full resolution: eight 32-bit code values per
// group, the portable rule's comparisons lane by lane; the columns outside the groups go to the
// portable entries.
#include <immintrin.h>

#include <cstring>

#include "qc/measure/qc_scan_dsp.h"

namespace kxv::qc::avx2 {

namespace {

inline __m256i load(const uint32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
// Four chroma entries, each for the two pixels of its pair.
inline __m256i loadPairs(const uint32_t *p) {
    return _mm256_permutevar8x32_epi32(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
        _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
}
inline __m256i all(int32_t v) {
    return _mm256_set1_epi32(v);
}
inline __m256i absDiff(__m256i a, __m256i b) {
    return _mm256_abs_epi32(_mm256_sub_epi32(a, b));
}
inline __m256i ge(__m256i a, __m256i b) {
    return _mm256_xor_si256(_mm256_cmpgt_epi32(b, a), _mm256_set1_epi32(-1));
}
inline __m256i lt(__m256i a, __m256i b) {
    return _mm256_cmpgt_epi32(b, a);
}
inline uint32_t bits(__m256i mask) {
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
}

} // namespace

// Groups of eight from an even column, so that each group's chroma is four whole entries.
void flash(const QcScanLine &l, uint32_t lo, uint32_t hi, QcFlashSums &out) {
    const uint32_t start = lo + (lo & 1);
    const uint32_t groups = l.step == 1 && hi > start ? (hi - start) / 8 : 0;
    if (groups == 0) {
        portable::flash(l, lo, hi, out);
        return;
    }
    const uint32_t done = start + 8 * groups;
    portable::flash(l, lo, start, out);
    portable::flash(l, done, hi, out);
    const QcScanJob &job = *l.job;
    const __m256i delta = all(job.flashDelta > 0 ? job.flashDelta : 0),
                  dark = all(job.flashDark > 0 ? job.flashDark : 0),
                  redDelta = all(job.redDelta > 0 ? job.redDelta : 0),
                  redCr = all(job.redCr > 0 ? job.redCr : 0), redCb = all(job.redCb > 0 ? job.redCb : 0);
    __m256i step = _mm256_setzero_si256();
    uint64_t luma = 0, red = 0;
    for (uint32_t x = start; x < done; x += 8) {
        const __m256i y = load(l.Y + x), py = load(l.P + x);
        const __m256i cb = loadPairs(l.Cb + x / 2), cr = loadPairs(l.Cr + x / 2);
        const __m256i pcb = loadPairs(l.Pb + x / 2), pcr = loadPairs(l.Pr + x / 2);
        const __m256i jump = absDiff(y, py);
        const __m256i isFlash = _mm256_and_si256(ge(jump, delta), _mm256_or_si256(lt(y, dark), lt(py, dark)));
        luma += static_cast<uint32_t>(_mm_popcnt_u32(bits(isFlash)));
        step = _mm256_max_epi32(step, _mm256_and_si256(isFlash, jump));
        // Red: Cr at or above its level with Cb at or below its own (Cb <= level is not Cb > level).
        const __m256i redNow = _mm256_andnot_si256(_mm256_cmpgt_epi32(cb, redCb), ge(cr, redCr));
        const __m256i redBefore = _mm256_andnot_si256(_mm256_cmpgt_epi32(pcb, redCb), ge(pcr, redCr));
        const __m256i change =
            _mm256_or_si256(_mm256_xor_si256(redNow, redBefore), ge(absDiff(cr, pcr), redDelta));
        red += static_cast<uint32_t>(
            _mm_popcnt_u32(bits(_mm256_and_si256(change, _mm256_or_si256(redNow, redBefore)))));
    }
    out.lumaFlashes += luma;
    out.redFlashes += red;
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), step);
    for (uint32_t v : lanes) out.maxStep = v > out.maxStep ? v : out.maxStep;
}

// Groups of eight whose left and right neighbours lie in the region.
void pattern(const QcScanLine &l, uint32_t lo, uint32_t hi, uint8_t *pending, bool count, QcFlashSums &out) {
    const uint32_t start = l.x0 + 1 > lo ? l.x0 + 1 : lo;
    const uint32_t end = hi < l.xEnd - 1 ? hi : l.xEnd - 1;
    const uint32_t groups = l.step == 1 && end > start ? (end - start) / 8 : 0;
    if (groups == 0) {
        portable::pattern(l, lo, hi, pending, count, out);
        return;
    }
    const uint32_t done = start + 8 * groups;
    portable::pattern(l, lo, start, pending, count, out);
    portable::pattern(l, done, hi, pending, count, out);
    const __m256i edge = all(l.job->strongEdge > 0 ? l.job->strongEdge : 0);
    const uint32_t *Y = l.Y, *A = l.A;
    constexpr uint64_t kLowBits = 0x0101010101010101ull; // bit 0 of each of eight bytes
    uint64_t hits = 0;
    for (uint32_t x = start; x < done; x += 8) {
        const __m256i v = load(Y + x);
        const uint32_t side = bits(
            _mm256_or_si256(ge(absDiff(v, load(Y + x + 1)), edge), ge(absDiff(v, load(Y + x - 1)), edge)));
        const uint32_t above = A ? bits(ge(absDiff(v, load(A + x)), edge)) : 0;
        uint64_t before;
        std::memcpy(&before, pending + x, sizeof before);
        if (count)
            hits += static_cast<uint32_t>(
                _mm_popcnt_u32(static_cast<uint32_t>(_pext_u64(before, kLowBits)) | above));
        const uint64_t now = _pdep_u64(side | above, kLowBits);
        std::memcpy(pending + x, &now, sizeof now);
    }
    out.patternHits += hits;
}

} // namespace kxv::qc::avx2
