#include "gen/colours.h"

#include <algorithm>
#include <cmath>

namespace kxv::gen {
namespace {

using Table = Colour[kBarEntries];

// Entries: black, white, yellow, cyan, green, magenta, red, blue, dark blue reference, dark
// violet reference, pale yellow.
const Table kBt709Full = {{16, 128, 128}, {235, 128, 128}, {219, 16, 138}, {188, 153, 16},
                          {172, 41, 26},  {78, 214, 229},  {62, 102, 240}, {31, 240, 117},
                          {30, 150, 118}, {34, 163, 137},  {231, 109, 131}};
const Table kBt709Reduced = {{16, 128, 128}, {180, 128, 128}, {168, 44, 135}, {145, 147, 44},
                             {133, 63, 51},  {62, 192, 204},  {51, 108, 212}, {27, 212, 120},
                             {27, 212, 120}, {34, 163, 137},  {231, 109, 131}};
const Table kBt601Full = {{16, 128, 128}, {235, 128, 128}, {210, 16, 146}, {170, 166, 16},
                          {145, 54, 34},  {107, 202, 222}, {82, 90, 240},  {41, 240, 110},
                          {30, 150, 118}, {34, 163, 137},  {231, 109, 131}};
const Table kBt601Reduced = {{16, 128, 128}, {180, 128, 128}, {162, 44, 142}, {131, 156, 44},
                             {112, 72, 58},  {84, 184, 198},  {65, 100, 212}, {35, 212, 114},
                             {30, 150, 118}, {34, 163, 137},  {231, 109, 131}};
const Table kRgb8Full = {{0, 0, 0},   {255, 255, 255}, {255, 255, 0},  {0, 255, 255},
                         {0, 255, 0}, {255, 0, 255},   {255, 0, 0},    {0, 0, 255},
                         {0, 16, 61}, {35, 0, 91},     {255, 255, 211}};
const Table kRgb8Reduced = {{0, 0, 0},   {191, 191, 191}, {191, 191, 0},  {0, 191, 191},
                            {0, 191, 0}, {191, 0, 191},   {191, 0, 0},    {0, 0, 191},
                            {0, 16, 61}, {35, 0, 91},     {255, 255, 211}};
const Table kRgb5Full = {{0, 0, 0},  {31, 31, 31}, {31, 31, 0}, {0, 31, 31}, {0, 31, 0},  {31, 0, 31},
                         {31, 0, 0}, {0, 0, 31},   {0, 2, 7},   {4, 0, 11},  {31, 31, 26}};
const Table kRgb5Reduced = {{0, 0, 0},  {23, 23, 23}, {23, 23, 0}, {0, 23, 23}, {0, 23, 0},  {23, 0, 23},
                            {23, 0, 0}, {0, 0, 23},   {0, 2, 7},   {4, 0, 11},  {31, 31, 26}};

constexpr double kDegreesToRadians = 0.017453292519444445; // 3.1415926535 / 180

// Percentage of a difference, truncated toward zero.
int32_t percentOf(int64_t value, int64_t percent) {
    return static_cast<int32_t>(value * percent / 100);
}

int32_t normaliseDegrees(int64_t h) {
    h %= 360;
    if (h < 0) h += 360;
    return static_cast<int32_t>(h);
}

bool isYcc(const ColourContext &ctx) {
    return ctx.space == ColourSpace::YCbCr;
}

// Chroma saturation step between the references k and w.
int32_t saturate(int32_t c, int32_t p, int32_t k, int32_t w) {
    int32_t d;
    if (p < 0)
        d = c - 128;
    else
        d = c < 128 ? k - c : c == 128 ? 0 : w - c;
    return c + percentOf(d, p);
}

} // namespace

ColourContext makeColourContext(ColourSpace space, bool fiveBit, uint32_t frameHeight) {
    ColourContext ctx;
    ctx.space = space;
    ctx.fiveBit = space == ColourSpace::Rgb && fiveBit;
    ctx.bt709 = frameHeight >= 626;
    if (space == ColourSpace::YCbCr) return ctx;
    const int32_t w = ctx.fiveBit ? 31 : 255;
    for (int i = 0; i < 3; ++i) {
        ctx.white[i] = w;
        ctx.black[i] = 0;
    }
    return ctx;
}

Colour barColour(const ColourContext &ctx, int entry, bool full) {
    entry = std::clamp(entry, 0, kBarEntries - 1);
    if (isYcc(ctx)) {
        if (ctx.bt709) return full ? kBt709Full[entry] : kBt709Reduced[entry];
        return full ? kBt601Full[entry] : kBt601Reduced[entry];
    }
    if (ctx.fiveBit) return full ? kRgb5Full[entry] : kRgb5Reduced[entry];
    return full ? kRgb8Full[entry] : kRgb8Reduced[entry];
}

Colour flatTableColour(ColourSpace space, int entry) {
    entry = std::clamp(entry, 0, 7);
    return space == ColourSpace::YCbCr ? kBt709Full[entry] : kRgb8Full[entry];
}

Colour greyColour(const ColourContext &ctx, int level) {
    level = std::clamp(level, 0, 255);
    if (isYcc(ctx)) return {{static_cast<int32_t>(level * 0.859 + 16), 128, 128}};
    const int32_t v = ctx.fiveBit ? level * 31 / 255 : level;
    return {{v, v, v}};
}

Colour rgbToYcc(const Colour &rgb) {
    const double r = rgb.c[0], g = rgb.c[1], b = rgb.c[2];
    return {{static_cast<int32_t>(0.257 * r + 0.504 * g + 0.098 * b + 16),
             static_cast<int32_t>(-0.148 * r - 0.291 * g + 0.439 * b + 128),
             static_cast<int32_t>(0.439 * r - 0.368 * g - 0.071 * b + 128)}};
}

Colour yccToRgb(const Colour &ycc, const int32_t black[3], const int32_t white[3]) {
    const double y = ycc.c[0] - 16, cb = ycc.c[1] - 128, cr = ycc.c[2] - 128;
    const int32_t v[3] = {static_cast<int32_t>(1.164 * y + 1.596 * cr),
                          static_cast<int32_t>(1.164 * y - 0.813 * cr - 0.391 * cb),
                          static_cast<int32_t>(1.164 * y + 2.018 * cb)};
    Colour out;
    for (int i = 0; i < 3; ++i) out.c[i] = std::clamp(v[i], black[i], white[i]);
    return out;
}

Hsl rgbToHsl(double r, double g, double b) {
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    Hsl out;
    out.l = (mx + mn) / 2;
    if (mx == mn) {
        out.h = 180;
        out.s = 0;
        return out;
    }
    const double d = mx - mn;
    out.s = out.l <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    double h;
    if (mx == r)
        h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    out.h = static_cast<int32_t>(h * 60);
    if (out.h >= 360) out.h -= 360;
    return out;
}

void hslToRgb(const Hsl &hsl, double &r, double &g, double &b) {
    const double s = std::clamp(hsl.s, 0.0, 1.0);
    const double l = std::clamp(hsl.l, 0.0, 1.0);
    const double chroma = (1 - std::fabs(2 * l - 1)) * s;
    const int32_t h = normaliseDegrees(hsl.h);
    const double sector = h / 60.0;
    const double x = chroma * (1 - std::fabs(std::fmod(sector, 2.0) - 1));
    const double m = l - chroma / 2;
    double r1 = 0, g1 = 0, b1 = 0;
    switch (h / 60) {
    case 0:
        r1 = chroma, g1 = x;
        break;
    case 1:
        r1 = x, g1 = chroma;
        break;
    case 2:
        g1 = chroma, b1 = x;
        break;
    case 3:
        g1 = x, b1 = chroma;
        break;
    case 4:
        r1 = x, b1 = chroma;
        break;
    default:
        r1 = chroma, b1 = x;
        break;
    }
    r = r1 + m;
    g = g1 + m;
    b = b1 + m;
}

void applyTint(const ColourContext &ctx, const int16_t amounts[3], Colour &c) {
    for (int i = 0; i < 3; ++i) {
        const int32_t t = amounts[i];
        if (t >= 0)
            c.c[i] += percentOf(ctx.white[i] - c.c[i], t);
        else
            c.c[i] += percentOf(c.c[i] - ctx.black[i], t);
    }
}

void applyHslChange(const ColourContext &ctx, const int16_t amounts[3], Colour &c) {
    if (amounts[0] == 0 && amounts[1] == 0 && amounts[2] == 0) return;
    Colour rgb = isYcc(ctx) ? yccToRgb(c, ctx.black, ctx.white) : c;
    Hsl hsl =
        rgbToHsl(static_cast<double>(rgb.c[0]) / ctx.white[0], static_cast<double>(rgb.c[1]) / ctx.white[1],
                 static_cast<double>(rgb.c[2]) / ctx.white[2]);
    hsl.h = normaliseDegrees(static_cast<int64_t>(hsl.h) + amounts[0] * 360 / 100);
    if (amounts[1] >= 0)
        hsl.s = hsl.s + (1 - hsl.s) * amounts[1] * 0.01;
    else
        hsl.s = hsl.s + hsl.s * amounts[1] * 0.01;
    if (amounts[2] >= 0)
        hsl.l = hsl.l + (1 - hsl.l) * amounts[2] * 0.01;
    else
        hsl.l = hsl.l + hsl.l * amounts[2] * 0.01;
    double v[3];
    hslToRgb(hsl, v[0], v[1], v[2]);
    for (int i = 0; i < 3; ++i) rgb.c[i] = static_cast<int32_t>(v[i] * ctx.white[i]);
    c = isYcc(ctx) ? rgbToYcc(rgb) : rgb;
}

void applyHueSaturation(const ColourContext &ctx, int32_t hue, int32_t saturation, Colour &c) {
    if (hue == 0 && saturation == 0) return;
    if (isYcc(ctx)) {
        const double theta = hue * kDegreesToRadians;
        const double cs = std::cos(theta), sn = std::sin(theta);
        const double cb = c.c[1] - 128, cr = c.c[2] - 128;
        c.c[1] = static_cast<int32_t>(cb * cs - cr * sn + 128);
        c.c[2] = static_cast<int32_t>(cb * sn + cr * cs + 128);
        c.c[1] = saturate(c.c[1], saturation, ctx.black[1], ctx.white[1]);
        c.c[2] = saturate(c.c[2], saturation, ctx.black[2], ctx.white[2]);
        return;
    }
    Hsl hsl = rgbToHsl(static_cast<double>(c.c[0]) / ctx.white[0], static_cast<double>(c.c[1]) / ctx.white[1],
                       static_cast<double>(c.c[2]) / ctx.white[2]);
    hsl.h = normaliseDegrees(static_cast<int64_t>(hsl.h) + hue);
    double v[3];
    hslToRgb(hsl, v[0], v[1], v[2]);
    Colour rgb;
    for (int i = 0; i < 3; ++i) rgb.c[i] = static_cast<int32_t>(v[i] * ctx.white[i]);
    Colour ycc = rgbToYcc(rgb);
    ycc.c[1] = saturate(ycc.c[1], saturation, 16, 240);
    ycc.c[2] = saturate(ycc.c[2], saturation, 16, 240);
    c = yccToRgb(ycc, ctx.black, ctx.white);
}

void applyContrast(const ColourContext &ctx, int32_t contrast, Colour &c) {
    if (contrast == 0) return;
    Colour rgb = isYcc(ctx) ? yccToRgb(c, ctx.black, ctx.white) : c;
    for (int i = 0; i < 3; ++i) {
        const int64_t w = ctx.white[i];
        const int64_t half = (w - ctx.black[i] + 1) / 2;
        const int64_t m = (half - 1) * contrast / 100;
        const int64_t v = rgb.c[i];
        int64_t out;
        if (contrast < 0) {
            const float scaled =
                static_cast<float>(w + 2 * m) * static_cast<float>(v) / static_cast<float>(w);
            out = static_cast<int64_t>(std::trunc(scaled)) - m;
        } else if (v <= m) {
            out = 0;
        } else if (v < w - m) {
            out = (v - m) * w / (w - 2 * m);
        } else {
            out = w;
        }
        rgb.c[i] = static_cast<int32_t>(std::clamp<int64_t>(out, INT32_MIN / 2, INT32_MAX / 2));
    }
    c = isYcc(ctx) ? rgbToYcc(rgb) : rgb;
}

void applyBrightness(const ColourContext &ctx, int32_t brightness, Colour &c) {
    if (brightness == 0) return;
    const int n = isYcc(ctx) ? 1 : 3;
    for (int i = 0; i < n; ++i) {
        if (brightness >= 0)
            c.c[i] += percentOf(ctx.white[i] - c.c[i], brightness);
        else
            c.c[i] += percentOf(c.c[i] - ctx.black[i], brightness);
    }
}

Colour adjustBarColour(const ColourContext &ctx, const GenParams &p, Colour c) {
    if (p.adjustMode == 0)
        applyTint(ctx, p.color, c);
    else
        applyHslChange(ctx, p.color, c);
    applyHueSaturation(ctx, p.hue, p.saturation, c);
    applyContrast(ctx, p.contrast, c);
    applyBrightness(ctx, p.brightness, c);
    return c;
}

Colour adjustGreyColour(const ColourContext &ctx, const GenParams &p, Colour c) {
    applyHueSaturation(ctx, p.hue, p.saturation, c);
    applyContrast(ctx, p.contrast, c);
    applyBrightness(ctx, p.brightness, c);
    return c;
}

} // namespace kxv::gen
