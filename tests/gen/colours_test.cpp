// Bar colour set, grey levels, conversions and picture adjustments.
#include <gtest/gtest.h>

#include "gen/colours.h"
#include "gen_fixture.h"

namespace {

using namespace gentest;
using kxv::gen::Colour;
using kxv::gen::ColourContext;
using kxv::gen::ColourSpace;

// The seven bars (white, yellow, cyan, green, magenta, red, blue) of each table.
const Ycc kBt709Full[7] = {{235, 128, 128}, {219, 16, 138}, {188, 153, 16}, {172, 41, 26},
                           {78, 214, 229},  {62, 102, 240}, {31, 240, 117}};
const Ycc kBt709Reduced[7] = {{180, 128, 128}, {168, 44, 135}, {145, 147, 44}, {133, 63, 51},
                              {62, 192, 204},  {51, 108, 212}, {27, 212, 120}};
const Ycc kBt601Full[7] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                           {107, 202, 222}, {82, 90, 240},  {41, 240, 110}};
const Ycc kBt601Reduced[7] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                              {84, 184, 198},  {65, 100, 212}, {35, 212, 114}};

TEST(GenBarColours, YCbCrTablesByAmplitudeAndHeight) {
    struct Case {
        uint32_t w;
        int32_t h;
        uint32_t pattern;
        const Ycc *table;
    };
    const Case cases[] = {
        {1920, 1080, 1, kBt709Full},  {1920, 1080, 0, kBt709Reduced}, {720, 576, 1, kBt601Full},
        {720, 576, 0, kBt601Reduced}, {720, 626, 1, kBt709Full},      {720, 625, 0, kBt601Reduced},
        {720, -626, 30, kBt709Full}, // code 30 draws as 1; the height's sign does not matter
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " pattern " << c.pattern);
        TestFrame f(kV408, c.w, c.h);
        f.gen(c.pattern);
        const uint32_t bar = c.w / 7;
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(f.ycc(bar * i, 0), c.table[i]) << "bar " << i;
            EXPECT_EQ(f.ycc(i < 6 ? bar * (i + 1) - 1 : c.w - 1, f.height - 1), c.table[i]) << "bar " << i;
        }
    }
}

TEST(GenBarColours, RgbTablesBy8And5BitChannels) {
    struct Case {
        uint16_t bits;
        uint32_t pattern;
        int full, reduced;
    };
    for (const Case &c : {Case{32, 1, 255, 255}, Case{32, 0, 191, 191}, Case{24, 0, 191, 191},
                          Case{16, 1, 31, 31}, Case{15, 0, 23, 23}}) {
        TestFrame f(kRgb, 70, 2, c.bits);
        f.gen(c.pattern);
        const int v = c.pattern == 1 ? c.full : c.reduced;
        const Rgb want[7] = {{v, v, v}, {v, v, 0}, {0, v, v}, {0, v, 0}, {v, 0, v}, {v, 0, 0}, {0, 0, v}};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(f.rgb(10 * i + 5, 1), want[i]) << c.bits << " bits, bar " << i;
    }
}

TEST(GenBarColours, ReferenceEntriesAndPaleYellow) {
    // Pattern 3 lower strip: 100% entries 8, 1, 9 and black, each w * 11 / 63 wide.
    TestFrame f(kV408, 1920, 1080);
    f.gen(3);
    EXPECT_EQ(f.ycc(0, 0), (Ycc{30, 150, 118}));
    EXPECT_EQ(f.ycc(335, 0), (Ycc{235, 128, 128}));
    EXPECT_EQ(f.ycc(670, 0), (Ycc{34, 163, 137}));
    EXPECT_EQ(f.ycc(1005, 0), (Ycc{16, 128, 128}));
    // Pattern 14: rows [u, 2u) are pale yellow.
    TestFrame g(kRgb, 64, 240, 32);
    g.gen(14);
    EXPECT_EQ(g.rgb(10, 1), (Rgb{255, 255, 211}));
    TestFrame r5(kRgb, 64, 240, 16);
    r5.gen(14);
    EXPECT_EQ(r5.rgb(10, 1), (Rgb{31, 31, 26}));
}

TEST(GenGreyLevels, MapIntoEachSpace) {
    const ColourContext ycc = kxv::gen::makeColourContext(ColourSpace::YCbCr, false, 1080);
    const ColourContext rgb5 = kxv::gen::makeColourContext(ColourSpace::Rgb, true, 1080);
    EXPECT_EQ(kxv::gen::greyColour(ycc, 128), (Colour{{125, 128, 128}}));
    EXPECT_EQ(kxv::gen::greyColour(ycc, 0), (Colour{{16, 128, 128}}));
    EXPECT_EQ(kxv::gen::greyColour(ycc, 255), (Colour{{235, 128, 128}}));
    EXPECT_EQ(kxv::gen::greyColour(rgb5, 255), (Colour{{31, 31, 31}}));
    EXPECT_EQ(kxv::gen::greyColour(rgb5, 128), (Colour{{15, 15, 15}}));
}

// Values computed from the conversion formulas in double precision, truncated.
TEST(GenConversions, Bt601StudioRange) {
    const int32_t k[3] = {0, 0, 0}, w[3] = {255, 255, 255};
    EXPECT_EQ(kxv::gen::rgbToYcc({{255, 255, 255}}), (Colour{{235, 128, 128}}));
    EXPECT_EQ(kxv::gen::rgbToYcc({{191, 191, 0}}), (Colour{{161, 44, 141}}));
    EXPECT_EQ(kxv::gen::rgbToYcc({{0, 0, 191}}), (Colour{{34, 211, 114}}));
    EXPECT_EQ(kxv::gen::yccToRgb({{235, 128, 128}}, k, w), (Colour{{254, 254, 254}}));
    EXPECT_EQ(kxv::gen::yccToRgb({{168, 44, 135}}, k, w), (Colour{{188, 204, 7}}));
    EXPECT_EQ(kxv::gen::yccToRgb({{62, 102, 240}}, k, w), (Colour{{232, 0, 1}})); // G clamped from below
}

TEST(GenConversions, HslModel) {
    struct Case {
        double r, g, b;
        int h;
        double s, l;
    };
    for (const Case &c : {Case{1, 0, 0, 0, 1, 0.5}, Case{0, 1, 0, 120, 1, 0.5}, Case{0, 0, 1, 240, 1, 0.5},
                          Case{1, 0, 1, 300, 1, 0.5}, Case{0.5, 0.25, 0.25, 0, 1.0 / 3, 0.375},
                          Case{0.4, 0.4, 0.4, 180, 0, 0.4}}) {
        const kxv::gen::Hsl hsl = kxv::gen::rgbToHsl(c.r, c.g, c.b);
        EXPECT_EQ(hsl.h, c.h);
        EXPECT_NEAR(hsl.s, c.s, 1e-12);
        EXPECT_NEAR(hsl.l, c.l, 1e-12);
        double r, g, b;
        kxv::gen::hslToRgb(hsl, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-12);
        EXPECT_NEAR(g, c.g, 1e-12);
        EXPECT_NEAR(b, c.b, 1e-12);
    }
}

class GenAdjust : public testing::Test {
  protected:
    ColourContext rgb = kxv::gen::makeColourContext(ColourSpace::Rgb, false, 1080);
    ColourContext rgb5 = kxv::gen::makeColourContext(ColourSpace::Rgb, true, 1080);
    ColourContext ycc = kxv::gen::makeColourContext(ColourSpace::YCbCr, false, 1080);
    GenParams p = defaultParams();

    Colour bar(const ColourContext &ctx, Colour c) { return kxv::gen::adjustBarColour(ctx, p, c); }
    int rgbComponent(int v) { return bar(rgb, {{v, v, v}}).c[0]; }
};

TEST_F(GenAdjust, Brightness) {
    p.brightness = 50;
    EXPECT_EQ(bar(rgb, {{255, 255, 255}}), (Colour{{255, 255, 255}}));
    EXPECT_EQ(bar(rgb, {{0, 0, 0}}), (Colour{{127, 127, 127}}));
    EXPECT_EQ(bar(rgb5, {{0, 0, 0}}), (Colour{{15, 15, 15}}));
    p.brightness = -100;
    EXPECT_EQ(bar(ycc, {{235, 128, 128}}), (Colour{{16, 128, 128}}));
    EXPECT_EQ(bar(ycc, {{168, 44, 135}}), (Colour{{16, 44, 135}})); // chroma unchanged
}

TEST_F(GenAdjust, Contrast) {
    struct Case {
        int contrast, in, out;
    };
    const Case cases[] = {
        {100, 0, 0},  {100, 127, 0},   {100, 128, 255}, {100, 255, 255},                 // m = 127
        {50, 63, 0},  {50, 64, 1},     {50, 128, 128},  {50, 191, 253},  {50, 192, 255}, // m = 63
        {-50, 0, 63}, {-50, 128, 127}, {-50, 255, 192}, // m = -63, (W + 2m) C / W - m
    };
    for (const Case &c : cases) {
        p.contrast = static_cast<int16_t>(c.contrast);
        EXPECT_EQ(rgbComponent(c.in), c.out) << "contrast " << c.contrast << " on " << c.in;
    }
}

TEST_F(GenAdjust, HueRotationOfYCbCr) {
    p.hue = 180;
    // The rounded angle's sine is slightly positive, so Cr lands just below 128.
    EXPECT_EQ(bar(ycc, {{100, 16, 128}}), (Colour{{100, 240, 127}}));
    p.hue = 90;
    EXPECT_EQ(bar(ycc, {{168, 44, 135}}), (Colour{{168, 120, 44}}));
}

TEST_F(GenAdjust, Saturation) {
    p.saturation = -100;
    for (const Colour &c : {Colour{{168, 44, 135}}, Colour{{31, 240, 117}}, Colour{{235, 128, 128}}})
        EXPECT_EQ(bar(ycc, c), (Colour{{c.c[0], 128, 128}}));
    p.saturation = 50; // half-way to the chroma references 16 and 240
    EXPECT_EQ(bar(ycc, {{100, 44, 200}}), (Colour{{100, 30, 220}}));
    // RGB colours go through Y'CbCr: full desaturation leaves a grey.
    p.saturation = -100;
    const Colour grey = bar(rgb, {{191, 0, 0}});
    EXPECT_EQ(grey.c[0], grey.c[1]);
    EXPECT_EQ(grey.c[1], grey.c[2]);
}

TEST_F(GenAdjust, TintTowardsTheReferences) {
    p.color[0] = 50, p.color[1] = -50, p.color[2] = 100;
    // R moves half-way to white, G half-way to black, B to white.
    EXPECT_EQ(bar(rgb, {{100, 100, 100}}), (Colour{{177, 50, 255}}));
    EXPECT_EQ(bar(ycc, {{100, 100, 100}}), (Colour{{167, 58, 240}}));
}

TEST_F(GenAdjust, HslChange) {
    p.adjustMode = 1;
    p.color[0] = 50; // hue + 180 degrees: red becomes cyan
    EXPECT_EQ(bar(rgb, {{255, 0, 0}}), (Colour{{0, 255, 255}}));
    p.color[0] = 0;
    p.color[1] = -100; // no saturation: grey of the same lightness
    EXPECT_EQ(bar(rgb, {{255, 0, 0}}), (Colour{{127, 127, 127}}));
    p.color[1] = 0;
    p.color[2] = 100; // full lightness
    EXPECT_EQ(bar(rgb, {{0, 0, 255}}), (Colour{{255, 255, 255}}));
}

TEST_F(GenAdjust, OrderIsContrastThenBrightness) {
    p.contrast = 100;
    p.brightness = 50;
    // Contrast takes 100 to 0 and brightness then lifts it to 127 (the other order gives 255).
    EXPECT_EQ(rgbComponent(100), 127);
}

TEST(GenAdjustFrames, RecordAdjustsBarsButNotFlatColours) {
    GenParams p = defaultParams();
    p.brightness = -100;
    TestFrame bars(kRgb, 70, 1, 32);
    bars.gen(1, &p);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(bars.rgb(10 * i, 0), (Rgb{0, 0, 0}));
    TestFrame flat(kRgb, 4, 1, 32);
    flat.gen(38, &p);
    EXPECT_EQ(flat.rgb(0, 0), (Rgb{255, 255, 255}));
}

TEST(GenAdjustFrames, RgbColoursOnLumaChromaFramesAreConverted) {
    // A record asking for RGB colours on a "v408" frame: the 75% RGB bars arrive converted.
    GenParams p = defaultParams();
    p.colorSpace = 0;
    TestFrame f(kV408, 70, 2);
    f.gen(0, &p);
    const Ycc want[7] = {{180, 128, 128}, {161, 44, 141}, {130, 156, 44}, {112, 72, 57},
                         {83, 183, 198},  {65, 99, 211},  {34, 211, 114}};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f.ycc(10 * i, 0), want[i]) << "bar " << i;
}

TEST(GenFlatColours, RecordColourClampedAndWrittenBack) {
    struct Case {
        uint32_t code;
        uint32_t space;
        int16_t in[3];
        int16_t stored[3];
    };
    const Case cases[] = {
        {10, 1, {300, 0x134, 50}, {240, 0x134, 50}}, // Y clamped to 240, Cb drawn from its low 8 bits
        {10, 1, {5, 60, 70}, {16, 60, 70}},
        {10, 1, {0, 0, 0}, {16, 128, 128}}, // all zero is black
        {10, 0, {0x1FF, 2, 3}, {0x1FF, 2, 3}},
        {39, 1, {0, 0, 0}, {219, 16, 138}}, // yellow, BT.709 100% whatever the height
        {39, 0, {0, 0, 0}, {255, 255, 0}},
        {44, 1, {0, 0, 0}, {31, 240, 117}},
        {45, 1, {0, 0, 0}, {70, 128, 128}},
        {46, 0, {0, 0, 0}, {128, 128, 128}},
        {47, 1, {0, 0, 0}, {179, 128, 128}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.code << " space " << c.space);
        GenParams p = defaultParams();
        p.colorSpace = c.space;
        std::memcpy(p.color, c.in, sizeof p.color);
        TestFrame f(c.space ? kV408 : kRgb, 4, 2, 32);
        EXPECT_EQ(f.gen(c.code, &p), 8u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p.color[i], c.stored[i]);
        if (c.space)
            EXPECT_EQ(f.ycc(3, 1), (Ycc{c.stored[0], c.stored[1] & 0xFF, c.stored[2] & 0xFF}));
        else
            EXPECT_EQ(f.rgb(3, 1), (Rgb{c.stored[0] & 0xFF, c.stored[1] & 0xFF, c.stored[2] & 0xFF}));
    }
}

TEST(GenFlatColours, DefaultRecordIsNotChangedByFlatPatterns) {
    // Without a record, a flat colour does not leak into later calls.
    TestFrame f(kV408, 4, 2);
    f.gen(39);
    EXPECT_EQ(f.ycc(0, 0), (Ycc{219, 16, 138}));
    f.gen(10);
    EXPECT_EQ(f.ycc(0, 0), (Ycc{16, 128, 128}));
}

} // namespace
