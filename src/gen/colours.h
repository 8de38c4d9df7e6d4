// Generator colours: the bar colour set, grey levels, the three colour conversions and the
// picture adjustments of a parameter record.
#pragma once

#include <cstdint>

#include "kxvideo/gen.h"

namespace kxv::gen {

// Three components: R G B, or Y Cb Cr. Held wider than the record's int16 so that out-of-range
// adjustment amounts cannot wrap intermediate values.
struct Colour {
    int32_t c[3];
    bool operator==(const Colour &) const = default;
};

enum class ColourSpace : uint8_t { Rgb, YCbCr };

// How colours of one frame are chosen and adjusted.
struct ColourContext {
    ColourSpace space = ColourSpace::YCbCr;
    bool fiveBit = false; // RGB with 5-bit channels (15/16-bit frames)
    bool bt709 = true;    // Y'CbCr tables: frames of 626 lines and more
    int32_t white[3] = {235, 240, 240};
    int32_t black[3] = {16, 16, 16};
};

ColourContext makeColourContext(ColourSpace space, bool fiveBit, uint32_t frameHeight);

// Bar colour set entries.
enum BarEntry : int {
    kBlack = 0,
    kWhite = 1,
    kYellow = 2,
    kCyan = 3,
    kGreen = 4,
    kMagenta = 5,
    kRed = 6,
    kBlue = 7,
    kDarkBlueRef = 8,
    kDarkVioletRef = 9,
    kPaleYellow = 10,
};
constexpr int kBarEntries = 11;

// Entry `entry` (0..10) of the bar set at 100% (full) or 75% amplitude, unadjusted.
Colour barColour(const ColourContext &ctx, int entry, bool full);
// Entries 0..7 of the BT.709 100% table (Y'CbCr) or the 8-bit RGB 100% table, whatever the
// frame: the flat colours of patterns 37 to 44.
Colour flatTableColour(ColourSpace space, int entry);
// Grey level 0..255 in the context's space and depth, unadjusted.
Colour greyColour(const ColourContext &ctx, int level);

// BT.601 studio-range conversions. RGB to Y'CbCr truncates each result; Y'CbCr to RGB truncates
// and clamps each channel between black[i] and white[i].
Colour rgbToYcc(const Colour &rgb);
Colour yccToRgb(const Colour &ycc, const int32_t black[3], const int32_t white[3]);

// Hue in whole degrees 0..359, saturation and lightness 0..1.
struct Hsl {
    int32_t h;
    double s, l;
};
Hsl rgbToHsl(double r, double g, double b);
void hslToRgb(const Hsl &hsl, double &r, double &g, double &b);

// The adjustments, each a no-op when its fields are 0.
void applyTint(const ColourContext &ctx, const int16_t amounts[3], Colour &c);
void applyHslChange(const ColourContext &ctx, const int16_t amounts[3], Colour &c);
void applyHueSaturation(const ColourContext &ctx, int32_t hue, int32_t saturation, Colour &c);
void applyContrast(const ColourContext &ctx, int32_t contrast, Colour &c);
void applyBrightness(const ColourContext &ctx, int32_t brightness, Colour &c);

// The chains: bar entries get tint or HSL change, hue/saturation, contrast, brightness; grey
// levels get all but the tint.
Colour adjustBarColour(const ColourContext &ctx, const GenParams &p, Colour c);
Colour adjustGreyColour(const ColourContext &ctx, const GenParams &p, Colour c);

} // namespace kxv::gen
