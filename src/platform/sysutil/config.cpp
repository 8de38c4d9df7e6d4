// Configuration values: set by the host, or read from the INI file named by KXVIDEO_CONFIG.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "kxvideo/host.h"
#include "platform/sysutil/config.h"
#include "core/guard.h"

namespace kxv {
namespace {

struct ConfigStore {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, uint32_t> values;
};

ConfigStore &store() {
    static ConfigStore s;
    return s;
}

std::string trim(const std::string &s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool iequal(const std::string &a, const char *b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        const char x = static_cast<char>(a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i]);
        const char y = static_cast<char>(b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i]);
        if (x != y) return false;
    }
    return true;
}

std::optional<uint32_t> parseDword(const std::string &text) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(v);
}

// Looks section/name up in the INI file; sections and names compare without case, as in the
// registry-style stores hosts migrate from.
std::optional<uint32_t> readIni(const char *path, const char *section, const char *name) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[') {
            const size_t close = t.find(']');
            inSection = close != std::string::npos && iequal(trim(t.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection) continue;
        const size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        if (iequal(trim(t.substr(0, eq)), name)) return parseDword(trim(t.substr(eq + 1)));
    }
    return std::nullopt;
}

} // namespace

int kxCFGValueDword(int32_t, const char *section, const char *name, uint32_t *value, uint32_t) {
    if (!section || !name || !value) return 0;
    {
        ConfigStore &s = store();
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto it = s.values.find({section, name});
        if (it != s.values.end()) {
            *value = it->second;
            return 1;
        }
    }
    if (const char *path = std::getenv("KXVIDEO_CONFIG"); path && *path) {
        if (const auto v = readIni(path, section, name)) {
            *value = *v;
            return 1;
        }
    }
    return 0;
}

int setConfigDword(const char *section, const char *name, uint32_t value) {
    if (!section || !name || !*section || !*name) return -1;
    ConfigStore &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.values[{section, name}] = value;
    return 0;
}

void clearConfigValues() {
    ConfigStore &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.values.clear();
}

} // namespace kxv

extern "C" KX_API int32_t kxSetConfigDword(const char *section, const char *name, uint32_t value) {
    KXV_GUARD_BEGIN
    return kxv::setConfigDword(section, name, value);
    KXV_GUARD_END(-1)
}
