// The per-picture quality-control driver behind kxqcVideoFrame.
#pragma once

#include <cstdint>

#include "kxvideo/qc.h"
#include "qc/measure/qc_scan.h"
#include "qc/measure/qc_tables.h"
#include "qc/qc_enables.h"
#include "qc/qc_record.h"

namespace kxv::qc {

// Sampling step of samplingPercent: 100 / p (at least 1) for 1..99, else 1.
uint32_t qcSamplingStep(uint32_t samplingPercent);

// The region of interest of the record clamped to a w x h picture.
QcRegion qcClampRegion(const QCRECORD &record, uint32_t w, uint32_t h);

// Number of scan jobs before the pool limits it: 1 unless the layout is read directly (11 or 14),
// there are at least 8 sampled rows and kQcJobPixels sampled pixels; then min(processors, 32,
// rows, sampled pixels / kQcJobPixels), so that each job outweighs the cost of handing it out.
constexpr uint64_t kQcJobPixels = 16384;
uint32_t qcScanWorkers(uint32_t layout, uint32_t sampledRows, uint32_t sampledColumns, uint32_t processors);

// Number of scan jobs for `workers` threads: several per worker, so that a worker that finishes
// early (its lines were simpler, or its processor less loaded) takes the next one and the batch
// ends evenly; at most one per 16 sampled rows (a job reads up to three lines above its first)
// and one per kQcJobPixels sampled pixels; never fewer than `workers`. 1 for one worker.
constexpr uint32_t kQcJobsPerWorker = 4;
uint32_t qcScanJobs(uint32_t workers, uint32_t sampledRows, uint32_t sampledColumns);

// Sampled-row range [first, end) of job i of n over `rows` sampled rows.
void qcJobRows(uint32_t rows, uint32_t n, uint32_t i, uint32_t &first, uint32_t &end);

// Everything one call derives before the scan: the common job (region, step, levels, colour
// factors, tables, flags), the sampled rows and columns, and the driver's own stages.
struct QcCallSetup {
    QcScanJob job;
    uint32_t rows = 0, columns = 0;
    QcDriverStages stages;
    QcRgbTables rgbTables; // owns the RGB terms job.rgbTables points to
};
// False for a picture of zero size.
bool qcPrepareCall(const KXPixel *frame, const KXPixel *previous, const QCRECORD &record,
                   const QcSettings &settings, QcCallSetup &setup);

// The whole analysis; returns 0, or -1 for a bad argument. `maxWorkers` (0: no limit) caps the
// number of scan jobs, so that tests can compare splits.
int32_t qcAnalyseFrame(const KXPixel *frame, const KXPixel *previous, QCRECORD *record, uint32_t maxWorkers);

} // namespace kxv::qc
