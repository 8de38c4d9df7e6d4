// The scan's counts do not depend on how the sampled lines are split into jobs: the first line of
// every later job sees the line (and two lines) above it, as one job would.
#include <gtest/gtest.h>

#include <functional>

#include "qc/measure/qc_pool.h"
#include "scan_fixture.h"

namespace kxv::qc::test {
namespace {

struct HdPair {
    QcFrame frame, previous;
};

const HdPair &hdPair(uint32_t layout) {
    static HdPair uyvy{kxv::test::qcBusyFrame(KX_SURFACE_UYVY, 1920, 1080, 5),
                       kxv::test::qcBusyFrame(KX_SURFACE_UYVY, 1920, 1080, 6)};
    static HdPair v210{kxv::test::qcBusyFrame(KX_SURFACE_V210, 1920, 1080, 5),
                       kxv::test::qcBusyFrame(KX_SURFACE_V210, 1920, 1080, 6)};
    return layout == KX_SURFACE_V210 ? v210 : uyvy;
}

TEST(QcScanSplit, FullHdCountsDoNotDependOnTheSplit) {
    for (uint32_t layout : {KX_SURFACE_UYVY, KX_SURFACE_V210}) {
        const HdPair &p = hdPair(layout);
        JobSetup js(p.frame, &p.previous, kAllFlags);
        const uint32_t rows = js.sampledRows();
        ASSERT_EQ(rows, 1080u);
        const QcScanTotals whole = scanWhole(js.job, rows);
        // Every detector has found something, so an unseen line above would show.
        for (uint64_t v :
             {whole.combHits, whole.textureHits, whole.impulseHits, whole.stuckHits + whole.darkHits,
              whole.spotHits, whole.ringHits, whole.gridEdgeHits, whole.motionSum, whole.chromaEdgeHits})
            EXPECT_GT(v, 0u) << "layout " << layout;
        EXPECT_EQ(whole.luma.count, 1920u * 1080);
        for (uint32_t jobs : {2u, 7u, 32u, 1080u}) {
            SCOPED_TRACE(::testing::Message() << "layout " << layout << ", " << jobs << " jobs");
            expectSameTotals(scanSplit(js.job, rows, jobs), whole);
        }
    }
}

// Hue and display-light sums are sums of fractions: added line by line in scan order they are the
// same to the bit however the lines were split (a host with 4 processors and one with 15 agree).
TEST(QcScanSplit, FractionalSumsAreTheSameOnAnySplit) {
    for (uint32_t layout : {KX_SURFACE_UYVY, KX_SURFACE_V210}) {
        const HdPair &p = hdPair(layout);
        JobSetup js(p.frame, &p.previous, kAllFlags);
        const uint32_t rows = js.sampledRows();
        const QcScanTotals whole = scanWhole(js.job, rows);
        ASSERT_GT(whole.hueCount, 0u);
        ASSERT_EQ(whole.rowHueSums.size(), rows);
        for (uint32_t jobs : {2u, 7u, 32u}) {
            QcScanTotals split = scanSplit(js.job, rows, jobs);
            qcOrderedSums(split);
            EXPECT_EQ(split.hueSum, whole.hueSum) << "layout " << layout << ", " << jobs << " jobs";
            EXPECT_EQ(split.lightSum, whole.lightSum) << "layout " << layout << ", " << jobs << " jobs";
        }
    }
}

TEST(QcScanSplit, SampledLinesSplitLikeEveryLine) {
    const HdPair &p = hdPair(KX_SURFACE_UYVY);
    for (uint32_t step : {2u, 3u}) {
        JobSetup js(p.frame, &p.previous, kAllFlags, step, {7, 1901, 5, 1075});
        const uint32_t rows = js.sampledRows();
        const QcScanTotals whole = scanWhole(js.job, rows);
        EXPECT_EQ(whole.rowsDone, rows);
        for (uint32_t jobs : {3u, 16u}) {
            SCOPED_TRACE(::testing::Message() << "step " << step << ", " << jobs << " jobs");
            expectSameTotals(scanSplit(js.job, rows, jobs), whole);
        }
    }
}

TEST(QcScanSplit, JobsRunOnPoolMatchOneJob) {
    QcWorkerPool &pool = qcWorkerPool();
    const HdPair &p = hdPair(KX_SURFACE_V210);
    JobSetup js(p.frame, &p.previous, kAllFlags);
    const uint32_t rows = js.sampledRows();
    const uint32_t n = std::max(2u, std::min(pool.threadCount(), 32u));
    std::vector<QcScanJob> jobs(n, js.job);
    std::vector<QcScanTotals> totals(n);
    std::vector<std::function<void()>> work(n);
    for (uint32_t i = 0; i < n; ++i) {
        jobs[i].firstRow = static_cast<uint32_t>(uint64_t(i) * rows / n);
        jobs[i].endRow = static_cast<uint32_t>(uint64_t(i + 1) * rows / n);
        work[i] = [&, i] { qcScanRows(jobs[i], totals[i]); };
    }
    qcRunJobs(pool, work.data(), work.size());
    QcScanTotals merged = std::move(totals[0]);
    for (uint32_t i = 1; i < n; ++i) mergeTotals(merged, totals[i]);
    expectSameTotals(merged, scanWhole(js.job, rows));
}

} // namespace
} // namespace kxv::qc::test
