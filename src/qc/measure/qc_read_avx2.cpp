// AVX2 line reading of layout 11 (Cb Y Cr Y): sixteen pixels per 32-byte load, split into luma
// and the two chroma components and widened to 32-bit code values.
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

} // namespace kxv::qc::avx2
