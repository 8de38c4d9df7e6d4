// Verdicts on test pictures, with expected values from the rules of each check.
#include <cmath>

#include <gtest/gtest.h>

#include "qc/qc_verdicts.h"
#include "qc_test_helpers.h"

namespace kxv::test {
namespace {

constexpr uint32_t k8 = KX_SURFACE_UYVY, k10 = KX_SURFACE_V210;

class QcVerdictsGrey : public ::testing::TestWithParam<uint32_t> {};

TEST_P(QcVerdictsGrey, UniformMidGreyHasNoDefects) {
    QcFrame frame = qcGreyFrame(GetParam(), 96, 72);
    const double M = frame.maxCode();
    const QCRECORD r = analyse(frame, nullptr);
    for (const QcCountCheck *c : {&r.lineDropouts, &r.rowSpikes, &r.lumaLineErrors, &r.chromaLineErrors,
                                  &r.repeatedLineCheck, &r.combing, &r.ringing, &r.lumaImpulses}) {
        EXPECT_EQ(c->status, KX_QC_PASS);
        EXPECT_EQ(c->count, 0u);
    }
    EXPECT_EQ(r.blackFrame.status, KX_QC_PASS);
    EXPECT_EQ(r.whiteFrame.status, KX_QC_PASS);
    EXPECT_EQ(r.detail.score, 0.0);
    EXPECT_EQ(r.sharpness.softness, 1.0);
    EXPECT_EQ(r.blockinessLevel.score, 0.0);
    EXPECT_EQ(r.lumaLegalRange.status, KX_QC_PASS);
    EXPECT_EQ(r.lumaLegalRange.score, 1.0);
    EXPECT_EQ(r.activeArea.status, KX_QC_PASS);
    EXPECT_DOUBLE_EQ(r.luma.mean, frame.half() / M);
    EXPECT_DOUBLE_EQ(r.luma.max, frame.half() / M);
    EXPECT_DOUBLE_EQ(r.cb.mean, frame.half() / M);
    // Neutral chroma lies half a code above the centre M / 2 on both axes: 45 degrees, saturation 1.
    EXPECT_NEAR(r.hue.meanHue, 45.0, 1e-9);
    EXPECT_DOUBLE_EQ(r.saturation.mean, 1.0 / M);
    EXPECT_EQ(r.rowsAnalysed, 72u);
    EXPECT_EQ(r.pixelsPerRow, 96u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, QcVerdictsGrey, ::testing::Values(k8, k10));

TEST(QcVerdicts, HueAndSaturationOfAColour) {
    QcFrame frame = qcFlatFrame(k8, 32, 8, 100, 100, 60);
    const QCRECORD r = analyse(frame, nullptr);
    const double b = 100 - 127.5, c = 60 - 127.5;
    EXPECT_NEAR(r.hue.meanHue, std::atan2(c, b) * 180.0 / M_PI + 360.0, 1e-9);
    EXPECT_DOUBLE_EQ(r.saturation.mean,
                     std::round(std::sqrt((100 - 127) * (100 - 127) + (60 - 127) * (60 - 127))) / 255.0);
}

TEST(QcVerdicts, BlackPictureIsDetected) {
    QcFrame frame = qcFlatFrame(k8, 64, 48, 16, 128, 128);
    const QCRECORD r = analyse(frame, nullptr);
    EXPECT_EQ(r.blackFrame.status, KX_QC_DETECTED);
    EXPECT_EQ(r.blackFrame.ratio, 1.0);
    EXPECT_EQ(r.blackFrame.score, 1.0);
    EXPECT_EQ(r.whiteFrame.status, KX_QC_PASS);
    // Every line and column is near-black: the whole region is border, nothing is left active.
    EXPECT_EQ(r.borders.top, 48u);
    EXPECT_EQ(r.borders.left, 64u);
    EXPECT_EQ(r.activeArea.width, 0u);
    EXPECT_EQ(r.activeArea.height, 0u);
    EXPECT_EQ(r.activeArea.status, KX_QC_DETECTED);
}

// In a picture that is mostly black the line tests are skipped, while repeats are still counted.
TEST(QcVerdicts, MostlyBlackPictureSkipsLineTestsButCountsRepeats) {
    QcFrame frame = qcFlatFrame(k8, 64, 100, 16, 128, 128);
    for (uint32_t x = 0; x < 64; ++x) {
        frame.setLuma(x, 50, 20 + 3 * x);
        frame.setLuma(x, 51, 20 + 3 * x);
        frame.setLuma(x, 70, 128); // a lone grey line: a spike and line error in a normal picture
    }
    const QCRECORD r = analyse(frame, nullptr);
    EXPECT_EQ(r.rowSpikes.count, 0u);
    EXPECT_EQ(r.lumaLineErrors.count, 0u);
    EXPECT_EQ(r.lineDropouts.count, 0u);
    EXPECT_EQ(r.repeatedLines.count, 1.0);
    EXPECT_EQ(r.repeatedLineCheck.count, 1u);
    EXPECT_DOUBLE_EQ(r.repeatedLineCheck.ratio, 1.0 / 99.0);
}

// One black line in a mid-grey 1080-line picture; lines in the top or bottom twelfth of the rows
// are outside the band that is judged.
struct BlackLine {
    uint32_t line, dropouts, spikes;
};

class QcVerdictsBlackLine : public ::testing::TestWithParam<BlackLine> {};

TEST_P(QcVerdictsBlackLine, CountsDropoutsAndSpikesInsideTheBand) {
    QcFrame frame = qcBlackLineFrame(k8, 48, 1080, GetParam().line);
    const QCRECORD r = analyse(frame, nullptr);
    EXPECT_EQ(r.lineDropouts.count, GetParam().dropouts);
    EXPECT_EQ(r.lineDropouts.status, GetParam().dropouts >= 2 ? 2u : 1u);
    EXPECT_EQ(r.rowSpikes.count, GetParam().spikes);
    EXPECT_EQ(r.rowSpikes.status, KX_QC_PASS); // one spike in 1079 lines stays below 0.005 per line
    EXPECT_DOUBLE_EQ(r.rowSpikes.ratio, GetParam().spikes / 1079.0);
    EXPECT_EQ(r.lumaLineErrors.count, 0u);
    EXPECT_EQ(r.lumaImpulses.count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Lines, QcVerdictsBlackLine,
                         ::testing::Values(BlackLine{540, 2, 1}, BlackLine{90, 2, 1}, BlackLine{89, 0, 0},
                                           BlackLine{50, 0, 0}, BlackLine{989, 2, 1}, BlackLine{990, 0, 0},
                                           BlackLine{1079, 0, 0}));

// A horizontal edge is picture content: neither line beside it stands out from both neighbours.
TEST(QcVerdicts, HorizontalEdgeIsNoLineDefect) {
    QcFrame frame = qcFlatFrame(k8, 48, 200, 180, 128, 128);
    for (uint32_t y = 100; y < 200; ++y)
        for (uint32_t x = 0; x < 48; ++x) frame.setLuma(x, y, 40);
    const QCRECORD r = analyse(frame, nullptr);
    EXPECT_EQ(r.rowSpikes.count, 0u);
    EXPECT_EQ(r.lumaLineErrors.count, 0u);
    EXPECT_EQ(r.lineDropouts.count, 0u);
}

TEST(QcVerdicts, LumaLineErrorOfALightLine) {
    // A line 40 codes above a grey picture: d2 = 40 / 255 lies between 0.12 and 0.22.
    QcFrame frame = qcGreyFrame(k8, 48, 120);
    for (uint32_t x = 0; x < 48; ++x) frame.setLuma(x, 60, 168);
    const QCRECORD r = analyse(frame, nullptr);
    EXPECT_EQ(r.lumaLineErrors.count, 1u);
    EXPECT_EQ(r.lumaLineErrors.status, KX_QC_DETECTED);
    EXPECT_EQ(r.rowSpikes.count, 1u);
    EXPECT_EQ(r.lineDropouts.count, 0u);
    // A line error also counts as one line of luma impulses.
    EXPECT_EQ(r.lumaImpulses.count, 48u);
    EXPECT_EQ(r.lumaImpulses.status, KX_QC_DETECTED);
}

TEST(QcVerdicts, RepeatedLinesNeedDetail) {
    // Every line different (a ramp with a line-dependent offset), except line 31 repeating line 30.
    QcFrame frame(k8, 64, 60);
    frame.paint([](uint32_t x, uint32_t y) {
        const uint32_t line = y == 31 ? 30 : y;
        return QcSample{30 + 2 * x + (line % 7), 128, 128};
    });
    const QCRECORD r = analyse(frame, nullptr);
    EXPECT_EQ(r.repeatedLines.count, 1.0);
    EXPECT_EQ(r.repeatedLineCheck.count, 1u);
    EXPECT_DOUBLE_EQ(r.repeatedLineCheck.ratio, 1.0 / 59.0);
    EXPECT_EQ(r.repeatedLineCheck.status, KX_QC_DETECTED); // above 0.01 per line
}

// Identical flat lines are no repeats while the row profile runs; without it every line whose hash
// equals the line above counts.
TEST(QcVerdicts, FlatLinesRepeatOnlyWithoutTheRowProfile) {
    QcFrame frame = qcGreyFrame(k8, 64, 40);
    EXPECT_EQ(analyse(frame, nullptr).repeatedLines.count, 0.0);
    QCRECORD r = zeroRecord();
    for (const char *g : {"lineDropouts", "rowSpikes", "repeatedLineCheck", "columnBanding", "lumaLineErrors",
                          "chromaLineErrors"})
        qcGroup(g).disable(r) = 1;
    r = analyse(frame, nullptr, r);
    EXPECT_EQ(r.repeatedLines.count, 39.0);
    EXPECT_EQ(r.sharpness.alternateLineRepeats, 38u);
}

TEST(QcVerdicts, IdenticalPreviousPicture) {
    QcFrame frame = qcMixedFrame(k8, 96, 64, 0);
    QcFrame previous = qcIdenticalCopy(frame);
    const QCRECORD r = analyse(frame, &previous);
    EXPECT_EQ(r.lumaChange.meanAbsDiff, 0.0);
    EXPECT_EQ(r.cbChange.meanAbsDiff, 0.0);
    EXPECT_EQ(r.changeMse.luma, 0.0);
    EXPECT_EQ(r.changePsnr.luma, 100.0);
    EXPECT_EQ(r.changePsnr.cr, 100.0);
    EXPECT_EQ(r.frozenFrame.status, KX_QC_DETECTED);
    EXPECT_EQ(r.frozenFrame.score, 1.0);
    EXPECT_EQ(r.frozenFrame.threshold, 0.002);
    EXPECT_EQ(r.sceneChange.status, KX_QC_PASS);
    EXPECT_EQ(r.cadence.fieldRepeat, 3u);
    EXPECT_EQ(r.cadence.cadence, KX_QC_CADENCE_REPEATED_FRAMES);
    EXPECT_EQ(r.cadence.status, KX_QC_DETECTED);
    EXPECT_EQ(r.cadence.confidence, 1.0);
    EXPECT_EQ(r.cadence.staticLimit, 0.003);
    EXPECT_EQ(r.displacement.status, KX_QC_PASS);
    EXPECT_EQ(r.displacement.value, 0.0);
    EXPECT_EQ(r.sharpness.stability, 1.0);
    EXPECT_EQ(r.changePercent.value, 0.0);
    EXPECT_EQ(r.changeSpike.difference, 0.0);
    EXPECT_EQ(r.stuckBlocks.status, KX_QC_PASS);
}

// A change of the whole picture by `shift` codes: the mean absolute difference is shift / M.
struct Cut {
    uint32_t layout;
    int32_t shift;
};

class QcVerdictsSceneCut : public ::testing::TestWithParam<Cut> {};

TEST_P(QcVerdictsSceneCut, ChangeMeasuresFollowTheShift) {
    auto [before, after] = qcSceneCut(GetParam().layout, 96, 54, GetParam().shift);
    const double M = before.maxCode(), d = std::abs(GetParam().shift) / M;
    const QCRECORD r = analyse(after, &before);
    EXPECT_DOUBLE_EQ(r.lumaChange.meanAbsDiff, d);
    EXPECT_DOUBLE_EQ(r.sceneChange.value, 100.0 * d);
    EXPECT_EQ(r.sceneChange.status, 100.0 * d >= 10.0 ? 2u : 1u);
    EXPECT_DOUBLE_EQ(r.sceneChange.score, std::min(10.0 * d, 1.0));
    EXPECT_DOUBLE_EQ(r.changePercent.value, 100.0 * d);
    EXPECT_DOUBLE_EQ(r.changeMse.luma, d * d);
    EXPECT_NEAR(r.changePsnr.luma, 10.0 * std::log10(1.0 / (d * d)), 1e-9);
    EXPECT_EQ(r.frozenFrame.status, KX_QC_PASS);
    EXPECT_EQ(r.frozenFrame.score, 0.0);
    EXPECT_DOUBLE_EQ(r.frozenFrame.value, d);
    EXPECT_EQ(r.changeMse.cb, 0.0); // chroma unchanged
}

INSTANTIATE_TEST_SUITE_P(Shifts, QcVerdictsSceneCut,
                         ::testing::Values(Cut{k8, 51}, Cut{k8, -51}, Cut{k8, 20}, Cut{k10, 123},
                                           Cut{k10, 40}));

// Luma outside black..white: a pass scores 1 - 1000 q, a failure (q above 0.001) min(1000 q, 1).
struct Legal {
    uint32_t outside;
    uint32_t status;
    double score;
};

class QcVerdictsLegalRange : public ::testing::TestWithParam<Legal> {};

TEST_P(QcVerdictsLegalRange, ScoresTheShareOutside) {
    QcFrame frame = qcGreyFrame(k8, 100, 100);
    for (uint32_t i = 0; i < GetParam().outside; ++i) frame.setLuma(i % 100, 10 + 3 * (i / 100), 240);
    const QCRECORD r = analyse(frame, nullptr);
    EXPECT_EQ(r.lumaLegalRange.status, GetParam().status);
    EXPECT_NEAR(r.lumaLegalRange.score, GetParam().score, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Shares, QcVerdictsLegalRange,
                         ::testing::Values(Legal{0, 1, 1.0}, Legal{5, 1, 0.5}, Legal{10, 1, 0.0},
                                           Legal{11, 2, 1.0}, Legal{20, 2, 1.0}));

// Letterbox and pillarbox: border counts and the active area, also when only every other line and
// column is visited (borders are then counted in picture lines as well).
class QcVerdictsBorders : public ::testing::TestWithParam<uint32_t> {};

TEST_P(QcVerdictsBorders, FindTheBlackBars) {
    QcFrame frame(k8, 96, 80);
    frame.paint([](uint32_t x, uint32_t y) {
        const bool bar = y < 8 || y >= 73 || x < 10 || x >= 91;
        return QcSample{bar ? 16u : 120u + (x + y) % 5, 128, 128};
    });
    QCRECORD r = zeroRecord();
    r.samplingPercent = GetParam();
    r = analyse(frame, nullptr, r);
    EXPECT_EQ(r.borders.top, 8u);
    EXPECT_EQ(r.borders.bottom, 7u);
    EXPECT_EQ(r.borders.left, 10u);
    EXPECT_EQ(r.borders.right, 5u);
    EXPECT_EQ(r.activeArea.left, 10u);
    EXPECT_EQ(r.activeArea.top, 8u);
    EXPECT_EQ(r.activeArea.width, 81u);
    EXPECT_EQ(r.activeArea.height, 65u);
    EXPECT_EQ(r.activeArea.topBorder, 8u);
    EXPECT_EQ(r.activeArea.rightBorder, 5u);
    EXPECT_EQ(r.activeArea.status, KX_QC_DETECTED);
    EXPECT_EQ(r.activeArea.score, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Sampling, QcVerdictsBorders, ::testing::Values(0u, 50u));

TEST(QcVerdicts, BordersWithinTheRegion) {
    QcFrame frame(k8, 96, 80);
    frame.paint([](uint32_t x, uint32_t y) { return QcSample{y < 8 || x < 10 ? 16u : 120u, 128, 128}; });
    QCRECORD r = zeroRecord();
    r.roiLeft = 4;
    r.roiTop = 5;
    r.roiRight = 90;
    r.roiBottom = 70;
    r = analyse(frame, nullptr, r);
    EXPECT_EQ(r.borders.top, 3u);
    EXPECT_EQ(r.borders.left, 6u);
    EXPECT_EQ(r.borders.bottom, 0u);
    EXPECT_EQ(r.activeArea.left, 10u);
    EXPECT_EQ(r.activeArea.top, 8u);
    EXPECT_EQ(r.activeArea.width, 80u);
    EXPECT_EQ(r.activeArea.height, 62u);
}

// Isolated black or white pixels that stay in place; the levels differ by bit depth.
struct Stuck {
    const char *name;
    uint32_t layout, background, value;
    uint32_t count;
};

class QcVerdictsStuckPixel : public ::testing::TestWithParam<Stuck> {};

TEST_P(QcVerdictsStuckPixel, CountsOnlyAtTheStuckLevels) {
    const Stuck &s = GetParam();
    QcFrame frame = qcStuckPixelFrame(s.layout, 64, 48, s.background, 20, 20, s.value);
    QcFrame previous = qcIdenticalCopy(frame);
    const QCRECORD r = analyse(frame, &previous);
    EXPECT_EQ(r.stuckPixelCount.count, s.count);
    EXPECT_EQ(r.stuckPixels.count, s.count);
    const double ratio = s.count / (64.0 * 48.0);
    EXPECT_DOUBLE_EQ(r.stuckPixels.ratio, ratio);
    // One pixel in 3072 is above the 0.00001 per pixel threshold.
    EXPECT_EQ(r.stuckPixels.status, s.count ? 2u : 1u);
    EXPECT_DOUBLE_EQ(r.stuckPixels.score, std::min(std::max(s.count / 3.0, ratio / 0.00001), 1.0));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, QcVerdictsStuckPixel,
    ::testing::Values(Stuck{"white8", k8, 100, 235, 1}, Stuck{"white8low", k8, 100, 230, 0},
                      Stuck{"black8", k8, 100, 20, 1}, Stuck{"black8high", k8, 100, 21, 0},
                      Stuck{"white10", k10, 400, 922, 1}, Stuck{"white10low", k10, 400, 921, 0},
                      Stuck{"black10", k10, 400, 82, 1}, Stuck{"black10high", k10, 400, 83, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(QcVerdicts, ImpulseIsANewPixelOnly) {
    QcFrame frame = qcStuckPixelFrame(k8, 64, 48, 20, 30, 30, 200);
    QCRECORD r = analyse(frame, nullptr);
    EXPECT_EQ(r.lumaImpulses.count, 1u);
    EXPECT_EQ(r.lumaImpulses.status, KX_QC_DETECTED); // 1 / 3072 is above 0.0002
    EXPECT_DOUBLE_EQ(r.lumaImpulses.ratio, 1.0 / 3072.0);
    QcFrame previous = qcIdenticalCopy(frame);
    r = analyse(frame, &previous);
    EXPECT_EQ(r.lumaImpulses.count, 0u);
    EXPECT_EQ(r.lumaImpulses.status, KX_QC_PASS);
}

TEST(QcVerdicts, CombingOfAlternateLines) {
    QcFrame frame = qcCombFrame(k8, 64, 48, 50, 150);
    QCRECORD r = analyse(frame, nullptr);
    // From the third line on every pixel differs from the line above and equals the one two above.
    EXPECT_EQ(r.combing.count, 64u * 46u);
    EXPECT_EQ(r.combing.ratio, 1.0);
    EXPECT_EQ(r.combing.status, KX_QC_DETECTED);
    EXPECT_EQ(r.combing.score, 1.0);
    QCRECORD sampled = zeroRecord();
    sampled.samplingPercent = 50; // the line two above is not kept when lines are skipped
    r = analyse(frame, nullptr, sampled);
    EXPECT_EQ(r.combing.count, 0u);
    EXPECT_EQ(r.combing.status, KX_QC_PASS);
}

// Field order from the field sums: which field of this picture continues the previous picture's
// other field. Lines are flat, so every sample of a line has the line's value.
struct Fields {
    const char *name;
    uint32_t prevEven, prevOdd, even, odd;
    uint32_t order;
};

class QcVerdictsFieldOrder : public ::testing::TestWithParam<Fields> {};

TEST_P(QcVerdictsFieldOrder, DecidesFromTheCrossFieldDifferences) {
    const Fields &f = GetParam();
    QcFrame previous = qcCombFrame(k8, 64, 48, f.prevEven, f.prevOdd);
    QcFrame frame = qcCombFrame(k8, 64, 48, f.even, f.odd);
    QCRECORD r = zeroRecord();
    r.fieldOrder.expectedFieldOrder = 2;
    r = analyse(frame, &previous, r);
    EXPECT_EQ(r.fieldOrder.fieldOrder, f.order);
    EXPECT_EQ(r.fieldOrder.status, f.order ? 2u : 1u);
    EXPECT_EQ(r.fieldOrder.mismatch, f.order == 0 ? 0u : f.order == 2 ? 1u : 2u);
    EXPECT_EQ(r.fieldOrder.threshold, 0.2);
    if (f.order == 2) {
        EXPECT_NEAR(r.fieldOrder.evenLeadScore, 1.0, 1e-6);
    }
    if (f.order == 3) {
        EXPECT_NEAR(r.fieldOrder.oddLeadScore, 1.0, 1e-6);
    }
    if (f.order == 1) {
        EXPECT_EQ(r.fieldOrder.progressiveScore, 1.0);
    }
    if (f.order != 0) {
        EXPECT_NEAR(r.fieldOrder.confidence, 1.0, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QcVerdictsFieldOrder,
                         ::testing::Values(Fields{"evenLeads", 50, 150, 150, 100, 2},
                                           Fields{"oddLeads", 50, 150, 100, 50, 3},
                                           Fields{"progressive", 90, 90, 100, 100, 1},
                                           Fields{"undecided", 50, 150, 180, 20, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Cadence of one picture: which fields are unchanged since the previous picture.
struct Repeat {
    const char *name;
    uint32_t prevEven, prevOdd, even, odd;
    uint32_t fieldRepeat, cadence, status;
    double confidence;
};

class QcVerdictsCadence : public ::testing::TestWithParam<Repeat> {};

TEST_P(QcVerdictsCadence, FromTheTemporalFieldDifferences) {
    const Repeat &c = GetParam();
    QcFrame previous = qcCombFrame(k8, 64, 48, c.prevEven, c.prevOdd);
    QcFrame frame = qcCombFrame(k8, 64, 48, c.even, c.odd);
    const QCRECORD r = analyse(frame, &previous);
    EXPECT_EQ(r.cadence.fieldRepeat, c.fieldRepeat);
    EXPECT_EQ(r.cadence.cadence, c.cadence);
    EXPECT_EQ(r.cadence.status, c.status);
    EXPECT_EQ(r.cadence.confidence, c.confidence);
    EXPECT_EQ(r.cadence.score, c.confidence);
    EXPECT_DOUBLE_EQ(r.cadence.difference, r.lumaChange.meanAbsDiff);
}

INSTANTIATE_TEST_SUITE_P(Cases, QcVerdictsCadence,
                         ::testing::Values(Repeat{"frame", 60, 120, 60, 120, 3, 5, 2, 1.0},
                                           Repeat{"evenField", 60, 120, 60, 140, 1, 3, 2, 0.5},
                                           Repeat{"oddField", 60, 120, 80, 120, 2, 3, 2, 0.5},
                                           Repeat{"none", 60, 120, 80, 140, 0, 0, 1, 0.0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Ringing after a step: 16 then 180, 180, 230, 140, 180 ... has one ringing edge per line (and a
// second strong edge at 230 -> 140 that does not ring); a clean step has none.
struct Ring {
    const char *name;
    std::vector<uint32_t> profile;
    uint32_t height, count, status;
    double ratio;
};

class QcVerdictsRinging : public ::testing::TestWithParam<Ring> {};

TEST_P(QcVerdictsRinging, NeedsSixteenEdgesAndTheRatio) {
    const Ring &g = GetParam();
    QcFrame frame = qcRingingStep(k8, 64, g.height, 20, 16, g.profile);
    const QCRECORD r = analyse(frame, nullptr);
    EXPECT_EQ(r.ringing.count, g.count);
    EXPECT_DOUBLE_EQ(r.ringing.ratio, g.ratio);
    EXPECT_EQ(r.ringing.status, g.status);
    EXPECT_DOUBLE_EQ(r.ringing.score, std::min(std::max(g.count / 16.0, g.ratio / 0.18), 1.0));
}

const std::vector<uint32_t> kRinging = {180, 180, 230, 140, 180};
INSTANTIATE_TEST_SUITE_P(Cases, QcVerdictsRinging,
                         ::testing::Values(Ring{"ringing", kRinging, 24, 24, 2, 0.5},
                                           Ring{"fewLines", kRinging, 10, 10, 1, 0.5},
                                           Ring{"clean", {180}, 24, 0, 1, 0.0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(QcVerdicts, BlockPatternScoresAsCodingBlocks) {
    const double step = 4;
    QcFrame frame = qcBlockPattern(k8, 64, 48, 100, 104);
    const QCRECORD r = analyse(frame, nullptr);
    // Gradients h + v of the pixels with a left neighbour and a line above; those on the 8 x 8 grid
    // lines carry every step, the interior ones none.
    double gridSum = 0, gridCount = 0;
    for (uint32_t y = 1; y < 48; ++y) {
        for (uint32_t x = 1; x < 64; ++x) {
            const double g = (x % 8 == 0 ? step : 0) + (y % 8 == 0 ? step : 0);
            if (x % 8 == 0 || y % 8 == 0) {
                gridSum += g;
                ++gridCount;
            }
        }
    }
    const double b = gridSum / gridCount, i = 0.0;
    const auto clamp = [](double v) { return std::min(std::max(v, 0.0), 1.0); };
    const double expected =
        clamp(clamp((b / (i + 1) - 1.35) * 1.5384615384615383) * clamp((b - i - 2.55) * 50 / 255));
    EXPECT_NEAR(r.blockinessLevel.score, expected, 1e-12);
    EXPECT_NEAR(r.sharpness.blockScore, expected, 1e-12);
    EXPECT_EQ(r.blockiness.value, r.blockinessLevel.score);
    EXPECT_EQ(r.blockiness.status, expected >= 0.08 ? 2u : 1u);
    EXPECT_EQ(r.blockiness.count, 0u);
    EXPECT_GT(r.detail.score, 0.0);
    EXPECT_LT(r.sharpness.softness, 1.0);
}

// A picture where one textured 16 x 16 block stays while all others change by 20 codes.
TEST(QcVerdicts, StuckBlockNextToChangingBlocks) {
    auto texture = [](uint32_t x, uint32_t y) { return 100u + (((x + y) & 1) ? 20u : 0u); };
    QcFrame previous(k8, 64, 64), frame(k8, 64, 64);
    previous.paint([&](uint32_t x, uint32_t y) { return QcSample{texture(x, y), 128, 128}; });
    frame.paint([&](uint32_t x, uint32_t y) {
        const bool stuck = x / 16 == 1 && y / 16 == 1;
        return QcSample{texture(x, y) + (stuck ? 0u : 20u), 128, 128};
    });
    const QCRECORD r = analyse(frame, &previous);
    EXPECT_DOUBLE_EQ(r.lumaChange.meanAbsDiff, 15.0 / 16.0 * 20.0 / 255.0);
    EXPECT_EQ(r.stuckBlocks.count, 1u);
    EXPECT_DOUBLE_EQ(r.stuckBlocks.ratio, 1.0 / 16.0);
    EXPECT_DOUBLE_EQ(r.stuckBlocks.value, 1.0 / 16.0);
    EXPECT_EQ(r.stuckBlocks.status, KX_QC_DETECTED);
    EXPECT_EQ(r.stuckBlocks.score, 1.0);
}

// Column banding: columns that vary while lines are uniform; the transposed picture is no banding.
TEST(QcVerdicts, ColumnBandingNeedsUniformLines) {
    auto wave = [](uint32_t i) {
        return static_cast<uint32_t>(std::lround(110 + 40 * std::sin(2 * M_PI * i / 32.0)));
    };
    QcFrame columns(k8, 128, 64), lines(k8, 128, 64);
    columns.paint([&](uint32_t x, uint32_t) { return QcSample{wave(x), 128, 128}; });
    lines.paint([&](uint32_t, uint32_t y) { return QcSample{wave(y), 128, 128}; });
    const QCRECORD a = analyse(columns, nullptr), b = analyse(lines, nullptr);
    EXPECT_EQ(a.columnBanding.status, KX_QC_DETECTED);
    EXPECT_GE(a.columnBanding.value, 0.08);
    EXPECT_NEAR(a.columnBanding.count, 40 * 2 / M_PI, 2.0); // mean |residual| of the wave in codes
    EXPECT_EQ(b.columnBanding.status, KX_QC_PASS);
    EXPECT_EQ(b.columnBanding.value, 0.0);
    EXPECT_EQ(b.columnBanding.count, 0u);
}

// PQ display light of a flat picture, against the ST 2084 formula.
double pq(double code, double M) {
    const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    const double e = std::min(std::max((code / M - 0.0625) * 256.0 / 219.0, 0.0), 1.0);
    const double p = std::pow(e, 1.0 / m2);
    const double num = std::max(p - c1, 0.0), den = c2 - c3 * p;
    return num > 0 && den > 0 ? 10000.0 * std::pow(num / den, 1.0 / m1) : 0.0;
}

struct Light {
    uint32_t layout, code, pqCoded;
    bool bright;
};

class QcVerdictsLightLevel : public ::testing::TestWithParam<Light> {};

TEST_P(QcVerdictsLightLevel, IsMeasuredOnlyForPqPictures) {
    const Light &l = GetParam();
    QcFrame frame =
        qcFlatFrame(l.layout, 48, 16, l.code, l.layout == k10 ? 512u : 128u, l.layout == k10 ? 512u : 128u);
    QCRECORD r = zeroRecord();
    r.pqCoded = l.pqCoded;
    r = analyse(frame, nullptr, r);
    const double L = l.pqCoded ? pq(l.code, frame.maxCode()) : 0.0;
    const uint64_t n = l.pqCoded && l.bright ? 48 * 16 : 0;
    EXPECT_NEAR(r.lightLevel.maxLuminance, L, 1e-9 * std::max(L, 1.0));
    EXPECT_EQ(r.lightLevel.brightPixels, n);
    EXPECT_NEAR(r.lightLevel.luminanceSum, n * L, 1e-9 * std::max(n * L, 1.0));
    EXPECT_NEAR(r.lightLevel.meanLuminance, n ? L : 0.0, 1e-9 * std::max(L, 1.0));
}

INSTANTIATE_TEST_SUITE_P(Codes, QcVerdictsLightLevel,
                         ::testing::Values(Light{k10, 940, 1, true}, Light{k10, 512, 1, true},
                                           Light{k10, 152, 1, false}, Light{k10, 940, 0, true},
                                           Light{k8, 200, 1, true}, Light{k8, 30, 1, false}));

} // namespace
} // namespace kxv::test
