// Photosensitivity measurements of one picture: luminance and red flashes against the previous
// picture, and the area of strong local contrast. Both are area judgements, so they are measured on
// a sparse grid first and again at full resolution only when the sparse result comes near a limit.
#pragma once

#include "qc/measure/qc_scan.h"

namespace kxv::qc {

// The counts of the flash and pattern pass, X(type, name, combine): positions tested for flashes,
// luminance and red flashes among them, strong-contrast positions among those tested for the
// pattern, and the largest luminance step of a flash.
#define KXV_QC_FLASH_COUNTS(X)                                                                               \
    X(uint64_t, flashSamples, Add)                                                                           \
    X(uint64_t, lumaFlashes, Add)                                                                            \
    X(uint64_t, redFlashes, Add)                                                                             \
    X(uint64_t, patternHits, Add)                                                                            \
    X(uint64_t, patternSamples, Add)                                                                         \
    X(int32_t, maxStep, Max)

struct QcFlashCounts {
    KXV_QC_FLASH_COUNTS(KXV_QC_COUNTER_MEMBER)
};
// Adds `from` into `into` (maxStep kept as the larger).
void qcMergeFlashCounts(QcFlashCounts &into, const QcFlashCounts &from);

// Adds the flash and pattern counts of the job's region to `counts`. Flashes are measured when
// job.flashOn is set and job.previous is given, the pattern when job.patternOn is set. Uses the
// job's levels flashDelta, flashDark, redDelta, redCr, redCb, strongEdge and the area limits
// flashArea and patternArea. Runs on the calling thread.
void qcFlashPatternPass(const QcScanJob &job, QcFlashCounts &counts);

// The counts of one measurement at grid step `step` (exposed for tests).
QcFlashCounts qcFlashMeasure(const QcScanJob &job, uint32_t step, bool flash, bool pattern);

// The pass in parts, for splitting over threads. A measurement at step s visits the grid lines
// y0, y0 + s, ... below y1; qcFlashMeasureLines adds the counts of grid lines [firstLine, endLine)
// to `counts`. Every count is an integer sum (maxStep a maximum), so the sum of the parts of any
// split equals the whole measurement.
struct QcFlashPlan {
    bool flash = false, pattern = false;   // what is measured
    uint32_t grid = 0;                     // step of the first measurement
    uint32_t gridLines = 0, fullLines = 0; // grid lines at that step and at step 1
};
QcFlashPlan qcFlashPlan(const QcScanJob &job);
uint32_t qcFlashLines(const QcScanJob &job, uint32_t step);
void qcFlashMeasureLines(const QcScanJob &job, uint32_t step, bool flash, bool pattern, uint32_t firstLine,
                         uint32_t endLine, QcFlashCounts &counts);
// Whether the first measurement's counts `c` come near a limit, so that the region is measured
// again at step 1 (and those counts replace the first ones).
bool qcFlashNeedsFullPass(const QcScanJob &job, const QcFlashPlan &plan, const QcFlashCounts &c);

// Grid step of the first measurement for a region of w x h pixels: 8 from 3840 x 2160 (either side
// or the area), 4 from 1280 x 720, else 2; 1 for regions under 65 pixels in either direction.
uint32_t qcFlashGridStep(uint32_t w, uint32_t h);

} // namespace kxv::qc
