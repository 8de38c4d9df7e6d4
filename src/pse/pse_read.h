// Reading one picture line as 10-bit Y', Cb, Cr per pixel, from a drawing surface or from planar
// arrays. The description is checked once per frame (makeSource); readRow trusts it.
#pragma once

#include <cstdint>

#include "kxvideo/pse.h"

struct KXPixel;

namespace kxv::pse {

struct PictureSource {
    enum class Kind : uint8_t { Uyvy, V210, Surface, Planar8, Planar16 };
    Kind kind = Kind::Uyvy;
    uint32_t width = 0, height = 0;
    const KXPixel *surface = nullptr;
    KXPsePlanes planes{};
    bool replicate8 = false; // full-range 8-bit samples widen by bit replication (255 -> 1023)

    // Pixels 0, step, 2 step ... of line `row` (< height) into y, cb, cr ((width + step - 1) / step
    // samples each, chroma of the pixel's own pair or group). step is 1 or 2.
    void readRow(uint32_t row, uint32_t step, uint16_t *y, uint16_t *cb, uint16_t *cr) const;
};

// A source over a surface or planes; false for a description that cannot be read safely.
bool sourceFromSurface(const KXPixel *surface, PictureSource &src);
bool sourceFromPlanes(const KXPsePlanes &planes, bool fullRange, PictureSource &src);

} // namespace kxv::pse
