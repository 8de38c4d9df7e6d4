// Merging the totals of the frame-scan jobs of one picture into the picture's totals.
#pragma once

#include "qc/measure/qc_scan.h"

namespace kxv::qc {

// Adds `from` into `into`: counters and sums added, extremes combined (a component or RGB block
// that counted nothing is ignored), the largest light kept, per-line and per-column lists
// added element by element (a list missing in `into` is taken over), row hashes appended.
// rowsDone is added; firstRowSamples is taken from the first totals that did a line.
void qcMergeTotals(QcScanTotals &into, const QcScanTotals &from);

// The totals of one job of a split scan whose per-line lists went straight into the picture's
// totals (QcScanJob::lineTotals): everything but the per-line lists, as qcMergeTotals.
void qcMergeJobTotals(QcScanTotals &into, const QcScanTotals &from);

} // namespace kxv::qc
