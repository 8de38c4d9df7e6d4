// The record's thresholds, write-back and reset.
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "qc/qc_record.h"
#include "qc_test_helpers.h"

namespace kxv::test {
namespace {

struct Threshold {
    const char *name;
    double defaultValue;
    std::function<double &(QCRECORD &)> field;
};

#define KXV_T(path, value)                                                                                   \
    Threshold {                                                                                              \
#path, value, [](QCRECORD & r) -> double & { return r.path; }                                        \
    }
const std::vector<Threshold> kThresholds = {
    KXV_T(blackFrame.threshold, 0.98),
    KXV_T(whiteFrame.threshold, 0.98),
    KXV_T(frozenFrame.threshold, 0.002),
    KXV_T(sceneChange.threshold, 10.0),
    KXV_T(displacement.threshold, 0.35),
    KXV_T(flash.flashStep, 0.1),
    KXV_T(flash.flashAreaLimit, 0.25),
    KXV_T(flash.patternAreaLimit, 0.6),
    KXV_T(lineDropouts.threshold, 0.005),
    KXV_T(rowSpikes.threshold, 0.005),
    KXV_T(columnBanding.threshold, 0.08),
    KXV_T(ringing.threshold, 0.18),
    KXV_T(stuckPixels.threshold, 0.00001),
    KXV_T(darkSpots.threshold, 0.00005),
    KXV_T(noise.threshold, 0.2),
    KXV_T(blockiness.threshold, 0.08),
    KXV_T(repeatedLineCheck.threshold, 0.01),
    KXV_T(combing.threshold, 0.02),
    KXV_T(stuckBlocks.threshold, 0.03),
    KXV_T(lumaImpulses.threshold, 0.0002),
    KXV_T(chromaImpulses.threshold, 0.0002),
    KXV_T(lumaLineErrors.threshold, 0.001),
    KXV_T(chromaLineErrors.threshold, 0.001),
    KXV_T(fieldOrder.threshold, 0.2),
    KXV_T(changeSpike.ratioLimit, 2.5),
};
#undef KXV_T

TEST(QcRecordThresholds, EveryThresholdIsListedOnce) {
    ASSERT_EQ(kThresholds.size(), 25u);
    ASSERT_EQ(qc::kThresholdCount, 25u);
    for (size_t i = 0; i < kThresholds.size(); ++i)
        EXPECT_STREQ(qc::kThresholds[i].path, kThresholds[i].name);
}

// The value a caller puts in every threshold, and whether the default replaces it.
struct Setting {
    double value;
    bool usesDefault;
};

class QcThresholdSetting : public ::testing::TestWithParam<Setting> {};

TEST_P(QcThresholdSetting, EffectiveValueIsWrittenBack) {
    QcFrame frame = qcGreyFrame(KX_SURFACE_UYVY, 32, 16);
    QCRECORD r = zeroRecord();
    for (const Threshold &t : kThresholds) t.field(r) = GetParam().value;
    r = analyse(frame, nullptr, r);
    for (const Threshold &t : kThresholds) {
        const double expected = GetParam().usesDefault ? t.defaultValue : GetParam().value;
        EXPECT_EQ(t.field(r), expected) << t.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Values, QcThresholdSetting,
                         ::testing::Values(Setting{0.0, true}, Setting{-1.0, true}, Setting{-0.0, true},
                                           Setting{std::numeric_limits<double>::quiet_NaN(), true},
                                           Setting{-std::numeric_limits<double>::infinity(), true},
                                           Setting{0.37, false}, Setting{1e-12, false}));

TEST(QcRecord, ConfigurationAndDisableBytesAreOnlyRead) {
    QcFrame frame = qcMixedFrame(KX_SURFACE_UYVY, 64, 48, 0);
    QcFrame previous = qcMixedFrame(KX_SURFACE_UYVY, 64, 48, 1);
    QCRECORD r = zeroRecord();
    r.samplingPercent = 50;
    r.roiLeft = 2;
    r.roiRight = 60;
    r.roiTop = 1;
    r.roiBottom = 47;
    r.pqCoded = 7;
    r.fieldOrder.expectedFieldOrder = 3;
    r.cadence.expectedCadence = 2;
    for (size_t i = 0; i < qcGroups().size(); i += 3) qcGroups()[i].disable(r) = static_cast<uint8_t>(i + 1);
    const QCRECORD before = r;
    r = analyse(frame, &previous, r);
    EXPECT_EQ(r.samplingPercent, 50u);
    EXPECT_EQ(r.roiLeft, 2u);
    EXPECT_EQ(r.roiRight, 60u);
    EXPECT_EQ(r.roiTop, 1u);
    EXPECT_EQ(r.roiBottom, 47u);
    EXPECT_EQ(r.pqCoded, 7u);
    EXPECT_EQ(r.fieldOrder.expectedFieldOrder, 3u);
    EXPECT_EQ(r.cadence.expectedCadence, 2u);
    QCRECORD copy = before;
    for (const QcGroup &g : qcGroups()) EXPECT_EQ(g.disable(r), g.disable(copy)) << g.name;
}

// Every result field gets its reset value at the start of a call, whatever the record held: with
// every check disabled nothing else is written, so the record shows the reset itself.
TEST(QcRecord, ResetValuesWithEveryCheckDisabled) {
    QcFrame frame = qcMixedFrame(KX_SURFACE_UYVY, 64, 48, 0);
    QcFrame previous = qcMixedFrame(KX_SURFACE_UYVY, 64, 48, 1);
    QCRECORD r;
    std::memset(&r, 0x5A, sizeof r); // stale results of an earlier call
    r.samplingPercent = 0;
    r.roiLeft = r.roiRight = r.roiTop = r.roiBottom = 0;
    r.pqCoded = 1;
    for (const QcGroup &g : qcGroups()) g.disable(r) = 1;
    r = analyse(frame, &previous, r);

    for (const QcChannelStats *c : {&r.luma, &r.cb, &r.cr, &r.saturation}) {
        EXPECT_EQ(c->fullScale, 1.0);
        EXPECT_EQ(c->min, 1.0);
        for (double v : {c->aboveTolerance, c->max, c->aboveHigh, c->mean, c->belowLow, c->belowTolerance})
            EXPECT_EQ(v, 0.0);
    }
    for (const QcChangeStat *c : {&r.lumaChange, &r.cbChange, &r.crChange}) {
        EXPECT_EQ(c->meanAbsDiff, 0.0);
        EXPECT_EQ(c->fullScale, 1.0);
    }
    EXPECT_EQ(r.hue.meanHue, 0.0);
    for (double v : {r.rgb.redMax, r.rgb.redMean, r.rgb.greenMax, r.rgb.greenMean, r.rgb.blueMax,
                     r.rgb.blueMean, r.rgbAll.max, r.rgbAll.mean})
        EXPECT_EQ(v, 0.0);
    for (double v : {r.rgb.redMin, r.rgb.greenMin, r.rgb.blueMin, r.rgbAll.min}) EXPECT_EQ(v, 1.0);
    EXPECT_EQ(r.changePercent.value, 0.0);
    EXPECT_EQ(r.repeatedLines.count, 0.0);
    EXPECT_EQ(r.rangeViolations.percent, 0.0);
    EXPECT_EQ(r.lightLevel.brightPixels, 0u);
    EXPECT_EQ(r.lightLevel.luminanceSum, 0.0);
    EXPECT_EQ(r.lightLevel.meanLuminance, 0.0);
    EXPECT_EQ(r.lightLevel.maxLuminance, 0.0);
    for (const QcChangeError *e : {&r.changeMse, &r.changePsnr}) {
        EXPECT_EQ(e->peak, 1.0);
        EXPECT_EQ(e->luma, 0.0);
        EXPECT_EQ(e->cb, 0.0);
        EXPECT_EQ(e->cr, 0.0);
    }
    EXPECT_EQ(r.stuckPixelCount.count, 0u);
    EXPECT_EQ(r.borders.top + r.borders.left + r.borders.bottom + r.borders.right, 0u);
    for (const QcLevelFrame *f : {&r.blackFrame, &r.whiteFrame}) {
        EXPECT_EQ(f->status, KX_QC_NOT_EVALUATED);
        EXPECT_EQ(f->ratio, 0.0);
        EXPECT_EQ(f->score, 0.0);
    }
    EXPECT_EQ(r.colourBars.status, KX_QC_NOT_EVALUATED);
    for (uint32_t v : r.colourBars.barInfo) EXPECT_EQ(v, 0u);
    EXPECT_EQ(r.colourBars.confidence, 0.0);
    EXPECT_EQ(r.colourBars.fitError, 1.0);
    EXPECT_EQ(r.activeArea.status + r.activeArea.left + r.activeArea.top + r.activeArea.width +
                  r.activeArea.height + r.activeArea.topBorder + r.activeArea.leftBorder +
                  r.activeArea.bottomBorder + r.activeArea.rightBorder,
              0u);
    EXPECT_EQ(r.activeArea.score, 0.0);
    EXPECT_EQ(r.detail.score + r.detail.edgeFraction + r.detail.meanGradient, 0.0);
    for (const QcWindowCheck *w : {&r.frozenFrame, &r.sceneChange, &r.displacement}) {
        EXPECT_EQ(w->status + w->runVerdict + w->windowVerdict + w->runLength + w->windowFrames +
                      w->windowCount + w->runLimit + w->windowLimit,
                  0u);
        EXPECT_EQ(w->value, 0.0);
        EXPECT_EQ(w->score + w->runScore + w->windowScore, 0.0);
    }
    EXPECT_EQ(r.sharpness.softness + r.sharpness.meanGradient + r.sharpness.blockScore +
                  r.sharpness.stability + r.sharpness.verticalGradient,
              0.0);
    EXPECT_EQ(r.sharpness.alternateLineRepeats, 0u);
    EXPECT_EQ(r.blockinessLevel.score, 0.0);
    EXPECT_EQ(r.blockinessLevel.fullScale, 1.0);
    EXPECT_EQ(r.lumaLegalRange.status, KX_QC_NOT_EVALUATED);
    EXPECT_EQ(r.lumaLegalRange.score, 0.0);
    const QcFlashCheck &f = r.flash;
    EXPECT_EQ(f.lumaFlashStatus + f.redFlashStatus + f.lumaFlashVerdict + f.redFlashVerdict +
                  f.patternStatus + f.windowFrames + f.lumaFlashCount + f.redFlashCount,
              0u);
    EXPECT_EQ(f.lumaFlashArea + f.redFlashArea + f.patternArea + f.maxLumaStep + f.flashScore +
                  f.patternScore + f.flashRisk,
              0.0);
    for (const QcCountCheck *c :
         {&r.lineDropouts, &r.rowSpikes, &r.stuckPixels, &r.darkSpots, &r.blockiness, &r.repeatedLineCheck,
          &r.combing, &r.stuckBlocks, &r.noise, &r.columnBanding, &r.ringing, &r.lumaImpulses,
          &r.chromaImpulses, &r.lumaLineErrors, &r.chromaLineErrors}) {
        EXPECT_EQ(c->status + c->count, 0u);
        EXPECT_EQ(c->ratio + c->value + c->score, 0.0);
    }
    const QcFieldOrderCheck &o = r.fieldOrder;
    EXPECT_EQ(o.status + o.fieldOrder + o.mismatch, 0u);
    EXPECT_EQ(o.evenLeadScore + o.oddLeadScore + o.progressiveScore + o.confidence, 0.0);
    const QcCadenceCheck &c = r.cadence;
    EXPECT_EQ(c.status + c.cadence + c.windowFrames + c.cadenceCycle + c.mismatchCount + c.fieldRepeat, 0u);
    EXPECT_EQ(c.difference + c.confidence + c.score, 0.0);
    EXPECT_EQ(c.staticLimit, 1.0);
    const QcSpikeCheck &s = r.changeSpike;
    EXPECT_EQ(s.status + s.spikeCount + s.windowSamples, 0u);
    EXPECT_EQ(s.difference + s.windowMean + s.ratio + s.score, 0.0);
    // The scan still ran: every row and pixel of the picture.
    EXPECT_EQ(r.rowsAnalysed, 48u);
    EXPECT_EQ(r.pixelsPerRow, 64u);
}

// Groups whose results are also written while they are disabled, because other checks use them:
// the change statistics whenever a frame difference was measured, and the block score and
// stability of `sharpness` whenever the blockiness and displacement verdicts are made. Such a group
// keeps its reset values once those checks are off as well.
const std::vector<std::string> kChangeUsers = {"lumaChange", "cbChange",    "crChange",    "changeMse",
                                               "changePsnr", "frozenFrame", "sceneChange", "changePercent",
                                               "fieldOrder", "cadence",     "changeSpike"};
std::vector<std::string> alsoDisabled(const std::string &group) {
    if (group == "lumaChange" || group == "cbChange" || group == "crChange" || group == "changeMse" ||
        group == "changePsnr")
        return kChangeUsers;
    if (group == "sharpness") return {"blockiness", "blockinessLevel", "displacement"};
    return {};
}

class QcDisabledGroup : public ::testing::TestWithParam<QcGroup> {};

TEST_P(QcDisabledGroup, KeepsExactlyItsResetValues) {
    static QcFrame frame = qcMixedFrame(KX_SURFACE_UYVY, 96, 64, 0);
    static QcFrame previous = qcMixedFrame(KX_SURFACE_UYVY, 96, 64, 2);
    const QcGroup &g = GetParam();
    QCRECORD r = zeroRecord();
    r.pqCoded = 1;
    g.disable(r) = 1;
    for (const std::string &other : alsoDisabled(g.name)) qcGroup(other).disable(r) = 1;

    QCRECORD reset = r;
    qc::resetRecord(reset, qc::buildSettings(reset));
    r = analyse(frame, &previous, r);
    const auto *got = reinterpret_cast<const uint8_t *>(&r) + g.offset;
    const auto *want = reinterpret_cast<const uint8_t *>(&reset) + g.offset;
    EXPECT_EQ(std::memcmp(got, want, g.size), 0) << g.name;
}

INSTANTIATE_TEST_SUITE_P(EveryGroup, QcDisabledGroup, ::testing::ValuesIn(qcGroups()),
                         [](const ::testing::TestParamInfo<QcGroup> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace kxv::test
