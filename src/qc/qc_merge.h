// Merging the totals of the frame-scan jobs of one picture into the picture's totals.
#pragma once

#include "qc/measure/qc_scan.h"

namespace kxv::qc {

// Adds `from` into `into`: counters and sums added, extremes combined (a component or RGB block
// that counted nothing is ignored), the largest light kept, per-line and per-column lists
// added element by element (a list missing in `into` is taken over), row hashes appended.
// rowsDone is added; firstRowSamples is taken from the first totals that did a line.
void qcMergeTotals(QcScanTotals &into, const QcScanTotals &from);

// The totals of one job of a split scan whose per-line lists are taken separately: everything
// but the per-line lists, as qcMergeTotals.
void qcMergeJobTotals(QcScanTotals &into, const QcScanTotals &from);
// Copies entries [firstLine, endLine) of the per-line lists of `from` into `into` (lists of the
// same length only). A job of a split scan covers the frame lines from its first sampled line to
// the next job's, and its totals hold the starting values at the lines it does not sample, so
// the copies of all jobs give the merged lists; jobs write disjoint lines, on any thread.
void qcCopyJobLines(QcScanTotals &into, const QcScanTotals &from, uint32_t firstLine, uint32_t endLine);
// Sets entries [firstLine, endLine) of the per-line lists to their starting values (minima to
// `minStart`, the job's maxCode).
void qcResetLines(QcScanTotals &totals, uint32_t firstLine, uint32_t endLine, uint32_t minStart);

} // namespace kxv::qc
