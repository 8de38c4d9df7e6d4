// MSE and PSNR entry points (SSD from the metrics kernel table) and the placeholder entry points.
#include <cmath>

#include "core/guard.h"
#include "kxvideo/metrics.h"
#include "metrics/metrics_dsp.h"
#include "metrics/ssd.h"
#include "platform/sysutil/cpu.h"
#include "platform/sysutil/sysutil.h"

namespace kxv::metrics {
namespace {

constexpr double kPeak8Squared = 65025.0;       // 255^2
constexpr double kPeak16Squared = 4294836225.0; // 65535^2
constexpr double kZeroMseFloor = 1e-10;

double mseOf(uint64_t ssd, uint32_t width, uint32_t height) {
    const double n = static_cast<double>(width) * static_cast<double>(height);
    return n > 0.0 ? static_cast<double>(ssd) / n : 0.0;
}

double psnrOf(double mse, double peakSquared) {
    return 10.0 * std::log10(peakSquared / (mse == 0.0 ? kZeroMseFloor : mse));
}

// Both planes are read with one stride, which must cover a row of the width.
bool rowsApart(uint32_t width, uint32_t height, uint32_t stride) {
    return width == 0 || height == 0 || stride >= width;
}

int32_t placeholder(double *result) {
    if (result) *result = 0.0;
    return 1;
}

} // namespace
} // namespace kxv::metrics

using namespace kxv::metrics;

extern "C" {

KX_API int32_t vqMSE_8(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                       uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return 1;
    *result =
        mseOf(initMetricsDsp(kxv::CPUFeatureFlags()).ssd8(ref, test, width, height, stride), width, height);
    return 0;
    KXV_GUARD_END(1)
}

KX_API int32_t vqMSE_16(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                        uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return 1;
    *result =
        mseOf(initMetricsDsp(kxv::CPUFeatureFlags()).ssd16(ref, test, width, height, stride), width, height);
    return 0;
    KXV_GUARD_END(1)
}

KX_API int32_t vqPSNR_8(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                        uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return 1;
    *result = psnrOf(
        mseOf(initMetricsDsp(kxv::CPUFeatureFlags()).ssd8(ref, test, width, height, stride), width, height),
        kPeak8Squared);
    return 0;
    KXV_GUARD_END(1)
}

KX_API int32_t vqPSNR_16(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                         uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return 1;
    *result = psnrOf(
        mseOf(initMetricsDsp(kxv::CPUFeatureFlags()).ssd16(ref, test, width, height, stride), width, height),
        kPeak16Squared);
    return 0;
    KXV_GUARD_END(1)
}

KX_API int32_t kx_vqPSNR_8_c(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                             uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return 1;
    *result = psnrOf(mseOf(ssd8_c(ref, test, width, height, stride), width, height), kPeak8Squared);
    return 0;
    KXV_GUARD_END(1)
}

KX_API int32_t kx_vqPSNR_8_sse3(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                                uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return 1;
    *result = psnrOf(mseOf(ssd8_sse3(ref, test, width, height, stride), width, height), kPeak8Squared);
    return 0;
    KXV_GUARD_END(1)
}

KX_API int32_t kx_vqPSNR_8_avx2(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                                uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return 1;
    *result = psnrOf(mseOf(ssd8_avx2(ref, test, width, height, stride), width, height), kPeak8Squared);
    return 0;
    KXV_GUARD_END(1)
}

KX_API int32_t kx_vqPSNR_16_c(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                              uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return 1;
    *result = psnrOf(mseOf(ssd16_c(ref, test, width, height, stride), width, height), kPeak16Squared);
    return 0;
    KXV_GUARD_END(1)
}

KX_API int32_t kx_vqPSNR_16_sse3(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                                 uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return 1;
    *result = psnrOf(mseOf(ssd16_sse3(ref, test, width, height, stride), width, height), kPeak16Squared);
    return 0;
    KXV_GUARD_END(1)
}

KX_API int32_t kx_vqPSNR_16_avx2(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                                 uint32_t stride, double *result) {
    KXV_GUARD_BEGIN
    if (!rowsApart(width, height, stride)) return 1;
    *result = psnrOf(mseOf(ssd16_avx2(ref, test, width, height, stride), width, height), kPeak16Squared);
    return 0;
    KXV_GUARD_END(1)
}

KX_API int32_t kx_vqPSNR_8_neon(const uint8_t *, const uint8_t *, uint32_t, uint32_t, uint32_t,
                                double *result) {
    KXV_GUARD_BEGIN
    return placeholder(result);
    KXV_GUARD_END(1)
}
KX_API int32_t kx_vqPSNR_16_neon(const uint16_t *, const uint16_t *, uint32_t, uint32_t, uint32_t,
                                 double *result) {
    KXV_GUARD_BEGIN
    return placeholder(result);
    KXV_GUARD_END(1)
}
KX_API int32_t kx_vqMSE_8_neon(const uint8_t *, const uint8_t *, uint32_t, uint32_t, uint32_t,
                               double *result) {
    KXV_GUARD_BEGIN
    return placeholder(result);
    KXV_GUARD_END(1)
}
KX_API int32_t kx_vqMSE_16_neon(const uint16_t *, const uint16_t *, uint32_t, uint32_t, uint32_t,
                                double *result) {
    KXV_GUARD_BEGIN
    return placeholder(result);
    KXV_GUARD_END(1)
}
KX_API int32_t kx_vqSSIM_8_neon(const uint8_t *, const uint8_t *, uint32_t, uint32_t, uint32_t,
                                double *result) {
    KXV_GUARD_BEGIN
    return placeholder(result);
    KXV_GUARD_END(1)
}
KX_API int32_t kx_vqSSIM_16_neon(const uint16_t *, const uint16_t *, uint32_t, uint32_t, uint32_t,
                                 double *result) {
    KXV_GUARD_BEGIN
    return placeholder(result);
    KXV_GUARD_END(1)
}
KX_API int32_t kx_vqMSSSIM_8_neon(const uint8_t *, const uint8_t *, uint32_t, uint32_t, uint32_t,
                                  double *result) {
    KXV_GUARD_BEGIN
    return placeholder(result);
    KXV_GUARD_END(1)
}
KX_API int32_t kx_vqMSSSIM_16_neon(const uint16_t *, const uint16_t *, uint32_t, uint32_t, uint32_t,
                                   double *result) {
    KXV_GUARD_BEGIN
    return placeholder(result);
    KXV_GUARD_END(1)
}

} // extern "C"
