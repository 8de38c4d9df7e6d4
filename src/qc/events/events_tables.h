// The kinds of quality-control events and the named limits of the broadcast rules, as data.
#pragma once

#include <array>
#include <cstdint>

#include "kxvideo/qc_events.h"

namespace kxv::qcev {

struct KindInfo {
    const char *key;   // the one name of the kind (--fail-on, JSON, CSV, rule files)
    const char *label; // terminal label
    uint32_t severity; // KXQC_SEVERITY_*
};
const std::array<KindInfo, KXQC_EVENT_KIND_COUNT> &kinds();

// Index of every limit in the table (and in Limits::value).
enum LimitId : uint32_t {
    kBlackRatio,
    kBlackSeconds,
    kWhiteRatio,
    kWhiteSeconds,
    kFrozenChange,
    kFrozenSeconds,
    kBarsConfidence,
    kBarsFitError,
    kBarsChange,
    kBarsSeconds,
    kSceneChange,
    kSceneRatio,
    kSceneHistogram,
    kSceneAfterRatio,
    kSceneBordersChange,
    kFlashArea,
    kFlashPerSecond,
    kFlashAnalyser,
    kRangeArea,
    kRangeSeconds,
    kGamutArea,
    kGamutLow,
    kGamutHigh,
    kStuckSeconds,
    kStuckAroundChange,
    kStuckGapSeconds,
    kStuckChangingShare,
    kStuckHiddenSeconds,
    kStuckContrast,
    kStuckPeak,
    kStuckNearLevel,
    kStuckStill,
    kDropoutWidth,
    kDropoutStep,
    kBlockyLimit,
    kBlockySeconds,
    kBlockyGapSeconds,
    kBlockyFlatRange,
    kBlockyFlatStep,
    kBlockyOutlineStep,
    kCombingLimit,
    kCombingSeconds,
    kCombingGapSeconds,
    kBordersFraction,
    kBordersSeconds,
    kPatternSeconds,
    kFieldOrderSeconds,
    kFieldOrderGapSeconds,
    kFieldOrderEvidence,
    kFieldOrderClearFrames,
    kFieldOrderClearAgree,
    kFieldOrderEvidenceSeconds,
    kFieldOrderClearSeconds,
    kCadenceSeconds,
    kCadenceGapSeconds,
    kCadenceRepeatRatio,
    kCadenceRepeatMargin,
    kCadencePeriods,
    kCadenceRepeatShare,
    kLimitCount
};

const std::array<KXQCLIMITINFO, kLimitCount> &limitTable();
// Index of a limit by name, or -1.
int32_t limitByName(const char *name);

struct Limits {
    std::array<double, kLimitCount> value{};
    Limits();
    double operator[](LimitId id) const { return value[id]; }
};

} // namespace kxv::qcev
