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

// Shifts tried when a changed pattern is matched against the frame before: up to kMaxShift cells
// either way in steps of 1 / kShiftSteps of a cell (the frame before is interpolated linearly
// between its cells), so that slow flows are matched as well as fast ones.
constexpr int kMaxShift = 8;
constexpr int kShiftSteps = 4;
constexpr int kShiftRange = kMaxShift * kShiftSteps;
constexpr int kShifts = 2 * kShiftRange + 1;

// Lines of the grid (rows for shifts along x, columns for shifts along y) the match uses: every
// kShiftLineStep-th, which is plenty for the mean motion of a pattern.
constexpr uint32_t kShiftLineStep = 8;

// Adds |now(i) - prev(i - k / kShiftSteps)| (values `step` apart, mask values `maskStep` apart)
// for the shifts k of ks[0 .. count) (each in
// [-kShiftRange, kShiftRange]) over the n values of one line whose mask is set (and whose shifted
// partner lies on the line) to sum[k + kShiftRange], and the number of terms to
// terms[k + kShiftRange].
void addShiftDifferences(const float *now, const float *prev, size_t step, const uint8_t *mask,
                         size_t maskStep, uint32_t n, const int *ks, int count, double *sum, uint64_t *terms);

// How a pattern changed from the frame before, from the sums of addShiftDifferences: Shift (a
// shift other than 0 leaves under a quarter of `delta` on average and at most half of the unshifted
// difference, and the opposite shift does not), Still (no such shift, and the unshifted difference
// is under a quarter of `delta`), or Other (flashing, reversing, a change of form). `shift` is the
// matching shift in steps.
enum class PatternMotion : uint8_t { Still, Shift, Other };
PatternMotion classifyMotion(const double *sum, const uint64_t *terms, float delta, int &shift);

} // namespace kxv::pse
