#include "qc/qc_merge.h"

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

void qcMergeJobTotals(QcScanTotals &a, const QcScanTotals &b, uint32_t firstLine, uint32_t endLine) {
    auto lines = [firstLine, endLine]<QcCombine C, typename T>(std::vector<T> &into, const std::vector<T> &from) {
        if (from.empty()) return;
        if (into.size() != from.size()) {
            qcCombineField<C>(into, from);
            return;
        }
        const size_t end = std::min<size_t>(endLine, into.size());
        for (size_t i = firstLine; i < end; ++i) qcCombineField<C>(into[i], from[i]);
    };
#define KXV_QC_MERGE_FIELD(type, name, combine) qcCombineField<QcCombine::combine>(a.name, b.name);
#define KXV_QC_MERGE_LINES(type, name, combine) lines.template operator()<QcCombine::combine>(a.name, b.name);
    KXV_QC_SCAN_COUNTS(KXV_QC_MERGE_FIELD)
    KXV_QC_SCAN_ROW_LISTS(KXV_QC_MERGE_LINES)
    KXV_QC_SCAN_COLUMN_LISTS(KXV_QC_MERGE_FIELD)
    KXV_QC_SCAN_ORDER_LISTS(KXV_QC_MERGE_FIELD)
#undef KXV_QC_MERGE_LINES
#undef KXV_QC_MERGE_FIELD
    if (a.rowsDone == 0 && b.rowsDone != 0) a.firstRowSamples = b.firstRowSamples;
    a.rowsDone += b.rowsDone;
}

} // namespace kxv::qc
