// AVX2 line reading of layout 11 (Cb Y Cr Y): sixteen pixels per 32-byte load, split into luma
// and the two chroma components and widened to 32-bit code values; and of layout 14 (v210): two
// groups of six pixels per 32-byte load, each sample picked from its word and shifted down.
#include <immintrin.h>

#include "qc/measure/qc_scan_dsp.h"

namespace kxv::qc::avx2 {

namespace {

// Per 128-bit lane: the eight luma bytes, then the four Cb and the four Cr bytes.
inline __m256i splitPairs(const uint8_t *p) {
    const __m256i order = _mm256_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 4, 8, 12, 2, 6, 10, 14, //
                                           1, 3, 5, 7, 9, 11, 13, 15, 0, 4, 8, 12, 2, 6, 10, 14);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    // Low half: Y0..Y15; high half: Cb0..Cb7, Cr0..Cr7.
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, order),
                                       _mm256_setr_epi32(0, 1, 4, 5, 2, 6, 3, 7));
}

inline void store8(uint32_t *out, __m128i bytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_cvtepu8_epi32(bytes));
}

// v210: of the eight words of two groups, the words named by `words`, each shifted right by the
// matching count of `shifts` and cut to ten bits.
inline __m256i pick10(__m256i words, __m256i index, __m256i shifts) {
    return _mm256_and_si256(_mm256_srlv_epi32(_mm256_permutevar8x32_epi32(words, index), shifts),
                            _mm256_set1_epi32(0x3FF));
}

// Word and shift of luma 0..7 and 8..11 of two groups, then of Cb 0..5 and Cr 0..5 (the last two
// lanes of the chroma picks are the next pair's, rewritten by the next block).
struct V210Picks {
    __m256i lumaLow = _mm256_setr_epi32(0, 1, 1, 2, 3, 3, 4, 5);
    __m256i lumaLowShift = _mm256_setr_epi32(10, 0, 20, 10, 0, 20, 10, 0);
    __m256i lumaHigh = _mm256_setr_epi32(5, 6, 7, 7, 0, 0, 0, 0);
    __m256i lumaHighShift = _mm256_setr_epi32(20, 10, 0, 20, 0, 0, 0, 0);
    __m256i cb = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    __m256i cbShift = _mm256_setr_epi32(0, 10, 20, 0, 10, 20, 0, 0);
    __m256i cr = _mm256_setr_epi32(0, 2, 3, 4, 6, 7, 7, 7);
    __m256i crShift = _mm256_setr_epi32(20, 0, 10, 20, 0, 10, 0, 0);
};

inline __m256i loadGroups(const uint8_t *row, uint32_t x) {
    return _mm256_loadu_si256(
        reinterpret_cast<const __m256i *>(row + static_cast<size_t>(x / 6) * 16)); // x is a multiple of 12
}

} // namespace

uint32_t readUyvyComponents(const uint8_t *row, uint32_t pixels, uint32_t *Y, uint32_t *Cb, uint32_t *Cr) {
    uint32_t x = 0;
    for (; x + 16 <= pixels; x += 16) {
        const __m256i s = splitPairs(row + 2 * static_cast<size_t>(x));
        const __m128i luma = _mm256_castsi256_si128(s), chroma = _mm256_extracti128_si256(s, 1);
        store8(Y + x, luma);
        store8(Y + x + 8, _mm_srli_si128(luma, 8));
        store8(Cb + x / 2, chroma);
        store8(Cr + x / 2, _mm_srli_si128(chroma, 8));
    }
    return x;
}

uint32_t readUyvyLuma(const uint8_t *row, uint32_t pixels, uint32_t *Y) {
    uint32_t x = 0;
    for (; x + 16 <= pixels; x += 16) {
        const __m128i luma = _mm256_castsi256_si128(splitPairs(row + 2 * static_cast<size_t>(x)));
        store8(Y + x, luma);
        store8(Y + x + 8, _mm_srli_si128(luma, 8));
    }
    return x;
}

uint32_t readV210Components(const uint8_t *row, uint32_t pixels, uint32_t *Y, uint32_t *Cb, uint32_t *Cr) {
    const V210Picks k;
    uint32_t x = 0;
    // Sixteen pixels left: the chroma stores of eight lanes stay inside the first `pixels` / 2.
    for (; x + 16 <= pixels; x += 12) {
        const __m256i w = loadGroups(row, x);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(Y + x), pick10(w, k.lumaLow, k.lumaLowShift));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Y + x + 8),
                         _mm256_castsi256_si128(pick10(w, k.lumaHigh, k.lumaHighShift)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(Cb + x / 2), pick10(w, k.cb, k.cbShift));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(Cr + x / 2), pick10(w, k.cr, k.crShift));
    }
    return x;
}

uint32_t readV210Luma(const uint8_t *row, uint32_t pixels, uint32_t *Y) {
    const V210Picks k;
    uint32_t x = 0;
    for (; x + 12 <= pixels; x += 12) {
        const __m256i w = loadGroups(row, x);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(Y + x), pick10(w, k.lumaLow, k.lumaLowShift));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Y + x + 8),
                         _mm256_castsi256_si128(pick10(w, k.lumaHigh, k.lumaHighShift)));
    }
    return x;
}

} // namespace kxv::qc::avx2
