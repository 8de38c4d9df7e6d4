// The size query (a null frame) answers the bytes every drawn code needs: a frame of exactly that
// size, followed by an inaccessible page, takes every pattern without a fault; codes it does not
// draw answer 0. Cost follows the frame, not the rectangle: rectangles of 2^32 - 1 pixels each
// way on a small frame finish (the benchmark bench_gen times them).
#include <gtest/gtest.h>

#include "gen_fixture.h"
#include "support/guarded_buffer.h"

namespace {

using namespace gentest;

struct Code {
    uint32_t code;
    uint16_t bits;
};
const Code kDrawn[] = {{kRgb, 32},  {kRgb, 24},   {kRgb, 16},   {kRgb, 8},    {kBitFields, 32}, {k2vuy, 16},
                       {k2vuyLE, 16}, {k2Vuy, 16}, {kUYVY, 16},  {kUYNV, 16},  {kCyuv, 16},      {kYUY2, 16},
                       {kYUNV, 16}, {kYuvs, 16},  {kYuvu, 16},  {kYVYU, 16},  {kV216, 32},      {kV308, 24},
                       {kV408, 32}, {kV410, 32},  {kV210, 20},  {kY420, 12},  {kYVU9, 9}};

uint32_t sizeQuery(uint32_t code, uint16_t bits, int32_t w, int32_t h) {
    KXBITMAPINFOHEADER d{};
    d.biSize = 40;
    d.biWidth = w;
    d.biHeight = h;
    d.biBitCount = bits;
    d.biCompression = code;
    return videoGen(&d, nullptr, 1, 1, 0, nullptr, 0, nullptr);
}

TEST(GenSizeQuery, EveryDrawnCodeFitsTheBytesItReports) {
    const int32_t sizes[][2] = {{1, 1}, {6, 2}, {7, -3}, {48, 5}, {37, 23}};
    for (const Code &c : kDrawn)
        for (const auto &s : sizes) {
            const uint32_t h = static_cast<uint32_t>(s[1] < 0 ? -s[1] : s[1]);
            const uint32_t bytes = sizeQuery(c.code, c.bits, s[0], s[1]);
            ASSERT_EQ(bytes, frameBytes(c.code, c.bits, static_cast<uint32_t>(s[0]), h))
                << std::hex << c.code << std::dec << " " << s[0] << "x" << s[1];
            for (uint32_t pattern = 0; pattern <= 52; ++pattern) {
                struct {
                    KXBITMAPINFOHEADER header;
                    uint8_t palette[1024];
                } desc{};
                desc.header.biSize = 40;
                desc.header.biWidth = s[0];
                desc.header.biHeight = s[1];
                desc.header.biBitCount = c.bits;
                desc.header.biCompression = c.code;
                testsupport::GuardedBuffer frame(bytes);
                int32_t offset[2] = {0, 0};
                // Larger than the frame, so that every pattern reaches every byte it may write.
                videoGen(&desc.header, frame.data(), static_cast<uint32_t>(s[0]) + 3, h + 2, pattern, nullptr, 0,
                         offset);
            }
        }
}

TEST(GenSizeQuery, CodesItDoesNotDrawAnswerZero) {
    const Code refused[] = {{0x30323449, 12} /* I420 */, {0x3231564E, 12} /* NV12 */, {0x64697678, 12}};
    for (const Code &c : refused) EXPECT_EQ(sizeQuery(c.code, c.bits, 16, 16), 0u) << std::hex << c.code;
}

// Rectangles far larger than the frame: only the frame's pixels cost anything.
TEST(GenSizeQuery, HugeRectanglesOnASmallFrameFinish) {
    for (uint32_t pattern : {20u, 21u, 22u, 14u, 27u})
        for (int centre = 0; centre < 2; ++centre) {
            TestFrame f(kRgb, 37, 23, 32);
            int32_t offset[2] = {centre ? 0 : -2000000000, centre ? 0 : -2000000000};
            f.gen(pattern, nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, centre, offset);
            EXPECT_TRUE(f.guardIntact()) << pattern;
        }
}

} // namespace
