// Luma differences between the current and the previous frame outside the frame scan: per field
// parity (field order and cadence) and per 16 x 16 block of the region (stuck blocks). Both split
// their work over the shared worker pool; the result does not depend on the split.
#pragma once

#include <cstdint>
#include <vector>

#include "qc/measure/qc_scan.h"

namespace kxv::qc {

// The field sums, X(type, name, combine): even and odd lines against the previous frame's line
// above (cross) and against its same line (temporal), every line against the line above in the
// same frame (interline), and the plain frame difference of the same samples.
#define KXV_QC_FIELD_SUMS(X)                                                                                 \
    X(uint64_t, evenCrossSum, Add)                                                                           \
    X(uint64_t, oddCrossSum, Add)                                                                            \
    X(uint64_t, evenTemporalSum, Add)                                                                        \
    X(uint64_t, oddTemporalSum, Add)                                                                         \
    X(uint64_t, interlineSum, Add)                                                                           \
    X(uint64_t, evenCrossCount, Add)                                                                         \
    X(uint64_t, oddCrossCount, Add)                                                                          \
    X(uint64_t, evenTemporalCount, Add)                                                                      \
    X(uint64_t, oddTemporalCount, Add)                                                                       \
    X(uint64_t, interlineCount, Add)                                                                         \
    X(uint64_t, differenceSum, Add)                                                                          \
    X(uint64_t, differenceCount, Add)

struct QcFieldSums {
    KXV_QC_FIELD_SUMS(KXV_QC_COUNTER_MEMBER)
};

// The field sums of the region into `sums` (reset first). Every line of the region is used;
// columns x0, x0 + c, ... with c = 4 (step < 2, region narrower than 3840), 8 (step < 2, 3840 or
// wider) or step. `threads` limits the number of jobs. All zero for a null surface or an empty
// region.
void qcFieldDifferences(const KXPixel *current, const KXPixel *previous, const QcRegion &roi, uint32_t step,
                        uint32_t threads, QcFieldSums &sums);

// The field sums of one band of lines (the plain frame difference included).
struct QcFieldPart {
    uint64_t cross[2] = {}, temporal[2] = {}, interline = 0;
    uint64_t crossCount[2] = {}, temporalCount[2] = {}, interlineCount = 0;
    uint64_t diffSum = 0, diffCount = 0;
};

// The field pass split into bands of lines, so that its bands can run in a batch beside other
// work: qcFieldPrepare clamps the region and returns the number of bands (0 when there is nothing
// to measure), qcFieldBand measures band i on any thread, qcFieldTotals adds the bands up. The
// sums do not depend on the number of bands.
struct QcFieldPass {
    const KXPixel *current = nullptr, *previous = nullptr;
    QcRegion region;
    uint32_t columnStep = 0;
    std::vector<QcFieldPart> parts;
};
uint32_t qcFieldPrepare(const KXPixel *current, const KXPixel *previous, const QcRegion &roi, uint32_t step,
                        uint32_t bands, QcFieldPass &pass);
void qcFieldBand(QcFieldPass &pass, uint32_t band);
void qcFieldTotals(const QcFieldPass &pass, QcFieldSums &sums);
// Samples the pass reads (the measure of its cost).
uint64_t qcFieldSamples(const KXPixel *current, const KXPixel *previous, const QcRegion &roi, uint32_t step);

// The block map of the region, X(type, name, combine): per block (index row * blocksAcross +
// column) the number of samples, the sum of |current - previous| and the sum of local activity
// (difference to the left sample and to the sampled line above).
#define KXV_QC_BLOCK_LISTS(X)                                                                                \
    X(uint32_t, samples, Add)                                                                                \
    X(uint64_t, difference, Add)                                                                             \
    X(uint64_t, activity, Add)

struct QcBlockMap {
    KXV_QC_BLOCK_LISTS(KXV_QC_LIST_MEMBER)
    uint64_t totalDifference = 0, totalSamples = 0; // over the whole region
};

// Builds the block map of the region, sampled every s pixels with s = step clamped to 4..16. The
// lists are resized to blocksAcross * blocksDown and zeroed, and the totals set to 0, in any case.
void qcBlockDifferences(const KXPixel *current, const KXPixel *previous, const QcRegion &roi, uint32_t step,
                        uint32_t blocksAcross, uint32_t blocksDown, uint32_t threads, QcBlockMap &map);

// The block map in bands of block rows, as the field pass: qcBlockPrepare sizes the map and
// returns the number of bands (0: nothing to measure, the map zeroed), qcBlockBand zeroes and
// fills the blocks of band i (each block belongs to one band), qcBlockTotals sets the map's
// totals. Every band must run before the map is read.
struct QcBlockPass {
    const KXPixel *current = nullptr, *previous = nullptr;
    QcRegion region;
    uint32_t sampleStep = 0, blocksAcross = 0, blockRows = 0;
    QcBlockMap *map = nullptr;
    std::vector<uint64_t> difference, samples; // per band
};
uint32_t qcBlockPrepare(const KXPixel *current, const KXPixel *previous, const QcRegion &roi, uint32_t step,
                        uint32_t blocksAcross, uint32_t blocksDown, uint32_t bands, QcBlockMap &map,
                        QcBlockPass &pass);
void qcBlockBand(QcBlockPass &pass, uint32_t band);
void qcBlockTotals(QcBlockPass &pass);

} // namespace kxv::qc
