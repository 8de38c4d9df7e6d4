// Luma differences between the current and the previous frame outside the frame scan: per field
// parity (field order and cadence) and per 16 x 16 block of the region (stuck blocks). Both split
// their work over the shared worker pool; the result does not depend on the split.
#pragma once

#include <cstdint>
#include <vector>

#include "qc/measure/qc_scan.h"

namespace kxv::qc {

// Adds the ten field sums (and, with addFrameDifference, diffLumaSum and diffLumaCount) of the
// region into `totals`. Every line of the region is used; columns x0, x0 + c, ... with c = 4
// (step < 2, region narrower than 3840), 8 (step < 2, 3840 or wider) or step. `threads` limits the
// number of jobs. Nothing is done for a null surface or an empty region.
void qcFieldDifferences(const KXPixel *current, const KXPixel *previous, const QcRegion &roi, uint32_t step,
                        uint32_t threads, bool addFrameDifference, QcScanTotals &totals);

// Builds the block map of the region: per block (index row * blocksAcross + column) the number of
// samples, the sum of |current - previous| and the sum of local activity (difference to the left
// sample and to the sampled line above), sampled every s pixels with s = step clamped to 4..16.
// The lists are resized to blocksAcross * blocksDown and zeroed, and the totals set to 0, in any case.
void qcBlockDifferences(const KXPixel *current, const KXPixel *previous, const QcRegion &roi, uint32_t step,
                        uint32_t blocksAcross, uint32_t blocksDown, uint32_t threads,
                        std::vector<uint32_t> &blockSamples, std::vector<uint64_t> &blockDifference,
                        std::vector<uint64_t> &blockActivity, uint64_t &totalDifference,
                        uint64_t &totalSamples);

} // namespace kxv::qc
