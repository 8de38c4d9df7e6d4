// AVX2 form of the eight-byte pattern fill: 32-byte stores for the body.
#include <immintrin.h>

#include "platform/sysutil/memory_variants.h"

namespace kxv {

size_t fillPattern64Avx2(unsigned char *out, uint64_t pattern, size_t bytes) {
    const __m256i v = _mm256_set1_epi64x(static_cast<long long>(pattern));
    size_t i = 0;
    for (; i + 128 <= bytes; i += 128) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 32), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 64), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 96), v);
    }
    for (; i + 32 <= bytes; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
    _mm256_zeroupper();
    return i;
}

} // namespace kxv
