// The flash and pattern pass: grid steps, the full-resolution repeat near a limit, the luminance
// and red flash rules, and their verdicts.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sysutil/cpu.h"
#include "qc/qc_driver.h"
#include "qc/qc_flash.h"
#include "qc_test_helpers.h"

namespace kxv::test {
namespace {

constexpr uint32_t k8 = KX_SURFACE_UYVY, k10 = KX_SURFACE_V210;

// A job over the whole of `frame` with the default flash levels of its depth.
qc::QcScanJob flashJob(const QcFrame &frame, const QcFrame *previous) {
    qc::QcScanJob job;
    job.frame = frame.pixel();
    job.previous = previous ? previous->pixel() : nullptr;
    job.x1 = job.width = frame.width();
    job.y1 = job.height = frame.height();
    const int32_t M = frame.maxCode(), half = frame.half();
    auto level = [M](double f) { return static_cast<int32_t>(M * f + 0.5); };
    job.maxCode = M;
    job.flashDelta = level(0.1);
    job.flashDark = level(0.8);
    job.redDelta = level(0.2);
    job.redCr = level(0.2) + half;
    job.redCb = half + level(0.1);
    job.strongEdge = level(0.45);
    job.flashArea = 0.25;
    job.patternArea = 0.6;
    job.flashOn = previous != nullptr;
    job.patternOn = 1;
    return job;
}

struct Grid {
    uint32_t w, h, step;
};

class QcFlashGrid : public ::testing::TestWithParam<Grid> {};

TEST_P(QcFlashGrid, StepFollowsTheRegionSize) {
    EXPECT_EQ(qc::qcFlashGridStep(GetParam().w, GetParam().h), GetParam().step);
}

INSTANTIATE_TEST_SUITE_P(Sizes, QcFlashGrid,
                         ::testing::Values(Grid{1920, 1080, 4}, Grid{720, 576, 2}, Grid{64, 64, 1},
                                           Grid{65, 65, 2}, Grid{64, 2000, 1}, Grid{3840, 2160, 8},
                                           Grid{3840, 100, 8}, Grid{100, 2160, 8}, Grid{3000, 2765, 8},
                                           Grid{1280, 100, 4}, Grid{100, 720, 4}, Grid{960, 960, 4},
                                           Grid{1279, 719, 2}));

TEST(QcFlashPass, SparseCountsStandWhenFarFromTheLimits) {
    QcFrame frame = qcGreyFrame(k8, 1920, 1080), previous = qcGreyFrame(k8, 1920, 1080);
    qc::QcFlashCounts totals;
    qc::qcFlashPatternPass(flashJob(frame, &previous), totals);
    EXPECT_EQ(totals.flashSamples, 480u * 270u);
    EXPECT_EQ(totals.patternSamples, 480u * 270u);
    EXPECT_EQ(totals.lumaFlashes, 0u);
    EXPECT_EQ(totals.patternHits, 0u);
}

TEST(QcFlashPass, BlackToWhiteIsRepeatedAtFullResolution) {
    QcFrame previous = qcFlatFrame(k8, 1920, 1080, 16, 128, 128),
            frame = qcFlatFrame(k8, 1920, 1080, 235, 128, 128);
    qc::QcFlashCounts totals;
    totals.maxStep = 3; // the pass keeps the larger step
    qc::qcFlashPatternPass(flashJob(frame, &previous), totals);
    EXPECT_EQ(totals.flashSamples, 1920u * 1080u);
    EXPECT_EQ(totals.lumaFlashes, 1920u * 1080u);
    EXPECT_EQ(totals.redFlashes, 0u);
    EXPECT_EQ(totals.maxStep, 219);

    const QCRECORD r = analyse(frame, &previous);
    EXPECT_EQ(r.flash.lumaFlashArea, 1.0);
    EXPECT_DOUBLE_EQ(r.flash.maxLumaStep, 219.0 / 255.0);
    EXPECT_EQ(r.flash.lumaFlashStatus, KX_QC_DETECTED);
    EXPECT_EQ(r.flash.redFlashStatus, KX_QC_PASS);
    EXPECT_EQ(r.flash.flashScore, 1.0);
    EXPECT_EQ(r.flash.flashStep, 0.1);
    EXPECT_EQ(r.flash.flashAreaLimit, 0.25);
}

TEST(QcFlashPass, SmallRegionIsMeasuredAtStepOne) {
    QcFrame previous = qcGreyFrame(k8, 64, 64), frame = qcGreyFrame(k8, 64, 64);
    qc::QcFlashCounts totals;
    qc::qcFlashPatternPass(flashJob(frame, &previous), totals);
    EXPECT_EQ(totals.flashSamples, 64u * 64u);
}

TEST(QcFlashPass, WithoutPreviousOnlyThePatternIsMeasured) {
    QcFrame frame = qcBlockPattern(k8, 200, 100, 16, 235, 1);
    qc::QcFlashCounts totals;
    qc::qcFlashPatternPass(flashJob(frame, nullptr), totals);
    EXPECT_EQ(totals.flashSamples, 0u);
    EXPECT_EQ(totals.lumaFlashes, 0u);
    // A one-pixel checkerboard of black and white: every position has a strong neighbour contrast,
    // and the sparse result above half the limit is repeated at step 1.
    EXPECT_EQ(totals.patternSamples, 200u * 100u);
    EXPECT_EQ(totals.patternHits, 200u * 100u);

    const QCRECORD r = analyse(frame, nullptr);
    EXPECT_EQ(r.flash.patternArea, 1.0);
    EXPECT_EQ(r.flash.patternStatus, KX_QC_DETECTED);
    EXPECT_EQ(r.flash.patternScore, 1.0);
    EXPECT_EQ(r.flash.lumaFlashStatus, KX_QC_NOT_EVALUATED);
}

// Pattern positions compare with the true right and lower neighbours and with the previous
// sampled position in the line and in the line above.
TEST(QcFlashPass, PatternUsesTrueNeighbours) {
    QcFrame frame = qcGreyFrame(k8, 9, 9);
    frame.setLuma(5, 4, 250); // only the positions at (4, 4) and (5, 4)'s neighbours see it
    const qc::QcScanJob job = flashJob(frame, nullptr);
    const qc::QcFlashCounts step1 = qc::qcFlashMeasure(job, 1, false, true);
    EXPECT_EQ(step1.patternSamples, 81u);
    // (5, 4) itself, its left neighbour (4, 4) looking right, (5, 3) looking down, and (6, 4) and
    // (5, 5) looking back at it.
    EXPECT_EQ(step1.patternHits, 5u);
    const qc::QcFlashCounts step2 = qc::qcFlashMeasure(job, 2, false, true);
    EXPECT_EQ(step2.patternSamples, 25u);
    EXPECT_EQ(step2.patternHits, 1u); // (4, 4) looking right
}

// One frame pair per rule: previous and current luma and chroma, 8-bit.
struct FlashCase {
    const char *name;
    uint32_t layout;
    QcSample before, after;
    double lumaArea, redArea;
};

class QcFlashRules : public ::testing::TestWithParam<FlashCase> {};

TEST_P(QcFlashRules, AreasOfAFullPictureChange) {
    const FlashCase &c = GetParam();
    QcFrame previous = qcFlatFrame(c.layout, 160, 90, c.before.y, c.before.cb, c.before.cr);
    QcFrame frame = qcFlatFrame(c.layout, 160, 90, c.after.y, c.after.cb, c.after.cr);
    const QCRECORD r = analyse(frame, &previous);
    EXPECT_EQ(r.flash.lumaFlashArea, c.lumaArea);
    EXPECT_EQ(r.flash.redFlashArea, c.redArea);
    EXPECT_EQ(r.flash.lumaFlashStatus, c.lumaArea > 0.25 ? 2u : 1u);
    EXPECT_EQ(r.flash.redFlashStatus, c.redArea > 0.25 ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QcFlashRules,
    ::testing::Values(FlashCase{"darkToBright", k8, {40, 128, 128}, {200, 128, 128}, 1.0, 0.0},
                      FlashCase{"stepAtTheLimit", k8, {100, 128, 128}, {126, 128, 128}, 1.0, 0.0},
                      FlashCase{"stepBelowTheLimit", k8, {100, 128, 128}, {125, 128, 128}, 0.0, 0.0},
                      FlashCase{"betweenBrightLevels", k8, {204, 128, 128}, {250, 128, 128}, 0.0, 0.0},
                      FlashCase{"justBelowBright", k8, {203, 128, 128}, {250, 128, 128}, 1.0, 0.0},
                      FlashCase{"greyToRed", k8, {100, 128, 128}, {100, 154, 179}, 0.0, 1.0},
                      FlashCase{"greyToAlmostRed", k8, {100, 128, 128}, {100, 155, 179}, 0.0, 0.0},
                      FlashCase{"redToRedSmall", k8, {100, 120, 190}, {100, 120, 240}, 0.0, 0.0},
                      FlashCase{"redToRedLarge", k8, {100, 120, 190}, {100, 120, 241}, 0.0, 1.0},
                      FlashCase{"redToGrey", k8, {100, 120, 190}, {100, 128, 128}, 0.0, 1.0},
                      FlashCase{"darkToBright10", k10, {160, 512, 512}, {800, 512, 512}, 1.0, 0.0},
                      FlashCase{"stepAtTheLimit10", k10, {400, 512, 512}, {502, 512, 512}, 1.0, 0.0},
                      FlashCase{"stepBelowTheLimit10", k10, {400, 512, 512}, {501, 512, 512}, 0.0, 0.0},
                      FlashCase{"greyToRed10", k10, {400, 512, 512}, {400, 614, 717}, 0.0, 1.0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(QcFlashVerdicts, FlashStepSettingMovesTheLimit) {
    QcFrame previous = qcFlatFrame(k8, 96, 64, 100, 128, 128), frame = qcFlatFrame(k8, 96, 64, 150, 128, 128);
    QCRECORD r = zeroRecord();
    r.flash.flashStep = 0.2; // 51 codes: a step of 50 is no flash
    EXPECT_EQ(analyse(frame, &previous, r).flash.lumaFlashArea, 0.0);
    r.flash.flashStep = 0.19; // 48 codes
    EXPECT_EQ(analyse(frame, &previous, r).flash.lumaFlashArea, 1.0);
    r.flash.flashStep = 1e300; // no difference reaches it
    r = analyse(frame, &previous, r);
    EXPECT_EQ(r.flash.lumaFlashArea, 0.0);
    EXPECT_EQ(r.flash.flashStep, 1e300);
}

TEST(QcFlashVerdicts, PartialAreaAgainstTheLimit) {
    // The left 30 % of the picture flashes: above the 0.25 limit; with a 0.5 limit it passes.
    QcFrame previous = qcFlatFrame(k8, 200, 100, 40, 128, 128),
            frame = qcFlatFrame(k8, 200, 100, 40, 128, 128);
    for (uint32_t y = 0; y < 100; ++y)
        for (uint32_t x = 0; x < 60; ++x) frame.setLuma(x, y, 200);
    QCRECORD r = analyse(frame, &previous);
    EXPECT_DOUBLE_EQ(r.flash.lumaFlashArea, 0.3);
    EXPECT_EQ(r.flash.lumaFlashStatus, KX_QC_DETECTED);
    EXPECT_EQ(r.flash.flashScore, 1.0);
    QCRECORD loose = zeroRecord();
    loose.flash.flashAreaLimit = 0.5;
    r = analyse(frame, &previous, loose);
    EXPECT_EQ(r.flash.lumaFlashStatus, KX_QC_PASS);
    EXPECT_DOUBLE_EQ(r.flash.flashScore, 0.6);
}

// The pass split into bands of grid lines gives the counts of one pass, at every grid step, for
// both depths, a region away from the picture's edges and widths that end inside a v210 group.
struct BandCase {
    uint32_t layout, width, height, x0, y0;
};

class QcFlashBands : public ::testing::TestWithParam<BandCase> {};

TEST_P(QcFlashBands, AnySplitGivesTheCountsOfOnePass) {
    const BandCase &b = GetParam();
    QcFrame frame = qcMixedFrame(b.layout, b.width, b.height, 0),
            previous = qcMixedFrame(b.layout, b.width, b.height, 5);
    qc::QcScanJob job = flashJob(frame, &previous);
    job.x0 = b.x0;
    job.y0 = b.y0;
    job.x1 = b.width - b.x0 / 2;
    for (uint32_t step : {1u, 2u, 4u, 8u}) {
        const qc::QcFlashCounts whole = qc::qcFlashMeasure(job, step, true, true);
        ASSERT_GT(whole.patternHits, 0u);
        ASSERT_GT(whole.lumaFlashes + whole.redFlashes, 0u);
        const uint32_t lines = qc::qcFlashLines(job, step);
        for (uint32_t n : {2u, 3u, 7u}) {
            SCOPED_TRACE("step " + std::to_string(step) + ", bands " + std::to_string(n));
            qc::QcFlashCounts parts;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t first = 0, end = 0;
                qc::qcJobRows(lines, n, i, first, end);
                qc::QcFlashCounts part;
                qc::qcFlashMeasureLines(job, step, true, true, first, end, part);
                qc::qcMergeFlashCounts(parts, part);
            }
            EXPECT_EQ(parts.flashSamples, whole.flashSamples);
            EXPECT_EQ(parts.lumaFlashes, whole.lumaFlashes);
            EXPECT_EQ(parts.redFlashes, whole.redFlashes);
            EXPECT_EQ(parts.patternHits, whole.patternHits);
            EXPECT_EQ(parts.patternSamples, whole.patternSamples);
            EXPECT_EQ(parts.maxStep, whole.maxStep);
        }
    }
}

// The scan at step 1 measures the full-resolution pass beside its own rules (the bands of its jobs
// meet where the pattern test looks at the line below), with and without the vector entries.
TEST_P(QcFlashBands, TheScanMeasuresTheFullPassAlike) {
    const BandCase &b = GetParam();
    QcFrame frame = qcMixedFrame(b.layout, b.width, b.height, 0),
            previous = qcMixedFrame(b.layout, b.width, b.height, 5);
    qc::QcScanJob job = flashJob(frame, &previous);
    job.x0 = b.x0;
    job.y0 = b.y0;
    job.x1 = b.width - b.x0 / 2;
    const qc::QcFlashCounts whole = qc::qcFlashMeasure(job, 1, true, true);
    const uint32_t rows = job.y1 - job.y0;
    job.flashOn = job.patternOn = 0;
    job.previousOn = 1;
    job.fullFlashOn = job.fullPatternOn = 1;
    const uint32_t features = CPUFeatureFlags();
    for (const bool vector : {true, false}) {
        setCPUFeatureMask(vector ? ~0u : ~kCpuAvx2);
        for (uint32_t n : {1u, 2u, 7u}) {
            SCOPED_TRACE(std::string(vector ? "vector" : "portable") + ", jobs " + std::to_string(n));
            qc::QcScanTotals sum, part;
            for (uint32_t i = 0; i < n; ++i) {
                qc::qcJobRows(rows, n, i, job.firstRow, job.endRow);
                qc::qcScanRows(job, part);
                sum.fullFlashSamples += part.fullFlashSamples;
                sum.fullLumaFlashes += part.fullLumaFlashes;
                sum.fullRedFlashes += part.fullRedFlashes;
                sum.fullPatternHits += part.fullPatternHits;
                sum.fullPatternSamples += part.fullPatternSamples;
                sum.fullMaxStep = std::max(sum.fullMaxStep, part.fullMaxStep);
            }
            EXPECT_EQ(sum.fullFlashSamples, whole.flashSamples);
            EXPECT_EQ(sum.fullLumaFlashes, whole.lumaFlashes);
            EXPECT_EQ(sum.fullRedFlashes, whole.redFlashes);
            EXPECT_EQ(sum.fullPatternHits, whole.patternHits);
            EXPECT_EQ(sum.fullPatternSamples, whole.patternSamples);
            EXPECT_EQ(sum.fullMaxStep, whole.maxStep);
        }
    }
    setCPUFeatureMask(features | ~detectedCPUFeatures());

    // The first measurement on a grid: a grid line's pattern test looks at the line below, which
    // may belong to the next job, and at the grid line above, which may belong to the one before.
    // Horizontal stripes five lines high make those the only strong steps.
    QcFrame stripes =
        qcFlatFrame(b.layout, b.width, b.height, frame.maxCode() / 8, frame.half(), frame.half());
    for (uint32_t y = 0; y < b.height; ++y)
        for (uint32_t x = 0; y / 5 % 2 && x < b.width; ++x) stripes.setLuma(x, y, frame.maxCode() * 7 / 8);
    job.fullFlashOn = job.fullPatternOn = 0;
    job.gridFlashOn = job.gridPatternOn = 1;
    for (const QcFrame *picture : {&frame, &stripes})
        for (uint32_t g : {2u, 3u, 4u}) {
            job.frame = picture->pixel();
            const qc::QcFlashCounts grid = qc::qcFlashMeasure(job, g, true, true);
            job.gridStep = g;
            for (uint32_t n : {1u, 2u, 7u}) {
                SCOPED_TRACE(std::string(picture == &frame ? "mixed" : "stripes") + ", grid " +
                             std::to_string(g) + ", jobs " + std::to_string(n));
                qc::QcScanTotals sum, part;
                for (uint32_t i = 0; i < n; ++i) {
                    qc::qcJobRows(rows, n, i, job.firstRow, job.endRow);
                    qc::qcScanRows(job, part);
                    sum.gridFlashSamples += part.gridFlashSamples;
                    sum.gridLumaFlashes += part.gridLumaFlashes;
                    sum.gridRedFlashes += part.gridRedFlashes;
                    sum.gridPatternHits += part.gridPatternHits;
                    sum.gridPatternSamples += part.gridPatternSamples;
                    sum.gridMaxStep = std::max(sum.gridMaxStep, part.gridMaxStep);
                }
                EXPECT_GT(grid.patternHits, 0u);
                EXPECT_EQ(sum.gridFlashSamples, grid.flashSamples);
                EXPECT_EQ(sum.gridLumaFlashes, grid.lumaFlashes);
                EXPECT_EQ(sum.gridRedFlashes, grid.redFlashes);
                EXPECT_EQ(sum.gridPatternHits, grid.patternHits);
                EXPECT_EQ(sum.gridPatternSamples, grid.patternSamples);
                EXPECT_EQ(sum.gridMaxStep, grid.maxStep);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Regions, QcFlashBands,
                         ::testing::Values(BandCase{k8, 400, 123, 0, 0}, BandCase{k8, 402, 131, 5, 3},
                                           BandCase{k10, 401, 125, 0, 0}, BandCase{k10, 409, 127, 7, 2}));

// On the pool the pass runs in bands beside the scan, and again at full resolution near a limit:
// the flash fields of the record are those of one worker.
TEST(QcFlashPass, RecordOnThePoolEqualsOneWorker) {
    QcFrame still = qcMixedFrame(k10, 1920, 1080, 0), moved = qcMixedFrame(k10, 1920, 1080, 4),
            white = qcFlatFrame(k10, 1920, 1080, 940, 512, 512);
    for (QcFrame *previous : {&moved, &white}) {
        QCRECORD one = zeroRecord(), many = zeroRecord();
        ASSERT_EQ(qc::qcAnalyseFrame(still.pixel(), previous->pixel(), &one, 1), 0);
        ASSERT_EQ(qc::qcAnalyseFrame(still.pixel(), previous->pixel(), &many, 0), 0);
        EXPECT_EQ(std::memcmp(&one.flash, &many.flash, sizeof one.flash), 0);
        EXPECT_GT(one.flash.patternArea, 0.0);
    }
}

} // namespace
} // namespace kxv::test
