#include "qc/measure/qc_scan.h"

namespace kxv::qc {

void qcResetTotals(QcScanTotals &totals, const QcScanJob &job) {
    totals = QcScanTotals{};
    (void)job;
}

void qcScanRows(const QcScanJob &job, QcScanTotals &totals) { qcResetTotals(totals, job); }

bool qcReadComponentRow(const KXPixel *surface, uint32_t, uint32_t count, std::vector<uint32_t> &Y,
                        std::vector<uint32_t> &Cb, std::vector<uint32_t> &Cr) {
    Y.assign(count, 0);
    Cb.assign((count + 1) / 2, 0);
    Cr.assign((count + 1) / 2, 0);
    return surface != nullptr;
}

bool qcReadLumaRow(const KXPixel *surface, uint32_t, uint32_t count, std::vector<uint32_t> &Y) {
    Y.assign(count, 0);
    return surface != nullptr;
}

bool qcReadLumaSample(const KXPixel *surface, uint32_t, uint32_t, uint32_t &out) {
    out = 0;
    return surface != nullptr;
}

void qcAddPixel(const QcScanJob &, QcScanTotals &, uint32_t, uint32_t, uint32_t, uint32_t) {}
void qcAddPixelRgb(const QcScanJob &, QcScanTotals &, uint32_t, uint32_t, uint32_t) {}
bool qcBasicOnly(const QcScanJob &) { return true; }

} // namespace kxv::qc
