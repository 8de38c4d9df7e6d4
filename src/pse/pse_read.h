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

    // Line y (< height) into y, cb, cr (width samples each; chroma repeated over its pixels).
    void readRow(uint32_t row, uint16_t *y, uint16_t *cb, uint16_t *cr) const;
};

// A source over a surface or planes; false for a description that cannot be read safely.
bool sourceFromSurface(const KXPixel *surface, PictureSource &src);
bool sourceFromPlanes(const KXPsePlanes &planes, bool fullRange, PictureSource &src);

} // namespace kxv::pse
