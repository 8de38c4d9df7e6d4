// The frame model of videoGen: size query, offset rules, borders, top-down frames, palette.
#include <gtest/gtest.h>

#include "gen_fixture.h"

namespace {

using namespace gentest;

uint32_t sizeQuery(uint32_t code, int32_t w, int32_t h, uint16_t bits = 0) {
    KXBITMAPINFOHEADER hd{};
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biBitCount = bits;
    hd.biCompression = code;
    return videoGen(&hd, nullptr, 16, 16, 0, nullptr, 0, nullptr);
}

TEST(GenSizeQuery, BytesPerFormat) {
    struct Case {
        uint32_t code;
        int32_t w, h;
        uint16_t bits;
        uint32_t bytes;
    };
    const Case cases[] = {
        {kV210, 1920, 1080, 20, 5529600}, // 1080 x 5120
        {kRgb, 720, -576, 24, 1244160},   // the height's sign is ignored
        {kRgb, 100, 10, 8, 1000},
        {kRgb, 100, 10, 16, 2000},
        {kBitFields, 100, 10, 15, 2000},
        {kRgb, 100, 10, 32, 4000},
        {k2vuy, 100, 10, 16, 2000},
        {kYVU9, 100, 10, 9, 1500},
        {kV308, 100, 10, 24, 3000},
        {kV408, 100, 10, 32, 4000},
        {kV210, 1280, 720, 20, 3456 * 720}, // a 1280-pixel v210 line holds 1296 pixels
        {kUYVY, 100, 10, 16, 2000},         // every drawn 4:2:2 code has its size
        {0x30323449, 100, 10, 12, 0},
        {kRgb, 65536, 65536, 32, 0}, // beyond 32 bits
    };
    for (const Case &c : cases)
        EXPECT_EQ(sizeQuery(c.code, c.w, c.h, c.bits), c.bytes)
            << std::hex << c.code << std::dec << " " << c.w << "x" << c.h;
}

TEST(GenSizeQuery, ZeroDimensionsReturnZero) {
    EXPECT_EQ(sizeQuery(kV408, 0, 10), 0u);
    EXPECT_EQ(sizeQuery(kV408, 10, 0), 0u);
    EXPECT_EQ(sizeQuery(kV408, -10, 10), 0u);
    KXBITMAPINFOHEADER hd{};
    hd.biWidth = 10;
    hd.biHeight = 10;
    hd.biCompression = kV408;
    EXPECT_EQ(videoGen(&hd, nullptr, 0, 10, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(videoGen(&hd, nullptr, 10, 0, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(videoGen(nullptr, nullptr, 10, 10, 0, nullptr, 0, nullptr), 0u);
}

TEST(GenOffset, ClampedCentredAndWrittenBack) {
    struct Case {
        int32_t x, y;
        uint32_t rw, rh;
        int centre;
        int32_t wantX, wantY;
    };
    // Frame 100 x 50.
    const Case cases[] = {
        {10, 5, 40, 20, 0, 10, 5},       {150, 70, 40, 20, 0, 100, 50}, // beyond the frame: the frame size
        {-50, -30, 40, 20, 0, -40, -20}, // below minus the rectangle: minus the rectangle
        {-10, -5, 40, 20, 0, -10, -5},   {7, 9, 40, 20, 1, 30, 15}, // centred: (W - width) / 2
        {0, 0, 41, 21, 1, 29, 14},                                  // halves truncated
        {0, 0, 150, 81, 1, -25, -15},                               // larger than the frame
        {100, 50, 40, 20, 0, 100, 50},
    };
    for (const Case &c : cases) {
        TestFrame f(kRgb, 100, 50, 32);
        int32_t off[2] = {c.x, c.y};
        f.gen(38, nullptr, c.rw, c.rh, c.centre, off);
        EXPECT_EQ(off[0], c.wantX) << c.x << "," << c.y << " centre " << c.centre;
        EXPECT_EQ(off[1], c.wantY) << c.x << "," << c.y << " centre " << c.centre;
    }
}

// A white rectangle (flat pattern 38) on a 32-bit frame: every pixel inside it is white and
// every other pixel is the black of the borders.
void expectRectangle(const TestFrame &f, int64_t x0, int64_t y0, int64_t w, int64_t h) {
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) {
            const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            ASSERT_EQ(f.rgb(x, y), (inside ? Rgb{255, 255, 255} : Rgb{0, 0, 0})) << "pixel " << x << "," << y;
        }
}

TEST(GenBorders, PaintBlackAroundTheRectangle) {
    struct Case {
        int32_t x, y;
        int centre;
        int64_t wantX, wantY; // where the 8 x 4 rectangle lands
    };
    const Case cases[] = {
        {0, 0, 1, 6, 3},     // centred in 20 x 10
        {0, 0, 0, 0, 0},     // bottom-left corner
        {12, 6, 0, 12, 6},   // top-right corner
        {-3, -2, 0, -3, -2}, // partly outside on the left and below
        {15, 8, 0, 15, 8},   // partly outside on the right and above
        {20, 10, 0, 20, 10}, // wholly outside: the frame is all border
        {-8, -4, 0, -8, -4},
    };
    for (const Case &c : cases) {
        for (int32_t height : {10, -10}) {
            SCOPED_TRACE(testing::Message() << "offset " << c.x << "," << c.y << " height " << height);
            TestFrame f(kRgb, 20, height, 32);
            int32_t off[2] = {c.x, c.y};
            f.gen(38, nullptr, 8, 4, c.centre, off);
            expectRectangle(f, c.wantX, c.wantY, 8, 4);
        }
    }
}

TEST(GenBorders, AreLumaChromaBlackOnStagedFrames) {
    TestFrame f(kV408, 12, 6, 32);
    GenParams p = defaultParams();
    p.colorSpace = 1;
    p.color[0] = 100, p.color[1] = 60, p.color[2] = 200;
    int32_t off[2] = {2, 1};
    f.gen(10, &p, 6, 3, 0, off);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 12; ++x) {
            const bool inside = x >= 2 && x < 8 && y >= 1 && y < 4;
            ASSERT_EQ(f.ycc(x, y), (inside ? Ycc{100, 60, 200} : Ycc{16, 128, 128})) << x << "," << y;
        }
}

TEST(GenBorders, FollowTheAdjustments) {
    // The borders are grey level 0 and pass through the record's brightness.
    TestFrame f(kRgb, 8, 2, 32);
    GenParams p = defaultParams();
    p.brightness = 50;
    int32_t off[2] = {4, 0};
    f.gen(38, &p, 4, 2, 0, off);
    EXPECT_EQ(f.rgb(0, 0), (Rgb{127, 127, 127}));
    EXPECT_EQ(f.rgb(4, 0), (Rgb{255, 255, 255})); // the flat colour itself is not adjusted
}

// A top-down frame holds the same picture as a bottom-up frame, rows reversed in memory.
TEST(GenTopDown, EqualsBottomUpReversed) {
    struct Format {
        uint32_t code;
        uint16_t bits;
        size_t rowBytes; // of the 24-pixel frame
    };
    const Format formats[] = {{kRgb, 32, 96},  {kRgb, 24, 72},  {kRgb, 16, 48},   {kBitFields, 32, 96},
                              {kV408, 32, 96}, {kUYVY, 16, 48}, {kYUY2, 16, 48},  {kV308, 24, 72},
                              {kV410, 32, 96}, {kV216, 32, 96}, {kV210, 20, 128}, {kCyuv, 16, 48}};
    // 2: reference strip below the bars (not symmetric vertically); 50: direct-write gradient;
    // 0 in a rectangle at an offset (borders around it).
    for (const Format &fm : formats)
        for (uint32_t pattern : {2u, 50u, 27u, 0u}) {
            SCOPED_TRACE(testing::Message() << std::hex << fm.code << std::dec << " pattern " << pattern);
            TestFrame up(fm.code, 24, 9, fm.bits), down(fm.code, 24, -9, fm.bits);
            int32_t o1[2] = {3, 2}, o2[2] = {3, 2};
            const uint32_t rw = pattern == 0 ? 10 : 24, rh = pattern == 0 ? 5 : 9;
            EXPECT_EQ(up.gen(pattern, nullptr, rw, rh, 0, o1), down.gen(pattern, nullptr, rw, rh, 0, o2));
            for (uint32_t r = 0; r < 9; ++r)
                ASSERT_EQ(0, std::memcmp(up.at(r * fm.rowBytes), down.at((8 - r) * fm.rowBytes), fm.rowBytes))
                    << "row " << r;
        }
}

TEST(GenPalette, AppendsEachColourOfTheCall) {
    TestFrame f(kRgb, 22, 2, 8);
    f.gen(11); // eleven-step grey scale
    EXPECT_EQ(f.desc.header.biClrImportant, 11u);
    EXPECT_EQ(f.desc.header.biClrUsed, 11u);
    const int levels[11] = {0, 9, 37, 65, 91, 119, 147, 175, 201, 226, 255};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(f.desc.palette[4 * i], levels[i]);
        EXPECT_EQ(f.rgb(2 * i, 1), (Rgb{levels[i], levels[i], levels[i]}));
    }
    // A second call keeps appending; the borders' black takes an entry of its own.
    int32_t off[2] = {2, 0};
    f.gen(38, nullptr, 4, 2, 0, off);
    EXPECT_EQ(f.desc.header.biClrImportant, 13u);
    EXPECT_EQ(f.rgb(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(f.rgb(2, 0), (Rgb{255, 255, 255}));
}

TEST(GenPalette, StopsAt256AndReusesTheLastEntry) {
    TestFrame f(kRgb, 22, 1, 8);
    f.desc.header.biClrImportant = 250;
    f.desc.palette[4 * 255 + 2] = 77; // entry 255 as the caller left it
    f.gen(11);
    EXPECT_EQ(f.desc.header.biClrImportant, 256u);
    EXPECT_EQ(f.desc.header.biClrUsed, 256u);
    EXPECT_EQ(f.desc.palette[4 * 250], 0);   // black took entry 250
    EXPECT_EQ(f.desc.palette[4 * 255], 119); // the fifth grey took the last entry
    EXPECT_EQ(f.desc.palette[4 * 255 + 2], 119);
    EXPECT_EQ(f.at(0)[12], 255); // grey 147 and the rest find no entry and use the last one
    EXPECT_EQ(f.at(0)[21], 255);

    f.desc.header.biClrImportant = 1000; // a full palette stays as it is
    f.gen(38);
    EXPECT_EQ(f.desc.header.biClrImportant, 1000u);
    EXPECT_EQ(f.at(0)[0], 255);
}

TEST(GenFormats, UnsupportedCodesAreNotDrawnInto) {
    for (const auto &[code, bits] :
         {std::pair<uint32_t, uint16_t>{0x30323449, 12}, {kBitFields, 8}, {0x30313276, 20}}) {
        TestFrame f(code, 8, 4, bits);
        const auto before = f.data;
        EXPECT_EQ(f.gen(0), 0u);
        EXPECT_EQ(f.data, before);
    }
}

TEST(GenFormats, DescriptorMayBeAKqmVideo) {
    KQMVIDEO fmt{};
    fmt.biSize = 40;
    fmt.biWidth = 4;
    fmt.biHeight = 2;
    fmt.biBitCount = 32;
    fmt.biCompression = 0;
    std::vector<uint8_t> frame(32, 0x11);
    EXPECT_EQ(
        videoGen(reinterpret_cast<KXBITMAPINFOHEADER *>(&fmt), frame.data(), 4, 2, 38, nullptr, 0, nullptr),
        8u);
    EXPECT_EQ(frame[0], 255);
}

} // namespace
