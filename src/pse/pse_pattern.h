// Striped-pattern scan of one line of cells (a row or a column of the light grid).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxv::pse {

struct PatternLimits {
    float delta = 20; // light-dark difference of a stripe edge (or more)
    float dark = 160; // the darker stripe below this
    double pairs = 5; // more than this many light-dark pairs is harmful
};

// Scans n values v[0], v[step], ... and writes mask[i * maskStep] = 1 for the cells covered by a
// harmful striped segment, 0 elsewhere. `edges` is scratch room for n positions. Returns the most
// light-dark pairs of a harmful segment on the line (0: none).
uint32_t scanPatternLine(const float *v, size_t step, uint32_t n, const PatternLimits &limits, uint8_t *mask,
                         size_t maskStep, uint32_t *edges);

// Regular spacing: a period may differ from the mean period of its run by this share.
constexpr double kPeriodTolerance = 0.35;

} // namespace kxv::pse
