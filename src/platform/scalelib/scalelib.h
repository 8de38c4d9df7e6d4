// Picture resizing for the conversion pipeline's scale stage.
//
// Each axis is resampled on its own and every channel separately: area averaging when the axis
// shrinks, bilinear interpolation (pixel centres aligned) when it grows, a plain copy at 1:1.
// Weights are 14-bit fixed point; the horizontal pass keeps 6 fractional bits, so a 1:1 axis is
// exact and results round to nearest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kxvideo/types.h"

namespace kxv {

// 32-bit B G R A: resizes src (srcFormat's biWidth x |biHeight|) into dst at dstFormat's
// geometry. Lines are srcFormat/dstFormat `stride` bytes apart (0: packed, width x 4). Sets
// dst->dataSize. Returns 0, or -1 when a frame or format is missing, a size is zero, a stride is
// not 0 but shorter than a line, or a buffer is too small for its picture (nothing written).
int32_t kxscale_resizeRgb(DFRAME *src, DFRAME *dst, const KQMVIDEO *srcFormat, const KQMVIDEO *dstFormat);

// 8-bit 4:2:2 Cb Y0 Cr Y1: luma and the two chroma planes resized separately. Same rules and
// results as kxscale_resizeRgb (a line is width x 2 bytes).
int32_t kxscale_resizeYuvFast(DFRAME *src, DFRAME *dst, const KQMVIDEO *srcFormat, const KQMVIDEO *dstFormat);

// 32-bit B G R A: widens `lines` lines of srcWidth pixels to dstWidth pixels (lines packed
// tightly on both sides). Returns 0, or -1 for a null buffer or a zero size.
int32_t kxExpand_Width_RGB32(uint8_t *dst, const uint8_t *src, uint32_t lines, uint32_t dstWidth,
                             uint32_t srcWidth);

namespace scale {

// The resampler on bare buffers: B G R A (channels 4) or one 8-bit plane (channels 1).
void resize8(const uint8_t *src, size_t srcStride, uint32_t srcWidth, uint32_t srcHeight, uint8_t *dst,
             size_t dstStride, uint32_t dstWidth, uint32_t dstHeight, int channels);

} // namespace scale
} // namespace kxv
