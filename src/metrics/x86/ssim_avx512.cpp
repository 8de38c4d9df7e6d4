// AVX-512 build of the SSIM engine: the same code as the portable build, with eight products
// widened to double per instruction and 24 outputs formed at a time (AVX-512 has the registers
// for their 15 sums).
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics leave their pass-through operand undefined on purpose
// (_mm*_undefined_*) and then warn that it is, or may be, used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#define KXV_SSIM_LANE_GROUPS 3
#include "metrics/ssim_impl.h"

namespace kxv::metrics {

float ssimPlane8_avx512(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride,
                        bool gaussian) {
    return ssimSamples(ref, test, w, h, stride, gaussian, 0, SsimPath::Fast);
}

float ssimPlane16_avx512(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride,
                         bool gaussian) {
    return ssimSamples(ref, test, w, h, stride, gaussian, 0, SsimPath::Fast);
}

float msssimPlane8_avx512(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride) {
    return msssimSamples(ref, test, w, h, stride);
}

float msssimPlane16_avx512(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h,
                           uint32_t stride) {
    return msssimSamples(ref, test, w, h, stride);
}

} // namespace kxv::metrics
