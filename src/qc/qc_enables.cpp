#include "qc/qc_enables.h"

namespace kxv::qc {

namespace {

template <typename... Groups>
bool anyOn(const Groups &...groups) {
    return ((groups.disable == 0) || ...);
}

} // namespace

QcDriverStages qcSetEnables(const QCRECORD &r, bool prev, QcScanJob &job) {
    auto on = [](bool b) -> uint8_t { return b ? 1 : 0; };
    job.nearBlackOn = on(anyOn(r.blackFrame, r.activeArea, r.borders));
    job.nearWhiteOn = on(anyOn(r.whiteFrame));
    job.borderProfileOn = on(anyOn(r.activeArea, r.borders));
    job.hueOn = on(anyOn(r.hue));
    job.lightLevelOn = on(r.pqCoded != 0 && anyOn(r.lightLevel));
    job.gradientOn = on(anyOn(r.detail, r.sharpness, r.blockinessLevel, r.blockiness));
    job.gridEdgesOn = on(anyOn(r.blockiness));
    job.rowHashOn = on(anyOn(r.repeatedLines, r.sharpness, r.repeatedLineCheck));
    job.rowProfileOn = on(anyOn(r.lineDropouts, r.rowSpikes, r.repeatedLineCheck, r.columnBanding,
                                r.lumaLineErrors, r.chromaLineErrors));
    job.columnProfileOn = on(anyOn(r.columnBanding));
    job.stuckPixelsOn = on(anyOn(r.stuckPixelCount, r.stuckPixels));
    job.darkSpotsOn = on(anyOn(r.darkSpots));
    job.textureOn = on(anyOn(r.noise));
    job.ringingOn = on(anyOn(r.ringing));
    job.impulsesOn = on(anyOn(r.lumaImpulses, r.lumaLineErrors, r.chromaLineErrors));
    job.chromaSpotsOn = on(anyOn(r.chromaImpulses, r.chromaLineErrors));
    job.combingOn = on(anyOn(r.combing));
    job.frameDifferenceOn = on(prev && anyOn(r.lumaChange, r.changeMse, r.changePsnr, r.frozenFrame,
                                             r.sceneChange, r.changePercent));
    job.chromaDifferenceOn = on(prev && anyOn(r.cbChange, r.crChange, r.changeMse, r.changePsnr));
    job.chromaStatsOn = on(anyOn(r.cb, r.cr, r.saturation, r.hue, r.rangeViolations));
    job.saturationOn = on(anyOn(r.saturation));
    job.outOfRangeOn = on(anyOn(r.rangeViolations));
    job.outsideLegalOn = on(anyOn(r.lumaLegalRange));
    job.rgbStatsOn = on(anyOn(r.rgb));
    job.rgbAllOn = on(anyOn(r.rgbAll));
    job.flashOn = on(prev && anyOn(r.flash));
    job.patternOn = on(anyOn(r.flash));
    job.motionOn = on(prev && anyOn(r.displacement));
    job.previousOn = on(prev && (job.frameDifferenceOn || job.chromaDifferenceOn || job.motionOn ||
                                 job.impulsesOn || job.chromaSpotsOn));
    job.blockActivityOn = 0;
    job.fieldParityOn = 0;

    QcDriverStages stages;
    stages.blockDifferences = prev && anyOn(r.stuckBlocks);
    stages.fieldDifferences = prev && anyOn(r.fieldOrder, r.cadence, r.changeSpike);
    return stages;
}

} // namespace kxv::qc
