// Field operations on interlaced frames of 32-bit pixels (four one-byte channels).
//
// A frame holds `height` lines of `width` pixels; the first field is lines 0, 2, 4 ..., the
// second field lines 1, 3, 5 ... . Strides are bytes from one line to the next and may be
// negative. The destination may be the source itself (same pointer and stride).
#pragma once

#include <cstdint>

namespace kxv {

enum FieldOperation : int32_t {
    // Keeps the first field and rebuilds the second by line doubling: line 2k + 1 becomes a
    // copy of line 2k.
    kFieldDoubleFirst = 1,
    // Blends the fields: each line becomes (above + 2 x line + below + 2) / 4 per byte, the
    // missing neighbour of the first and last line taken from the other side.
    kFieldBlend = 2,
    // Keeps the second field and rebuilds the first from it: line 2k becomes a copy of line
    // 2k + 1 (of line 2k - 1 for a last line without a line below).
    kFieldDoubleSecond = 4,
};

// Applies `operation` to the frame at `src`, writing the frame at `dst`. `srcStride` 0 means
// the source lines lie `dstStride` apart. Returns 0, or -1 without writing anything for an
// unknown operation, a null pointer, a width or height below 1, or a stride whose magnitude is
// smaller than a line (4 x width bytes).
int32_t ccnvt_change_field_rgb(uint8_t *dst, int32_t operation, int32_t width, int32_t height,
                               int32_t dstStride, const uint8_t *src, int32_t srcStride);

} // namespace kxv
