// The kernel table of the most used layout pairs: whole-picture kernels in a portable and an
// AVX2 build of the same source (pixel_kernels_impl.h, built again by x86/pixel_kernels_avx2.cpp),
// so that both give identical results for any width. initPixelKernelDsp fills it from the
// processor-feature word at the top of every conversion, so a changed mask takes effect at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/codechost/colour.h"

namespace kxv::pixfmt {

struct PixelKernelDsp {
    void (*v210ToBgra)(const uint8_t *src, size_t srcStride, uint8_t *dst, size_t dstStride, uint32_t width,
                       uint32_t height, const colour::YccToRgb8 &k);
    void (*cbycryToBgra)(const uint8_t *src, size_t srcStride, uint8_t *dst, size_t dstStride, uint32_t width,
                         uint32_t height, const colour::YccToRgb8 &k);
    void (*cbycryToV210)(const uint8_t *src, size_t srcStride, uint8_t *dst, size_t dstStride, uint32_t width,
                         uint32_t height);
    void (*v210ToCbycry)(const uint8_t *src, size_t srcStride, uint8_t *dst, size_t dstStride, uint32_t width,
                         uint32_t height);
    void (*bgraToV210)(const uint8_t *src, size_t srcStride, uint8_t *dst, size_t dstStride, uint32_t width,
                       uint32_t height, const colour::RgbToYcc &k);
    void (*bgraToCbycry)(const uint8_t *src, size_t srcStride, uint8_t *dst, size_t dstStride, uint32_t width,
                         uint32_t height, const colour::RgbToYcc &k);
};

// The portable entries, the AVX2 ones in their place when `cpuFlags` has AVX2.
PixelKernelDsp initPixelKernelDsp(uint32_t cpuFlags);

namespace portable {
const PixelKernelDsp &dsp();
} // namespace portable
namespace avx2 {
const PixelKernelDsp &dsp();
} // namespace avx2

} // namespace kxv::pixfmt
