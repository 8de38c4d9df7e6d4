// kxqcVideoFrame: arguments, sampling, region, levels by bit depth, colour matrix, layouts,
// worker split and the checks that need a previous picture.
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "qc/qc_driver.h"
#include "qc/qc_record.h"
#include "qc_test_helpers.h"

namespace kxv::test {
namespace {

QCRECORD patternedRecord() {
    QCRECORD r;
    std::memset(&r, 0x77, sizeof r);
    return r;
}

TEST(QcDriverArguments, NullFrameOrRecordFailsWithoutTouchingTheRecord) {
    QcFrame frame = qcGreyFrame(KX_SURFACE_UYVY, 16, 8);
    QCRECORD r = patternedRecord();
    const QCRECORD before = r;
    EXPECT_EQ(kxqcVideoFrame(nullptr, frame.draw(), &r, 0, 0), -1);
    EXPECT_EQ(kxqcVideoFrame(nullptr, nullptr, &r, 0, 0), -1);
    EXPECT_EQ(kxqcVideoFrame(frame.draw(), nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

// A previous picture that does not match the frame would be read outside its buffer.
struct Mismatch {
    const char *name;
    uint32_t layout, width, height;
};

class QcDriverPreviousMismatch : public ::testing::TestWithParam<Mismatch> {};

TEST_P(QcDriverPreviousMismatch, FailsWithoutTouchingTheRecord) {
    QcFrame frame = qcGreyFrame(KX_SURFACE_UYVY, 24, 12);
    QcFrame previous = qcGreyFrame(GetParam().layout, GetParam().width, GetParam().height);
    QCRECORD r = patternedRecord();
    const QCRECORD before = r;
    EXPECT_EQ(kxqcVideoFrame(frame.draw(), previous.draw(), &r, 0, 0), -1);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, QcDriverPreviousMismatch,
                         ::testing::Values(Mismatch{"layout", KX_SURFACE_V210, 24, 12},
                                           Mismatch{"narrower", KX_SURFACE_UYVY, 22, 12},
                                           Mismatch{"wider", KX_SURFACE_UYVY, 26, 12},
                                           Mismatch{"shorter", KX_SURFACE_UYVY, 24, 11},
                                           Mismatch{"taller", KX_SURFACE_UYVY, 24, 13}),
                         [](const auto &info) { return std::string(info.param.name); });

// A surface that describes no pixels at all.
struct EmptySurface : KXDraw {
    EmptySurface() { format = KX_SURFACE_UYVY; }
    void readPixel8(uint32_t, uint32_t, uint8_t *, uint8_t *, uint8_t *, uint8_t *) const override {
        ADD_FAILURE() << "an empty surface is never read";
    }
    void readPixel10(uint32_t, uint32_t, uint32_t *, uint32_t *, uint32_t *, uint32_t *) const override {
        ADD_FAILURE() << "an empty surface is never read";
    }
    void writePixel10(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
};

TEST(QcDriverArguments, EmptyPictureFailsAfterTheReset) {
    EmptySurface empty;
    QCRECORD r = patternedRecord();
    for (const QcGroup &g : qcGroups()) g.disable(r) = 0;
    r.blackFrame.threshold = -3.0;
    EXPECT_EQ(kxqcVideoFrame(&empty, nullptr, &r, 0, 0), -1);
    EXPECT_EQ(r.blackFrame.threshold, 0.98);
    EXPECT_EQ(r.blackFrame.status, KX_QC_NOT_EVALUATED);
    EXPECT_EQ(r.luma.min, 1.0);
    EXPECT_EQ(r.rowsAnalysed, 0u);
}

// Sampling: step = 100 / p for 1..99, else 1; rows and columns are ceil(extent / step).
struct Sampling {
    uint32_t percent, step;
};

class QcDriverSampling : public ::testing::TestWithParam<Sampling> {};

TEST_P(QcDriverSampling, RowsAndPixelsFollowTheStep) {
    const uint32_t w = 203, h = 121, step = GetParam().step;
    EXPECT_EQ(qc::qcSamplingStep(GetParam().percent), step);
    QcFrame frame = qcLumaRamp(KX_SURFACE_UYVY, w, h, 20, 220);
    QCRECORD r = zeroRecord();
    r.samplingPercent = GetParam().percent;
    r = analyse(frame, nullptr, r);
    EXPECT_EQ(r.rowsAnalysed, (h + step - 1) / step);
    EXPECT_EQ(r.pixelsPerRow, (w + step - 1) / step);
}

INSTANTIATE_TEST_SUITE_P(Percents, QcDriverSampling,
                         ::testing::Values(Sampling{0, 1}, Sampling{25, 4}, Sampling{30, 3}, Sampling{50, 2},
                                           Sampling{33, 3}, Sampling{34, 2}, Sampling{99, 1},
                                           Sampling{100, 1}, Sampling{150, 1}, Sampling{1, 100},
                                           Sampling{7, 14}));

// Region of interest: left and top are ignored unless below the size; right and bottom are used
// only above left/top and not beyond the size. Without borders the active area is the region.
struct Region {
    uint32_t left, right, top, bottom;
    uint32_t x0, x1, y0, y1;
};

class QcDriverRegion : public ::testing::TestWithParam<Region> {};

TEST_P(QcDriverRegion, IsClampedToThePicture) {
    const Region &c = GetParam();
    QcFrame frame = qcGreyFrame(KX_SURFACE_UYVY, 64, 40);
    QCRECORD r = zeroRecord();
    r.roiLeft = c.left;
    r.roiRight = c.right;
    r.roiTop = c.top;
    r.roiBottom = c.bottom;
    r = analyse(frame, nullptr, r);
    EXPECT_EQ(r.pixelsPerRow, c.x1 - c.x0);
    EXPECT_EQ(r.rowsAnalysed, c.y1 - c.y0);
    EXPECT_EQ(r.activeArea.left, c.x0);
    EXPECT_EQ(r.activeArea.top, c.y0);
    EXPECT_EQ(r.activeArea.width, c.x1 - c.x0);
    EXPECT_EQ(r.activeArea.height, c.y1 - c.y0);
}

INSTANTIATE_TEST_SUITE_P(Cases, QcDriverRegion,
                         ::testing::Values(Region{0, 0, 0, 0, 0, 64, 0, 40},
                                           Region{10, 50, 5, 30, 10, 50, 5, 30},
                                           Region{10, 0, 5, 0, 10, 64, 5, 40},     // right/bottom 0: the size
                                           Region{10, 65, 5, 41, 10, 64, 5, 40},   // beyond the size
                                           Region{64, 20, 40, 20, 0, 20, 0, 20},   // left/top at the size: 0
                                           Region{100, 0, 90, 0, 0, 64, 0, 40},    // beyond: 0
                                           Region{30, 30, 20, 20, 30, 64, 20, 40}, // not above left/top
                                           Region{30, 12, 20, 8, 30, 64, 20, 40},  // below left/top
                                           Region{63, 64, 39, 40, 63, 64, 39, 40})); // one pixel

// The colour matrix: BT.709 weights from 1280 wide or 720 high, BT.601 below. A flat picture with
// Cr above neutral shows it in the red maximum (Y and Cr terms in 2^-20 fixed point).
struct Matrix {
    uint32_t width, height;
    double kr;
};

class QcDriverColourMatrix : public ::testing::TestWithParam<Matrix> {};

TEST_P(QcDriverColourMatrix, FollowsThePictureSize) {
    const Matrix &m = GetParam();
    QcFrame frame = qcFlatFrame(KX_SURFACE_UYVY, m.width, m.height, 128, 128, 200);
    QCRECORD r = zeroRecord();
    r.samplingPercent = 10;
    r = analyse(frame, nullptr, r);
    const double fixed = 1048576.0;
    const double luma = std::round((128.0 - 16.0) / 219.0 * fixed);
    const double red = std::round((200.0 - 128.0) / 224.0 * (2.0 - 2.0 * m.kr) * fixed);
    EXPECT_DOUBLE_EQ(r.rgb.redMax, (luma + red) / fixed);
    EXPECT_DOUBLE_EQ(r.rgb.redMin, (luma + red) / fixed);
    EXPECT_DOUBLE_EQ(r.rgb.blueMax, luma / fixed); // Cb neutral
}

INSTANTIATE_TEST_SUITE_P(Sizes, QcDriverColourMatrix,
                         ::testing::Values(Matrix{720, 576, 0.299}, Matrix{1279, 719, 0.299},
                                           Matrix{1280, 720, 0.2126}, Matrix{720, 720, 0.2126},
                                           Matrix{1280, 480, 0.2126}, Matrix{64, 32, 0.299}));

// Levels by bit depth, seen through the record: the value on each side of a level.
struct Level {
    const char *name;
    uint32_t layout;
    uint32_t Y, Cb, Cr;
    std::function<double(const QCRECORD &)> field;
    double expected;
};

double blackRatio(const QCRECORD &r) {
    return r.blackFrame.ratio;
}
double whiteRatio(const QCRECORD &r) {
    return r.whiteFrame.ratio;
}
double belowFloor(const QCRECORD &r) {
    return r.luma.belowTolerance;
}
double aboveCeiling(const QCRECORD &r) {
    return r.luma.aboveTolerance;
}
double cbAboveCeiling(const QCRECORD &r) {
    return r.cb.aboveTolerance;
}
double crBelowFloor(const QCRECORD &r) {
    return r.cr.belowTolerance;
}
double aboveHigh(const QCRECORD &r) {
    return r.luma.aboveHigh;
}
double belowLow(const QCRECORD &r) {
    return r.luma.belowLow;
}
double legal(const QCRECORD &r) {
    return r.lumaLegalRange.status;
}
double lumaMean(const QCRECORD &r) {
    return r.luma.mean;
}
double outOfRange(const QCRECORD &r) {
    return r.rangeViolations.percent;
}

constexpr uint32_t k8 = KX_SURFACE_UYVY, k10 = KX_SURFACE_V210;

class QcDriverLevels : public ::testing::TestWithParam<Level> {};

TEST_P(QcDriverLevels, AtBothBitDepths) {
    const Level &l = GetParam();
    QcFrame frame = qcFlatFrame(l.layout, 24, 8, l.Y, l.Cb, l.Cr);
    EXPECT_DOUBLE_EQ(l.field(analyse(frame, nullptr)), l.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QcDriverLevels,
    ::testing::Values(
        Level{"nearBlack8", k8, 38, 128, 128, blackRatio, 1.0},
        Level{"aboveNearBlack8", k8, 39, 128, 128, blackRatio, 0.0},
        Level{"nearBlack10", k10, 152, 512, 512, blackRatio, 1.0},
        Level{"aboveNearBlack10", k10, 153, 512, 512, blackRatio, 0.0},
        Level{"nearWhite8", k8, 224, 128, 128, whiteRatio, 1.0},
        Level{"belowNearWhite8", k8, 223, 128, 128, whiteRatio, 0.0},
        Level{"nearWhite10", k10, 896, 512, 512, whiteRatio, 1.0},
        Level{"belowNearWhite10", k10, 895, 512, 512, whiteRatio, 0.0},
        Level{"lumaFloor8", k8, 4, 128, 128, belowFloor, 1.0},
        Level{"atLumaFloor8", k8, 5, 128, 128, belowFloor, 0.0},
        Level{"lumaFloor10", k10, 19, 512, 512, belowFloor, 1.0},
        Level{"atLumaFloor10", k10, 20, 512, 512, belowFloor, 0.0},
        Level{"lumaCeiling8", k8, 248, 128, 128, aboveCeiling, 1.0},
        Level{"atLumaCeiling8", k8, 247, 128, 128, aboveCeiling, 0.0},
        Level{"lumaCeiling10", k10, 992, 512, 512, aboveCeiling, 1.0},
        Level{"atLumaCeiling10", k10, 991, 512, 512, aboveCeiling, 0.0},
        Level{"chromaCeiling8", k8, 128, 253, 128, cbAboveCeiling, 1.0},
        Level{"atChromaCeiling8", k8, 128, 252, 128, cbAboveCeiling, 0.0},
        Level{"chromaCeiling10", k10, 512, 1012, 512, cbAboveCeiling, 1.0},
        Level{"atChromaCeiling10", k10, 512, 1011, 512, cbAboveCeiling, 0.0},
        Level{"chromaFloor8", k8, 128, 128, 4, crBelowFloor, 1.0},
        Level{"chromaFloor10", k10, 512, 512, 19, crBelowFloor, 1.0},
        Level{"high90_8", k8, 231, 128, 128, aboveHigh, 1.0},
        Level{"atHigh90_8", k8, 230, 128, 128, aboveHigh, 0.0},
        Level{"high90_10", k10, 922, 512, 512, aboveHigh, 1.0},
        Level{"atHigh90_10", k10, 921, 512, 512, aboveHigh, 0.0},
        Level{"low10_8", k8, 25, 128, 128, belowLow, 1.0},
        Level{"atLow10_8", k8, 26, 128, 128, belowLow, 0.0},
        Level{"low10_10", k10, 101, 512, 512, belowLow, 1.0},
        Level{"atLow10_10", k10, 102, 512, 512, belowLow, 0.0},
        Level{"belowBlack8", k8, 15, 128, 128, legal, 2}, Level{"atBlack8", k8, 16, 128, 128, legal, 1},
        Level{"aboveWhite8", k8, 236, 128, 128, legal, 2}, Level{"atWhite8", k8, 235, 128, 128, legal, 1},
        Level{"belowBlack10", k10, 63, 512, 512, legal, 2}, Level{"atBlack10", k10, 64, 512, 512, legal, 1},
        Level{"aboveWhite10", k10, 941, 512, 512, legal, 2}, Level{"atWhite10", k10, 940, 512, 512, legal, 1},
        Level{"mean8", k8, 100, 128, 128, lumaMean, 100.0 / 255.0},
        Level{"mean10", k10, 400, 512, 512, lumaMean, 400.0 / 1023.0},
        Level{"outOfRangeByChroma8", k8, 128, 128, 253, outOfRange, 100.0},
        Level{"inRange10", k10, 991, 20, 1011, outOfRange, 0.0}),
    [](const auto &info) { return std::string(info.param.name); });

// Layouts the library does not read directly go through the surface's pixel reader with 8-bit
// levels; the results equal those of the same picture in layout 11, except for the colour-bar
// recogniser, which runs on layouts 11 and 14 only.
class QcDriverReaderLayouts : public ::testing::TestWithParam<uint32_t> {};

TEST_P(QcDriverReaderLayouts, MatchTheDirectLayout) {
    QcFrame direct = qcMixedFrame(KX_SURFACE_UYVY, 70, 50, 0),
            directPrev = qcMixedFrame(KX_SURFACE_UYVY, 70, 50, 1);
    QcFrame other = qcMixedFrame(GetParam(), 70, 50, 0), otherPrev = qcMixedFrame(GetParam(), 70, 50, 1);
    const QCRECORD a = analyse(direct, &directPrev), b = analyse(other, &otherPrev);
    EXPECT_EQ(a.colourBars.status, KX_QC_PASS);
    EXPECT_EQ(b.colourBars.status, KX_QC_NOT_EVALUATED);
    for (const QcGroup &g : qcGroups()) {
        if (std::string(g.name) == "colourBars") continue;
        EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t *>(&a) + g.offset,
                              reinterpret_cast<const uint8_t *>(&b) + g.offset, g.size),
                  0)
            << g.name;
    }
    EXPECT_EQ(a.rowsAnalysed, b.rowsAnalysed);
    EXPECT_EQ(a.pixelsPerRow, b.pixelsPerRow);
}

INSTANTIATE_TEST_SUITE_P(Layouts, QcDriverReaderLayouts,
                         ::testing::Values(KX_SURFACE_YUY2, KX_SURFACE_YUV422P8, KX_SURFACE_YUV422P10));

// Without a previous picture every comparison keeps its reset values; the pattern part of the
// flash check is still measured.
TEST(QcDriverPrevious, ComparisonsKeepTheirResetWithoutIt) {
    QcFrame frame = qcMixedFrame(KX_SURFACE_UYVY, 64, 48, 0);
    QCRECORD r = analyse(frame, nullptr);
    QCRECORD reset = zeroRecord();
    qc::resetRecord(reset, qc::buildSettings(reset));
    for (const char *name :
         {"lumaChange", "cbChange", "crChange", "changeMse", "changePsnr", "frozenFrame", "sceneChange",
          "displacement", "fieldOrder", "cadence", "changePercent", "stuckBlocks", "changeSpike"}) {
        const QcGroup &g = qcGroup(name);
        EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t *>(&r) + g.offset,
                              reinterpret_cast<uint8_t *>(&reset) + g.offset, g.size),
                  0)
            << name;
    }
    EXPECT_EQ(r.flash.lumaFlashStatus, KX_QC_NOT_EVALUATED);
    EXPECT_EQ(r.flash.redFlashStatus, KX_QC_NOT_EVALUATED);
    EXPECT_EQ(r.flash.lumaFlashArea, 0.0);
    EXPECT_EQ(r.flash.patternStatus, KX_QC_PASS);
    EXPECT_EQ(r.sharpness.stability, 0.0);
}

// The scan is split over the pool only for large directly readable pictures.
struct Workers {
    uint32_t layout, rows, columns, processors, expected;
};

class QcDriverWorkers : public ::testing::TestWithParam<Workers> {};

TEST_P(QcDriverWorkers, FollowTheSplitRule) {
    const Workers &w = GetParam();
    EXPECT_EQ(qc::qcScanWorkers(w.layout, w.rows, w.columns, w.processors), w.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, QcDriverWorkers,
                         ::testing::Values(Workers{k8, 1080, 1920, 16, 16}, Workers{k10, 1080, 1920, 64, 32},
                                           Workers{k8, 1080, 1920, 0, 1},
                                           Workers{k8, 216, 384, 16, 5},  // 3840 x 2160 at step 10
                                           Workers{k8, 576, 720, 16, 16}, // standard definition
                                           Workers{k8, 270, 480, 16, 7},  // 1920 x 1080 at step 4
                                           Workers{KX_SURFACE_YUY2, 1080, 1920, 16, 1},
                                           Workers{KX_SURFACE_BGRA32, 1080, 1920, 16, 1},
                                           Workers{k8, 7, 100000, 16, 1}, Workers{k8, 8, 62500, 16, 8},
                                           Workers{k8, 64, 512, 16, 2}, Workers{k8, 64, 511, 16, 1},
                                           Workers{k8, 8, 2047, 16, 1}, Workers{k8, 500, 1000, 3, 3}));

// Several scan jobs per worker, none thinner than 16 sampled rows or kQcJobPixels pixels, never
// fewer jobs than workers.
struct Jobs {
    uint32_t workers, rows, columns, expected;
};

class QcDriverJobs : public ::testing::TestWithParam<Jobs> {};

TEST_P(QcDriverJobs, FollowTheSplitRule) {
    const Jobs &j = GetParam();
    EXPECT_EQ(qc::qcScanJobs(j.workers, j.rows, j.columns), j.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, QcDriverJobs,
                         ::testing::Values(Jobs{1, 1080, 1920, 1}, Jobs{7, 1080, 1920, 28},
                                           Jobs{2, 1080, 1920, 8},
                                           Jobs{32, 1080, 1920, 67}, // 16 rows per job
                                           Jobs{7, 270, 480, 7},     // 1920 x 1080 at step 4: by pixels
                                           Jobs{7, 576, 720, 25},    // standard definition: by pixels
                                           Jobs{8, 8, 62500, 8}));   // fewer rows than 16 per job

TEST(QcDriverWorkers, JobRowsCoverEveryRowOnce) {
    for (uint32_t rows : {1u, 7u, 270u, 1080u}) {
        for (uint32_t n : {1u, 2u, 5u, 32u}) {
            if (n > rows) continue;
            uint32_t expectFirst = 0;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t first, end;
                qc::qcJobRows(rows, n, i, first, end);
                EXPECT_EQ(first, expectFirst);
                EXPECT_GE(end, first);
                expectFirst = end;
            }
            EXPECT_EQ(expectFirst, rows);
        }
    }
}

} // namespace
} // namespace kxv::test
