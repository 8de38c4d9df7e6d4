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

// The luma of every line of a picture on the columns 0, step, 2 step ... (step 8 from 1280
// pixels on, else 4), read once for a frame and shared by the rules that scan whole lines (field
// evidence, line streaks, the cut histogram). A surface pushed as the current picture and then,
// unchanged as the contract of kxqcEventsPush has it, as the next frame's previous picture is
// read once for both frames.
uint32_t sampledLumaStep(uint32_t width);
struct SampledLuma {
    const KXPixel *surface = nullptr;
    const uint8_t *pixels = nullptr;
    uint32_t format = 0, width = 0, height = 0, step = 1;
    uint64_t frame = 0;
    bool valid = false;
    size_t columns = 0; // samples per line
    std::vector<uint16_t> luma;

    const uint16_t *line(uint32_t y) const { return luma.data() + columns * y; }
    // Line y (empty below the picture, as lumaRow gives it).
    void row(uint32_t y, std::vector<uint16_t> &out) const {
        if (y >= height) return out.clear();
        out.assign(line(y), line(y) + columns);
    }
    // Holds surface `s` as pushed for frame `f`.
    bool holds(const KXPixel &s, uint64_t f) const {
        return valid && surface == &s && pixels == s.pixels && format == s.format && width == s.width &&
               height == s.height && frame == f;
    }
};
// Reads `s` (frame `f`) into `out` unless it holds it already.
void sampleLuma(const KXPixel &s, uint64_t f, SampledLuma &out);

// Two surfaces of the same layout and size.
inline bool sameGeometry(const KXPixel *a, const KXPixel *b) {
    return a && b && a->format == b->format && a->width == b->width && a->height == b->height;
}

} // namespace kxv::qcev
