// The scan of a 1920 x 1080 picture gives the same totals however its rows are split into jobs
// and however its lists are shared between them, and the analysis the same record with one
// worker or many.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "qc/measure/qc_combine.h"
#include "qc/qc_driver.h"
#include "qc/qc_merge.h"
#include "qc_test_helpers.h"

namespace kxv::test {
namespace {

#define KXV_SAME(field) EXPECT_EQ(a.field, b.field) << #field
#define KXV_NEAR(field) EXPECT_NEAR(a.field, b.field, 1e-9 * std::max(1.0, std::abs(a.field))) << #field

void expectSameTotals(const qc::QcScanTotals &a, const qc::QcScanTotals &b) {
    for (auto [x, y] :
         {std::pair{&a.luma, &b.luma}, {&a.cb, &b.cb}, {&a.cr, &b.cr}, {&a.saturation, &b.saturation}}) {
        EXPECT_EQ(x->count, y->count);
        EXPECT_EQ(x->sum, y->sum);
        EXPECT_EQ(x->aboveHigh, y->aboveHigh);
        EXPECT_EQ(x->belowLow, y->belowLow);
        EXPECT_EQ(x->aboveCeiling, y->aboveCeiling);
        EXPECT_EQ(x->belowFloor, y->belowFloor);
        EXPECT_EQ(x->min, y->min);
        EXPECT_EQ(x->max, y->max);
    }
    for (auto [x, y] :
         {std::pair{&a.red, &b.red}, {&a.green, &b.green}, {&a.blue, &b.blue}, {&a.rgbAll, &b.rgbAll}}) {
        EXPECT_EQ(x->count, y->count);
        EXPECT_EQ(x->sum, y->sum);
        EXPECT_EQ(x->min, y->min);
        EXPECT_EQ(x->max, y->max);
    }
    KXV_SAME(outOfRange);
    KXV_SAME(nearBlackCount);
    KXV_SAME(nearWhiteCount);
    KXV_SAME(outsideLegal);
    KXV_SAME(hueCount);
    KXV_NEAR(hueSum);
    KXV_SAME(diffLumaSum);
    KXV_SAME(diffCbSum);
    KXV_SAME(diffCrSum);
    KXV_SAME(motionSum);
    KXV_NEAR(diffLumaSq);
    KXV_NEAR(diffCbSq);
    KXV_NEAR(diffCrSq);
    KXV_SAME(diffLumaCount);
    KXV_SAME(diffChromaCount);
    KXV_SAME(motionCount);
    KXV_SAME(gradientOver);
    KXV_SAME(gradientSum);
    KXV_SAME(gradientCount);
    KXV_SAME(gridSum);
    KXV_SAME(interiorSum);
    KXV_SAME(gridCount);
    KXV_SAME(interiorCount);
    KXV_SAME(gridEdgeHits);
    KXV_SAME(gridPositions);
    KXV_SAME(offGridEdgeHits);
    KXV_SAME(offGridPositions);
    KXV_SAME(verticalSum);
    KXV_SAME(verticalCount);
    KXV_SAME(combHits);
    KXV_SAME(combCount);
    KXV_SAME(stuckHits);
    KXV_SAME(darkHits);
    KXV_SAME(textureHits);
    KXV_SAME(textureCount);
    KXV_SAME(chromaEdgeHits);
    KXV_SAME(chromaEdgeCount);
    KXV_SAME(fineHits);
    KXV_SAME(fineCount);
    KXV_SAME(chromaOnFlatSum);
    KXV_SAME(chromaOnFlatCount);
    KXV_SAME(ringHits);
    KXV_SAME(ringEdges);
    KXV_SAME(impulseHits);
    KXV_SAME(impulseCount);
    KXV_SAME(spotHits);
    KXV_SAME(spotCount);
    KXV_NEAR(lightSum);
    KXV_SAME(lightCount);
    KXV_SAME(lightMax);
    KXV_SAME(rowNearBlack);
    KXV_SAME(rowSamples);
    KXV_SAME(columnNearBlack);
    KXV_SAME(columnSamples);
    KXV_SAME(rowLumaSum);
    KXV_SAME(rowLumaSq);
    KXV_SAME(rowCbSum);
    KXV_SAME(rowCrSum);
    KXV_SAME(rowCbSq);
    KXV_SAME(rowCrSq);
    KXV_SAME(rowDark);
    KXV_SAME(rowBright);
    KXV_SAME(rowLumaCount);
    KXV_SAME(rowChromaCount);
    KXV_SAME(rowCbMin);
    KXV_SAME(rowCbMax);
    KXV_SAME(rowCrMin);
    KXV_SAME(rowCrMax);
    KXV_SAME(columnLumaSum);
    KXV_SAME(columnCount);
    KXV_SAME(rowLumaMin);
    KXV_SAME(rowLumaMax);
    KXV_SAME(rowHashes);
    KXV_SAME(rowsDone);
    KXV_SAME(firstRowSamples);
}

// Scans the picture as `n` jobs through the driver's job set-up, merged whole (qcMergeTotals) or
// as the driver merges them (sharedLists): every job writes its lines straight into totals whose
// per-line lists hold another picture's values (the lines no job covers reset), and adds its
// per-column lists into one of three records standing for the pool's workers, added up at the end.
qc::QcScanTotals scanInJobs(QcFrame &frame, QcFrame &previous, const QCRECORD &record, uint32_t n,
                            bool sharedLists = false) {
    qc::QcCallSetup setup;
    const qc::QcSettings settings = qc::buildSettings(record);
    EXPECT_TRUE(qc::qcPrepareCall(frame.pixel(), previous.pixel(), record, settings, setup));
    setup.job.flashOn = setup.job.patternOn = 0;
    qc::QcScanTotals merged;
    qc::qcResetTotals(merged, setup.job);
    const uint32_t step = setup.job.step, M = static_cast<uint32_t>(setup.job.maxCode);
    auto cover = [&](uint32_t row) { return std::min(row * step + setup.job.y0, setup.job.height); };
    if (sharedLists) {
        qc::QcScanJob other = setup.job;
        other.frame = previous.pixel();
        other.previous = frame.pixel();
        other.y0 = other.firstRow = 0; // the whole picture: stale lines outside a region too
        other.y1 = other.height;
        other.endRow = (other.height + step - 1) / step;
        qc::qcScanRows(other, merged); // stale lines, as left by the call before
        qc::qcResetTotals(merged, setup.job, true);
        qc::qcResetLines(merged, 0, cover(0), M);
        qc::qcResetLines(merged, cover(setup.rows), UINT32_MAX, M);
    }
    qc::QcScanTotals workers[3];
    for (uint32_t i = 0; i < n; ++i) {
        qc::QcScanJob job = setup.job;
        qc::qcJobRows(setup.rows, n, i, job.firstRow, job.endRow);
        if (sharedLists) {
            job.lineTotals = &merged;
            job.columnTotals = &workers[i % 3];
        }
        qc::QcScanTotals part;
        qc::qcScanRows(job, part);
        if (sharedLists)
            qc::qcMergeJobTotals(merged, part);
        else
            qc::qcMergeTotals(merged, part);
    }
    for (const qc::QcScanTotals &w : workers) {
#define KXV_ADD_COLUMNS(type, name, combine) qc::qcCombineField<qc::QcCombine::combine>(merged.name, w.name);
        KXV_QC_SCAN_COLUMN_LISTS(KXV_ADD_COLUMNS)
#undef KXV_ADD_COLUMNS
    }
    return merged;
}

struct Split {
    uint32_t layout, samplingPercent;
};

class QcSplit : public ::testing::TestWithParam<Split> {
  protected:
    static void SetUpTestSuite() {
        for (uint32_t layout : {KX_SURFACE_UYVY, KX_SURFACE_V210}) {
            frames_.emplace_back(qcMixedFrame(layout, 1920, 1080, 0));
            previous_.emplace_back(qcMixedFrame(layout, 1920, 1080, 3));
        }
    }
    static void TearDownTestSuite() {
        frames_.clear();
        previous_.clear();
    }
    QcFrame &frame() { return frames_[GetParam().layout == KX_SURFACE_V210]; }
    QcFrame &previous() { return previous_[GetParam().layout == KX_SURFACE_V210]; }
    QCRECORD record() const {
        QCRECORD r = zeroRecord();
        r.samplingPercent = GetParam().samplingPercent;
        r.pqCoded = 1;
        return r;
    }
    static std::vector<QcFrame> frames_, previous_;
};
std::vector<QcFrame> QcSplit::frames_, QcSplit::previous_;

TEST_P(QcSplit, TotalsDoNotDependOnTheJobs) {
    const qc::QcScanTotals whole = scanInJobs(frame(), previous(), record(), 1);
    EXPECT_GT(whole.luma.count, 0u);
    for (uint32_t n : {2u, 7u, 32u}) {
        SCOPED_TRACE("jobs " + std::to_string(n));
        expectSameTotals(whole, scanInJobs(frame(), previous(), record(), n));
        expectSameTotals(whole, scanInJobs(frame(), previous(), record(), n, true));
    }
    QCRECORD region = record();
    region.roiLeft = 33;
    region.roiTop = 101;
    region.roiRight = 1800;
    region.roiBottom = 1001;
    const qc::QcScanTotals inRegion = scanInJobs(frame(), previous(), region, 1);
    SCOPED_TRACE("region, 7 jobs");
    expectSameTotals(inRegion, scanInJobs(frame(), previous(), region, 7, true));
}

TEST_P(QcSplit, RecordDoesNotDependOnTheWorkers) {
    QCRECORD one = record(), many = record();
    ASSERT_EQ(qc::qcAnalyseFrame(frame().pixel(), previous().pixel(), &one, 1), 0);
    ASSERT_EQ(qc::qcAnalyseFrame(frame().pixel(), previous().pixel(), &many, 0), 0);
    // Integer fields are equal; doubles may differ in their last bits where sums of doubles are
    // added in another order.
    const auto *a = reinterpret_cast<const uint8_t *>(&one), *b = reinterpret_cast<const uint8_t *>(&many);
    for (size_t offset = 0; offset + 8 <= sizeof(QCRECORD); offset += 8) {
        double x, y;
        std::memcpy(&x, a + offset, 8);
        std::memcpy(&y, b + offset, 8);
        if (std::memcmp(&x, &y, 8) == 0) continue;
        EXPECT_NEAR(x, y, 1e-9 * std::max(1.0, std::abs(x))) << "offset " << offset;
    }
    EXPECT_EQ(one.rowsAnalysed, many.rowsAnalysed);
    EXPECT_EQ(one.lineDropouts.count, many.lineDropouts.count);
    EXPECT_EQ(one.combing.count, many.combing.count);
    EXPECT_EQ(one.noise.count, many.noise.count);
}

INSTANTIATE_TEST_SUITE_P(Cases, QcSplit,
                         ::testing::Values(Split{KX_SURFACE_UYVY, 0}, Split{KX_SURFACE_V210, 0},
                                           Split{KX_SURFACE_UYVY, 25}));

} // namespace
} // namespace kxv::test
