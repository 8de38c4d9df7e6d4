// Settings stored by the host or read from the INI file named by KXVIDEO_CONFIG.
#pragma once

#include <cstdint>

namespace kxv {

// Replaces *value with the stored value of section/name when one is stored (set by the host,
// or found in the INI file named by KXVIDEO_CONFIG); otherwise leaves it. `root` and `flags`
// are -1 and 0 at every call site. Returns 1 when a value was found, else 0.
int kxCFGValueDword(int32_t root, const char *section, const char *name, uint32_t *value, uint32_t flags);
int setConfigDword(const char *section, const char *name, uint32_t value);
void clearConfigValues(); // forgets the values set by the host (tests)

} // namespace kxv
