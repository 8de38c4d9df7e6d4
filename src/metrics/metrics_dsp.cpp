#include "metrics/metrics_dsp.h"

#include "metrics/ssd.h"
#include "metrics/ssim.h"
#include "platform/sysutil/cpu.h"

namespace kxv::metrics {
namespace {
// The portable plane SSIM with its automatic decimation and fast path.
float ssim8Portable(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride,
                    bool g) {
    return ssimPlane8_c(ref, test, w, h, stride, g);
}
float ssim16Portable(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride,
                     bool g) {
    return ssimPlane16_c(ref, test, w, h, stride, g);
}
} // namespace

MetricsDsp initMetricsDsp(uint32_t cpuFlags) {
    MetricsDsp d{ssd8_c, ssd16_c, ssim8Portable, ssim16Portable, msssimPlane8_c, msssimPlane16_c};
    if (cpuFlags & kCpuSse3) {
        d.ssd8 = ssd8_sse3;
        d.ssd16 = ssd16_sse3;
    }
    if (cpuFlags & kCpuAvx2) {
        d.ssd8 = ssd8_avx2;
        d.ssd16 = ssd16_avx2;
        d.ssim8 = ssimPlane8_avx2;
        d.ssim16 = ssimPlane16_avx2;
        d.msssim8 = msssimPlane8_avx2;
        d.msssim16 = msssimPlane16_avx2;
    }
    if ((cpuFlags & (kCpuAvx2 | kCpuAvx512)) == (kCpuAvx2 | kCpuAvx512)) {
        d.ssim8 = ssimPlane8_avx512;
        d.ssim16 = ssimPlane16_avx512;
        d.msssim8 = msssimPlane8_avx512;
        d.msssim16 = msssimPlane16_avx512;
    }
    return d;
}

} // namespace kxv::metrics
