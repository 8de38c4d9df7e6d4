// Rule sets as data: one table of names, field offsets and ranges serves the presets' checks,
// set/get by name and the listing of names.
#include "pse/pse_rules.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace kxv::pse {
namespace {

enum class FieldType : uint8_t { Flag, Curve, Number };

struct RuleField {
    const char *name;
    size_t offset;
    FieldType type;
    double lo, hi;    // accepted range of a number (inclusive)
    bool positive;    // a number that must be above 0
    double itu, wcag; // preset values
};

constexpr double kBig = 1e9;

// ITU: BT.1702 and the regulator's note (cd/m2 on a 200 cd/m2 BT.1886 display); WCAG: 2.3.1 and
// its glossary (relative luminance through sRGB). Red by Harding and Binnie 2002 in both; the
// pattern duration by Wilkins, Emmett and Harding 2005. See kxvideo/pse.h.
const RuleField kFields[] = {
    {"sdrCurve", offsetof(KXPseRules, sdrCurve), FieldType::Curve, 0, 1, false, KX_PSE_CURVE_BT1886,
     KX_PSE_CURVE_SRGB},
    {"relative", offsetof(KXPseRules, relative), FieldType::Flag, 0, 1, false, 0, 1},
    {"patternEnabled", offsetof(KXPseRules, patternEnabled), FieldType::Flag, 0, 1, false, 1, 0},
    {"sdrWhite", offsetof(KXPseRules, sdrWhite), FieldType::Number, 0, 10000, true, 200, 200},
    {"sdrBlack", offsetof(KXPseRules, sdrBlack), FieldType::Number, 0, 10000, false, 0, 0},
    {"flashDelta", offsetof(KXPseRules, flashDelta), FieldType::Number, 0, kBig, true, 20, 0.1},
    {"darkLimit", offsetof(KXPseRules, darkLimit), FieldType::Number, 0, kBig, false, 160, 0.8},
    {"areaLimit", offsetof(KXPseRules, areaLimit), FieldType::Number, 0, 1, false, 0.25, 0.25},
    {"maxFlashes", offsetof(KXPseRules, maxFlashes), FieldType::Number, 0, 1000, false, 3, 3},
    {"windowSeconds", offsetof(KXPseRules, windowSeconds), FieldType::Number, 0, 10, true, 1, 1},
    {"redDelta", offsetof(KXPseRules, redDelta), FieldType::Number, 0, kBig, false, 20, 20},
    {"redSaturation", offsetof(KXPseRules, redSaturation), FieldType::Number, 0, 1, false, 0.8, 0.8},
    {"redScale", offsetof(KXPseRules, redScale), FieldType::Number, 0, kBig, true, 320, 320},
    {"extendedMinFlashes", offsetof(KXPseRules, extendedMinFlashes), FieldType::Number, 0, 1000, false, 2, 2},
    {"extendedSeconds", offsetof(KXPseRules, extendedSeconds), FieldType::Number, 0, 86400, false, 5, 5},
    {"patternPairs", offsetof(KXPseRules, patternPairs), FieldType::Number, 0, 1000, false, 5, 5},
    {"patternDelta", offsetof(KXPseRules, patternDelta), FieldType::Number, 0, kBig, true, 20, 0.1},
    {"patternDark", offsetof(KXPseRules, patternDark), FieldType::Number, 0, kBig, false, 160, 0.8},
    {"patternAreaStatic", offsetof(KXPseRules, patternAreaStatic), FieldType::Number, 0, 1, false, 0.40,
     0.40},
    {"patternAreaChanging", offsetof(KXPseRules, patternAreaChanging), FieldType::Number, 0, 1, false, 0.25,
     0.25},
    {"patternSeconds", offsetof(KXPseRules, patternSeconds), FieldType::Number, 0, 86400, false, 0.5, 0.5},
};
constexpr uint32_t kFieldCount = sizeof kFields / sizeof kFields[0];

const RuleField *findField(const char *name) {
    if (!name) return nullptr;
    for (const RuleField &f : kFields)
        if (std::strcmp(f.name, name) == 0) return &f;
    return nullptr;
}

bool accepts(const RuleField &f, double v) {
    if (!std::isfinite(v) || v < f.lo || v > f.hi) return false;
    if (f.positive && !(v > 0)) return false;
    if (f.type != FieldType::Number && v != std::floor(v)) return false;
    return true;
}

double read(const KXPseRules &r, const RuleField &f) {
    const auto *base = reinterpret_cast<const unsigned char *>(&r) + f.offset;
    if (f.type == FieldType::Number) {
        double v;
        std::memcpy(&v, base, sizeof v);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, base, sizeof v);
    return v;
}

void write(KXPseRules &r, const RuleField &f, double value) {
    auto *base = reinterpret_cast<unsigned char *>(&r) + f.offset;
    if (f.type == FieldType::Number) {
        std::memcpy(base, &value, sizeof value);
    } else {
        const uint32_t v = static_cast<uint32_t>(value);
        std::memcpy(base, &v, sizeof v);
    }
}

} // namespace

bool presetRules(KXPseRules &rules, uint32_t preset) {
    if (preset != KX_PSE_RULES_ITU && preset != KX_PSE_RULES_WCAG) return false;
    std::memset(&rules, 0, sizeof rules);
    rules.size = sizeof(KXPseRules);
    for (const RuleField &f : kFields) write(rules, f, preset == KX_PSE_RULES_ITU ? f.itu : f.wcag);
    return true;
}

bool rulesValid(const KXPseRules &rules) {
    if (rules.size != sizeof(KXPseRules)) return false;
    for (const RuleField &f : kFields)
        if (!accepts(f, read(rules, f))) return false;
    return true;
}

bool setRule(KXPseRules &rules, const char *name, double value) {
    const RuleField *f = findField(name);
    if (!f || !accepts(*f, value)) return false;
    write(rules, *f, value);
    return true;
}

bool getRule(const KXPseRules &rules, const char *name, double &value) {
    const RuleField *f = findField(name);
    if (!f) return false;
    value = read(rules, *f);
    return true;
}

const char *ruleName(uint32_t index) {
    return index < kFieldCount ? kFields[index].name : nullptr;
}

} // namespace kxv::pse
