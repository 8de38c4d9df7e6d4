// Burnt-in frame number: the worked 1920-pixel example, broken sync, the searched start, the
// extreme numbers, other widths and the pictures the reader refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kxvideo/ancillary.h"

namespace {

constexpr uint32_t kYellow = 0xFFFFFF00u; // bytes B G R A = 0x00 0xFF 0xFF 0xFF
constexpr uint32_t kBlack = 0xFF000000u;

struct Picture {
    uint32_t width, height;
    std::vector<uint32_t> px;
    Picture(uint32_t w, uint32_t h) : width(w), height(h), px(size_t{w} * h, kBlack) {}
    void set(uint32_t x, uint32_t y, uint32_t v) { px.at(size_t{y} * width + x) = v; }
    // A mark is two pixels wide.
    void mark(uint32_t x, uint32_t y, uint32_t v = kYellow) {
        set(x, y, v);
        set(x + 1, y, v);
    }
    int32_t read() const { return kxIdentifyFrameNumber(px.data(), height, width); }
};

// Yellow in B G R A byte order: R and G high, B low.
uint32_t bgra(uint8_t b, uint8_t g, uint8_t r) {
    return 0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
}

// Geometry at 1920: cell U 48, margin Q 12, sync step 6, 8 sync cells.
// The start mark on row 1 at columns 26 and 27 (reference position Q + 2 from column Q), the
// sync track's yellow cells at 38, 50, 62 (its dark ones at 32, 44, 56, 68 are the background),
// data cell k at reference position 12 + 24 + 48 k, that is column 48 + 48 k.
Picture example1920(uint32_t number) {
    Picture p(1920, 64);
    for (uint32_t x : {26u, 38u, 50u, 62u}) p.mark(x, 1);
    for (int k = 1; k <= 11; ++k)
        if (number >> (11 - k) & 1) p.mark(48 + 48 * k, 1);
    return p;
}

TEST(FrameNumber, WorkedExample) {
    Picture p(1920, 64);
    for (uint32_t x : {26u, 38u, 50u, 62u}) p.mark(x, 1);
    p.mark(96, 1);  // cell 1: 0x400
    p.mark(576, 1); // cell 11: 0x001
    EXPECT_EQ(p.read(), 1025);
}

TEST(FrameNumber, NumbersAcrossTheRange) {
    for (uint32_t n : {0u, 1u, 2u, 1024u, 1365u, 682u, 2047u})
        EXPECT_EQ(example1920(n).read(), static_cast<int32_t>(n)) << n;
}

TEST(FrameNumber, BrokenSyncTrack) {
    for (uint32_t darkCell : {32u, 44u, 56u, 68u}) {
        Picture p = example1920(1025);
        p.mark(darkCell, 1); // a dark sync cell turned yellow
        EXPECT_EQ(p.read(), -1) << darkCell;
    }
    for (uint32_t yellowCell : {38u, 50u, 62u}) {
        Picture p = example1920(1025);
        p.mark(yellowCell, 1, kBlack); // a yellow sync cell after the first turned dark
        EXPECT_EQ(p.read(), -1) << yellowCell;
    }
    // A grey (neither dark nor yellow) pixel in a dark cell breaks the track too.
    Picture p = example1920(1025);
    p.set(45, 1, bgra(60, 60, 60));
    EXPECT_EQ(p.read(), -1);
}

TEST(FrameNumber, ColourLimits) {
    // Yellow needs R and G above 200 and B below 120; both pixels of a mark count.
    struct Case {
        uint32_t colour;
        bool yellow;
    };
    const Case cases[] = {{bgra(119, 201, 201), true},
                          {bgra(120, 255, 255), false},
                          {bgra(0, 200, 255), false},
                          {bgra(0, 255, 200), false}};
    for (const Case &c : cases) {
        Picture p = example1920(0);
        p.mark(96, 1, c.colour);
        EXPECT_EQ(p.read(), c.yellow ? 1024 : 0) << std::hex << c.colour;
    }
    Picture half = example1920(0);
    half.set(96, 1, kYellow);
    EXPECT_EQ(half.read(), 0) << "one yellow pixel is not a mark";
}

// The start mark found only by the search, on row 5 at column 10: the sync starts at column 12
// and everything is read on row 5 from column 0 (data cell k at 36 + 48 k).
TEST(FrameNumber, SearchedStart) {
    Picture p(1920, 64);
    p.mark(10, 5);
    for (uint32_t x : {12u, 24u, 36u, 48u}) p.mark(x, 5);
    p.mark(36 + 48, 5);
    p.mark(36 + 48 * 6, 5);
    p.mark(36 + 48 * 11, 5);
    EXPECT_EQ(p.read(), 0x400 | 0x020 | 0x001);
}

// A first sync cell missing at the searched start: the check restarts at the margin and is
// given up after the tries run out; the data cells are read anyway.
TEST(FrameNumber, MissingFirstSyncCellIsRetriedThenIgnored) {
    Picture p(1920, 64);
    p.mark(0, 2); // a start mark with nothing after it
    p.mark(36 + 48 * 2, 2);
    EXPECT_EQ(p.read(), 0x200);
}

TEST(FrameNumber, ScalesWithTheWidth) {
    // 3840: U 96, Q 24, S 12, N 8. Start mark at reference position Q + 2 (column 50); sync
    // yellow every 24 columns from 50, data cell k at 24 + 24 + 48 + 96 k.
    Picture p(3840, 130);
    for (uint32_t i = 0; i < 4; ++i) p.mark(50 + 24 * i, 1);
    p.mark(96 + 96 * 1, 1);
    p.mark(96 + 96 * 10, 1);
    EXPECT_EQ(p.read(), 0x400 | 0x002);
}

TEST(FrameNumber, RefusedPictures) {
    Picture none(1920, 64);
    EXPECT_EQ(none.read(), -1) << "no start mark";
    Picture shortPicture = example1920(7);
    EXPECT_EQ(kxIdentifyFrameNumber(shortPicture.px.data(), 59, 1920), -1) << "fewer than U + Q = 60 rows";
    EXPECT_EQ(kxIdentifyFrameNumber(shortPicture.px.data(), 60, 1920), 7);
    std::vector<uint32_t> narrow(239 * 8, 0xFFFFFF00u);
    EXPECT_EQ(kxIdentifyFrameNumber(narrow.data(), 8, 239), -1) << "cells of zero width";
    EXPECT_EQ(kxIdentifyFrameNumber(nullptr, 64, 1920), -1);
}

} // namespace
