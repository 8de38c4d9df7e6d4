// The pattern catalogue: band patterns drawn through the canvas, and the direct-write patterns
// that fill pixels contiguously from the start of the frame.
#pragma once

#include <cstdint>

#include "gen/canvas.h"
#include "kxvideo/gen.h"

namespace kxv::gen {

// Pattern codes after aliasing (29-36 draw as 0-7, 6 as 2, unlisted codes as 50).
enum PatternCode : uint32_t {
    kBars75 = 0,
    kBars100 = 1,
    kReferenceBars75 = 2,
    kReferenceBars100 = 3,
    kReverseBars75 = 4,
    kReverseBars100 = 5,
    kEightBars = 7,
    kFlat = 10,
    kGreyScale = 11,
    kLumaRamp = 13,
    kPulseRamp = 14,
    kMultiburst = 20,
    kCardSweep = 21,
    kCardPackets = 22,
    kGridStrip = 23,
    kCrossHatch = 24,
    kDots = 25,
    kFineGrid = 26,
    kCircle = 27,
    kBarsWindow = 28,
    kFlatBlack = 37,
    kFlatBlue = 44,
    kDarkGrey = 45,
    kMidGrey = 46,
    kLightGrey = 47,
    kMonoNoise = 48,
    kColourNoise = 49,
    kTestGradient = 50,
    kHorizontalRamp = 51,
    kClear = 52,
};

uint32_t canonicalPattern(uint32_t code);
bool isDirectPattern(uint32_t canonical);

// Draws a band pattern (canonical code) and returns its result. Patterns 10 and 37 to 47 store
// the colour they draw in record.color.
uint32_t drawBandPattern(Canvas &canvas, uint32_t canonical, GenParams &record);

// Where a direct-write pattern writes: `pixels` pixels of `kind` from `base`.
struct DirectTarget {
    uint8_t *base = nullptr;
    uint64_t pixels = 0;
    PixelKind kind = PixelKind::Rgb32;
    bool bitFields = false;
    uint8_t alpha = 0;
};
// Writes pattern 48 to 52 for a width x height rectangle; returns the pattern's result.
uint32_t writeDirectPattern(uint32_t canonical, uint64_t width, uint64_t height, const DirectTarget &target);

// Cross-hatch geometry along one axis.
struct GridAxis {
    int64_t thickness = 1; // line thickness
    int64_t spacing = 0;   // gap between consecutive lines
    int64_t margin = 0;    // before the first line (the smaller half of the leftover)
    int64_t lines = 0;     // count + 1
};
int64_t gridThickness(int64_t size, int64_t weight, int64_t count);
GridAxis gridAxis(int64_t size, int64_t weight, int64_t count, int64_t thickness);

// Draws the composite, grid and cross-hatch family (codes 21 to 28).
uint32_t drawCard(Canvas &canvas, uint32_t canonical);
// The seven bars (entries 1..7) across a band of the rectangle.
void drawSevenBars(Canvas &canvas, int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool full);
// The lower reference strip of codes 2 to 5: three cells of w x 11 / 63 (100% dark blue
// reference, white, dark violet reference) and black to the right edge.
void drawReferenceStrip(Canvas &canvas, int64_t y0, int64_t y1);

} // namespace kxv::gen
