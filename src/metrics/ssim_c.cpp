// Portable build of the SSIM engine, and the shared operations that the tests reach.
#define KXV_SSIM_LANE_GROUPS 1
#include "metrics/ssim_impl.h"

namespace kxv::metrics {

// A kernel larger than the plane still returns true: nothing is written and a reported size is
// below 1.
bool convolve(const float *src, int w, int h, const FilterKernel &kernel, float *dst, int *outW, int *outH) {
    return convolveImpl(src, w, h, kernel, dst, outW, outH);
}

// The kernel's own scale is not applied; callers pass kernelScale() or 1.
float filterPixel(const float *src, int w, int h, int x, int y, const FilterKernel &kernel, double scale) {
    return filterPixelImpl(src, w, h, x, y, kernel, scale);
}

// Unlike in convolve(), outW and outH must not be null. Width 5 at factor 2 gives 5 / 2 + 1 = 3
// outputs, centred on columns 0, 2 and 4.
bool decimate(const float *src, int w, int h, int factor, const FilterKernel &kernel, float *dst, int *outW,
              int *outH) {
    return decimateImpl(src, w, h, factor, kernel, dst, outW, outH);
}

// ExactBox takes effect only if all weights equal one power of two; otherwise the sums are direct.
float ssimCore(const float *ref, const float *test, int w, int h, const FilterKernel &window,
               const SsimAccumulator *accumulator, const SsimParams *params, SumOrder order) {
    return coreImpl(ref, test, w, h, window, accumulator, params, order);
}

bool ssimStatistics(const float *ref, const float *test, int w, int h, const FilterKernel &window,
                    SumOrder order, float *const planes[5]) {
    return statisticsImpl(ref, test, w, h, window, order, planes);
}

float ssimPlane8_c(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride,
                   bool gaussian, int factor, SsimPath path) {
    return ssimSamples(ref, test, w, h, stride, gaussian, factor, path);
}

// The stride counts samples, not bytes.
float ssimPlane16_c(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride,
                    bool gaussian, int factor, SsimPath path) {
    return ssimSamples(ref, test, w, h, stride, gaussian, factor, path);
}

// Five scales need sides of at least 176 (176, 88, 44, 22, 11); 175 halves down to 10 and gives
// +infinity.
float msssimPlane8_c(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride) {
    return msssimSamples(ref, test, w, h, stride);
}

// K1 and K2 are 0 here, so the 65535 range does not affect the score.
float msssimPlane16_c(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride) {
    return msssimSamples(ref, test, w, h, stride);
}

} // namespace kxv::metrics
