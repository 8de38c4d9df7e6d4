// Colour-conversion services: vertical flip of a frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxv {

// Copies `height` rows of `rowBytes` bytes from src to dst in reverse row order (the first row
// of src becomes the last of dst). src and dst may be the same buffer (the rows are reversed in
// place); otherwise they must not overlap. `width` is the row length in pixels and is only
// checked for 0. Returns 0, or -1 for a null buffer.
int ccnvt_flip_vert(const void *src, void *dst, uint32_t width, uint32_t height, size_t rowBytes);

} // namespace kxv
