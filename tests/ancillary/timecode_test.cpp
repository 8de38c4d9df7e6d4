// Timecode translations and frame durations of the format words.
#include <gtest/gtest.h>

#include <cstdint>

#include "kxvideo/host_timecode.h"
#include "platform/formatutil/formatutil.h"
#include "platform/timecodelib/timecodelib.h"

namespace {

struct FormatCase {
    uint32_t format;
    uint32_t frames; // timecode frames per second
    uint32_t msPerFrame;
};
// Frame durations: 1000 ms divided by the counted rate, rounded up (29.97: 1001/30 = 33.4 ms).
constexpr FormatCase kFormats[] = {
    {0, 30, 34},  {1, 24, 42},  {2, 30, 34},   {4, 30, 34},   {8, 30, 34},  {16, 24, 42},
    {32, 30, 34}, {64, 30, 34}, {128, 25, 40}, {132, 25, 40}, {69, 30, 34},
};

uint32_t bcd(uint32_t h, uint32_t m, uint32_t s, uint32_t f) {
    auto b = [](uint32_t v) { return (v / 10) << 4 | (v % 10); };
    return b(h) << 24 | b(m) << 16 | b(s) << 8 | b(f);
}

TEST(TimecodeFormats, FrameCountsAndDurations) {
    for (const FormatCase &c : kFormats) {
        EXPECT_EQ(kxTimecodeFrameCount(c.format), c.frames) << c.format;
        EXPECT_EQ(vidTCMsPerFrame(c.format), c.msPerFrame) << c.format;
        // Any millisecond count of a second gives a frame number the format accepts.
        EXPECT_LT(999 / vidTCMsPerFrame(c.format), c.frames) << c.format;
        // The codecs' bits do not change the rate.
        EXPECT_EQ(kxTimecodeFrameCount(c.format | 0x120200), c.frames) << c.format;
    }
    for (uint32_t unknown : {3u, 5u, 7u, 100u, 255u}) {
        EXPECT_EQ(kxTimecodeFrameCount(unknown), 0u) << unknown;
        EXPECT_EQ(vidTCMsPerFrame(unknown), 0u) << unknown;
    }
}

TEST(TimecodeTranslation, BcdBytesComeFramesFirst) {
    uint8_t out[4] = {};
    ASSERT_EQ(kxTimecodeToBCD(0x12345621, 128, out), 0);
    EXPECT_EQ(out[0], 0x21);
    EXPECT_EQ(out[1], 0x56);
    EXPECT_EQ(out[2], 0x34);
    EXPECT_EQ(out[3], 0x12);
    uint32_t tc = 0;
    ASSERT_EQ(kxTimecodeFromPacked(12u << 24 | 34u << 16 | 56u << 8 | 21u, 128 | KX_TC_BINARY, &tc), 0);
    EXPECT_EQ(tc, 0x12345621u);
    ASSERT_EQ(kxTimecodeFromPacked(0x12345621u, 128 | KX_TC_BCD, &tc), 0);
    EXPECT_EQ(tc, 0x12345621u);
}

TEST(TimecodeTranslation, InvalidInputFails) {
    struct Case {
        uint32_t timecode;
        uint32_t format;
    };
    const Case bad[] = {
        {bcd(0, 0, 0, 25), 128}, // frames beyond 25 fps
        {bcd(0, 0, 0, 24), 1},   // and 24 fps
        {bcd(0, 0, 0, 30), 4},   // and 29.97
        {bcd(24, 0, 0, 0), 4},   // hours
        {bcd(0, 60, 0, 0), 4},   // minutes
        {bcd(0, 0, 60, 0), 4},   // seconds
        {0x0000000Au, 4},        // BCD digit above 9
        {0x00A00000u, 4},
        {bcd(1, 2, 3, 4), 3}, // unknown format
        {bcd(1, 2, 3, 4), 4 | KX_TC_BCD | KX_TC_BINARY},
    };
    for (const Case &c : bad) {
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(kxTimecodeToBCD(c.timecode, c.format, out), -1)
            << std::hex << c.timecode << " " << c.format;
        EXPECT_EQ(out[0], 0xEE);
        uint32_t tc = 0xDEADBEEF;
        EXPECT_EQ(kxTimecodeFromPacked(c.timecode, c.format | KX_TC_BCD, &tc), -1) << std::hex << c.timecode;
        EXPECT_EQ(tc, 0xDEADBEEFu);
    }
    // Plain-number input: 0x3B minutes (59) is fine, 60 is not.
    uint32_t tc = 0;
    EXPECT_EQ(kxTimecodeFromPacked(23u << 24 | 59u << 16 | 59u << 8 | 24u, 128 | KX_TC_BINARY, &tc), 0);
    EXPECT_EQ(tc, 0x23595924u);
    EXPECT_EQ(kxTimecodeFromPacked(0u << 24 | 60u << 16, 128 | KX_TC_BINARY, &tc), -1);
    EXPECT_EQ(kxTimecodeToBCD(0, 4, nullptr), -1);
    EXPECT_EQ(kxTimecodeFromPacked(0, 4, nullptr), -1);
}

// Translation 7 then translation 6 gives the timecode back, through either packed form, for
// every frame of every format (hours, minutes and seconds sampled so that every digit occurs).
TEST(TimecodeTranslation, RoundTripsEveryFrameOfEveryFormat) {
    for (const FormatCase &c : kFormats)
        for (uint32_t h : {0u, 9u, 10u, 19u, 23u})
            for (uint32_t m = 0; m < 60; m += 7)
                for (uint32_t s : {0u, 1u, 29u, 38u, 47u, 56u, 59u})
                    for (uint32_t f = 0; f < c.frames; ++f) {
                        const uint32_t tc = bcd(h, m, s, f);
                        const auto bytes = kxv::tcToBcd(tc, c.format | 0x101200);
                        const uint32_t packed = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                                                uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
                        ASSERT_EQ(kxv::tcFromPacked(packed, c.format | 0x120200), tc);
                        ASSERT_EQ(kxv::tcFromPacked(h << 24 | m << 16 | s << 8 | f, c.format | 0x101400), tc);
                    }
}

} // namespace
