#include "io/scope_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kxtool {
namespace {

// 5 x 7 glyphs, one byte a row, bit 4 the leftmost pixel.
struct Glyph {
    char c;
    uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'y', {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'g', {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}}, {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
};

void put(RgbImage &img, int x, int y, const uint8_t c[3]) {
    if (x < 0 || y < 0 || x >= int(img.width) || y >= int(img.height)) return;
    std::memcpy(img.at(x, y), c, 3);
}

void blend(RgbImage &img, int x, int y, const uint8_t c[3], double a) {
    if (x < 0 || y < 0 || x >= int(img.width) || y >= int(img.height)) return;
    uint8_t *p = img.at(x, y);
    for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::lround(p[k] * (1 - a) + c[k] * a));
}

void line(RgbImage &img, double x0, double y0, double x1, double y1, const uint8_t c[3], double a = 1) {
    const int n = int(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)))) + 1;
    for (int i = 0; i <= n; ++i) {
        const double t = double(i) / n;
        blend(img, int(std::lround(x0 + (x1 - x0) * t)), int(std::lround(y0 + (y1 - y0) * t)), c, a);
    }
}

// Log scale of an accumulated count against the largest count: one sample is still visible.
double intensity(uint32_t count, double logMax) {
    return count ? 0.25 + 0.75 * std::log1p(double(count)) / logMax : 0.0;
}

const uint8_t kGrid[3] = {150, 120, 40};   // graticule lines
const uint8_t kMarker[3] = {220, 180, 60}; // 0 %, 75 %, 100 % lines
const uint8_t kText[3] = {200, 200, 200};

} // namespace

void drawLabel(RgbImage &image, int x, int y, const char *text, const uint8_t colour[3], int scale) {
    for (; *text; ++text, x += 6 * scale) {
        const Glyph *g = nullptr;
        for (const Glyph &k : kGlyphs)
            if (k.c == *text) g = &k;
        if (!g) continue;
        for (int r = 0; r < 7; ++r)
            for (int b = 0; b < 5; ++b)
                if (g->rows[r] & (0x10 >> b))
                    for (int sy = 0; sy < scale; ++sy)
                        for (int sx = 0; sx < scale; ++sx)
                            put(image, x + b * scale + sx, y + r * scale + sy, colour);
    }
}

// ---- waveform -------------------------------------------------------------------------------

WaveformScope::WaveformScope(uint32_t width, uint32_t height, int bitDepth)
    : width_(std::max(width, 120u)), height_(std::max(height, 80u)), depth_(bitDepth) {
    left_ = 34; // percent scale
    top_ = 8;
    plotW_ = width_ - left_ - 40; // code scale on the right
    plotH_ = height_ - 2 * top_;
    counts_.assign(size_t(plotW_) << depth_, 0);
}

uint32_t WaveformScope::rowOf(double code) const {
    const double maxCode = double((1 << depth_) - 1);
    const double r = (maxCode - code) / maxCode * (plotH_ - 1);
    return top_ + uint32_t(std::lround(std::clamp(r, 0.0, double(plotH_ - 1))));
}

void WaveformScope::add(const Planes &p) {
    if (p.width == 0) return;
    const double maxCode = double((1 << p.bitDepth) - 1);
    const uint32_t top = (1u << depth_) - 1;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint32_t col = uint32_t(uint64_t(x) * plotW_ / p.width);
            const uint32_t code = p.bitDepth == depth_
                                      ? p.y[size_t(y) * p.width + x]
                                      : uint32_t(std::lround(p.y[size_t(y) * p.width + x] * top / maxCode));
            counts_[size_t(std::min(code, top)) * plotW_ + col]++;
        }
}

RgbImage WaveformScope::render() const {
    RgbImage img(width_, height_, 0);
    // Each output row shows the codes that fall on it (their counts summed); a row between two
    // codes shows the nearer one, so that the trace has no gaps when rows outnumber codes.
    const uint32_t codes = 1u << depth_;
    std::vector<uint32_t> lo(plotH_, UINT32_MAX), hi(plotH_, 0);
    for (uint32_t c = 0; c < codes; ++c) {
        const uint32_t r = rowOf(c) - top_;
        lo[r] = std::min(lo[r], c);
        hi[r] = std::max(hi[r], c);
    }
    for (uint32_t r = 0; r < plotH_; ++r)
        if (lo[r] == UINT32_MAX) {
            const double code = double(codes - 1) * (1.0 - double(r) / (plotH_ - 1));
            lo[r] = hi[r] = uint32_t(std::lround(code));
        }
    std::vector<uint32_t> rows(size_t(plotW_) * plotH_, 0);
    for (uint32_t r = 0; r < plotH_; ++r)
        for (uint32_t c = lo[r]; c <= hi[r]; ++c)
            for (uint32_t x = 0; x < plotW_; ++x)
                rows[size_t(r) * plotW_ + x] += counts_[size_t(c) * plotW_ + x];
    const uint32_t peak = *std::max_element(rows.begin(), rows.end());
    const double logMax = std::log1p(double(std::max(peak, 1u)));
    const double unit = double(1 << (depth_ - 8));
    const double black = 16 * unit, white = 235 * unit;
    // Graticule under the trace: 25 % steps, the 0/75/100 % markers brighter.
    for (int pc = 0; pc <= 100; pc += 25) {
        const double code = black + (white - black) * pc / 100.0;
        const bool marker = pc == 0 || pc == 75 || pc == 100;
        line(img, left_, rowOf(code), left_ + plotW_ - 1, rowOf(code), marker ? kMarker : kGrid,
             marker ? 0.9 : 0.5);
        char text[16];
        std::snprintf(text, sizeof text, "%d%%", pc);
        drawLabel(img, 2, int(rowOf(code)) - 3, text, marker ? kMarker : kText);
    }
    // Code scale of the content's depth.
    const int codes8[] = {0, 16, 64, 128, 192, 235, 255};
    for (int c8 : codes8) {
        const double code = c8 == 255 ? double((1 << depth_) - 1) : c8 * unit;
        char text[16];
        std::snprintf(text, sizeof text, "%d", int(code));
        const int y = int(rowOf(code));
        line(img, left_ + plotW_, y, left_ + plotW_ + 2, y, kText);
        drawLabel(img, int(left_ + plotW_ + 6), std::clamp(y - 3, 0, int(height_) - 7), text, kText);
    }
    for (uint32_t r = 0; r < plotH_; ++r)
        for (uint32_t c = 0; c < plotW_; ++c) {
            const double v = intensity(rows[size_t(r) * plotW_ + c], logMax);
            if (v == 0) continue;
            const uint8_t trace[3] = {uint8_t(90 + 130 * v), 255, uint8_t(90 + 130 * v)};
            blend(img, int(left_ + c), int(top_ + r), trace, v);
        }
    return img;
}

// ---- vectorscope ----------------------------------------------------------------------------

VectorScope::VectorScope(uint32_t size, int bitDepth, bool bt709)
    : size_(std::max(size, 64u)), depth_(bitDepth), bt709_(bt709), counts_(size_t(size_) * size_, 0) {}

void VectorScope::pointOf(double cb, double cr, double &x, double &y) const {
    const double half = size_ / 2.0, radius = 0.9 * half / 0.5;
    x = half - 0.5 + cb * radius;
    y = half - 0.5 - cr * radius;
}

void VectorScope::add(const Planes &p) {
    if (p.chromaWidth == 0) return;
    const double unit = double(1 << (p.bitDepth - 8));
    for (size_t i = 0; i < p.cb.size(); ++i) {
        double x, y;
        pointOf((p.cb[i] / unit - 128) / 224.0, (p.cr[i] / unit - 128) / 224.0, x, y);
        const long ix = std::lround(x), iy = std::lround(y);
        if (ix < 0 || iy < 0 || ix >= long(size_) || iy >= long(size_)) continue;
        counts_[size_t(iy) * size_ + size_t(ix)]++;
    }
}

RgbImage VectorScope::render() const {
    RgbImage img(size_, size_, 0);
    double cx, cy;
    pointOf(0, 0, cx, cy);
    const double radius = 0.45 * size_;
    // Circle of the nominal excursion and the axes.
    for (int a = 0; a < 720; ++a) {
        const double t = a * M_PI / 360;
        blend(img, int(std::lround(cx + radius * std::cos(t))), int(std::lround(cy + radius * std::sin(t))),
              kGrid, 0.7);
    }
    line(img, cx - radius, cy, cx + radius, cy, kGrid, 0.5);
    line(img, cx, cy - radius, cx, cy + radius, kGrid, 0.5);
    // Skin-tone line.
    const double skin = 123 * M_PI / 180;
    const uint8_t kSkin[3] = {230, 150, 110};
    line(img, cx, cy, cx + radius * std::cos(skin), cy - radius * std::sin(skin), kSkin, 0.8);
    // Targets: R G B Cy Mg Yl at 100 % (small box) and 75 % (larger box).
    const double kr = bt709_ ? 0.2126 : 0.299, kb = bt709_ ? 0.0722 : 0.114;
    struct Primary {
        double r, g, b;
        const char *name;
    };
    const Primary colours[] = {{1, 0, 0, "R"},  {0, 1, 0, "G"},  {0, 0, 1, "B"},
                               {0, 1, 1, "Cy"}, {1, 0, 1, "Mg"}, {1, 1, 0, "Yl"}};
    const int box = std::max(3, int(size_ / 60));
    for (const Primary &c : colours)
        for (double amp : {1.0, 0.75}) {
            const double y = kr * c.r + (1 - kr - kb) * c.g + kb * c.b;
            const double cb = amp * (c.b - y) / (2 * (1 - kb)), cr = amp * (c.r - y) / (2 * (1 - kr));
            double x, yy;
            pointOf(cb, cr, x, yy);
            const int s = amp == 1.0 ? box : box + 2;
            const uint8_t *col = amp == 1.0 ? kMarker : kGrid;
            line(img, x - s, yy - s, x + s, yy - s, col);
            line(img, x - s, yy + s, x + s, yy + s, col);
            line(img, x - s, yy - s, x - s, yy + s, col);
            line(img, x + s, yy - s, x + s, yy + s, col);
            if (amp == 1.0) {
                // Label outside the target, away from the centre.
                const double dx = x - cx, dy = yy - cy, d = std::max(1.0, std::hypot(dx, dy));
                drawLabel(img, int(x + dx / d * (box + 10)) - 5, int(yy + dy / d * (box + 10)) - 3, c.name,
                          kText);
            }
        }
    const uint32_t peak = *std::max_element(counts_.begin(), counts_.end());
    const double logMax = std::log1p(double(std::max(peak, 1u)));
    for (uint32_t r = 0; r < size_; ++r)
        for (uint32_t c = 0; c < size_; ++c) {
            const double v = intensity(counts_[size_t(r) * size_ + c], logMax);
            if (v == 0) continue;
            const uint8_t trace[3] = {uint8_t(90 + 130 * v), 255, uint8_t(90 + 130 * v)};
            blend(img, int(c), int(r), trace, v);
        }
    return img;
}

} // namespace kxtool
