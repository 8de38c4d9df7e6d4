// Coding-block score of the picture inside its borders, without the edges of flat areas.
#pragma once

#include <cstdint>

#include "platform/textdraw/textdraw.h"
#include "qc/events/stuck_pixels.h"

namespace kxv::qcev {

// The record's coding-block score (8 x 8 grid gradients against interior gradients, and lone
// steps on the 16-pixel grid against steps between it), measured over the 8 x 8 blocks that lie
// wholly inside `area`, leaving out the block edges where one side is a flat area wider than a
// block and the other side is not flat or lies far from its level: the outline of a flat patch
// or of a graphic that happens to fall on the grid is not coding blocking, whose flat blocks
// differ from their neighbours by small steps. 0 when fewer than 4 x 4 blocks lie inside.
struct OutlineLimits {
    // Luma at 10-bit scale (1023 full scale). A flat block spans at most flatRange; two flat
    // blocks side by side whose means differ by at most flatStep are a flat area wider than a
    // block; its edge is an outline against a block that is not flat or whose mean lies
    // outlineStep or more from it (far more than the DC steps of coarse quantisation).
    int flatRange = 40, flatStep = 16, outlineStep = 100;
};
double blockScore(const KXPixel &frame, const Area &area, const OutlineLimits &limits = {});

} // namespace kxv::qcev
