// Reading the pushed surfaces: luma rows at 10-bit scale (layouts 11 and 14 read directly, every
// other layout through the surface's per-pixel reader) and single pixels with their chroma.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/textdraw/textdraw.h"

namespace kxv::qcev {

// Luma of line y, columns x0, x0 + step, ... below x1, at 10-bit scale (8-bit values x 4).
void lumaRow(const KXPixel &s, uint32_t y, uint32_t x0, uint32_t x1, uint32_t step,
             std::vector<uint16_t> &out);

// Y, Cb, Cr of one pixel at 10-bit scale.
void pixel10(const KXPixel &s, uint32_t x, uint32_t y, uint32_t &Y, uint32_t &Cb, uint32_t &Cr);

// Two surfaces of the same layout and size.
inline bool sameGeometry(const KXPixel *a, const KXPixel *b) {
    return a && b && a->format == b->format && a->width == b->width && a->height == b->height;
}

} // namespace kxv::qcev
