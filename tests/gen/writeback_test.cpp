// Luma/chroma frames are written back in their own packing, read here with the fixture's
// readers.
#include <gtest/gtest.h>

#include "gen_fixture.h"

namespace {

using namespace gentest;

const Ycc kBt709Reduced[7] = {{180, 128, 128}, {168, 44, 135}, {145, 147, 44}, {133, 63, 51},
                              {62, 192, 204},  {51, 108, 212}, {27, 212, 120}};

TEST(GenWriteBack, Bars75OnV210AndUyvyGiveTheTableColours) {
    for (uint32_t code : {kV210, kUYVY}) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        TestFrame f(code, 1920, 1080, 20);
        EXPECT_EQ(f.gen(0), 1920u * 1080);
        EXPECT_TRUE(f.guardIntact());
        for (uint32_t y : {0u, 540u, 1079u})
            for (uint32_t x = 0; x < 1920; ++x)
                ASSERT_EQ(f.ycc(x, y), kBt709Reduced[std::min(x / 274, 6u)]) << x;
    }
}

TEST(GenWriteBack, V210SamplesAreTenBit) {
    TestFrame f(kV210, 6, 1, 20);
    GenParams p = defaultParams();
    p.colorSpace = 1;
    p.color[0] = 235, p.color[1] = 16, p.color[2] = 240;
    f.gen(10, &p);
    uint32_t w0;
    std::memcpy(&w0, f.at(0), 4);
    EXPECT_EQ(w0, 64u | 940u << 10 | 960u << 20); // Cb0 Y0 Cr0
}

struct StagedCase {
    uint32_t code;
    int chroma; // 0: 4:4:4, 1: 4:2:2, 2: 4:2:0
};
const StagedCase kStaged[] = {
    {k2vuy, 1}, {k2vuyLE, 1}, {k2Vuy, 1}, {kUYVY, 1}, {kUYNV, 1}, {kCyuv, 1},
    {kYUY2, 1}, {kYUNV, 1},   {kYuvs, 1}, {kYuvu, 1}, {kYVYU, 1}, {kV216, 1},
    {kV210, 1}, {kV308, 0},   {kV408, 0}, {kV410, 0}, {kY420, 2},
};

// Every packing against the "v408" picture of the same call: luma of every pixel, chroma of the
// left (and, for 4:2:0, the first-row) pixel of each pair.
TEST(GenWriteBack, EveryPackingCarriesTheV408Picture) {
    for (const StagedCase &c : kStaged)
        for (int32_t h : {6, -6})
            for (uint32_t pattern : {0u, 27u, 50u, 49u}) {
                SCOPED_TRACE(testing::Message()
                             << std::hex << c.code << std::dec << " height " << h << " pattern " << pattern);
                std::srand(3); // the noise pattern draws the same numbers for both frames
                TestFrame ref(kV408, 24, h);
                const uint32_t refResult = ref.gen(pattern);
                std::srand(3);
                TestFrame f(c.code, 24, h);
                EXPECT_EQ(f.gen(pattern), refResult);
                EXPECT_TRUE(f.guardIntact());
                for (uint32_t y = 0; y < 6; ++y)
                    for (uint32_t x = 0; x < 24; ++x) {
                        const Ycc got = f.ycc(x, y);
                        ASSERT_EQ(got.y, ref.ycc(x, y).y) << x << "," << y;
                        uint32_t cx = x, cy = y;
                        if (c.chroma >= 1) cx = x & ~1u;
                        if (c.chroma == 2) cy = h < 0 ? 5 - ((5 - y) & ~1u) : y & ~1u;
                        const Ycc want = ref.ycc(cx, cy);
                        ASSERT_EQ(got.cb, want.cb) << x << "," << y;
                        ASSERT_EQ(got.cr, want.cr) << x << "," << y;
                    }
            }
}

TEST(GenWriteBack, V408CarriesTheRecordAlpha) {
    GenParams p = defaultParams();
    p.colorSpace = 1;
    p.alpha = 77;
    TestFrame f(kV408, 4, 1);
    f.gen(0, &p);
    EXPECT_EQ(f.at(0)[3], 77);
}

TEST(GenWriteBack, OddWidthPairsRunAlongTheBuffer) {
    // 5 x 2 pixels: pairs (0,1) (2,3) (4, next row's 0) ... taken from the v408 picture in memory order.
    TestFrame ref(kV408, 5, 2), f(kUYVY, 5, 2);
    ref.gen(0, nullptr);
    f.gen(0, nullptr);
    for (int k = 0; k < 5; ++k) {
        const uint8_t *a = ref.at(8 * k), *b = a + 4;
        const uint8_t *d = f.at(4 * k);
        EXPECT_EQ(d[0], a[0]) << k;
        EXPECT_EQ(d[1], a[1]) << k;
        EXPECT_EQ(d[2], a[2]) << k;
        EXPECT_EQ(d[3], b[1]) << k;
    }
}

TEST(GenWriteBack, Yvu9BlockPacking) {
    // Two rows of eight pixels: two groups of four words; bits 0-7 keep what the frame held. The
    // frame holds (3 x 8 x 2) / 2 = 24 bytes: the first group and two words of the second.
    TestFrame ref(kV408, 8, 2), f(kYVU9, 8, 2, 9, 0xAB);
    ref.gen(0);
    f.gen(0);
    ASSERT_EQ(f.bytes(), 24u);
    EXPECT_TRUE(f.guardIntact());
    for (uint32_t g = 0; g < 2; ++g)
        for (uint32_t k = 0; k < (g == 0 ? 4u : 2u); ++k) {
            uint32_t word;
            std::memcpy(&word, f.at(16 * g + 4 * k), 4);
            const Ycc top = ref.ycc(4 * g, 0), bottom = ref.ycc(4 * g, 1); // row 0 is the first row in memory
            const uint32_t shift = 6 - 2 * k;
            EXPECT_EQ(word & 0xFF, 0xABu);
            EXPECT_EQ((word >> 8) & 0xFF, static_cast<uint32_t>(ref.ycc(4 * g + k, 0).y));
            EXPECT_EQ((word >> 20) & 0xFF, static_cast<uint32_t>(ref.ycc(4 * g + k, 1).y));
            EXPECT_EQ((word >> 16) & 3, (static_cast<uint32_t>(top.cb) >> shift) & 3);
            EXPECT_EQ((word >> 18) & 3, (static_cast<uint32_t>(top.cr) >> shift) & 3);
            EXPECT_EQ((word >> 28) & 3, (static_cast<uint32_t>(bottom.cb) >> shift) & 3);
            EXPECT_EQ((word >> 30) & 3, (static_cast<uint32_t>(bottom.cr) >> shift) & 3);
        }
}

TEST(GenWriteBack, Yvu9NeverWritesPastItsFrameSize) {
    // 8 x 4 pixels make 64 bytes of words but the frame is (3 x 8 x 4) / 2 = 48 bytes.
    TestFrame f(kYVU9, 8, 4, 9, 0xAB);
    f.gen(0);
    EXPECT_TRUE(f.guardIntact());
    uint32_t word;
    std::memcpy(&word, f.at(44), 4);
    EXPECT_NE(word, 0xABABABABu); // the last word that fits is written
}

// Band patterns cover every pixel: the result does not depend on what the frame held.
TEST(GenWriteBack, OutputDoesNotDependOnPreviousContents) {
    struct Format {
        uint32_t code;
        uint16_t bits;
    };
    const Format formats[] = {{kRgb, 32},  {kRgb, 24},  {kRgb, 16},  {kBitFields, 32}, {kRgb, 8},
                              {k2vuy, 16}, {kUYVY, 16}, {kCyuv, 16}, {kYUY2, 16},      {kYuvu, 16},
                              {kYVYU, 16}, {kV216, 32}, {kV210, 20}, {kV308, 24},      {kV408, 32},
                              {kV410, 32}, {kY420, 12}};
    const uint32_t patterns[] = {0,  1,  2,  4,  5,  7,  10, 11, 13, 14, 20,
                                 21, 22, 23, 24, 25, 26, 27, 28, 37, 45, 52};
    for (const Format &fm : formats)
        for (const auto &[w, h] : {std::pair<uint32_t, int32_t>{24, 6}, {14, -5}, {7, 4}})
            for (uint32_t pattern : patterns) {
                if (pattern == 52 && (fm.code == kRgb || fm.code == kBitFields))
                    continue; // clears w x h only
                SCOPED_TRACE(testing::Message() << std::hex << fm.code << std::dec << " " << w << "x" << h
                                                << " pattern " << pattern);
                TestFrame a(fm.code, w, h, fm.bits, 0x00), b(fm.code, w, h, fm.bits, 0xFF);
                int32_t oa[2] = {-2, 1}, ob[2] = {-2, 1};
                a.gen(pattern, nullptr, w - 1, 3, 0, oa);
                b.gen(pattern, nullptr, w - 1, 3, 0, ob);
                ASSERT_EQ(a.data, b.data);
            }
}

} // namespace
