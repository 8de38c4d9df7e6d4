#include "qc/qc_merge.h"

#include <algorithm>

#include "qc/measure/qc_combine.h"

namespace kxv::qc {

void qcMergeTotals(QcScanTotals &a, const QcScanTotals &b) {
#define KXV_QC_MERGE_FIELD(type, name, combine) qcCombineField<QcCombine::combine>(a.name, b.name);
    KXV_QC_SCAN_COUNTS(KXV_QC_MERGE_FIELD)
    KXV_QC_SCAN_LISTS(KXV_QC_MERGE_FIELD)
#undef KXV_QC_MERGE_FIELD
    if (a.rowsDone == 0 && b.rowsDone != 0) a.firstRowSamples = b.firstRowSamples;
    a.rowsDone += b.rowsDone;
}

void qcMergeJobTotals(QcScanTotals &a, const QcScanTotals &b) {
#define KXV_QC_MERGE_FIELD(type, name, combine) qcCombineField<QcCombine::combine>(a.name, b.name);
    KXV_QC_SCAN_COUNTS(KXV_QC_MERGE_FIELD)
    KXV_QC_SCAN_COLUMN_LISTS(KXV_QC_MERGE_FIELD)
    KXV_QC_SCAN_ORDER_LISTS(KXV_QC_MERGE_FIELD)
#undef KXV_QC_MERGE_FIELD
    if (a.rowsDone == 0 && b.rowsDone != 0) a.firstRowSamples = b.firstRowSamples;
    a.rowsDone += b.rowsDone;
}

} // namespace kxv::qc
