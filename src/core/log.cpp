#include "core/log.h"

#include <string>

#include "platform/sysutil/sysutil.h"

namespace kxv {

void logMessage(uint32_t level, const char *tag, const char *message) {
    static const char *const kNames[4] = {"STATUS", "CAUTION", "WARNING", "ERROR"};
    const std::string format = std::string(kNames[(level >> 30) & 3]) + "(" + tag + "): %s\n";
    ErrFmtOut(level & 0xC0000000u, 0, 0, format.c_str(), message);
}

} // namespace kxv
