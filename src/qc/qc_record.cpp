#include "qc/qc_record.h"

#include <cstring>
#include <initializer_list>

namespace kxv::qc {

#define KXV_THRESHOLD(name, path, value, unit, help)                                                         \
    {#name, #path, value, &QcSettings::name, offsetof(QCRECORD, path)},
const ThresholdField kThresholds[kThresholdCount] = {KX_QC_THRESHOLDS(KXV_THRESHOLD)};
#undef KXV_THRESHOLD
#define KXV_COUNT(...) +1
static_assert(0 KX_QC_THRESHOLDS(KXV_COUNT) == kThresholdCount);
#undef KXV_COUNT

namespace {

double thresholdOf(const QCRECORD &record, const ThresholdField &t) {
    double v;
    std::memcpy(&v, reinterpret_cast<const unsigned char *>(&record) + t.offset, sizeof v);
    return v;
}

} // namespace

QcSettings buildSettings(const QCRECORD &record) {
    QcSettings s{};
    for (const ThresholdField &t : kThresholds) {
        const double v = thresholdOf(record, t);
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

    for (const ThresholdField &t : kThresholds)
        std::memcpy(reinterpret_cast<unsigned char *>(&r) + t.offset, &(settings.*t.setting), sizeof(double));
    r.fieldOrder.expectedFieldOrder = settings.expectedFieldOrder;
    r.cadence.expectedCadence = settings.expectedCadence;
}

} // namespace kxv::qc
