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

// The two halves of scanPatternLine. findEdges writes the positions of the line's edges to
// `edges` and returns their number; markPatterns sets the mask of the harmful striped segments
// those edges make (the mask must be clear) and returns the most pairs.
uint32_t findEdges(const float *v, size_t step, uint32_t n, const PatternLimits &limits, uint32_t *edges);
uint32_t markPatterns(const uint32_t *edges, uint32_t m, uint32_t n, const PatternLimits &limits,
                      uint8_t *mask, size_t maskStep);

// findEdges of eight lines at once: line k's value at position i is v[k x laneStride + i x step]
// (laneStride 1: eight neighbouring columns; step 1: eight rows); its edges go to
// edges + k x edgeStride (room for n), their number to counts[k]. The forms give the same edges.
void findEdges8_c(const float *v, size_t laneStride, size_t step, uint32_t n, const PatternLimits &limits,
                  uint32_t *edges, size_t edgeStride, uint32_t *counts);
void findEdges8_avx2(const float *v, size_t laneStride, size_t step, uint32_t n, const PatternLimits &limits,
                     uint32_t *edges, size_t edgeStride, uint32_t *counts);
using FindEdges8Fn = void (*)(const float *, size_t, size_t, uint32_t, const PatternLimits &, uint32_t *,
                              size_t, uint32_t *);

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

// The same, rows (step and maskStep 1) eight values at a time, each lane adding to the partial sum
// of its values' index modulo 8 as the portable form does; other lines go the portable way.
void addShiftDifferences_avx2(const float *now, const float *prev, size_t step, const uint8_t *mask,
                              size_t maskStep, uint32_t n, const int *ks, int count, double *sum,
                              uint64_t *terms);
using ShiftDifferencesFn = void (*)(const float *, const float *, size_t, const uint8_t *, size_t, uint32_t,
                                    const int *, int, double *, uint64_t *);

// How a pattern changed from the frame before, from the sums of addShiftDifferences: Shift (a
// shift other than 0 leaves under a quarter of `delta` on average and at most half of the unshifted
// difference, and the opposite shift does not), Still (no such shift, and the unshifted difference
// is under a quarter of `delta`), or Other (flashing, reversing, a change of form). `shift` is the
// matching shift in steps.
enum class PatternMotion : uint8_t { Still, Shift, Other };
PatternMotion classifyMotion(const double *sum, const uint64_t *terms, float delta, int &shift);

} // namespace kxv::pse
