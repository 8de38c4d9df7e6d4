// Rule sets from a preset name or a JSON file, checked limit by limit through the library.
#include "pse_rules_file.h"

#include <fstream>
#include <sstream>

#include "io/frame.h"

namespace kxtool {
namespace {

bool presetFor(const std::string &name, uint32_t &preset) {
    if (name == "itu") {
        preset = KX_PSE_RULES_ITU;
        return true;
    }
    if (name == "wcag") {
        preset = KX_PSE_RULES_WCAG;
        return true;
    }
    return false;
}

std::string limitNames() {
    std::string out;
    for (uint32_t i = 0; const char *n = kxPseRulesName(i); ++i) out += std::string(i ? ", " : "") + n;
    return out;
}

} // namespace

PseRuleSet loadPseRules(const std::string &choice) {
    PseRuleSet set;
    uint32_t preset = 0;
    if (presetFor(choice, preset)) {
        kxPseRulesPreset(&set.rules, preset);
        set.name = set.base = choice;
        return set;
    }
    std::ifstream in(choice, std::ios::binary);
    if (!in) throw Error("--rules: '" + choice + "' is neither itu, wcag nor a readable rule file");
    std::stringstream text;
    text << in.rdbuf();
    Json doc;
    try {
        doc = Json::parse(text.str());
    } catch (const std::exception &e) {
        throw Error("rule file '" + choice + "': not JSON (" + e.what() + ")");
    }
    if (!doc.is_object()) throw Error("rule file '" + choice + "': expected a JSON object");
    set.name = choice;
    set.base = "itu";
    if (doc.contains("base")) {
        if (!doc["base"].is_string() || !presetFor(doc["base"].get<std::string>(), preset))
            throw Error("rule file '" + choice + "': \"base\" must be \"itu\" or \"wcag\"");
        set.base = doc["base"].get<std::string>();
    }
    presetFor(set.base, preset);
    kxPseRulesPreset(&set.rules, preset);
    for (const auto &[key, value] : doc.items()) {
        if (key == "base" || key == "description") continue;
        double v = 0;
        if (value.is_boolean())
            v = value.get<bool>() ? 1 : 0;
        else if (value.is_number())
            v = value.get<double>();
        else
            throw Error("rule file '" + choice + "': \"" + key + "\" must be a number");
        double old = 0;
        if (kxPseRulesGet(&set.rules, key.c_str(), &old) != 0)
            throw Error("rule file '" + choice + "': unknown limit \"" + key + "\" (limits: " + limitNames() +
                        ")");
        if (kxPseRulesSet(&set.rules, key.c_str(), v) != 0)
            throw Error("rule file '" + choice + "': value " + value.dump() + " refused for \"" + key + "\"");
    }
    return set;
}

Json pseRulesJson(const PseRuleSet &set) {
    Json j;
    j["name"] = set.name;
    j["base"] = set.base;
    for (uint32_t i = 0; const char *n = kxPseRulesName(i); ++i) {
        double v = 0;
        kxPseRulesGet(&set.rules, n, &v);
        j[n] = v;
    }
    return j;
}

} // namespace kxtool
