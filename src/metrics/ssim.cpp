// SSIM and MS-SSIM entry points; the kernels come from the metrics kernel table.
#include "metrics/ssim.h"
#include "core/guard.h"
#include "kxvideo/metrics.h"
#include "metrics/metrics_dsp.h"
#include "platform/sysutil/sysutil.h"

namespace kxv::metrics {

float ssimPlane8(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride,
                 bool gaussian) {
    return initMetricsDsp(CPUFeatureFlags()).ssim8(ref, test, w, h, stride, gaussian);
}

float ssimPlane16(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride,
                  bool gaussian) {
    return initMetricsDsp(CPUFeatureFlags()).ssim16(ref, test, w, h, stride, gaussian);
}

float msssimPlane8(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride) {
    return initMetricsDsp(CPUFeatureFlags()).msssim8(ref, test, w, h, stride);
}

float msssimPlane16(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride) {
    return initMetricsDsp(CPUFeatureFlags()).msssim16(ref, test, w, h, stride);
}

namespace {

// The single-precision score widened; status 1 when it is infinite or not a number.
int32_t report(float score, double *result) {
    *result = static_cast<double>(score);
    return __builtin_isfinite(score) ? 0 : 1;
}

// No score (out of memory, or rows that overlap): +infinity and status 1.
int32_t unmeasured(double *result) {
    if (result) *result = __builtin_inf();
    return 1;
}

// Both planes are read with one stride, which must cover a row of the width.
bool rowsApart(uint32_t width, uint32_t height, uint32_t stride) {
    return width == 0 || height == 0 || stride >= width;
}

} // namespace
} // namespace kxv::metrics

using namespace kxv::metrics;

extern "C" {

KX_API int32_t vqSSIM_8(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                        uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return unmeasured(result);
    return report(ssimPlane8(ref, test, width, height, stride, false), result);
    KXV_GUARD_END(unmeasured(result))
}
KX_API int32_t vqSSIM_16(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                         uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return unmeasured(result);
    return report(ssimPlane16(ref, test, width, height, stride, false), result);
    KXV_GUARD_END(unmeasured(result))
}
KX_API int32_t kx_vqSSIM_8_c(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                             uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return unmeasured(result);
    return report(ssimPlane8_c(ref, test, width, height, stride, false), result);
    KXV_GUARD_END(unmeasured(result))
}
KX_API int32_t kx_vqSSIM_8_avx2(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                                uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return unmeasured(result);
    return report(ssimPlane8_avx2(ref, test, width, height, stride, false), result);
    KXV_GUARD_END(unmeasured(result))
}
KX_API int32_t kx_vqSSIM_16_c(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                              uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return unmeasured(result);
    return report(ssimPlane16_c(ref, test, width, height, stride, false), result);
    KXV_GUARD_END(unmeasured(result))
}
KX_API int32_t kx_vqSSIM_16_avx2(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                                 uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return unmeasured(result);
    return report(ssimPlane16_avx2(ref, test, width, height, stride, false), result);
    KXV_GUARD_END(unmeasured(result))
}

KX_API int32_t vqMSSSIM_8(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                          uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return unmeasured(result);
    return report(msssimPlane8(ref, test, width, height, stride), result);
    KXV_GUARD_END(unmeasured(result))
}
KX_API int32_t vqMSSSIM_16(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                           uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return unmeasured(result);
    return report(msssimPlane16(ref, test, width, height, stride), result);
    KXV_GUARD_END(unmeasured(result))
}
KX_API int32_t vqMS_SSIM_8(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                           uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return unmeasured(result);
    return vqMSSSIM_8(ref, test, width, height, stride, result);
    KXV_GUARD_END(unmeasured(result))
}
KX_API int32_t vqMS_SSIM_16(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                            uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return unmeasured(result);
    return vqMSSSIM_16(ref, test, width, height, stride, result);
    KXV_GUARD_END(unmeasured(result))
}
KX_API int32_t kx_vqMSSSIM_8_c(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                               uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return unmeasured(result);
    return report(msssimPlane8_c(ref, test, width, height, stride), result);
    KXV_GUARD_END(unmeasured(result))
}
KX_API int32_t kx_vqMSSSIM_8_avx2(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                                  uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return unmeasured(result);
    return report(msssimPlane8_avx2(ref, test, width, height, stride), result);
    KXV_GUARD_END(unmeasured(result))
}
KX_API int32_t kx_vqMSSSIM_16_c(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                                uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return unmeasured(result);
    return report(msssimPlane16_c(ref, test, width, height, stride), result);
    KXV_GUARD_END(unmeasured(result))
}
KX_API int32_t kx_vqMSSSIM_16_avx2(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                                   uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return unmeasured(result);
    return report(msssimPlane16_avx2(ref, test, width, height, stride), result);
    KXV_GUARD_END(unmeasured(result))
}

} // extern "C"
