// Line dropouts over part of the width: a streak of one or two lines that differs from the lines
// above and below while those agree with each other, over a long enough run of columns, and that
// was not there in the previous frame (so thin horizontal objects of the picture do not count).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/textdraw/textdraw.h"
#include "qc/events/pixels.h"

namespace kxv::qcev {

struct LineStreak {
    uint32_t top, lines;  // first line and line count (1 or 2)
    uint32_t left, width; // columns of the streak
    double step;          // mean difference from the neighbouring lines, fraction of full scale
};

// Streaks of `frame` (previous: same geometry, or null) between lines top and bottom; minWidth is
// a share of the width, minStep a fraction of full scale. At most 8 streaks are returned.
// `luma`, when given, is frame's sampled luma (sampleLuma), read from there instead of the surface.
std::vector<LineStreak> lineStreaks(const KXPixel &frame, const KXPixel *previous, uint32_t top,
                                    uint32_t bottom, double minWidth, double minStep,
                                    const SampledLuma *luma = nullptr);

} // namespace kxv::qcev
