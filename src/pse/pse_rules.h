// Rule sets of the photosensitivity analysis: presets, limits by name, validation.
#pragma once

#include <cstdint>

#include "kxvideo/pse.h"

namespace kxv::pse {

// Fills `rules` with a preset; false for an unknown preset.
bool presetRules(KXPseRules &rules, uint32_t preset);
// Every field within its range (the ranges kxPseRulesSet enforces).
bool rulesValid(const KXPseRules &rules);
bool setRule(KXPseRules &rules, const char *name, double value);
bool getRule(const KXPseRules &rules, const char *name, double &value);
const char *ruleName(uint32_t index);

} // namespace kxv::pse
