// Timecode translation between the caller's form (the BCD word 0xHHMMSSFF) and the packed
// forms the codecs carry: four BCD bytes, or 0xHHMMSSFF of plain numbers. The format word and
// its bits are documented in include/kxvideo/host_timecode.h.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

#include "kxvideo/host_timecode.h"

namespace kxv {

// Raised by a translation that cannot be made; the codecs catch it at their edge.
struct TimecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TimecodeRate {
    uint32_t format;     // low byte of the format word
    uint32_t frameCount; // timecode frames per second
    uint32_t rateNum;    // frames counted per second as a fraction (for frame durations)
    uint32_t rateDen;
    bool dropFrame;
};

// The rate named by the low byte of `format`, or null when it is unknown.
const TimecodeRate *tcRate(uint32_t format);

// Translation 7: the BCD bytes frames, seconds, minutes, hours of `timecode`.
std::array<uint8_t, 4> tcToBcd(uint32_t timecode, uint32_t format);

// Translation 6: a packed time in the caller's form. KX_TC_BCD in `format` means `packed`
// holds the four BCD bytes from its low byte up; otherwise plain numbers 0xHHMMSSFF.
uint32_t tcFromPacked(uint32_t packed, uint32_t format);

// The word a codec hands to a translation: the caller's word without representation bits
// (the codec chooses the representation), with the codec's own bits.
inline uint32_t tcCodecWord(uint32_t callerFormat, uint32_t codecBits) {
    return (callerFormat & ~(KX_TC_BCD | KX_TC_BINARY)) | codecBits;
}

} // namespace kxv
