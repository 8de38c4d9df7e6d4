// Bar patterns, flat colours, grey scales, ramps, the pulse-stripe ramp and multiburst.
#include <algorithm>
#include <vector>

#include "gen/patterns.h"

namespace kxv::gen {
namespace {

using Band = Canvas::Band;

// A row of n equal cells across a band: w / n each, the last the remainder.
template <typename ValueOf>
void equalCells(Canvas &cv, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int n, ValueOf valueOf) {
    Band band(cv, x0, y0, x1, y1, true);
    const int64_t cell = (x1 - x0) / n;
    for (int i = 0; i < n - 1; ++i)
        if (!band.add(cell, valueOf(i))) return;
    band.fillRest(valueOf(n - 1));
}

void drawBars(Canvas &cv, uint32_t code) {
    const int64_t w = cv.w(), h = cv.h();
    const bool full = code % 2 == 1;
    if (code <= kBars100) {
        drawSevenBars(cv, 0, 0, w, h, full);
        return;
    }
    if (code == kEightBars) {
        static const int kLower[8] = {kBlack, kBlue, kRed, kMagenta, kGreen, kCyan, kYellow, kWhite};
        static const int kUpper[8] = {kWhite, kYellow, kCyan, kGreen, kMagenta, kRed, kBlue, kBlack};
        equalCells(cv, 0, 0, w, h / 2, 8, [&](int i) { return cv.bar(kLower[i], false); });
        equalCells(cv, 0, h / 2, w, h, 8, [&](int i) { return cv.bar(kUpper[i], false); });
        return;
    }
    // Reference strip below, then (codes 4 and 5) the reverse-bar strip, then the bars.
    const int64_t upper = 3 * h / 4;
    int64_t y = h - upper;
    drawReferenceStrip(cv, 0, y);
    if (code == kReverseBars75 || code == kReverseBars100) {
        static const int kReverse[7] = {kBlue, kBlack, kMagenta, kBlack, kCyan, kBlack, kWhite};
        const int64_t strip = upper / 10;
        equalCells(cv, 0, y, w, y + strip, 7, [&](int i) { return cv.bar(kReverse[i], false); });
        y += strip;
    }
    drawSevenBars(cv, 0, y, w, h, full);
}

// Patterns 10 and 37 to 47: one packed colour over the whole rectangle, without adjustments.
void drawFlat(Canvas &cv, uint32_t code, GenParams &record) {
    const bool ycc = cv.colours().space == ColourSpace::YCbCr;
    auto store = [&](const Colour &c) {
        for (int i = 0; i < 3; ++i) record.color[i] = static_cast<int16_t>(c.c[i]);
    };
    if (code >= kFlatBlack && code <= kFlatBlue) {
        store(flatTableColour(cv.colours().space, static_cast<int>(code - kFlatBlack)));
    } else if (code >= kDarkGrey && code <= kLightGrey) {
        static const int32_t kYccLuma[3] = {70, 125, 179};
        static const int32_t kRgbLevel[3] = {64, 128, 192};
        const int32_t v = ycc ? kYccLuma[code - kDarkGrey] : kRgbLevel[code - kDarkGrey];
        store(ycc ? Colour{{v, 128, 128}} : Colour{{v, v, v}});
    }
    Colour c;
    if (ycc) {
        if (record.color[0] == 0 && record.color[1] == 0 && record.color[2] == 0) {
            record.color[0] = 16;
            record.color[1] = 128;
            record.color[2] = 128;
        }
        record.color[0] = static_cast<int16_t>(std::clamp<int32_t>(record.color[0], 16, 240));
        c = {{record.color[0], record.color[1] & 0xFF, record.color[2] & 0xFF}};
    } else {
        c = {{record.color[0] & 0xFF, record.color[1] & 0xFF, record.color[2] & 0xFF}};
    }
    cv.fillRect(0, 0, cv.w(), cv.h(), cv.pack(c, ycc ? ColourScale::YCbCr : ColourScale::Rgb8));
}

void drawGreyScale(Canvas &cv) {
    static const int kLevels[9] = {9, 37, 65, 91, 119, 147, 175, 201, 226};
    equalCells(cv, 0, 0, cv.w(), cv.h(), 11, [&](int i) {
        if (i == 0) return cv.bar(kBlack, true);
        if (i == 10) return cv.bar(kWhite, true);
        return cv.grey(kLevels[i - 1]);
    });
}

// Black side bar, 100 ramp cells of levels 2, 5, 7, 10, ... 250, white side bar.
void drawLumaRamp(Canvas &cv) {
    const int64_t w = cv.w();
    const int64_t side = w / 7;
    const int64_t ramp = w - 2 * side;
    const int64_t cell = ramp / 100;
    Band band(cv, 0, 0, w, cv.h(), true);
    if (!band.add(side, cv.bar(kBlack, true))) return;
    for (int k = 0; k < 100; ++k) {
        const int level = 2 + 5 * (k / 2) + 3 * (k % 2);
        if (!band.add(k < 99 ? cell : ramp - 99 * cell, cv.grey(level))) return;
    }
    band.add(side, cv.bar(kWhite, true));
}

struct RampCell {
    int64_t size;
    uint32_t value;
};

// The ramp rows of pattern 14: N levels across the width.
std::vector<RampCell> pulseRampCells(Canvas &cv, int64_t w) {
    int64_t n = cv.colours().space == ColourSpace::YCbCr ? 220 : 256;
    if (cv.kind() == PixelKind::Palette && cv.palette())
        n = std::max<int64_t>(1, std::min<int64_t>(n, cv.palette()->freeEntries()));
    std::vector<RampCell> cells;
    if (w <= 0) return cells;
    if (w > n) {
        const int64_t k = (w + n - 1) / n;
        const int64_t narrow = k * n - w;
        cells.reserve(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i)
            cells.push_back({i < narrow ? k - 1 : k, cv.grey(static_cast<int>(i))});
    } else {
        const int64_t q = n / w;
        const int64_t first = (q + 1) * w - n; // pixels that rise by q; the later ones rise by q + 1
        cells.reserve(static_cast<size_t>(w));
        for (int64_t i = 0; i < w; ++i) {
            const int64_t level = i * q + std::max<int64_t>(0, i - first + 1);
            cells.push_back({1, cv.grey(static_cast<int>(level))});
        }
    }
    return cells;
}

uint32_t drawPulseRamp(Canvas &cv) {
    enum Row : uint8_t { R, P, W };
    struct Stripe {
        int from, to; // in units from the group's bottom
        Row kind;
    };
    static const Stripe kGroup[] = {{0, 1, R},   {1, 2, P},   {2, 5, W},   {5, 6, R},   {6, 7, P},
                                    {7, 9, W},   {9, 10, P},  {10, 11, R}, {11, 12, P}, {12, 14, W},
                                    {14, 15, P}, {15, 16, R}, {16, 17, P}, {17, 19, W}, {19, 20, P},
                                    {20, 21, R}, {21, 24, W}, {24, 25, P}, {25, 26, R}, {26, 30, W}};
    const int64_t w = cv.w(), h = cv.h();
    const int64_t unit = std::max<int64_t>(1, h / 8 / 30);
    const int64_t group = 30 * unit;
    const int64_t groups = (h + group - 1) / group;
    const uint32_t pale = cv.bar(kPaleYellow, true);
    const uint32_t white = cv.bar(kWhite, true);
    std::vector<RampCell> ramp;
    try {
        ramp = pulseRampCells(cv, w);
    } catch (const std::bad_alloc &) {
        return 0xFFFFFFFFu;
    }
    for (int64_t g = 0; g < groups; ++g) {
        const int64_t base = g * group;
        if (base >= cv.visibleY1()) break;
        for (const Stripe &s : kGroup) {
            const int64_t y0 = base + s.from * unit;
            const int64_t y1 = std::min(h, base + s.to * unit);
            if (y0 >= y1) break;
            if (y1 <= cv.visibleY0()) continue;
            if (s.kind == R) {
                Band band(cv, 0, y0, w, y1, true);
                for (const RampCell &c : ramp)
                    if (!band.add(c.size, c.value)) break;
            } else {
                cv.fillRect(0, y0, w, y1, s.kind == P ? pale : white);
            }
        }
    }
    return static_cast<uint32_t>(cv.lastBandPixels());
}

// Reference block, six square-wave packets (levels 178 and 25) and level-102 separators. A
// packet whose width is not a whole number of periods is padded with level-101 pixels, half
// before the burst and half after it.
void drawMultiburst(Canvas &cv) {
    static const int64_t kPeriods[6] = {4, 8, 10, 14, 16, 18};
    const int64_t w = cv.w();
    const int64_t packet = w / 10;
    const int64_t reference = 3 * packet / 2;
    const int64_t whitePart = 3 * packet / 4;
    const int64_t separator = (w - 6 * packet - reference) / 6;
    Band band(cv, 0, 0, w, cv.h(), true);
    if (!band.add(whitePart, cv.grey(255))) return;
    if (!band.add(reference - whitePart, cv.grey(102))) return;
    const uint32_t high = cv.grey(178), low = cv.grey(25), pad = cv.grey(101), gap = cv.grey(102);
    for (int k = 0; k < 6; ++k) {
        const int64_t period = kPeriods[k];
        const int64_t rest = packet % period;
        const int64_t lead = rest / 2;
        for (int64_t i = 0; i < lead; ++i) band.add(1, pad);
        // Whole periods left of the visible part advance without a loop.
        int64_t i = std::min(packet / period, band.hiddenAhead() / period);
        band.skip(i * period);
        for (; i < packet / period && !band.done(); ++i) {
            band.add(period / 2, high);
            band.add(period / 2, low);
        }
        for (int64_t i = lead; i < rest; ++i) band.add(1, pad);
        if (band.done()) return;
        if (k < 5)
            band.add(separator, gap);
        else
            band.fillRest(gap);
    }
}

} // namespace

void drawSevenBars(Canvas &cv, int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool full) {
    equalCells(cv, x0, y0, x1, y1, 7, [&](int i) { return cv.bar(kWhite + i, full); });
}

void drawReferenceStrip(Canvas &cv, int64_t y0, int64_t y1) {
    const int64_t cell = cv.w() * 11 / 63;
    Band band(cv, 0, y0, cv.w(), y1, true);
    if (!band.add(cell, cv.bar(kDarkBlueRef, true))) return;
    if (!band.add(cell, cv.bar(kWhite, true))) return;
    if (!band.add(cell, cv.bar(kDarkVioletRef, true))) return;
    band.fillRest(cv.bar(kBlack, true));
}

uint32_t canonicalPattern(uint32_t code) {
    if (code >= 29 && code <= 36) code -= 29;
    if (code == 6) return kReferenceBars75;
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 10:
    case 11:
    case 13:
    case 14:
    case 20:
        return code;
    default:
        break;
    }
    if (code >= 21 && code <= 28) return code;
    if (code >= 37 && code <= 52) return code;
    return kTestGradient;
}

bool isDirectPattern(uint32_t canonical) {
    return canonical >= kMonoNoise && canonical <= kClear;
}

uint32_t drawBandPattern(Canvas &cv, uint32_t code, GenParams &record) {
    if (code <= kEightBars) {
        drawBars(cv, code);
    } else if (code == kFlat || (code >= kFlatBlack && code <= kLightGrey)) {
        drawFlat(cv, code, record);
    } else if (code == kGreyScale) {
        drawGreyScale(cv);
    } else if (code == kLumaRamp) {
        drawLumaRamp(cv);
    } else if (code == kPulseRamp) {
        return drawPulseRamp(cv);
    } else if (code == kMultiburst) {
        drawMultiburst(cv);
    } else if (code >= kCardSweep && code <= kBarsWindow) {
        return drawCard(cv, code);
    }
    return static_cast<uint32_t>(cv.lastBandPixels());
}

} // namespace kxv::gen
