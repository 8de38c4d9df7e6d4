#include "qc/qc_record.h"

#include <cstring>
#include <initializer_list>

namespace kxv::qc {

#define KXV_THRESHOLD(name, value, member, path)                                                             \
    ThresholdField {                                                                                         \
        name, value, &QcSettings::member, [](QCRECORD &r) -> double * { return &r.path; }                    \
    }

const ThresholdField kThresholds[kThresholdCount] = {
    KXV_THRESHOLD("blackFrame.threshold", 0.98, blackFrame, blackFrame.threshold),
    KXV_THRESHOLD("whiteFrame.threshold", 0.98, whiteFrame, whiteFrame.threshold),
    KXV_THRESHOLD("frozenFrame.threshold", 0.002, frozenFrame, frozenFrame.threshold),
    KXV_THRESHOLD("sceneChange.threshold", 10.0, sceneChange, sceneChange.threshold),
    KXV_THRESHOLD("displacement.threshold", 0.35, displacement, displacement.threshold),
    KXV_THRESHOLD("flash.flashStep", 0.1, flashStep, flash.flashStep),
    KXV_THRESHOLD("flash.flashAreaLimit", 0.25, flashAreaLimit, flash.flashAreaLimit),
    KXV_THRESHOLD("flash.patternAreaLimit", 0.6, patternAreaLimit, flash.patternAreaLimit),
    KXV_THRESHOLD("lineDropouts.threshold", 0.005, lineDropouts, lineDropouts.threshold),
    KXV_THRESHOLD("rowSpikes.threshold", 0.005, rowSpikes, rowSpikes.threshold),
    KXV_THRESHOLD("columnBanding.threshold", 0.08, columnBanding, columnBanding.threshold),
    KXV_THRESHOLD("ringing.threshold", 0.18, ringing, ringing.threshold),
    KXV_THRESHOLD("stuckPixels.threshold", 0.00001, stuckPixels, stuckPixels.threshold),
    KXV_THRESHOLD("darkSpots.threshold", 0.00005, darkSpots, darkSpots.threshold),
    KXV_THRESHOLD("noise.threshold", 0.2, noise, noise.threshold),
    KXV_THRESHOLD("blockiness.threshold", 0.08, blockiness, blockiness.threshold),
    KXV_THRESHOLD("repeatedLineCheck.threshold", 0.01, repeatedLineCheck, repeatedLineCheck.threshold),
    KXV_THRESHOLD("combing.threshold", 0.02, combing, combing.threshold),
    KXV_THRESHOLD("stuckBlocks.threshold", 0.03, stuckBlocks, stuckBlocks.threshold),
    KXV_THRESHOLD("lumaImpulses.threshold", 0.0002, lumaImpulses, lumaImpulses.threshold),
    KXV_THRESHOLD("chromaImpulses.threshold", 0.0002, chromaImpulses, chromaImpulses.threshold),
    KXV_THRESHOLD("lumaLineErrors.threshold", 0.001, lumaLineErrors, lumaLineErrors.threshold),
    KXV_THRESHOLD("chromaLineErrors.threshold", 0.001, chromaLineErrors, chromaLineErrors.threshold),
    KXV_THRESHOLD("fieldOrder.threshold", 0.2, fieldOrder, fieldOrder.threshold),
    KXV_THRESHOLD("changeSpike.ratioLimit", 2.5, changeSpike, changeSpike.ratioLimit),
};

#undef KXV_THRESHOLD

QcSettings buildSettings(const QCRECORD &record) {
    QcSettings s{};
    QCRECORD &r = const_cast<QCRECORD &>(record); // the accessors only read here
    for (const ThresholdField &t : kThresholds) {
        const double v = *t.field(r);
        s.*t.setting = v > 0.0 ? v : t.defaultValue; // NaN is not above 0 either
    }
    s.expectedFieldOrder = record.fieldOrder.expectedFieldOrder;
    s.expectedCadence = record.cadence.expectedCadence;
    return s;
}

namespace {

// Zeroes a check group's fields after its disable byte (padding included).
template <typename Group>
void clearResults(Group &g) {
    static_assert(sizeof(g.disable) == 1 && offsetof(Group, disable) == 0);
    std::memset(reinterpret_cast<unsigned char *>(&g) + 1, 0, sizeof(Group) - 1);
}

void resetChannel(QcChannelStats &c) {
    clearResults(c);
    c.fullScale = 1.0;
    c.min = 1.0;
}

void resetChange(QcChangeStat &c) {
    clearResults(c);
    c.fullScale = 1.0;
}

} // namespace

void resetRecord(QCRECORD &r, const QcSettings &settings) {
    resetChannel(r.luma);
    resetChannel(r.cb);
    resetChannel(r.cr);
    resetChange(r.lumaChange);
    resetChange(r.cbChange);
    resetChange(r.crChange);
    resetChannel(r.saturation);
    clearResults(r.hue);
    clearResults(r.rgb);
    r.rgb.redMin = r.rgb.greenMin = r.rgb.blueMin = 1.0;
    clearResults(r.rgbAll);
    r.rgbAll.min = 1.0;
    clearResults(r.changePercent);
    clearResults(r.repeatedLines);
    clearResults(r.rangeViolations);
    clearResults(r.lightLevel);
    r.rowsAnalysed = 0;
    r.pixelsPerRow = 0;
    clearResults(r.changeMse);
    r.changeMse.peak = 1.0;
    clearResults(r.changePsnr);
    r.changePsnr.peak = 1.0;
    clearResults(r.stuckPixelCount);
    clearResults(r.borders);
    clearResults(r.blackFrame);
    clearResults(r.whiteFrame);
    clearResults(r.colourBars);
    r.colourBars.fitError = 1.0;
    clearResults(r.activeArea);
    clearResults(r.detail);
    clearResults(r.frozenFrame);
    clearResults(r.sceneChange);
    clearResults(r.sharpness);
    clearResults(r.displacement);
    clearResults(r.blockinessLevel);
    r.blockinessLevel.fullScale = 1.0;
    clearResults(r.lumaLegalRange);
    clearResults(r.flash);
    for (QcCountCheck *c :
         {&r.lineDropouts, &r.rowSpikes, &r.stuckPixels, &r.darkSpots, &r.blockiness, &r.repeatedLineCheck,
          &r.combing, &r.stuckBlocks, &r.noise, &r.columnBanding, &r.ringing, &r.lumaImpulses,
          &r.chromaImpulses, &r.lumaLineErrors, &r.chromaLineErrors})
        clearResults(*c);
    clearResults(r.fieldOrder);
    clearResults(r.cadence);
    r.cadence.staticLimit = 1.0;
    clearResults(r.changeSpike);

    for (const ThresholdField &t : kThresholds) *t.field(r) = settings.*t.setting;
    r.fieldOrder.expectedFieldOrder = settings.expectedFieldOrder;
    r.cadence.expectedCadence = settings.expectedCadence;
}

} // namespace kxv::qc
