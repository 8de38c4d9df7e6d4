// The SDR-to-HDR conversions refuse a source or destination stride whose magnitude is shorter
// than one line (2 x width bytes UYVY8, width / 6 x 16 bytes v210) and write nothing; a stride of
// exactly one line, of either sign, converts within the lines it describes (the pictures end at
// an inaccessible page).
#include <gtest/gtest.h>

#include <vector>

#include "kxvideo/pixel.h"
#include "support/guarded_buffer.h"

namespace {

using testsupport::GuardedBuffer;
using Convert = int32_t (*)(const uint8_t *, int32_t, uint8_t *, int32_t, int32_t, int32_t, float, float);

struct Case {
    const char *name;
    Convert f;
    bool v210;
};
const Case kCases[] = {
    {"ConvertUYVY8_SDR709_to_UYVY8_HLG2020", ConvertUYVY8_SDR709_to_UYVY8_HLG2020, false},
    {"ConvertUYVY8_SDR709_to_UYVY8_HDR10_PQ2020", ConvertUYVY8_SDR709_to_UYVY8_HDR10_PQ2020, false},
    {"ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HLG", ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HLG, false},
    {"ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HDR10_PQ", ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HDR10_PQ, false},
    {"ConvertV210_SDR709_to_V210_HLG2020", ConvertV210_SDR709_to_V210_HLG2020, true},
    {"ConvertV210_SDR709_to_V210_HDR10_PQ2020", ConvertV210_SDR709_to_V210_HDR10_PQ2020, true},
    {"ConvertV210_SDR709_LumaOnly_to_V210_HLG", ConvertV210_SDR709_LumaOnly_to_V210_HLG, true},
    {"ConvertV210_SDR709_LumaOnly_to_V210_HDR10_PQ", ConvertV210_SDR709_LumaOnly_to_V210_HDR10_PQ, true},
};

TEST(HdrStride, ShortStridesAreRefusedAndLineStridesStayInside) {
    constexpr int32_t kW = 12, kH = 5;
    for (const Case &c : kCases) {
        const int32_t line = c.v210 ? kW / 6 * 16 : 2 * kW;
        GuardedBuffer src(size_t(line) * kH), dst(size_t(line) * kH);
        for (size_t i = 0; i < src.size(); ++i) src.data()[i] = uint8_t(64 + i % 128);
        std::fill(dst.data(), dst.data() + dst.size(), uint8_t(0xA5));
        const std::vector<uint8_t> untouched(dst.data(), dst.data() + dst.size());
        struct Strides {
            int32_t src, dst;
        };
        const Strides refused[] = {{line, 8}, {line, line - 1}, {line - 1, line}, {-(line - 1), line},
                                   {line, -(line - 1)}, {0, line}};
        for (const Strides &s : refused) {
            EXPECT_EQ(c.f(src.data(), s.src, dst.data(), s.dst, kW, kH, 100.0f, 203.0f), 0)
                << c.name << " strides " << s.src << ", " << s.dst;
            EXPECT_TRUE(std::equal(untouched.begin(), untouched.end(), dst.data())) << c.name << ": nothing written";
        }
        EXPECT_EQ(c.f(src.data(), line, dst.data(), line, kW, kH, 100.0f, 203.0f), 1) << c.name;
        // Bottom-up: line 0 is the last line of the buffer.
        const size_t last = size_t(line) * (kH - 1);
        EXPECT_EQ(c.f(src.data() + last, -line, dst.data() + last, -line, kW, kH, 100.0f, 203.0f), 1) << c.name;
    }
}

} // namespace

namespace {

// kxDeInterlace leaves the destination alone for a stride shorter than a line, a source stride
// of 0 included (it is not taken as the destination's stride: the source is one line long).
TEST(DeinterlaceStride, ShortStridesWriteNothing) {
    constexpr int32_t kW = 4, kH = 6, kLine = 4 * kW;
    testsupport::GuardedBuffer oneLine(kLine), dst(size_t(kLine) * kH);
    std::fill(dst.data(), dst.data() + dst.size(), uint8_t(0x3C));
    const std::vector<uint8_t> untouched(dst.data(), dst.data() + dst.size());
    struct Strides {
        int32_t dst, src;
    };
    for (const Strides s : {Strides{kLine, 0}, Strides{kLine, kLine - 1}, Strides{kLine - 4, kLine},
                            Strides{-(kLine - 1), kLine}})
        for (int32_t method : {0, 4, 5, 8}) {
            EXPECT_EQ(kxDeInterlace(dst.data(), s.dst, oneLine.data(), s.src, kW, kH, 1, method), 0);
            EXPECT_TRUE(std::equal(untouched.begin(), untouched.end(), dst.data()))
                << "method " << method << " strides " << s.dst << ", " << s.src;
        }
}

} // namespace
