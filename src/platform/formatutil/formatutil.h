// Format services the codecs call: the frame duration of a timecode format.
#pragma once

#include <cstdint>

namespace kxv {

// Whole milliseconds of one timecode frame, rounded up (so that ms / result < frame count for
// every ms below 1000); 0 for an unknown format.
uint32_t tcMsPerFrame(uint32_t format);

} // namespace kxv
