// Turns a canvas's fill operations into frame pixels: RGB frames directly, luma/chroma frames
// through "v408" rows packed into the frame's own format, top-down frames flipped.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gen/canvas.h"
#include "gen/formats.h"

namespace kxv::gen {

struct DrawTarget {
    uint8_t *frame = nullptr;
    int64_t width = 0, height = 0; // W, H
    bool topDown = false;
    PixelKind kind = PixelKind::Rgb32;    // V408 for staged formats
    const StagedFormat *staged = nullptr; // null for RGB frames
};

// Runs after the fills on the frame's pixels in layout order (or on the "v408" staging buffer),
// before the flip and the packing: the direct-write patterns.
using DirectWriter = std::function<void(uint8_t *pixels, uint64_t pixelCount)>;

// Draws `ops` (later operations over earlier ones) and then `direct` when given. Returns false,
// drawing nothing, when the staging memory cannot be allocated.
bool drawFrame(const DrawTarget &target, const std::vector<FillOp> &ops, const DirectWriter *direct);

} // namespace kxv::gen
