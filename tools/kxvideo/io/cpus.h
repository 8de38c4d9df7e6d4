// Processors the process may run on (its CPU affinity mask), as the library's worker pool counts them.
#pragma once

#include <cstdint>

namespace kxtool {

uint32_t processorCount(); // at least 1

} // namespace kxtool
