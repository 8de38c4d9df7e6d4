// The quality-control record's settings and reset: the 25 thresholds with their defaults, the
// effective-settings list built at the start of every call, and the reset of every result field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kxvideo/qc.h"

namespace kxv::qc {

// Effective thresholds of one call (the record's value when above 0, else the default), in the
// order of kThresholds, plus the two expected codes carried unchanged.
struct QcSettings {
    double blackFrame;
    double whiteFrame;
    double frozenFrame;
    double sceneChange;
    double displacement;
    double flashStep;
    double flashAreaLimit;
    double patternAreaLimit;
    double lineDropouts;
    double rowSpikes;
    double columnBanding;
    double ringing;
    double stuckPixels;
    double darkSpots;
    double noise;
    double blockiness;
    double repeatedLineCheck;
    double combing;
    double stuckBlocks;
    double lumaImpulses;
    double chromaImpulses;
    double lumaLineErrors;
    double chromaLineErrors;
    double fieldOrder;
    double changeSpike;
    uint32_t expectedFieldOrder;
    uint32_t expectedCadence;
};

// One threshold: where it lives in the record and in QcSettings, and its default.
struct ThresholdField {
    const char *name;
    double defaultValue;
    double QcSettings::*setting;
    double *(*field)(QCRECORD &record);
};

constexpr size_t kThresholdCount = 25;
extern const ThresholdField kThresholds[kThresholdCount];

// Reads the thresholds and expected codes of `record` (value <= 0 or NaN: default).
QcSettings buildSettings(const QCRECORD &record);
// Gives every result field its reset value and writes the effective thresholds and expected codes
// of `settings` back; disable bytes and configuration fields are left alone.
void resetRecord(QCRECORD &record, const QcSettings &settings);

} // namespace kxv::qc
