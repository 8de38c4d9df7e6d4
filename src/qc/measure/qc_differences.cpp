#include "qc/measure/qc_differences.h"

namespace kxv::qc {

void qcFieldDifferences(const KXPixel *, const KXPixel *, const QcRegion &, uint32_t, uint32_t, bool,
                        QcScanTotals &) {}

void qcBlockDifferences(const KXPixel *, const KXPixel *, const QcRegion &, uint32_t, uint32_t blocksAcross,
                        uint32_t blocksDown, uint32_t, std::vector<uint32_t> &blockSamples,
                        std::vector<uint64_t> &blockDifference, std::vector<uint64_t> &blockActivity,
                        uint64_t &totalDifference, uint64_t &totalSamples) {
    const size_t n = static_cast<size_t>(blocksAcross) * blocksDown;
    blockSamples.assign(n, 0);
    blockDifference.assign(n, 0);
    blockActivity.assign(n, 0);
    totalDifference = totalSamples = 0;
}

} // namespace kxv::qc
