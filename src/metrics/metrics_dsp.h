// The kernel table of the plane metrics (SSD for MSE/PSNR, SSIM, MS-SSIM), filled per call from
// the processor-feature word: the vector entries give the portable entries' results.
#pragma once

#include <cstdint>

namespace kxv::metrics {

struct MetricsDsp {
    uint64_t (*ssd8)(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride);
    uint64_t (*ssd16)(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride);
    float (*ssim8)(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride,
                   bool gaussian);
    float (*ssim16)(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride,
                    bool gaussian);
    float (*msssim8)(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride);
    float (*msssim16)(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride);
};

// SSD: AVX2, else SSE3, else portable; SSIM and MS-SSIM: AVX-512 (with AVX2), else AVX2, else
// portable.
MetricsDsp initMetricsDsp(uint32_t cpuFlags);

} // namespace kxv::metrics
