// Scopes: readers and conversion, line ranges, waveform, vectorscope, histogram and clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "kxvideo/scopes.h"
#include "scopes/scope_io.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kBgra = 0, k2vuy = 0x32767579, k2Vuy = 0x32567579, kYVYU = 0x55595659, kV210 = 0x76323130;
constexpr uint32_t kYUY2 = 0x32595559;
constexpr uint8_t kCanary = 0x33;

// A frame with guard bytes after it; `bytes` is what the format's rows need.
struct ScopeFrame {
    Bytes storage;
    size_t bytes;
    ScopeFrame(size_t bytes_, uint8_t fill) : storage(bytes_ + 64, kCanary), bytes(bytes_) {
        std::fill(storage.begin(), storage.begin() + static_cast<long>(bytes), fill);
    }
    uint8_t *data() { return storage.data(); }
    bool guardIntact() const {
        for (size_t i = bytes; i < storage.size(); ++i)
            if (storage[i] != kCanary) return false;
        return true;
    }
};

Bytes uniform422(uint32_t w, uint32_t h, uint8_t y, uint8_t cb, uint8_t cr) {
    Bytes b(static_cast<size_t>(w) * 2 * h);
    for (size_t i = 0; i < b.size(); i += 4) {
        b[i] = cb;
        b[i + 1] = y;
        b[i + 2] = cr;
        b[i + 3] = y;
    }
    return b;
}

uint32_t pixel32(const uint8_t *frame, uint32_t w, uint32_t x, uint32_t y) {
    uint32_t v;
    std::memcpy(&v, frame + (static_cast<size_t>(y) * w + x) * 4, 4);
    return v;
}

// Positions of the white pixels of a BGRA destination.
std::set<std::pair<uint32_t, uint32_t>> dots(const uint8_t *frame, uint32_t w, uint32_t h) {
    std::set<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (pixel32(frame, w, x, y) == 0xFFFFFFFFu) out.insert({x, y});
    return out;
}

TEST(ScopeConversion, TablesFollowTheStudioRangeFactors) {
    // Independent evaluation of the fixed-point formula for a few samples.
    auto expect = [](int y, int cb, int cr) {
        const int Y = static_cast<int>((y - 16) * 18.630125);
        const int r = (Y + static_cast<int>((cr - 128) * 25.5364375)) >> 4;
        const int g =
            (Y + static_cast<int>((cb - 128) * -6.2681875) + static_cast<int>((cr - 128) * -13.0075)) >> 4;
        const int b = (Y + static_cast<int>((cb - 128) * 32.2756875)) >> 4;
        auto c = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
        return kxv::scopes::Rgb8{c(r), c(g), c(b)};
    };
    const int samples[][3] = {{235, 128, 128}, {16, 128, 128}, {81, 90, 240},   {145, 54, 34},
                              {41, 240, 110},  {0, 0, 0},      {255, 255, 255}, {126, 128, 128}};
    for (const auto &s : samples) {
        const auto got = kxv::scopes::ycbcrToRgb(static_cast<uint8_t>(s[0]), static_cast<uint8_t>(s[1]),
                                                 static_cast<uint8_t>(s[2]));
        const auto want = expect(s[0], s[1], s[2]);
        EXPECT_EQ(got.r, want.r) << s[0];
        EXPECT_EQ(got.g, want.g) << s[0];
        EXPECT_EQ(got.b, want.b) << s[0];
    }
    // 100 % red: R 254, G and B 0.
    const auto red = kxv::scopes::ycbcrToRgb(81, 90, 240);
    EXPECT_EQ(red.r, 254);
    EXPECT_EQ(red.g, 0);
    EXPECT_EQ(red.b, 0);
}

TEST(ScopeConversion, HueOrderPutsBlueAtZero) {
    struct Case {
        int r, g, b;
        float value, saturation, hue;
    };
    const Case cases[] = {{0, 0, 255, 1.0f, 1.0f, 0.0f},
                          {0, 255, 0, 1.0f, 1.0f, 120.0f},
                          {255, 0, 0, 1.0f, 1.0f, 240.0f},
                          {255, 0, 255, 1.0f, 1.0f, 300.0f},
                          {128, 128, 128, 128 / 255.0f, 0.0f, -1.0f},
                          {0, 0, 0, 0.0f, 0.0f, -1.0f},
                          {0, 255, 255, 1.0f, 1.0f, 60.0f}};
    for (const Case &k : cases) {
        float v, s, h;
        kxv::scopes::valueSaturationHue(k.r, k.g, k.b, v, s, h);
        EXPECT_NEAR(v, k.value, 1e-6) << k.r << " " << k.g << " " << k.b;
        EXPECT_NEAR(s, k.saturation, 1e-6);
        EXPECT_NEAR(h, k.hue, 1e-4);
    }
}

TEST(ScopeLines, RangeRule) {
    struct Case {
        uint32_t height, first, last;
        std::vector<uint32_t> lines;
    };
    const Case cases[] = {
        {30, 5, KX_SCOPE_ALL_LINES, {5, 15, 25}},
        {30, 40, KX_SCOPE_ALL_LINES, {29}},
        {30, 12, 12, {}},
        {30, 12, 3, {12}},         // end below the first line is raised to first + 1
        {30, 0, 100, {0, 10, 20}}, // never past the frame
        {30, 0, 21, {0, 10, 20}},
        {30, 0, 20, {0, 10}},
        {0, 0, KX_SCOPE_ALL_LINES, {}},
    };
    for (const Case &k : cases) {
        const auto range = kxv::scopes::scopeLineRange(k.height, k.first, k.last);
        std::vector<uint32_t> got;
        for (uint32_t y = range.first; y < range.end; y += 10) got.push_back(y);
        EXPECT_EQ(got, k.lines) << k.height << " " << k.first << " " << k.last;
    }
}

TEST(ScopeWaveform, MidGreyLandsOnOneRow) {
    constexpr uint32_t W = 8, H = 30;
    for (uint32_t fmt : {k2vuy, k2Vuy, kYVYU}) {
        const Bytes src = uniform422(W, H, 126, 128, 128);
        ScopeFrame dst(W * 4 * H, 0);
        ASSERT_EQ(vidtestWaveForm(src.data(), dst.data(), fmt, kBgra, W, H, 0, 0, KX_SCOPE_ALL_LINES), 0);
        const uint32_t row = H - static_cast<uint32_t>(H * 110 / 216); // 30 - 15
        std::set<std::pair<uint32_t, uint32_t>> want;
        for (uint32_t x = 0; x < W; ++x) want.insert({x, row});
        EXPECT_EQ(dots(dst.data(), W, H), want);
        ScopeFrame vec(W * 4 * H, 0);
        ASSERT_EQ(vidtestVectorScope(src.data(), vec.data(), fmt, kBgra, W, H, 0, 0, KX_SCOPE_ALL_LINES), 0);
        EXPECT_EQ(dots(vec.data(), W, H), (std::set<std::pair<uint32_t, uint32_t>>{{W / 2, H / 2}}));
    }
}

TEST(ScopeWaveform, SampledLinesFollowTheRange) {
    // BGRA source whose line y is grey 8 y: each sampled line lands on its own row.
    constexpr uint32_t W = 4, H = 30;
    Bytes src(W * 4 * H);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) std::memset(&src[(y * W + x) * 4], static_cast<int>(8 * y), 3);
    struct Case {
        uint32_t first, last;
        std::vector<uint32_t> lines;
    };
    for (const Case &k :
         {Case{5, KX_SCOPE_ALL_LINES, {5, 15, 25}}, Case{40, KX_SCOPE_ALL_LINES, {29}}, Case{12, 12, {}}}) {
        ScopeFrame dst(W * 4 * H, 0);
        ASSERT_EQ(vidtestWaveForm(src.data(), dst.data(), kBgra, kBgra, W, H, 0, k.first, k.last), 0);
        std::set<std::pair<uint32_t, uint32_t>> want;
        for (uint32_t line : k.lines) {
            const float level = static_cast<float>(8 * line) * (1.0f / 255.0f);
            const uint32_t row = H - static_cast<uint32_t>(static_cast<float>(H) * level);
            for (uint32_t x = 0; x < W; ++x) want.insert({x, row});
        }
        EXPECT_EQ(dots(dst.data(), W, H), want) << k.first;
    }
}

TEST(ScopeVector, RedSitsAtTwoHundredFortyDegrees) {
    constexpr uint32_t W = 50, H = 50;
    const Bytes src = uniform422(W, H, 81, 90, 240);
    ScopeFrame dst(W * 4 * H, 0);
    ASSERT_EQ(vidtestVectorScope(src.data(), dst.data(), k2vuy, kBgra, W, H, 0, 0, KX_SCOPE_ALL_LINES), 0);
    // Centre (25, 25), radius 25, saturation 1, 240 degrees: 25 - 12.5 and 25 + 21.65.
    EXPECT_EQ(dots(dst.data(), W, H), (std::set<std::pair<uint32_t, uint32_t>>{{12, 46}}));
}

TEST(ScopeWriters, YvyuDotsAreSixPixelsWide) {
    constexpr uint32_t W = 16, H = 1;
    Bytes src(W * 4 * H, 0);
    std::memset(&src[6 * 4], 0xFF, 4); // one white pixel at x = 6, black elsewhere (level 0: off the frame)
    ScopeFrame dst(W * 2 * H, 0);
    ASSERT_EQ(vidtestWaveForm(src.data(), dst.data(), kBgra, kYVYU, W, H, 0, 0, KX_SCOPE_ALL_LINES), 0);
    for (uint32_t x = 0; x < W; ++x) {
        const bool white = x >= 4 && x < 10;
        EXPECT_EQ(dst.data()[x * 2], white ? 0x80 : 0) << x;
        EXPECT_EQ(dst.data()[x * 2 + 1], white ? 0xEB : 0) << x;
    }
}

TEST(ScopeWriters, V210WordIsMaskedNotReplaced) {
    // White BGRA pixels at x = 2 and x = 5 of line 0: dots on row 0 at an even and an odd column.
    constexpr uint32_t W = 12, H = 2;
    const size_t row = W * 16 / 6;
    Bytes src(W * 4 * H, 0);
    for (uint32_t x : {2u, 5u}) std::memset(&src[x * 4], 0xFF, 4); // line 0, level 1: row 0
    ScopeFrame dst(row * H, 0x5A);
    ASSERT_EQ(vidtestWaveForm(src.data(), dst.data(), kBgra, kV210, W, H, 0, 0, KX_SCOPE_ALL_LINES), 0);
    uint32_t even, odd;
    std::memcpy(&even, dst.data() + 2 * 2, 4);
    std::memcpy(&odd, dst.data() + 5 * 2, 4);
    EXPECT_EQ(even, 0x00DAFADAu); // (0x5A5A5A5A & 0x007F157F) | 0x0080EA80
    EXPECT_EQ(odd, 0xFADA00DAu);  // (0x5A5A5A5A & 0xFFFF00FF) | 0xEA800080
    EXPECT_TRUE(dst.guardIntact());
}

TEST(ScopeFormats, UnsupportedFormatsDrawNothing) {
    constexpr uint32_t W = 8, H = 10;
    const Bytes src = uniform422(W, H, 126, 128, 128);
    for (auto [s, d] : {std::pair{kYUY2, kBgra}, std::pair{k2vuy, kYUY2}, std::pair{0x30313276u, kBgra}}) {
        ScopeFrame dst(W * 4 * H, 0);
        EXPECT_EQ(vidtestWaveForm(src.data(), dst.data(), s, d, W, H, 0, 0, KX_SCOPE_ALL_LINES), -1);
        EXPECT_EQ(vidtestVectorScope(src.data(), dst.data(), s, d, W, H, 0, 0, KX_SCOPE_ALL_LINES), -1);
        EXPECT_EQ(vidtestHistogramEx(src.data(), dst.data(), s, d, W, H, 0, 0, KX_SCOPE_ALL_LINES), -1);
        EXPECT_EQ(dots(dst.data(), W, H).size(), 0u);
    }
    EXPECT_EQ(vidtestHistogram(nullptr, nullptr, kBgra, kV210), 0);
    EXPECT_EQ(vidtestHistogram(nullptr, nullptr, k2Vuy, kYVYU), 0);
    EXPECT_EQ(vidtestHistogram(nullptr, nullptr, kYUY2, kBgra), -1);
    EXPECT_EQ(vidtestHistogram(nullptr, nullptr, kBgra, kYUY2), -1);
    Bytes frame(W * 4 * H);
    EXPECT_EQ(vidtestWaveForm(nullptr, frame.data(), kBgra, kBgra, W, H, 0, 0, KX_SCOPE_ALL_LINES), -1);
    EXPECT_EQ(vidtestVectorScope(frame.data(), nullptr, kBgra, kBgra, W, H, 0, 0, KX_SCOPE_ALL_LINES), -1);
}

TEST(ScopeHistogram, ColumnsRiseToTheTallestBin) {
    constexpr uint32_t W = 256, H = 20;
    // 4:2:2 source of one luma level: one full-height column at that bin.
    const Bytes grey = uniform422(W, H, 126, 128, 128);
    ScopeFrame dst(W * 4 * H, 0);
    ASSERT_EQ(vidtestHistogramEx(grey.data(), dst.data(), k2vuy, kBgra, W, H, 0, 0, KX_SCOPE_ALL_LINES), 0);
    std::set<std::pair<uint32_t, uint32_t>> want;
    for (uint32_t y = 0; y < H; ++y) want.insert({126, y});
    EXPECT_EQ(dots(dst.data(), W, H), want);

    // BGRA pools R, G and B: B 10 on every pixel, G 20 on half of them, R 30 on a quarter.
    Bytes rgb(W * 4 * H, 0);
    for (uint32_t i = 0; i < W * H; ++i) {
        rgb[i * 4] = 10;
        rgb[i * 4 + 1] = (i % 2) ? 20 : 10;
        rgb[i * 4 + 2] = (i % 4) ? 10 : 30;
    }
    ScopeFrame pooled(W * 4 * H, 0);
    ASSERT_EQ(vidtestHistogramEx(rgb.data(), pooled.data(), kBgra, kBgra, W, H, 0, 0, KX_SCOPE_ALL_LINES), 0);
    // Counts per sampled pixel: bin 10 gets 1 + 1/2 + 3/4 = 2.25, bin 20 0.5, bin 30 0.25.
    auto columnHeight = [&](uint32_t x) {
        uint32_t n = 0;
        for (uint32_t y = 0; y < H; ++y) n += pixel32(pooled.data(), W, x, y) == 0xFFFFFFFFu;
        return n;
    };
    EXPECT_EQ(columnHeight(10), H);
    EXPECT_EQ(columnHeight(20), static_cast<uint32_t>(H * 0.5 / 2.25));
    EXPECT_EQ(columnHeight(30), static_cast<uint32_t>(H * 0.25 / 2.25));
    EXPECT_EQ(dots(pooled.data(), W, H).size(), H + columnHeight(20) + columnHeight(30));
    // Columns grow from the bottom row.
    EXPECT_EQ(pixel32(pooled.data(), W, 20, H - 1), 0xFFFFFFFFu);
    EXPECT_EQ(pixel32(pooled.data(), W, 20, 0), 0u);
}

TEST(ScopeHistogram, NarrowFramesPoolNeighbouringBins) {
    constexpr uint32_t W = 64, H = 10; // four bins per column
    Bytes src = uniform422(W, H, 200, 128, 128);
    for (size_t i = 0; i < src.size() / 2; i += 4)
        src[i + 1] = src[i + 3] = 201; // same column (200 / 4 = 50)
    ScopeFrame dst(W * 4 * H, 0);
    ASSERT_EQ(vidtestHistogramEx(src.data(), dst.data(), k2vuy, kBgra, W, H, 0, 0, KX_SCOPE_ALL_LINES), 0);
    std::set<std::pair<uint32_t, uint32_t>> want;
    for (uint32_t y = 0; y < H; ++y) want.insert({50, y});
    EXPECT_EQ(dots(dst.data(), W, H), want);
}

// Dots that fall off the frame are dropped and no write leaves the destination rows.
TEST(ScopeClipping, DotsOutsideTheFrameAreDropped) {
    constexpr uint32_t W = 7, H = 11; // odd width: the last 4:2:2 pair word sticks out of the row
    struct Case {
        const char *name;
        uint32_t srcFormat;
        Bytes src;
    };
    Bytes black(W * 4 * H, 0), white(W * 4 * H, 0xFF), saturated(W * 4 * H, 0);
    for (uint32_t i = 0; i < W * H; ++i) saturated[i * 4 + 2] = 0xFF; // pure red: full radius
    Bytes blue(W * 4 * H, 0);
    for (uint32_t i = 0; i < W * H; ++i) blue[i * 4] = 0xFF;  // 0 degrees: column cx + r
    const Bytes bright = uniform422(W + 1, H, 250, 128, 128); // level above 1: negative row
    const Case cases[] = {{"black", kBgra, black},
                          {"white", kBgra, white},
                          {"red", kBgra, saturated},
                          {"blue", kBgra, blue},
                          {"bright 4:2:2", k2vuy, bright}};
    for (const Case &k : cases) {
        for (uint32_t dstFormat : {kBgra, k2vuy, kV210}) {
            const size_t rowBytes = kxv::scopes::scopeRowBytes(kxv::scopes::scopeFormat(dstFormat), W);
            ScopeFrame dst(rowBytes * H, 0);
            vidtestWaveForm(k.src.data(), dst.data(), k.srcFormat, dstFormat, W, H, 0, 0, KX_SCOPE_ALL_LINES);
            vidtestVectorScope(k.src.data(), dst.data(), k.srcFormat, dstFormat, W, H, 0, 0,
                               KX_SCOPE_ALL_LINES);
            vidtestHistogramEx(k.src.data(), dst.data(), k.srcFormat, dstFormat, W, H, 0, 0,
                               KX_SCOPE_ALL_LINES);
            EXPECT_TRUE(dst.guardIntact()) << k.name << " into " << dstFormat;
        }
    }
    // Black RGB has level 0: its waveform dot would be row `height`, so nothing is drawn.
    ScopeFrame dst(W * 4 * H, 0);
    vidtestWaveForm(black.data(), dst.data(), kBgra, kBgra, W, H, 0, 0, KX_SCOPE_ALL_LINES);
    EXPECT_TRUE(dots(dst.data(), W, H).empty());
}

TEST(ScopeClipping, FourTwoTwoNeighbourWordsStayInTheirRow) {
    constexpr uint32_t W = 8, H = 2;
    Bytes src(W * 4 * H, 0);
    std::memset(&src[0], 0xFF, 4);           // x = 0 on line 0: no word before it
    std::memset(&src[(W - 1) * 4], 0xFF, 4); // x = 7: no word after it in this row
    ScopeFrame dst(W * 2 * H, 0);
    ASSERT_EQ(vidtestWaveForm(src.data(), dst.data(), kBgra, k2vuy, W, H, 0, 0, KX_SCOPE_ALL_LINES), 0);
    for (uint32_t b = 0; b < W * 2; ++b) EXPECT_NE(dst.data()[b], 0) << b;         // row 0 all white
    for (uint32_t b = W * 2; b < W * 2 * H; ++b) EXPECT_EQ(dst.data()[b], 0) << b; // row 1 untouched
}

} // namespace
