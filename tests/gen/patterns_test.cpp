// Geometry and values of the pattern catalogue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "gen_fixture.h"

namespace {

using namespace gentest;

struct ColourRun {
    Rgb colour;
    uint32_t start, length;
};

// Runs of equal colour along layout row y of an RGB frame.
std::vector<ColourRun> rowRuns(const TestFrame &f, uint32_t y) {
    std::vector<ColourRun> runs;
    for (uint32_t x = 0; x < f.width; ++x) {
        const Rgb c = f.rgb(x, y);
        if (runs.empty() || !(runs.back().colour == c))
            runs.push_back({c, x, 1});
        else
            ++runs.back().length;
    }
    return runs;
}

std::vector<uint32_t> lengths(const std::vector<ColourRun> &runs) {
    std::vector<uint32_t> out;
    for (const ColourRun &r : runs) out.push_back(r.length);
    return out;
}

TEST(GenBars, SevenBarWidths) {
    for (const auto &[w, last] : {std::pair<uint32_t, uint32_t>{700, 100}, {702, 102}}) {
        TestFrame f(kRgb, w, 4, 32);
        EXPECT_EQ(f.gen(0), w * 4); // one band over the whole frame
        EXPECT_EQ(lengths(rowRuns(f, 2)), (std::vector<uint32_t>{100, 100, 100, 100, 100, 100, last}));
    }
}

TEST(GenBars, ReverseBarStripsOn1080Lines) {
    // Pattern 5: lower band rows 0..269, reverse-bar strip rows 270..350, 100% bars above.
    TestFrame f(kV408, 1920, 1080);
    f.gen(5);
    const Ycc darkBlue{30, 150, 118}, blue75{27, 212, 120}, white100{235, 128, 128};
    EXPECT_EQ(f.ycc(0, 269), darkBlue);
    EXPECT_EQ(f.ycc(0, 270), blue75);
    EXPECT_EQ(f.ycc(0, 350), blue75);
    EXPECT_EQ(f.ycc(0, 351), white100);
    // The strip: blue, black, magenta, black, cyan, black, white at 75%, bars 274 wide.
    const Ycc strip[7] = {blue75,         {16, 128, 128}, {62, 192, 204}, {16, 128, 128},
                          {145, 147, 44}, {16, 128, 128}, {180, 128, 128}};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f.ycc(274 * i + 1, 300), strip[i]) << "cell " << i;
}

TEST(GenBars, ReferenceStripAndReturnValue) {
    TestFrame f(kRgb, 63, 8, 32);
    // Lower band is h - 3h/4 = 2 rows; the upper band (6 rows of bars) is the last band.
    EXPECT_EQ(f.gen(2), 63u * 6);
    EXPECT_EQ(lengths(rowRuns(f, 0)), (std::vector<uint32_t>{11, 11, 11, 30}));
    EXPECT_EQ(f.rgb(0, 1), (Rgb{0, 16, 61}));
    EXPECT_EQ(f.rgb(11, 1), (Rgb{255, 255, 255})); // 100% white even in the 75% pattern
    EXPECT_EQ(f.rgb(0, 2), (Rgb{191, 191, 191}));
    // Codes 6, 31 and 35 draw the same picture.
    for (uint32_t alias : {6u, 31u, 35u}) {
        TestFrame g(kRgb, 63, 8, 32);
        g.gen(alias);
        EXPECT_EQ(g.data, f.data) << alias;
    }
}

TEST(GenBars, EightBarsWithReversedLowerHalf) {
    TestFrame f(kRgb, 84, 6, 32);
    f.gen(7);
    const int v = 191;
    const Rgb upper[8] = {{v, v, v}, {v, v, 0}, {0, v, v}, {0, v, 0},
                          {v, 0, v}, {v, 0, 0}, {0, 0, v}, {0, 0, 0}};
    EXPECT_EQ(lengths(rowRuns(f, 0)), (std::vector<uint32_t>{10, 10, 10, 10, 10, 10, 10, 14}));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(f.rgb(10 * i, 3), upper[i]);
        EXPECT_EQ(f.rgb(10 * i, 2), upper[7 - i]);
    }
}

TEST(GenGreyScale, ElevenSteps) {
    TestFrame f(kRgb, 115, 2, 32);
    f.gen(11);
    const int levels[11] = {0, 9, 37, 65, 91, 119, 147, 175, 201, 226, 255};
    const auto runs = rowRuns(f, 0);
    ASSERT_EQ(runs.size(), 11u);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(runs[i].colour, (Rgb{levels[i], levels[i], levels[i]}));
        EXPECT_EQ(runs[i].length, i < 10 ? 10u : 15u);
    }
}

TEST(GenLumaRamp, CellsOf720) {
    TestFrame f(kRgb, 720, 2, 32);
    f.gen(13);
    const auto runs = rowRuns(f, 1);
    ASSERT_EQ(runs.size(), 102u);
    EXPECT_EQ(runs[0].colour, (Rgb{0, 0, 0}));
    EXPECT_EQ(runs[0].length, 102u);
    int level = 2;
    for (int k = 0; k < 100; ++k) {
        EXPECT_EQ(runs[1 + k].colour, (Rgb{level, level, level})) << "cell " << k;
        EXPECT_EQ(runs[1 + k].length, k < 99 ? 5u : 21u) << "cell " << k;
        level += k % 2 == 0 ? 3 : 2;
    }
    EXPECT_EQ(runs[100].colour, (Rgb{250, 250, 250}));
    EXPECT_EQ(runs[101].colour, (Rgb{255, 255, 255}));
    EXPECT_EQ(runs[101].start, 618u);
}

// Pattern 14: groups of 30u rows; ramp rows at offsets 0, 5, 10, 15, 20, 25 (in units u).
TEST(GenPulseRamp, UnitGroupsAndStripes) {
    TestFrame f(kRgb, 1920, 1080, 32);
    f.gen(14);
    const Rgb pale{255, 255, 211}, white{255, 255, 255};
    const uint32_t u = 4;
    auto kindAt = [&](uint32_t unitInGroup) {
        static const char kRows[] = "RPWWWRPWWPRPWWPRPWWPRWWWPRWWWW";
        return kRows[unitInGroup];
    };
    for (uint32_t group = 0; group < 9; ++group)
        for (uint32_t unit = 0; unit < 30; ++unit)
            for (uint32_t r = 0; r < u; ++r) {
                const uint32_t y = group * 120 + unit * u + r;
                const char kind = kindAt(unit);
                if (kind == 'R')
                    ASSERT_EQ(f.rgb(0, y), (Rgb{0, 0, 0})) << "row " << y;
                else
                    ASSERT_EQ(f.rgb(100, y), kind == 'P' ? pale : white) << "row " << y;
            }
}

TEST(GenPulseRamp, RampCellWidths) {
    struct Case {
        uint32_t code;
        uint32_t w;
    };
    // RGB: 256 levels; Y'CbCr: 220 levels (as grey levels 0..219).
    for (const Case c : {Case{kRgb, 1920}, Case{kRgb, 100}, Case{kV408, 1920}, Case{kV408, 300}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " width " << c.w);
        TestFrame f(c.code, c.w, 240, 32);
        f.gen(14);
        const uint32_t n = c.code == kRgb ? 256 : 220;
        // Expected level of each pixel.
        std::vector<int> want(c.w);
        if (c.w > n) {
            const uint32_t k = (c.w + n - 1) / n, narrow = k * n - c.w;
            uint32_t x = 0;
            for (uint32_t level = 0; level < n; ++level)
                for (uint32_t i = 0; i < (level < narrow ? k - 1 : k); ++i)
                    want[x++] = static_cast<int>(level);
            ASSERT_EQ(x, c.w);
        } else {
            const uint32_t q = n / c.w, first = (q + 1) * c.w - n;
            int level = 0;
            for (uint32_t x = 0; x < c.w; ++x) {
                want[x] = level;
                level += static_cast<int>(x + 1 < first ? q : q + 1);
            }
        }
        // With one level per pixel or more, the ramp ends N / w below N.
        EXPECT_EQ(want.back(), static_cast<int>(c.w > n ? n - 1 : n - n / c.w));
        for (uint32_t x = 0; x < c.w; ++x) {
            if (c.code == kRgb)
                ASSERT_EQ(f.rgb(x, 0).g, want[x]) << "pixel " << x;
            else
                ASSERT_EQ(f.ycc(x, 0).y, static_cast<int>(want[x] * 0.859 + 16)) << "pixel " << x;
        }
    }
}

TEST(GenPulseRamp, LastGroupIsCut) {
    TestFrame f(kRgb, 64, 1000, 32); // u = 4: groups of 120 rows, the ninth cut at row 1000
    f.gen(14);
    EXPECT_EQ(f.rgb(10, 960 + 4), (Rgb{255, 255, 211}));
    EXPECT_EQ(f.rgb(10, 999), (Rgb{255, 255, 211})); // unit 9 of the last group, cut after it
}

TEST(GenMultiburst, PacketsAndSeparators) {
    TestFrame f(kRgb, 1920, 2, 32);
    f.gen(20);
    // Reference 288 pixels ((3 x 192) / 4 = 144 at level 255, then 102), six packets of 192,
    // separators of 80.
    std::vector<int> levels(1920);
    for (uint32_t x = 0; x < 1920; ++x) levels[x] = f.rgb(x, 0).r;
    for (uint32_t x = 0; x < 144; ++x) ASSERT_EQ(levels[x], 255);
    for (uint32_t x = 144; x < 288; ++x) ASSERT_EQ(levels[x], 102);
    const uint32_t periods[6] = {4, 8, 10, 14, 16, 18};
    for (int k = 0; k < 6; ++k) {
        const uint32_t start = 288 + k * (192 + 80);
        std::map<int, uint32_t> count;
        for (uint32_t x = start; x < start + 192; ++x) ++count[levels[x]];
        const uint32_t pad = 192 % periods[k];
        EXPECT_EQ(count[101], pad) << "packet " << k;
        EXPECT_EQ(count[178], (192 - pad) / 2) << "packet " << k;
        EXPECT_EQ(count[25], (192 - pad) / 2) << "packet " << k;
        // The burst itself: half periods of 178 then 25.
        const uint32_t lead = pad / 2;
        for (uint32_t i = 0; i < 192 - pad; ++i)
            ASSERT_EQ(levels[start + lead + i], (i % periods[k]) < periods[k] / 2 ? 178 : 25)
                << k << " " << i;
        for (uint32_t x = start + 192; x < start + 272 && x < 1920; ++x) ASSERT_EQ(levels[x], 102);
    }
}

TEST(GenNoise, RangesByColourSpace) {
    std::srand(7);
    TestFrame mono(kV408, 64, 32), colour(kV408, 64, 32);
    EXPECT_EQ(mono.gen(48), 64u * 32 * 4);
    colour.gen(49);
    std::set<int> lumaValues;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const Ycc m = mono.ycc(x, y), c = colour.ycc(x, y);
            ASSERT_EQ(m.cb, 128);
            ASSERT_EQ(m.cr, 128);
            ASSERT_GE(m.y, 16);
            ASSERT_LE(m.y, 235);
            ASSERT_GE(c.y, 16);
            ASSERT_LE(c.y, 235);
            ASSERT_GE(c.cb, 16);
            ASSERT_LE(c.cb, 240);
            ASSERT_GE(c.cr, 16);
            ASSERT_LE(c.cr, 240);
            lumaValues.insert(m.y);
        }
    EXPECT_GT(lumaValues.size(), 100u); // it is noise
    TestFrame rgb(kRgb, 16, 16, 32);
    rgb.gen(48);
    for (uint32_t x = 0; x < 16; ++x) {
        const Rgb c = rgb.rgb(x, 3);
        EXPECT_EQ(c.r, c.g);
        EXPECT_EQ(c.g, c.b);
        EXPECT_EQ(rgb.alpha32(x, 3), 255);
    }
    // The runtime's sequence continues across calls.
    TestFrame again(kRgb, 16, 16, 32);
    again.gen(48);
    EXPECT_NE(again.data, rgb.data);
}

TEST(GenDirect, TestGradientBytes) {
    GenParams p = defaultParams();
    p.alpha = 0; // limited like the other bytes: 0 becomes 1
    TestFrame f(kRgb, 300, 3, 32);
    EXPECT_EQ(f.gen(50, &p), 300u * 3 * 4);
    auto clampByte = [](int v) { return v == 0 ? 1 : v > 254 ? 254 : v; };
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 300; ++x) {
            const uint8_t *px = f.at((y * 300 + x) * 4);
            const int xm = static_cast<int>(x % 256), ym = static_cast<int>(y);
            ASSERT_EQ(px[0], clampByte(xm));
            ASSERT_EQ(px[1], clampByte(x % 2 ? 255 - xm : ym));
            ASSERT_EQ(px[2], clampByte(255 - ym));
            ASSERT_EQ(px[3], 1);
        }
    // Unlisted codes draw the gradient too.
    for (uint32_t code : {8u, 9u, 12u, 15u, 19u, 53u, 1000u}) {
        TestFrame g(kRgb, 300, 3, 32);
        g.gen(code, &p);
        EXPECT_EQ(g.data, f.data) << code;
    }
}

TEST(GenDirect, RepeatingRamp) {
    TestFrame rgb(kRgb, 300, 2, 32), ycc(kV408, 300, 2);
    EXPECT_EQ(rgb.gen(51), 300u * 2 * 4);
    ycc.gen(51);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 300; ++x) {
            const int v = static_cast<int>(x % 256);
            ASSERT_EQ(rgb.rgb(x, y), (Rgb{v, v, v}));
            ASSERT_EQ(rgb.alpha32(x, y), 255);
            ASSERT_EQ(ycc.ycc(x, y), (Ycc{16 + static_cast<int>(x % 225), 128, 128})); // 16..240, then 16
        }
}

TEST(GenDirect, StayWithinSmallerFramesAndPackTheirKind) {
    // A rectangle larger than the frame: the direct patterns stop at the frame's own pixels.
    TestFrame f(kRgb, 10, 4, 24);
    EXPECT_EQ(f.gen(51, nullptr, 20, 8), 10u * 4 * 3);
    EXPECT_TRUE(f.guardIntact());
    EXPECT_EQ(f.rgb(19 - 10, 0), (Rgb{9, 9, 9})); // contiguous rows of 20 pixels
    EXPECT_EQ(f.rgb(0, 1), (Rgb{10, 10, 10}));
    TestFrame r16(kRgb, 10, 4, 16);
    r16.gen(51);
    EXPECT_EQ(r16.rgb(9, 0), (Rgb{9 * 31 / 255, 9 * 31 / 255, 9 * 31 / 255}));
    // Palette frames cannot hold them: nothing is written.
    TestFrame pal(kRgb, 10, 4, 8);
    const auto before = pal.data;
    EXPECT_EQ(pal.gen(48), 0u);
    EXPECT_EQ(pal.data, before);
}

TEST(GenDirect, ClearZeroesRgbAndBlackensLumaChroma) {
    TestFrame rgb(kRgb, 16, 4, 32, 0x77);
    EXPECT_EQ(rgb.gen(52), 0u);
    for (size_t i = 0; i < rgb.bytes(); ++i) ASSERT_EQ(rgb.data[i], 0) << i;
    TestFrame uyvy(kUYVY, 16, 4, 16, 0x77);
    EXPECT_EQ(uyvy.gen(52), 0u);
    const uint8_t black[4] = {0x80, 0x10, 0x80, 0x10};
    for (size_t i = 0; i < uyvy.bytes(); ++i) ASSERT_EQ(uyvy.data[i], black[i % 4]) << i;
}

// Cross-hatch geometry from the grid rule: t = round(W a / ((C a + 2) 20)), m = (W - t (C + 1)) /
// (C a + 2), spacing = round((W - t (C + 1) - 2 m) a / (C a + 2)), margin = half the leftover.
struct Axis {
    int t, spacing, margin, lines;
};
Axis gridAxis(int size, int weight, int count, int t) {
    const int units = count * weight + 2;
    const int free = size - t * (count + 1);
    const int m = free > 0 ? free / units : 0;
    const double spacing = static_cast<double>((free - 2 * m) * weight) / units;
    Axis a{t, static_cast<int>(spacing + 0.5), 0, count + 1};
    a.margin = (free - count * a.spacing) / 2;
    return a;
}

std::vector<bool> lineMask(const Axis &a, int size) {
    std::vector<bool> mask(size, false);
    for (int i = 0; i < a.lines; ++i)
        for (int k = 0; k < a.t; ++k) {
            const int p = a.margin + i * (a.t + a.spacing) + k;
            if (p < size) mask[p] = true;
        }
    return mask;
}

TEST(GenGrids, CrossHatchAndFineGridLines) {
    struct Case {
        uint32_t code;
        int w, h, a, b, columns, rows;
        Axis wantX; // worked out by hand for the first case of each code
    };
    const Case cases[] = {
        {24, 720, 480, 5, 6, 16, 13, {2, 41, 15, 17}},
        {26, 720, 480, 20, 24, 16, 12, {2, 42, 7, 17}},
        {24, 1920, 1080, 5, 6, 16, 13, {6, 108, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.code << " " << c.w << "x" << c.h);
        const int t = std::max(
            1, static_cast<int>(static_cast<double>(c.w * c.a) / ((c.columns * c.a + 2) * 20) + 0.5));
        const Axis ax = gridAxis(c.w, c.a, c.columns, t), ay = gridAxis(c.h, c.b, c.rows, t);
        EXPECT_EQ(ax.t, c.wantX.t);
        EXPECT_EQ(ax.spacing, c.wantX.spacing);
        if (c.wantX.lines) {
            EXPECT_EQ(ax.margin, c.wantX.margin);
        }
        TestFrame f(kRgb, c.w, c.h, 32);
        f.gen(c.code);
        const auto colMask = lineMask(ax, c.w), rowMask = lineMask(ay, c.h);
        const Rgb white{255, 255, 255}, black{0, 0, 0};
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(f.rgb(x, y), (colMask[x] || rowMask[y] ? white : black)) << x << "," << y;
    }
}

TEST(GenGrids, DotsCircleStripAndWindow) {
    const int w = 720, h = 480;
    const Axis ay = gridAxis(h, 6, 13, 2);
    TestFrame hatch(kRgb, w, h, 32);
    hatch.gen(24);

    // 25: one row of 32 dots across the middle of each of the 13 rows of boxes.
    TestFrame dots(kRgb, w, h, 32);
    dots.gen(25);
    const int boxBottom = ay.margin + ay.t, dotRow = boxBottom + ay.spacing / 2 - 1;
    int runs = 0;
    for (const ColourRun &r : rowRuns(dots, dotRow))
        if (r.colour == (Rgb{255, 255, 255})) ++runs;
    EXPECT_EQ(runs, 17 + 32);
    int rowsWithDots = 0;
    for (int y = 0; y < h; ++y)
        if (rowRuns(dots, y).size() != rowRuns(hatch, y).size()) ++rowsWithDots;
    EXPECT_EQ(rowsWithDots, 13 * 2); // dots of the line thickness

    // 27: a ring of radius 5h/11 = 218 centred at (360, 240), as thick as the lines.
    TestFrame circle(kRgb, w, h, 32);
    circle.gen(27);
    for (int x : {142, 143, 576, 577}) {
        EXPECT_EQ(circle.rgb(x, 240), (Rgb{255, 255, 255})) << x;
        EXPECT_EQ(hatch.rgb(x, 240), (Rgb{0, 0, 0})) << x;
    }
    EXPECT_EQ(circle.rgb(360, 240 + 217), (Rgb{255, 255, 255}));

    // 23: grid strip below 2h/11, the reference strip up to 5h/11, 75% bars above.
    TestFrame strip(kRgb, w, h, 32);
    strip.gen(23);
    EXPECT_EQ(strip.rgb(0, 86), (Rgb{0, 0, 0}));
    EXPECT_EQ(strip.rgb(0, 79), (Rgb{255, 255, 255})); // third line of the strip's grid (rows 78, 79)
    EXPECT_EQ(strip.rgb(0, 87), (Rgb{0, 16, 61}));
    EXPECT_EQ(strip.rgb(0, 216), (Rgb{0, 16, 61}));
    EXPECT_EQ(strip.rgb(0, 217), (Rgb{191, 191, 191}));

    // 28: a white window between black cells of 3w/8, 100% bars over the lower quarter.
    TestFrame window(kRgb, w, h, 32);
    window.gen(28);
    EXPECT_EQ(lengths(rowRuns(window, 0)), (std::vector<uint32_t>{270, 180, 270}));
    EXPECT_EQ(window.rgb(300, 119), (Rgb{255, 255, 255}));
    EXPECT_EQ(window.rgb(0, 120), (Rgb{255, 255, 255}));
    EXPECT_EQ(window.rgb(103, 120), (Rgb{255, 255, 0}));
}

TEST(GenCards, PanelStripsOverTheCrossHatch) {
    const uint32_t w = 800, h = 810; // unit h / 81 = 10 rows; panel x 100..699
    TestFrame sweep(kV408, w, h), packets(kV408, w, h);
    sweep.gen(21);
    packets.gen(22);
    const Ycc black{16, 128, 128};
    // Grey scale at rows 180..269: black cell first, white last.
    EXPECT_EQ(sweep.ycc(100, 180), black);
    EXPECT_EQ(sweep.ycc(699, 269), (Ycc{235, 128, 128}));
    // The sweep and the packets stay between the sine's levels 26 and 178.
    std::set<int> levels;
    for (uint32_t x = 100; x < 700; ++x) {
        for (const TestFrame *f : {&sweep, &packets}) {
            const int y = f->ycc(x, 275).y;
            ASSERT_GE(y, static_cast<int>(26 * 0.859 + 16));
            ASSERT_LE(y, static_cast<int>(178 * 0.859 + 16));
        }
        levels.insert(sweep.ycc(x, 275).y);
    }
    EXPECT_GT(levels.size(), 50u);
    // Window strip rows 360..449: black, white middle half, black.
    EXPECT_EQ(sweep.ycc(150, 400), black);
    EXPECT_EQ(sweep.ycc(400, 400), (Ycc{235, 128, 128}));
    // Top strip rows 540..629: 75% bars in 21, 100% bars in 22.
    EXPECT_EQ(sweep.ycc(100 + 85 + 1, 600), (Ycc{168, 44, 135}));
    EXPECT_EQ(packets.ycc(100 + 85 + 1, 600), (Ycc{219, 16, 138}));
    // Outside the panel the cross-hatch shows: only black and white.
    for (uint32_t y = 0; y < h; y += 7) {
        const Ycc c = sweep.ycc(50, y);
        ASSERT_TRUE(c == black || c == (Ycc{235, 128, 128})) << y;
    }
}

} // namespace
