// Frame fill: vidBlack, vidWhite and vidClearVideoFrame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/fourcc_catalogue.h"
#include "kxvideo/format.h"

namespace {

struct Frame {
    std::unique_ptr<DFRAME> rec = std::make_unique<DFRAME>();
    std::vector<uint8_t> buf;
    explicit Frame(size_t bytes, uint8_t fill = 0xAA) : buf(bytes, fill) {
        std::memset(rec.get(), 0, sizeof(DFRAME));
        rec->data = buf.data();
    }
};

uint32_t word(const std::vector<uint8_t> &b, size_t i) {
    return b[i * 4] | (b[i * 4 + 1] << 8) | (b[i * 4 + 2] << 16) | (static_cast<uint32_t>(b[i * 4 + 3]) << 24);
}

constexpr uint32_t k2vuy = 0x32767579, kUYVY = 0x59565955, kv210 = 0x76323130, kYUY2 = 0x32595559;

TEST(FrameFill, TwoVuyBlackBytes) {
    Frame f(8);
    EXPECT_EQ(vidBlack(f.rec.get(), k2vuy, 8), 0);
    EXPECT_EQ(f.buf, (std::vector<uint8_t>{0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10}));
}

TEST(FrameFill, UyvyIsFilledByClassButReportsUnknown) {
    Frame f(8);
    EXPECT_EQ(vidBlack(f.rec.get(), kUYVY, 8), -1);
    EXPECT_EQ(word(f.buf, 0), 0x10801080u);
    EXPECT_EQ(word(f.buf, 1), 0x10801080u);
}

struct V210Case {
    uint32_t level;
    uint32_t even, odd;
};

TEST(FrameFill, V210WhiteWords) {
    const V210Case cases[] = {{100, 512u | (940u << 10) | (512u << 20), 0x3AC803ACu},
                              {75, 0x200FB200u, 0x3EC803ECu},
                              {0, 0x200FB200u, 0x3EC803ECu}};
    for (const V210Case &c : cases) {
        Frame f(8);
        EXPECT_EQ(vidWhite(f.rec.get(), kv210, 8, c.level), 0);
        EXPECT_EQ(word(f.buf, 0), c.even) << c.level;
        EXPECT_EQ(word(f.buf, 1), c.odd) << c.level;
    }
}

TEST(FrameFill, V210BlackWordsAlternate) {
    Frame f(22); // five whole words, two bytes left
    EXPECT_EQ(vidBlack(f.rec.get(), kv210, 22), 0);
    const uint32_t expected[5] = {0x20010200u, 0x04080040u, 0x20010200u, 0x04080040u, 0x20010200u};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(word(f.buf, i), expected[i]) << i;
    EXPECT_EQ(f.buf[20], 0xAA);
    EXPECT_EQ(f.buf[21], 0xAA);
}

TEST(FrameFill, V210CountBelowFourWritesNothing) {
    for (uint32_t code : {kv210, 0x61693132u /* ai12 */}) {
        Frame f(3);
        EXPECT_EQ(vidBlack(f.rec.get(), code, 3), 0);
        EXPECT_EQ(f.buf, std::vector<uint8_t>(3, 0xAA));
    }
}

TEST(FrameFill, FamiliesAndLevels) {
    struct Case {
        uint32_t code;
        bool white;
        uint32_t level;
        std::vector<uint8_t> first8;
        int32_t result;
    };
    const Case cases[] = {
        {0, true, 50, std::vector<uint8_t>(8, 191), 0},
        {0, true, 100, std::vector<uint8_t>(8, 255), 0},
        {0, false, 0, std::vector<uint8_t>(8, 0), 0},
        {3, true, 100, std::vector<uint8_t>(8, 255), 0},
        {0x5231306B /* R10k */, false, 0, std::vector<uint8_t>(8, 0), 0},
        {kYUY2, false, 0, {0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 0x80}, 0},
        {kYUY2, true, 100, {0xEB, 0x80, 0xEB, 0x80, 0xEB, 0x80, 0xEB, 0x80}, 0},
        {kYUY2, true, 60, {0xC4, 0x80, 0xC4, 0x80, 0xC4, 0x80, 0xC4, 0x80}, 0},
        {k2vuy, true, 100, {0x80, 0xEB, 0x80, 0xEB, 0x80, 0xEB, 0x80, 0xEB}, 0},
        {0x61706368 /* apch */, true, 10, {0x80, 0xC4, 0x80, 0xC4, 0x80, 0xC4, 0x80, 0xC4}, 0},
        {0x43464844 /* CFHD */, false, 0, std::vector<uint8_t>(8, 16), 0},
        {0x4156646E /* AVdn */, true, 100, std::vector<uint8_t>(8, 235), 0},
        {0x64686663 /* cfhd */, true, 1, std::vector<uint8_t>(8, 196), 0},
        {0x52473438 /* RG48, RGB by class */, true, 100, std::vector<uint8_t>(8, 255), -1},
        {0x68766331 /* hvc1, HEVC by class */, false, 0, {0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10}, -1},
    };
    for (const Case &c : cases) {
        Frame f(8);
        const int32_t r = c.white ? vidWhite(f.rec.get(), c.code, 8, c.level) : vidBlack(f.rec.get(), c.code, 8);
        EXPECT_EQ(r, c.result) << std::hex << c.code;
        EXPECT_EQ(f.buf, c.first8) << std::hex << c.code;
    }
}

TEST(FrameFill, I420FillsFirstHalfOnly) {
    Frame f(9);
    EXPECT_EQ(vidWhite(f.rec.get(), 0x30323449, 9, 100), 0);
    EXPECT_EQ(f.buf, (std::vector<uint8_t>{235, 235, 235, 235, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
}

TEST(FrameFill, AvcIntraByClassHonoursLevel) {
    // "V210" is outside the fill table but 10-bit YCbCr by class.
    Frame f(8);
    EXPECT_EQ(vidWhite(f.rec.get(), 0x56323130, 8, 75), -1);
    EXPECT_EQ(word(f.buf, 0), 0x200FB200u);
    EXPECT_EQ(word(f.buf, 1), 0x3EC803ECu);
}

TEST(FrameFill, UnknownCodeWritesNothing) {
    Frame f(8);
    EXPECT_EQ(vidBlack(f.rec.get(), 0x12345678, 8), -1);
    EXPECT_EQ(f.buf, std::vector<uint8_t>(8, 0xAA));
}

TEST(FrameFill, NullFrameOrDataIsRefused) {
    EXPECT_EQ(vidBlack(nullptr, k2vuy, 8), -1);
    EXPECT_EQ(vidWhite(nullptr, k2vuy, 8, 100), -1);
    Frame f(8);
    f.rec->data = nullptr;
    EXPECT_EQ(vidBlack(f.rec.get(), k2vuy, 8), -1);
}

TEST(FrameFill, CapacityBoundsTheFill) {
    Frame f(16);
    f.rec->capacity = 6;
    EXPECT_EQ(vidBlack(f.rec.get(), k2vuy, 16), 0);
    EXPECT_EQ(f.buf[5], 0x10);
    for (size_t i = 6; i < 16; ++i) EXPECT_EQ(f.buf[i], 0xAA) << i;
    f.rec->capacity = 0; // 0 means unknown: the count is trusted
    EXPECT_EQ(vidBlack(f.rec.get(), 0, 16), 0);
    EXPECT_EQ(f.buf, std::vector<uint8_t>(16, 0));
}

TEST(FrameFill, FillTableHolds159Codes) {
    size_t n = 0;
    for (const auto &e : kxv::fourccCatalogue())
        if (e.fill != kxv::FillFamily::None) ++n;
    EXPECT_EQ(n, 159u);
}

TEST(FrameFill, CatalogueCodesAreUnique) {
    const auto cat = kxv::fourccCatalogue();
    for (size_t i = 0; i < cat.size(); ++i)
        for (size_t j = i + 1; j < cat.size(); ++j) ASSERT_NE(cat[i].code, cat[j].code) << cat[i].name;
    for (const auto &e : cat) ASSERT_EQ(kxv::findFourcc(e.code), &*kxv::findFourcc(e.code)) << e.name;
}

// vidClearVideoFrame on 1920 x -1080 pictures.
TEST(ClearVideoFrame, V210AndAlphaPlane) {
    const uint32_t picture = 5529600, whole = 8294400;
    std::vector<uint8_t> buf(whole, 0xAA);
    EXPECT_EQ(vidClearVideoFrame(buf.data(), picture, 1920, -1080, kv210), picture);
    EXPECT_EQ(word(buf, 0), 0x20010200u);
    EXPECT_EQ(word(buf, 1), 0x04080040u);
    EXPECT_EQ(buf[picture], 0xAA);

    std::fill(buf.begin(), buf.end(), 0xAA);
    EXPECT_EQ(vidClearVideoFrame(buf.data(), picture, 1920, -1080, 0x76323161), picture);
    EXPECT_EQ(buf[picture], 0xAA); // alpha plane left alone: the buffer cannot hold it

    std::fill(buf.begin(), buf.end(), 0xAA);
    EXPECT_EQ(vidClearVideoFrame(buf.data(), whole, 1920, -1080, 0x76323161), whole);
    EXPECT_EQ(word(buf, picture / 4 - 1), 0x04080040u); // the picture ends with an odd word
    for (size_t i = picture; i < whole; i += 4099) ASSERT_EQ(buf[i], 0) << i;
    EXPECT_EQ(buf[whole - 1], 0);
}

TEST(ClearVideoFrame, PartialV210GroupIsLeft) {
    std::vector<uint8_t> buf(40, 0xAA);
    // 2 x 6 pixels need 32 bytes; a 20-byte buffer takes one whole group.
    EXPECT_EQ(vidClearVideoFrame(buf.data(), 20, 6, 2, kv210), 20u);
    EXPECT_EQ(word(buf, 3), 0x04080040u);
    EXPECT_EQ(buf[16], 0xAA);
}

TEST(ClearVideoFrame, PackedAndRgbCodes) {
    struct Case {
        uint32_t code;
        uint32_t width;
        int32_t height;
        uint32_t size;
        uint32_t written;
        uint32_t firstWord;
    };
    const Case cases[] = {
        {0, 4, 2, 100, 100, 0},                       // RGB: the whole buffer
        {0x5246314C, 4, 2, 10, 10, 0},                // RF1L
        {kUYVY, 4, -2, 100, 16, 0x10801080u},         // 2P
        {kYUY2, 4, 2, 100, 16, 0x80108010u},
        {k2vuy, 4, 2, 12, 12, 0x10801080u},           // limited by the size
        {0x33643038, 4, 2, 100, 32, 0x10801080u},     // 3d08: 4P
        {0x32767561, 4, 2, 24, 24, 0x10801080u},      // 2vua with its 8-byte alpha plane
        {0x32767561, 4, 2, 23, 16, 0x10801080u},      // 2vua without room for the alpha plane
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> buf(100, 0xAA);
        EXPECT_EQ(vidClearVideoFrame(buf.data(), c.size, c.width, c.height, c.code), c.written) << std::hex << c.code;
        EXPECT_EQ(word(buf, 0), c.firstWord) << std::hex << c.code;
    }
}

TEST(ClearVideoFrame, NullBufferOrUnknownCode) {
    EXPECT_EQ(vidClearVideoFrame(nullptr, 100, 4, 2, kv210), 0u);
    std::vector<uint8_t> buf(16, 0xAA);
    EXPECT_EQ(vidClearVideoFrame(buf.data(), 16, 4, 2, 0x12345678), 0u);
    EXPECT_EQ(buf, std::vector<uint8_t>(16, 0xAA));
}

} // namespace
