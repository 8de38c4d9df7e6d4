// Grid, cross-hatch and composite cards (codes 21 to 28), built from the grid builder's line and
// gap cells on the rectangle (the weights are those of a nominal 720 x 480 raster).
//
//   21  composite card: cross-hatch background; a centre panel 3w/4 wide of five strips 9 units
//       high (unit h / 81) from unit 18 up: eleven-step grey scale, a sine frequency sweep, a
//       white window on black, the reverse-bar strip, the seven 75% bars
//   22  the same card with six sine packets (periods of the multiburst) and 100% bars
//   23  cross-hatch strip (grid 7, 10, 16 x 2) over the lower 2h/11 rows, the reference strip of
//       pattern 2 (cells of w x 11 / 63) over the next 3h/11 rows, the seven 75% bars above
//   24  cross-hatch, grid 5, 6, 16 x 13 (17 vertical and 14 horizontal white lines on black)
//   25  the cross-hatch of 24 with a row of 32 dots (squares of the line thickness) across the
//       middle of every row of boxes, two per box
//   26  fine grid, grid 20, 24, 16 x 12
//   27  the cross-hatch of 24 with a centred circle of radius 5h/11 (round in pixels), drawn
//       row by row with the line thickness
//   28  the seven 100% bars over the upper 3h/4; below, a white window between two black
//       cells of 3w/8
#include <algorithm>
#include <cmath>

#include "gen/patterns.h"

namespace kxv::gen {
namespace {

using Band = Canvas::Band;

int64_t roundDiv(int64_t num, int64_t den) {
    return den > 0 ? (num + den / 2) / den : 0;
}

struct Grid {
    GridAxis x, y;
};

Grid makeGrid(int64_t w, int64_t h, int64_t a, int64_t b, int64_t columns, int64_t rows) {
    const int64_t t = gridThickness(w, a, columns);
    return {gridAxis(w, a, columns, t), gridAxis(h, b, rows, t)};
}

int64_t lineStart(const GridAxis &axis, int64_t i) {
    return axis.margin + i * (axis.thickness + axis.spacing);
}

// Vertical lines over a black background, then one band per horizontal line.
void drawCrossHatch(Canvas &cv, const Grid &g, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    const uint32_t white = cv.bar(kWhite, true), black = cv.bar(kBlack, true);
    {
        Band band(cv, x0, y0, x1, y1, true);
        band.add(g.x.margin, black);
        for (int64_t i = 0; i < g.x.lines && !band.done(); ++i) {
            band.add(g.x.thickness, white);
            if (i + 1 < g.x.lines) band.add(g.x.spacing, black);
        }
        band.fillRest(black);
    }
    for (int64_t i = 0; i < g.y.lines; ++i) {
        const int64_t ly = y0 + lineStart(g.y, i);
        if (ly >= y1) break;
        cv.fillRect(x0, ly, x1, std::min(y1, ly + g.y.thickness), white);
    }
}

void drawDots(Canvas &cv, const Grid &g) {
    const uint32_t white = cv.bar(kWhite, true);
    const int64_t d = g.x.thickness;
    for (int64_t r = 0; r + 1 < g.y.lines; ++r) {
        const int64_t boxBottom = lineStart(g.y, r) + g.y.thickness;
        const int64_t dy = boxBottom + g.y.spacing / 2 - d / 2;
        Band band(cv, 0, dy, cv.w(), dy + d, true);
        for (int64_t c = 0; c + 1 < g.x.lines && !band.done(); ++c) {
            const int64_t boxLeft = lineStart(g.x, c) + g.x.thickness;
            for (int j = 0; j < 2; ++j) {
                const int64_t centre = boxLeft + g.x.spacing * (2 * j + 1) / 4;
                band.skip(centre - d / 2 - band.position());
                band.add(d, white);
            }
        }
    }
}

void drawCircle(Canvas &cv, int64_t thickness) {
    const uint32_t white = cv.bar(kWhite, true);
    const int64_t w = cv.w(), h = cv.h();
    const double radius = static_cast<double>(5 * h / 11);
    const double inner = std::max(0.0, radius - static_cast<double>(thickness));
    const double cx = w / 2.0, cy = h / 2.0;
    const int64_t first = std::max<int64_t>(cv.visibleY0(), static_cast<int64_t>(std::floor(cy - radius)));
    const int64_t last = std::min<int64_t>(cv.visibleY1(), static_cast<int64_t>(std::ceil(cy + radius)));
    for (int64_t y = first; y < last; ++y) {
        const double dy = static_cast<double>(y) + 0.5 - cy;
        if (std::fabs(dy) >= radius) continue;
        const double outer = std::sqrt(radius * radius - dy * dy);
        const double in = std::fabs(dy) < inner ? std::sqrt(inner * inner - dy * dy) : 0.0;
        const int64_t a = std::llround(cx - outer), b = std::llround(cx - in);
        const int64_t c = std::llround(cx + in), d = std::llround(cx + outer);
        Band band(cv, a, y, d, y + 1, true);
        if (b >= c) {
            band.add(d - a, white);
        } else {
            band.add(b - a, white);
            band.skip(c - b);
            band.add(d - c, white);
        }
    }
}

// One sine-shaped cell per pixel between levels 26 and 178.
int sineLevel(double phase) {
    return 102 + static_cast<int>(76.0 * std::sin(phase));
}

void drawSweep(Canvas &cv, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    constexpr double kTwoPi = 6.283185307179586;
    const double length = static_cast<double>(std::max<int64_t>(1, x1 - x0));
    const double f0 = 1.0 / 64, f1 = 1.0 / 4; // cycles per pixel at the two ends
    Band band(cv, x0, y0, x1, y1, true);
    int64_t i = std::min(x1 - x0, band.hiddenAhead());
    band.skip(i);
    for (; i < x1 - x0 && !band.done(); ++i) {
        const double x = static_cast<double>(i);
        band.add(1, cv.grey(sineLevel(kTwoPi * (f0 * x + (f1 - f0) * x * x / (2 * length)))));
    }
}

void drawSinePackets(Canvas &cv, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    constexpr double kTwoPi = 6.283185307179586;
    static const int kPeriods[6] = {4, 8, 10, 14, 16, 18};
    const int64_t packet = (x1 - x0) / 6;
    Band band(cv, x0, y0, x1, y1, true);
    for (int k = 0; k < 6 && !band.done(); ++k) {
        const int64_t size = k < 5 ? packet : (x1 - x0) - 5 * packet;
        int64_t i = std::max<int64_t>(0, std::min(size, band.hiddenAhead()));
        band.skip(i);
        for (; i < size && !band.done(); ++i)
            band.add(1, cv.grey(sineLevel(kTwoPi * static_cast<double>(i) / kPeriods[k])));
    }
}

void drawCompositeCard(Canvas &cv, bool packets) {
    const int64_t w = cv.w(), h = cv.h();
    drawCrossHatch(cv, makeGrid(w, h, 5, 6, 16, 13), 0, 0, w, h);
    const int64_t unit = std::max<int64_t>(1, h / 81);
    const int64_t px0 = w / 8, px1 = w - w / 8;
    int64_t y = 18 * unit;
    const int64_t strip = 9 * unit;
    // Grey scale.
    {
        static const int kLevels[9] = {9, 37, 65, 91, 119, 147, 175, 201, 226};
        Band band(cv, px0, y, px1, y + strip, true);
        const int64_t cell = (px1 - px0) / 11;
        band.add(cell, cv.bar(kBlack, true));
        for (int level : kLevels) band.add(cell, cv.grey(level));
        band.fillRest(cv.bar(kWhite, true));
    }
    y += strip;
    if (packets)
        drawSinePackets(cv, px0, y, px1, y + strip);
    else
        drawSweep(cv, px0, y, px1, y + strip);
    y += strip;
    {
        const int64_t quarter = (px1 - px0) / 4;
        Band band(cv, px0, y, px1, y + strip, true);
        band.add(quarter, cv.grey(0));
        band.add(px1 - px0 - 2 * quarter, cv.bar(kWhite, true));
        band.fillRest(cv.grey(0));
    }
    y += strip;
    {
        static const int kReverse[7] = {kBlue, kBlack, kMagenta, kBlack, kCyan, kBlack, kWhite};
        Band band(cv, px0, y, px1, y + strip, true);
        const int64_t cell = (px1 - px0) / 7;
        for (int i = 0; i < 6; ++i) band.add(cell, cv.bar(kReverse[i], false));
        band.fillRest(cv.bar(kReverse[6], false));
    }
    y += strip;
    drawSevenBars(cv, px0, y, px1, y + strip, packets);
}

} // namespace

int64_t gridThickness(int64_t size, int64_t weight, int64_t count) {
    return std::max<int64_t>(1, roundDiv(size * weight, (count * weight + 2) * 20));
}

GridAxis gridAxis(int64_t size, int64_t weight, int64_t count, int64_t thickness) {
    GridAxis axis;
    axis.thickness = thickness;
    axis.lines = count + 1;
    const int64_t units = count * weight + 2;
    const int64_t free = size - thickness * (count + 1);
    const int64_t m = free > 0 ? free / units : 0;
    axis.spacing = std::max<int64_t>(0, roundDiv((free - 2 * m) * weight, units));
    const int64_t leftover = free - count * axis.spacing;
    axis.margin = std::max<int64_t>(0, leftover / 2);
    return axis;
}

uint32_t drawCard(Canvas &cv, uint32_t code) {
    const int64_t w = cv.w(), h = cv.h();
    switch (code) {
    case kCardSweep:
    case kCardPackets:
        drawCompositeCard(cv, code == kCardPackets);
        break;
    case kGridStrip: {
        const int64_t lower = h * 2 / 11, middle = h * 3 / 11;
        drawCrossHatch(cv, makeGrid(w, lower, 7, 10, 16, 2), 0, 0, w, lower);
        drawReferenceStrip(cv, lower, lower + middle);
        drawSevenBars(cv, 0, lower + middle, w, h, false);
        break;
    }
    case kCrossHatch:
        drawCrossHatch(cv, makeGrid(w, h, 5, 6, 16, 13), 0, 0, w, h);
        break;
    case kDots: {
        const Grid g = makeGrid(w, h, 5, 6, 16, 13);
        drawCrossHatch(cv, g, 0, 0, w, h);
        drawDots(cv, g);
        break;
    }
    case kFineGrid:
        drawCrossHatch(cv, makeGrid(w, h, 20, 24, 16, 12), 0, 0, w, h);
        break;
    case kCircle: {
        const Grid g = makeGrid(w, h, 5, 6, 16, 13);
        drawCrossHatch(cv, g, 0, 0, w, h);
        drawCircle(cv, g.x.thickness);
        break;
    }
    case kBarsWindow: {
        const int64_t lower = h / 4, side = 3 * w / 8;
        Band band(cv, 0, 0, w, lower, true);
        band.add(side, cv.bar(kBlack, true));
        band.add(w - 2 * side, cv.bar(kWhite, true));
        band.fillRest(cv.bar(kBlack, true));
        band.finish();
        drawSevenBars(cv, 0, lower, w, h, true);
        break;
    }
    default:
        break;
    }
    return static_cast<uint32_t>(cv.lastBandPixels());
}

} // namespace kxv::gen
