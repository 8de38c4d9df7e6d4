// The quality-control record's settings and reset: the 25 thresholds with their defaults, the
// effective-settings list built at the start of every call, and the reset of every result field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kxvideo/qc.h"

namespace kxv::qc {

// Effective thresholds of one call (the record's value when above 0, else the default), in the
// order of KX_QC_THRESHOLDS, plus the two expected codes carried unchanged.
struct QcSettings {
#define KXV_QC_SETTING(name, path, value, unit, help) double name;
    KX_QC_THRESHOLDS(KXV_QC_SETTING)
#undef KXV_QC_SETTING
    uint32_t expectedFieldOrder;
    uint32_t expectedCadence;
};

// One threshold of KX_QC_THRESHOLDS: its names, default, where it lives in QcSettings and its
// byte offset in the record.
struct ThresholdField {
    const char *name; // the short name, as the tool takes it
    const char *path; // the record field
    double defaultValue;
    double QcSettings::*setting;
    size_t offset;
};

constexpr size_t kThresholdCount = 25;
extern const ThresholdField kThresholds[kThresholdCount];

// Reads the thresholds and expected codes of `record` (value <= 0 or NaN: default).
QcSettings buildSettings(const QCRECORD &record);
// Gives every result field its reset value and writes the effective thresholds and expected codes
// of `settings` back; disable bytes and configuration fields are left alone.
void resetRecord(QCRECORD &record, const QcSettings &settings);

} // namespace kxv::qc
