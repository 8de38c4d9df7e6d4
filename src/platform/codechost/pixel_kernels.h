// Fast whole-picture kernels of the most used layout pairs, in a portable and an AVX2 build of
// the same source (pixel_kernels_impl.h), so that both give identical results.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/codechost/colour.h"

namespace kxv::pixfmt {

struct FastKernels {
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

const FastKernels &portableKernels();
const FastKernels &avx2Kernels();
// The variant the CPU-feature word selects now.
const FastKernels &currentKernels();

} // namespace kxv::pixfmt
