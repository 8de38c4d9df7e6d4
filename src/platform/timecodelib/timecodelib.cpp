#include "platform/timecodelib/timecodelib.h"
#include "core/guard.h"

namespace kxv {
namespace {

constexpr TimecodeRate kRates[] = {
    {KX_TC_UNSPECIFIED, 30, 30000, 1001, false},
    {KX_TC_24, 24, 24, 1, false},
    {KX_TC_30, 30, 30, 1, false},
    {KX_TC_29_97_DF, 30, 30000, 1001, true},
    {KX_TC_29_97, 30, 30000, 1001, false},
    {KX_TC_23_976, 24, 24000, 1001, false},
    {KX_TC_59_94_PAIRS, 30, 30000, 1001, false},
    {KX_TC_60_PAIRS, 30, 30, 1, false},
    {KX_TC_25, 25, 25, 1, false},
    {KX_TC_50_PAIRS, 25, 25, 1, false},
    {KX_TC_WALL_CLOCK, 30, 30, 1, false},
};

const TimecodeRate &rateOrThrow(uint32_t format) {
    const TimecodeRate *r = tcRate(format);
    if (!r) throw TimecodeError("unknown timecode format");
    if ((format & KX_TC_BCD) && (format & KX_TC_BINARY)) throw TimecodeError("two packed forms requested");
    return *r;
}

uint32_t bcdByteToNumber(uint32_t b) {
    if ((b & 0x0F) > 9 || (b >> 4) > 9) throw TimecodeError("BCD digit out of range");
    return (b >> 4) * 10 + (b & 0x0F);
}

uint8_t numberToBcdByte(uint32_t n) {
    return static_cast<uint8_t>(((n / 10) << 4) | (n % 10));
}

// Checks hours, minutes, seconds and frames (plain numbers) against the rate.
void checkTime(uint32_t h, uint32_t m, uint32_t s, uint32_t f, const TimecodeRate &rate) {
    if (h > 23 || m > 59 || s > 59) throw TimecodeError("time out of range");
    if (f >= rate.frameCount) throw TimecodeError("frames beyond the rate");
}

} // namespace

const TimecodeRate *tcRate(uint32_t format) {
    const uint32_t code = format & 0xFF;
    for (const TimecodeRate &r : kRates)
        if (r.format == code) return &r;
    return nullptr;
}

std::array<uint8_t, 4> tcToBcd(uint32_t timecode, uint32_t format) {
    const TimecodeRate &rate = rateOrThrow(format);
    const uint32_t h = bcdByteToNumber(timecode >> 24), m = bcdByteToNumber((timecode >> 16) & 0xFF);
    const uint32_t s = bcdByteToNumber((timecode >> 8) & 0xFF), f = bcdByteToNumber(timecode & 0xFF);
    checkTime(h, m, s, f, rate);
    return {static_cast<uint8_t>(timecode), static_cast<uint8_t>(timecode >> 8),
            static_cast<uint8_t>(timecode >> 16), static_cast<uint8_t>(timecode >> 24)};
}

uint32_t tcFromPacked(uint32_t packed, uint32_t format) {
    const TimecodeRate &rate = rateOrThrow(format);
    uint32_t h, m, s, f;
    if (format & KX_TC_BCD) {
        f = bcdByteToNumber(packed & 0xFF);
        s = bcdByteToNumber((packed >> 8) & 0xFF);
        m = bcdByteToNumber((packed >> 16) & 0xFF);
        h = bcdByteToNumber(packed >> 24);
    } else {
        h = packed >> 24;
        m = (packed >> 16) & 0xFF;
        s = (packed >> 8) & 0xFF;
        f = packed & 0xFF;
    }
    checkTime(h, m, s, f, rate);
    return static_cast<uint32_t>(numberToBcdByte(h)) << 24 | static_cast<uint32_t>(numberToBcdByte(m)) << 16 |
           static_cast<uint32_t>(numberToBcdByte(s)) << 8 | numberToBcdByte(f);
}

} // namespace kxv

extern "C" KX_API int32_t kxTimecodeToBCD(uint32_t timecode, uint32_t tcFormat, uint8_t *bcdOut) {
    KXV_GUARD_BEGIN
    if (!bcdOut) return -1;
    try {
        const auto bcd = kxv::tcToBcd(timecode, tcFormat);
        for (int i = 0; i < 4; ++i) bcdOut[i] = bcd[i];
        return 0;
    } catch (const kxv::TimecodeError &) {
        return -1;
    }
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t kxTimecodeFromPacked(uint32_t packed, uint32_t tcFormat, uint32_t *timecodeOut) {
    KXV_GUARD_BEGIN
    if (!timecodeOut) return -1;
    try {
        *timecodeOut = kxv::tcFromPacked(packed, tcFormat);
        return 0;
    } catch (const kxv::TimecodeError &) {
        return -1;
    }
    KXV_GUARD_END(-1)
}

extern "C" KX_API uint32_t kxTimecodeFrameCount(uint32_t tcFormat) {
    KXV_GUARD_BEGIN
    const kxv::TimecodeRate *r = kxv::tcRate(tcFormat);
    return r ? r->frameCount : 0;
    KXV_GUARD_END(0)
}
