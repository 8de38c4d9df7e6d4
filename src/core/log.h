// Log helpers: one line "LEVEL(tag): message\n" through ErrFmtOut, and developer traces.
#pragma once

#include <cstdint>

#include "kxvideo/types.h"

namespace kxv {

constexpr const char *kTagLibrary = "kxVideo";
constexpr const char *kTagWorker = "gen";
constexpr const char *kTagRP215 = "vuRP215";

// Emits "<LEVEL>(<tag>): <message>\n" at `level` (KX_LOG_STATUS ... KX_LOG_ERROR).
void logMessage(uint32_t level, const char *tag, const char *message);

inline void logStatus(const char *message) { logMessage(KX_LOG_STATUS, kTagLibrary, message); }
inline void logCaution(const char *message) { logMessage(KX_LOG_CAUTION, kTagLibrary, message); }
inline void logWarning(const char *message) { logMessage(KX_LOG_WARNING, kTagLibrary, message); }
inline void logError(const char *message) { logMessage(KX_LOG_ERROR, kTagLibrary, message); }

// Source-module name handed to developer traces with a line number.
constexpr const char *kTraceModule = "videoutil";

} // namespace kxv
