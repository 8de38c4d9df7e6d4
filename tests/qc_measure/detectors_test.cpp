// Local detectors of the frame scan on pictures with one known defect each. Expected counts are
// worked out from the detector rules and the code levels (8-bit unless stated).
#include <gtest/gtest.h>

#include "scan_fixture.h"

namespace kxv::qc::test {
namespace {

using kxv::test::QcSample;

QcScanTotals scan(const QcFrame &f, const QcFrame *prev, uint32_t flags, uint32_t step = 1,
                  QcRegion roi = {}) {
    JobSetup js(f, prev, flags, step, roi);
    return scanWhole(js.job, js.sampledRows());
}

TEST(QcDetectors, FlatFieldIsExaminedAndFindsNothing) {
    for (uint32_t layout : {KX_SURFACE_UYVY, KX_SURFACE_V210, KX_SURFACE_YUY2}) {
        const QcFrame f = kxv::test::qcGreyFrame(layout, 40, 12);
        const QcFrame prev = kxv::test::qcIdenticalCopy(f);
        const QcScanTotals t = scan(f, &prev, kAllFlags);
        SCOPED_TRACE(layout);
        for (uint64_t examined :
             {t.gradientCount, t.verticalCount, t.gridCount, t.interiorCount, t.gridPositions,
              t.offGridPositions, t.textureCount, t.fineCount, t.chromaEdgeCount, t.chromaOnFlatCount,
              t.impulseCount, t.spotCount, t.combCount, t.motionCount, t.diffLumaCount, t.diffChromaCount})
            EXPECT_GT(examined, 0u);
        for (uint64_t found :
             {t.gradientOver,    t.gradientSum,     t.gridSum,     t.interiorSum, t.verticalSum,
              t.gridEdgeHits,    t.offGridEdgeHits, t.textureHits, t.fineHits,    t.chromaEdgeHits,
              t.chromaOnFlatSum, t.impulseHits,     t.spotHits,    t.combHits,    t.stuckHits,
              t.darkHits,        t.ringHits,        t.ringEdges,   t.motionSum,   t.diffLumaSum,
              t.diffCbSum,       t.diffCrSum})
            EXPECT_EQ(found, 0u);
        // Counters examined per pixel: lines with a line above, columns with a left neighbour.
        EXPECT_EQ(t.gradientCount, 11u * 39);
        EXPECT_EQ(t.impulseCount, 11u * 38);
        EXPECT_EQ(t.combCount, 10u * 40);
    }
}

TEST(QcDetectors, BlockPatternGradientLiesOnTheEightPixelGrid) {
    // 64 x 64 squares of 8 x 8: 7 inner columns and 7 inner lines of steps of 10 (8-bit) or 40.
    for (auto [layout, a, b] :
         {std::tuple{KX_SURFACE_UYVY, 100u, 110u}, std::tuple{KX_SURFACE_V210, 400u, 440u}}) {
        const QcFrame f = kxv::test::qcBlockPattern(layout, 64, 64, a, b, 8);
        const QcScanTotals t = scan(f, nullptr, kGradient | kGridEdges);
        const uint64_t step = b - a;
        EXPECT_EQ(t.interiorSum, 0u);
        EXPECT_EQ(t.gradientCount, 63u * 63);
        EXPECT_EQ(t.gridSum, step * (7 * 63 + 7 * 63));
        EXPECT_EQ(t.gradientSum, t.gridSum);
        EXPECT_EQ(t.verticalSum, step * 7 * 63);
        EXPECT_EQ(t.gridCount + t.interiorCount, t.gradientCount);
        EXPECT_EQ(t.gradientOver, 0u) << "steps below 8 % of the range";
    }
}

TEST(QcDetectors, SixteenPixelGridEdgesOnAndOffTheGrid) {
    struct Case {
        uint32_t offset; // stripes change at x % 16 == offset
        uint64_t grid, offGrid;
    } const cases[] = {{0, 7 * 3, 0}, {4, 0, 7 * 4}, {1, 0, 0}}; // positions 1 and 15 are not counted
    for (const Case &c : cases) {
        QcFrame f(KX_SURFACE_UYVY, 64, 8);
        f.paint([&](uint32_t x, uint32_t) {
            return QcSample{((x + 16 - c.offset) / 16) & 1 ? 130u : 100u, 128, 128};
        });
        const QcScanTotals t = scan(f, nullptr, kGradient | kGridEdges);
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(t.gridPositions, 7u * 3); // x = 16, 32, 48 on lines 1..7
        EXPECT_EQ(t.offGridPositions, 7u * 52);
        EXPECT_EQ(t.gridEdgeHits, c.grid);
        EXPECT_EQ(t.offGridEdgeHits, c.offGrid);
    }
    // Grid edges need the gradient detector.
    const QcFrame f = kxv::test::qcBlockPattern(KX_SURFACE_UYVY, 64, 8, 100, 130, 16);
    EXPECT_EQ(scan(f, nullptr, kGridEdges).gridPositions, 0u);
}

struct PixelCase {
    const char *name;
    uint32_t layout, background, value;
    enum Prev { kNone, kSame, kWithout } prev;
    uint64_t stuck, dark, impulse;
};

TEST(QcDetectors, SinglePixelDefects) {
    using P = PixelCase;
    const PixelCase cases[] = {
        {"impulse", KX_SURFACE_UYVY, 20, 200, P::kNone, 0, 0, 1},
        {"impulse that was there before", KX_SURFACE_UYVY, 20, 200, P::kSame, 0, 0, 0},
        {"impulse new in this frame", KX_SURFACE_UYVY, 20, 200, P::kWithout, 0, 0, 1},
        {"white stuck", KX_SURFACE_UYVY, 100, 235, P::kSame, 1, 0, 0},
        {"white, no previous", KX_SURFACE_UYVY, 100, 235, P::kNone, 1, 0, 1},
        {"white, moving", KX_SURFACE_UYVY, 100, 235, P::kWithout, 0, 0, 1},
        {"black stuck", KX_SURFACE_UYVY, 150, 16, P::kSame, 1, 0, 0},
        {"dark spot", KX_SURFACE_UYVY, 120, 60, P::kNone, 0, 1, 0},
        {"dark spot, still", KX_SURFACE_UYVY, 120, 60, P::kSame, 0, 1, 0},
        {"dark spot, moving", KX_SURFACE_UYVY, 120, 60, P::kWithout, 0, 0, 0},
        {"10-bit white stuck", KX_SURFACE_V210, 400, 940, P::kSame, 1, 0, 0},
        {"10-bit impulse", KX_SURFACE_V210, 400, 940, P::kNone, 1, 0, 1},
        {"reader layout stuck", KX_SURFACE_YUV422P8, 100, 235, P::kSame, 1, 0, 0},
    };
    for (const PixelCase &c : cases) {
        const QcFrame f = kxv::test::qcStuckPixelFrame(c.layout, 16, 8, c.background, 5, 3, c.value);
        QcFrame prev = c.prev == P::kSame
                           ? kxv::test::qcIdenticalCopy(f)
                           : kxv::test::qcStuckPixelFrame(c.layout, 16, 8, c.background, 5, 3, c.background);
        const QcScanTotals t = scan(f, c.prev == P::kNone ? nullptr : &prev, kStuck | kDark | kImpulses);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.stuckHits, c.stuck);
        EXPECT_EQ(t.darkHits, c.dark);
        EXPECT_EQ(t.impulseHits, c.impulse);
        EXPECT_EQ(t.impulseCount, 7u * 14);
    }
    // At the edge of the region the five-neighbour set is incomplete: nothing is examined there.
    const QcFrame edge = kxv::test::qcStuckPixelFrame(KX_SURFACE_UYVY, 16, 8, 20, 0, 3, 200);
    EXPECT_EQ(scan(edge, nullptr, kImpulses).impulseHits, 0u);
    EXPECT_EQ(scan(edge, nullptr, kImpulses, 1, {1, 16, 0, 8}).impulseHits, 0u);
}

TEST(QcDetectors, AlternateLinesComb) {
    for (auto [layout, even, odd] :
         {std::tuple{KX_SURFACE_UYVY, 50u, 150u}, std::tuple{KX_SURFACE_V210, 200u, 600u}}) {
        const QcFrame f = kxv::test::qcCombFrame(layout, 24, 10, even, odd);
        const QcScanTotals t = scan(f, nullptr, kCombing);
        EXPECT_EQ(t.combCount, 8u * 24) << "every pixel from the third line on";
        EXPECT_EQ(t.combHits, 8u * 24);
        // Every other line sampled: no line two frame lines up is kept, nothing is examined.
        EXPECT_EQ(scan(f, nullptr, kCombing, 2).combCount, 0u);
    }
    const QcFrame ramp = kxv::test::qcVerticalRamp(KX_SURFACE_UYVY, 24, 10, 30, 210);
    const QcScanTotals t = scan(ramp, nullptr, kCombing);
    EXPECT_EQ(t.combHits, 0u);
    EXPECT_EQ(t.combCount, 8u * 24);
}

TEST(QcDetectors, RingingAfterAStrongStep) {
    const std::vector<uint32_t> rings = {180, 180, 230, 140, 180, 180, 180, 180};
    const std::vector<uint32_t> clean = {180};
    struct Case {
        const char *name;
        uint32_t layout, scale, width;
        const std::vector<uint32_t> *profile;
        uint64_t edges, hits;
    } const cases[] = {
        // The step at column 5 is the only examined column when the line ends at 5 + 11.
        {"ringing", KX_SURFACE_UYVY, 1, 16, &rings, 1, 1},
        {"no ringing", KX_SURFACE_UYVY, 1, 16, &clean, 1, 0},
        // On a longer line the 230 -> 140 fall is a strong step too, with a slope before it.
        {"ringing, long line", KX_SURFACE_UYVY, 1, 40, &rings, 2, 1},
        {"10-bit ringing", KX_SURFACE_V210, 4, 16, &rings, 1, 1},
        {"reader layout", KX_SURFACE_YUY2, 1, 16, &rings, 1, 1},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> profile = *c.profile;
        for (uint32_t &v : profile) v *= c.scale;
        const QcFrame f = kxv::test::qcRingingStep(c.layout, c.width, 3, 5, 16 * c.scale, profile);
        const QcScanTotals t = scan(f, nullptr, kRinging);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.ringEdges, 3 * c.edges);
        EXPECT_EQ(t.ringHits, 3 * c.hits);
    }
    // The step must lie at least three columns into the region.
    const QcFrame f = kxv::test::qcRingingStep(KX_SURFACE_UYVY, 16, 1, 5, 16, rings);
    EXPECT_EQ(scan(f, nullptr, kRinging, 1, {3, 16, 0, 1}).ringHits, 0u);
    EXPECT_EQ(scan(f, nullptr, kRinging, 1, {2, 16, 0, 1}).ringHits, 1u);
}

TEST(QcDetectors, ChangeFromThePreviousFrame) {
    // Scene cut: every luma sample moves by the same amount; chroma stays.
    for (auto [layout, shift] : {std::pair{KX_SURFACE_UYVY, 30}, std::pair{KX_SURFACE_V210, 123}}) {
        auto [before, after] = kxv::test::qcSceneCut(layout, 30, 6, shift);
        const QcScanTotals t = scan(after, &before, kFrameDiff | kChromaDiff);
        const uint64_t N = 30 * 6;
        EXPECT_EQ(t.diffLumaCount, N);
        EXPECT_EQ(t.diffLumaSum, N * shift);
        EXPECT_DOUBLE_EQ(t.diffLumaSq, double(N) * shift * shift);
        EXPECT_EQ(t.diffChromaCount, N / 2);
        EXPECT_EQ(t.diffCbSum + t.diffCrSum, 0u);
    }
    // Chroma change on even columns only.
    const QcFrame a = kxv::test::qcFlatFrame(KX_SURFACE_UYVY, 10, 2, 100, 140, 100);
    const QcFrame b = kxv::test::qcFlatFrame(KX_SURFACE_UYVY, 10, 2, 100, 128, 107);
    const QcScanTotals t = scan(a, &b, kChromaDiff);
    EXPECT_EQ(t.diffChromaCount, 10u);
    EXPECT_EQ(t.diffCbSum, 120u);
    EXPECT_EQ(t.diffCrSum, 70u);
    EXPECT_DOUBLE_EQ(t.diffCrSq, 490.0);
    EXPECT_EQ(t.diffLumaCount, 0u) << "frame difference off";
    // Without a previous frame nothing of this is measured.
    const QcScanTotals none = scan(a, nullptr, kAllFlags);
    EXPECT_EQ(none.diffLumaCount + none.diffChromaCount + none.motionCount, 0u);
}

TEST(QcDetectors, MotionResidualForgivesOnePixelShifts) {
    auto pattern = [](uint32_t i) { return 20 + (i * i * 7) % 200; };
    QcFrame prev(KX_SURFACE_UYVY, 32, 8), right(KX_SURFACE_UYVY, 32, 8), down(KX_SURFACE_UYVY, 32, 8);
    prev.paint([&](uint32_t x, uint32_t y) { return QcSample{pattern(x + 3 * y), 128, 128}; });
    // Moved one pixel right (the first column repeats), and one line down (the first line repeats).
    right.paint([&](uint32_t x, uint32_t y) { return prev.get(x ? x - 1 : 0, y); });
    down.paint([&](uint32_t x, uint32_t y) { return prev.get(x, y ? y - 1 : 0); });
    for (const QcFrame *moved : {&right, &down}) {
        const QcScanTotals t = scan(*moved, &prev, kMotion | kFrameDiff);
        EXPECT_EQ(t.motionCount, 32u * 8);
        EXPECT_EQ(t.motionSum, 0u);
        EXPECT_GT(t.diffLumaSum, 0u);
    }
    // With step 2 the previous frame's line above is not kept: the downward move shows.
    EXPECT_GT(scan(down, &prev, kMotion, 2).motionSum, 0u);
    EXPECT_EQ(scan(right, &prev, kMotion, 2).motionSum, 0u);
}

TEST(QcDetectors, StepTwoComparesWithTheLineTwoFrameLinesUp) {
    const QcFrame f = kxv::test::qcVerticalRamp(KX_SURFACE_UYVY, 20, 11, 20, 50); // +3 per line
    const QcScanTotals one = scan(f, nullptr, kGradient);
    EXPECT_EQ(one.verticalSum, 3u * one.verticalCount);
    const QcScanTotals two = scan(f, nullptr, kGradient, 2);
    EXPECT_EQ(two.verticalCount, 5u * 9); // lines 2, 4, ..., 10; columns 2, 4, ..., 18
    EXPECT_EQ(two.verticalSum, 6u * two.verticalCount);
    EXPECT_EQ(two.gradientSum, two.verticalSum) << "horizontal neighbours are the true neighbours";
}

TEST(QcDetectors, TextureAndFineDetail) {
    // One-pixel checkerboards: coarse (steps of 80) is texture; fine (steps of 10) is flat detail.
    struct Case {
        uint32_t a, b;
        bool texture, fine;
    } const cases[] = {{100, 180, true, false}, {100, 110, false, true}, {100, 103, false, false}};
    for (const Case &c : cases) {
        const QcFrame f = kxv::test::qcBlockPattern(KX_SURFACE_UYVY, 20, 6, c.a, c.b, 1);
        const QcScanTotals t = scan(f, nullptr, kTexture);
        const uint64_t n = 5 * 19;
        SCOPED_TRACE(c.b);
        EXPECT_EQ(t.textureCount, n);
        EXPECT_EQ(t.textureHits, c.texture ? n : 0);
        EXPECT_EQ(t.fineCount, c.texture ? 0 : n);
        EXPECT_EQ(t.fineHits, c.fine ? n : 0);
    }
}

TEST(QcDetectors, ColourSpotAndColourEdges) {
    // Flat grey with one pixel pair (columns 10, 11 of line 3) of Cb 200.
    QcFrame f = kxv::test::qcGreyFrame(KX_SURFACE_UYVY, 24, 8);
    f.set(10, 3, 128, 200, 128);
    f.set(11, 3, 128, 200, 128);
    const QcFrame same = kxv::test::qcIdenticalCopy(f);
    const QcFrame without = kxv::test::qcGreyFrame(KX_SURFACE_UYVY, 24, 8);
    struct Case {
        const QcFrame *prev;
        uint64_t spots;
    } const cases[] = {{nullptr, 1}, {&same, 0}, {&without, 1}};
    for (const Case &c : cases) {
        const QcScanTotals t = scan(f, c.prev, kSpots | kTexture);
        EXPECT_EQ(t.spotHits, c.spots);
        EXPECT_EQ(t.spotCount, 7u * 10); // lines 1..7, chroma entries 1..10
        // One chroma edge both across and down; the flat luma around counts the three changes.
        EXPECT_EQ(t.chromaEdgeHits, 1u);
        EXPECT_EQ(t.chromaEdgeCount, 7u * 11);
        EXPECT_EQ(t.chromaOnFlatCount, 7u * 11);
        EXPECT_EQ(t.chromaOnFlatSum, 144u + 72 + 72);
    }
}

} // namespace
} // namespace kxv::qc::test
