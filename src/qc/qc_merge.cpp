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

void qcCopyJobLines(QcScanTotals &a, const QcScanTotals &b, uint32_t firstLine, uint32_t endLine) {
    auto copy = [firstLine, endLine](auto &into, const auto &from) {
        if (from.empty() || into.size() != from.size()) return;
        const size_t end = std::min<size_t>(endLine, into.size());
        if (firstLine < end)
            std::copy(from.begin() + firstLine, from.begin() + end, into.begin() + firstLine);
    };
#define KXV_QC_COPY_LINES(type, name, combine) copy(a.name, b.name);
    KXV_QC_SCAN_ROW_LISTS(KXV_QC_COPY_LINES)
#undef KXV_QC_COPY_LINES
}

void qcResetLines(QcScanTotals &t, uint32_t firstLine, uint32_t endLine, uint32_t minStart) {
    auto reset = [firstLine, endLine]<QcCombine C, typename T>(std::vector<T> &v, uint32_t minimum) {
        const size_t end = std::min<size_t>(endLine, v.size());
        if (firstLine < end)
            std::fill(v.begin() + firstLine, v.begin() + end, C == QcCombine::Min ? T(minimum) : T(0));
    };
#define KXV_QC_RESET_LINES(type, name, combine)                                                              \
    reset.template operator()<QcCombine::combine>(t.name, minStart);
    KXV_QC_SCAN_ROW_LISTS(KXV_QC_RESET_LINES)
#undef KXV_QC_RESET_LINES
}

} // namespace kxv::qc
