// Processor-feature word: detected once with cpuid/xgetbv, ANDed with the host's mask on
// every read so that tests and hosts can force the portable variants.
#include <atomic>
#include <cpuid.h>
#include <cstdlib>

#include "kxvideo/host.h"
#include "platform/sysutil/cpu.h"
#include "core/guard.h"

namespace kxv {
namespace {

uint64_t readXcr0() {
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

uint32_t detect() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    uint32_t flags = 0;
    if (c & bit_SSE3) flags |= kCpuSse3;
    if (c & bit_SSSE3) flags |= kCpuSsse3;
    if (c & bit_SSE4_1) flags |= kCpuSse41;
    if (c & bit_SSE4_2) flags |= kCpuSse42;
    const bool osxsave = (c & bit_OSXSAVE) != 0;
    const bool ymmSaved = osxsave && (readXcr0() & 0x6) == 0x6;
    const bool avx = ymmSaved && (c & bit_AVX) != 0;
    const bool fma = (c & bit_FMA) != 0;
    if (avx) flags |= kCpuAvx;
    unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
    if (avx && fma && __get_cpuid_count(7, 0, &a7, &b7, &c7, &d7) && (b7 & bit_AVX2)) flags |= kCpuAvx2;
    // AVX-512 needs the opmask and both upper ZMM parts saved by the OS as well (XCR0 bits 5-7).
    constexpr unsigned kAvx512 = bit_AVX512F | bit_AVX512BW | bit_AVX512DQ | bit_AVX512VL;
    if ((flags & kCpuAvx2) && (b7 & kAvx512) == kAvx512 && (readXcr0() & 0xE6) == 0xE6) flags |= kCpuAvx512;
    return flags;
}

uint32_t initialMask() {
    const char *text = std::getenv("KXVIDEO_CPU_MASK");
    if (!text || !*text) return 0xFFFFFFFFu;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (end == text || *end != '\0' || v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

std::atomic<uint32_t> &maskWord() {
    static std::atomic<uint32_t> mask{initialMask()};
    return mask;
}

} // namespace

uint32_t detectedCPUFeatures() {
    static const uint32_t flags = detect();
    return flags;
}

uint32_t CPUFeatureFlags() { return detectedCPUFeatures() & maskWord().load(std::memory_order_relaxed); }

void setCPUFeatureMask(uint32_t mask) { maskWord().store(mask, std::memory_order_relaxed); }

} // namespace kxv

extern "C" KX_API void kxSetCPUFeatureMask(uint32_t mask) {
    KXV_GUARD_BEGIN
    kxv::setCPUFeatureMask(mask);
    KXV_GUARD_END()
}
extern "C" KX_API uint32_t kxGetCPUFeatureFlags(void) {
    KXV_GUARD_BEGIN
    return kxv::CPUFeatureFlags();
    KXV_GUARD_END(0)
}
