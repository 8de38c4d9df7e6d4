// Photosensitivity rule sets for the tool: a preset name ("itu", "wcag") or a JSON rule file
// {"base": "itu" | "wcag", "NAME": VALUE, ...} whose names are those of kxPseRulesName (flashDelta,
// darkLimit, areaLimit ...). Unknown names and refused values are errors naming the key.
#pragma once

#include <string>

#include "io/report.h"
#include "kxvideo/pse.h"

namespace kxtool {

struct PseRuleSet {
    KXPseRules rules{};
    std::string name; // "itu", "wcag", or the file's path
    std::string base; // the preset the rules start from
};

// Throws Error for an unknown preset, an unreadable or malformed file, or a refused limit.
PseRuleSet loadPseRules(const std::string &choice);

// Every limit of a rule set by name (for reports).
Json pseRulesJson(const PseRuleSet &set);

} // namespace kxtool
