// AVX2 build of the SSIM engine: the same code as the portable build, with samples converted and
// outputs formed eight at a time.
#define KXV_SSIM_LANE_GROUPS 2
#include "metrics/ssim_impl.h"

namespace kxv::metrics {

float ssimPlane8_avx2(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride,
                      bool gaussian) {
    return ssimSamples(ref, test, w, h, stride, gaussian, 0, SsimPath::Fast);
}

float ssimPlane16_avx2(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride,
                       bool gaussian) {
    return ssimSamples(ref, test, w, h, stride, gaussian, 0, SsimPath::Fast);
}

float msssimPlane8_avx2(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride) {
    return msssimSamples(ref, test, w, h, stride);
}

float msssimPlane16_avx2(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride) {
    return msssimSamples(ref, test, w, h, stride);
}

} // namespace kxv::metrics
