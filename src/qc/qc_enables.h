// Which stages of one quality-control call run: derived only from the record's disable bytes and
// from whether a previous picture is given.
#pragma once

#include "kxvideo/qc.h"
#include "qc/measure/qc_scan.h"

namespace kxv::qc {

// Stages the driver runs itself, besides the scan flags of the job.
struct QcDriverStages {
    bool blockDifferences = false; // stuck blocks: per-block change map
    bool fieldDifferences = false; // field order, cadence, change spike: field sums
};

// Sets every detector flag of `job` (flashOn and patternOn included; blockActivityOn and
// fieldParityOn are always left clear) and returns the driver's own stages.
QcDriverStages qcSetEnables(const QCRECORD &record, bool previous, QcScanJob &job);

} // namespace kxv::qc
