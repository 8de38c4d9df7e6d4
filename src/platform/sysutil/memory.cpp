// Memory services: pattern fill, copy, zero and the process heap.
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

#include "platform/sysutil/memory_variants.h"
#include "platform/sysutil/cpu.h"
#include "platform/sysutil/memory.h"

namespace kxv {

void SetMemoryPattern64(void *dst, uint64_t pattern, size_t bytes) {
    auto *out = static_cast<unsigned char *>(dst);
    size_t i = 0;
    if (bytes >= 256 && (CPUFeatureFlags() & kCpuAvx2)) i = fillPattern64Avx2(out, pattern, bytes);
    if (bytes - i >= 16) {
        const __m128i v = _mm_set1_epi64x(static_cast<long long>(pattern));
        for (; i + 64 <= bytes; i += 64) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 16), v);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 32), v);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 48), v);
        }
        for (; i + 16 <= bytes; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
    }
    for (size_t k = 0; i < bytes; ++i, ++k) out[i] = static_cast<unsigned char>(pattern >> (8 * (k & 7)));
}

void SetMemoryFast(void *dst, uint32_t pattern, size_t bytes) {
    const unsigned char b = static_cast<unsigned char>(pattern);
    if (pattern == b * 0x01010101u) { // four equal bytes: a plain byte fill
        std::memset(dst, b, bytes);
        return;
    }
    SetMemoryPattern64(dst, (static_cast<uint64_t>(pattern) << 32) | pattern, bytes);
}

void CopyMemoryFast(void *dst, const void *src, size_t bytes) {
    if (bytes) std::memmove(dst, src, bytes);
}
void ZeroMemoryFast(void *dst, size_t bytes) {
    if (bytes) std::memset(dst, 0, bytes);
}
void kxOSCopyMemory(void *dst, const void *src, size_t bytes) { CopyMemoryFast(dst, src, bytes); }
void kxOSZeroMemory(void *dst, size_t bytes) { ZeroMemoryFast(dst, bytes); }

size_t kxOSCopyMemorySafe(void *dst, const void *src, size_t bytes, size_t capacity) {
    const size_t n = bytes < capacity ? bytes : capacity;
    CopyMemoryFast(dst, src, n);
    return n;
}
size_t kxOSZeroMemorySafe(void *dst, size_t bytes, size_t capacity) {
    const size_t n = bytes < capacity ? bytes : capacity;
    ZeroMemoryFast(dst, n);
    return n;
}

void *KXAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void KXFree(void *block) { std::free(block); }

} // namespace kxv
