// Turning the merged totals of one picture into the measures, scores and statuses of the record.
#pragma once

#include <cstdint>
#include <vector>

#include "kxvideo/qc.h"
#include "qc/measure/qc_differences.h"
#include "qc/measure/qc_scan.h"
#include "qc/qc_flash.h"
#include "qc/qc_record.h"

namespace kxv::qc {

// min(max(x, 0), 1); NaN gives 0.
double clamp01(double x);

// Roughness of a profile around its least-squares straight line, in units of maxCode: rms and mean
// absolute residual, and the mean over inner points of |residual - mean of the two neighbour
// residuals|. All 0 for fewer than 4 points.
struct QcRoughness {
    double rms = 0, meanAbs = 0, second = 0;
};
QcRoughness profileRoughness(const std::vector<double> &profile, double maxCode);

// Event counts of the row-profile analysis (line defects, repeats, column banding).
struct QcRowEvents {
    uint32_t repeats = 0, alternateRepeats = 0;
    uint32_t dropouts = 0, spikes = 0;
    uint32_t lumaLineErrors = 0, chromaLineErrors = 0;
    double bandScore = 0;
    uint32_t bandCount = 0;
};

// The row-profile analysis over the per-line lists of `t` (job.rowProfileOn must have been set for
// the scan). Column banding is judged when `banding` is set, against `bandThreshold`.
QcRowEvents qcRowProfile(const QcScanTotals &t, const QcScanJob &job, bool banding, double bandThreshold);

// Repeats by plain hash comparison: lines equal to the line above, and equal to the line two above.
void qcHashRepeats(const std::vector<uint64_t> &rowHashes, QcRowEvents &events);

// Border rows and columns of the region whose near-black share is at least 98 %.
struct QcBorderCounts {
    uint32_t top = 0, left = 0, bottom = 0, right = 0;
};
QcBorderCounts qcFindBorders(const QcScanTotals &t, const QcRegion &roi);

// The first step of the stuck-block check, block by block: kQcBlockStill for a block whose
// change stays under 1.5 x the frozen-frame threshold while its texture is at least 1 %,
// kQcBlockMoving for one whose change reaches 4 x that threshold, 0 for the others and for blocks
// without samples. Fills classes[i] for the blocks of block rows [firstRow, endRow) (classes
// holds a value per block of the map), so that bands of block rows can run on any thread.
constexpr uint8_t kQcBlockStill = 1, kQcBlockMoving = 2;
void qcClassifyBlocks(const QcBlockMap &map, uint32_t blocksAcross, uint32_t firstRow, uint32_t endRow,
                      double maxCode, double frozenFrame, std::vector<uint8_t> &classes);

// Everything the verdicts read besides the record and the settings: one record per producer.
struct QcMeasures {
    const QcScanJob *job = nullptr;       // the common job: region, step, levels, flags
    const QcScanTotals *scan = nullptr;   // the merged frame scan
    const QcFlashCounts *flash = nullptr; // the flash and pattern pass (null: not run)
    const QcFieldSums *field = nullptr;   // qcFieldDifferences (null: not run)
    const QcBlockMap *blocks = nullptr;   // qcBlockDifferences (null: not run)
    // qcClassifyBlocks of every block of `blocks` with the settings' frozen-frame threshold, when
    // the caller made it (null: the verdicts classify the blocks themselves).
    const std::vector<uint8_t> *blockClasses = nullptr;
    QcRowEvents events;    // from qcRowProfile or qcHashRepeats
    bool previous = false; // a previous picture was given
};

// Writes every result of the record from the input, in the order of the verdict steps. The record
// must have been reset and hold rowsAnalysed and pixelsPerRow of this call.
void qcVerdicts(QCRECORD &record, const QcSettings &settings, const QcMeasures &in);

} // namespace kxv::qc
