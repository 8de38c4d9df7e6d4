// First-order statistics of the frame scan: level classes, chroma sampling, sampling step and
// region, RGB, saturation and hue, line hashes, display light, profile lists; and the agreement
// of the direct and reader paths.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "scan_fixture.h"

namespace kxv::qc::test {
namespace {

using kxv::test::QcSample;

QcFrame busyFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t seed = 1) {
    return kxv::test::qcBusyFrame(layout, width, height, seed);
}

struct Classes {
    int aboveHigh, belowLow, aboveCeiling, belowFloor;
};

struct LevelCase {
    bool tenBit;
    QcSample s;
    Classes luma, cb, cr;
    int nearBlack, nearWhite, outsideLegal, outOfRange;
};

TEST(QcScanLevels, EachSampleCountsInItsClasses) {
    const Classes none{0, 0, 0, 0};
    const Classes mid{0, 0, 0, 0};
    const LevelCase cases[] = {
        // 8-bit: high 230, low 26, luma 5..247, chroma 5..252, near black 38, near white 224, legal 16..235.
        {false, {255, 128, 128}, {1, 0, 1, 0}, mid, mid, 0, 1, 1, 1},
        {false, {4, 128, 128}, {0, 1, 0, 1}, mid, mid, 1, 0, 1, 1},
        {false, {16, 128, 128}, {0, 1, 0, 0}, mid, mid, 1, 0, 0, 0},
        {false, {230, 128, 128}, {0, 0, 0, 0}, mid, mid, 0, 1, 0, 0},
        {false, {231, 128, 128}, {1, 0, 0, 0}, mid, mid, 0, 1, 0, 0},
        {false, {38, 128, 128}, {0, 0, 0, 0}, mid, mid, 1, 0, 0, 0},
        {false, {39, 128, 128}, none, mid, mid, 0, 0, 0, 0},
        {false, {236, 128, 128}, {1, 0, 0, 0}, mid, mid, 0, 1, 1, 0},
        {false, {128, 253, 128}, none, {1, 0, 1, 0}, mid, 0, 0, 0, 1},
        {false, {128, 252, 4}, none, {1, 0, 0, 0}, {0, 1, 0, 1}, 0, 0, 0, 1},
        // 10-bit: high 921, low 102, luma 20..991, chroma 20..1011, near black 152, near white 896,
        // legal 64..940.
        {true, {1023, 512, 512}, {1, 0, 1, 0}, mid, mid, 0, 1, 1, 1},
        {true, {992, 512, 512}, {1, 0, 1, 0}, mid, mid, 0, 1, 1, 1},
        {true, {991, 512, 512}, {1, 0, 0, 0}, mid, mid, 0, 1, 1, 0},
        {true, {152, 512, 512}, none, mid, mid, 1, 0, 0, 0},
        {true, {153, 512, 512}, none, mid, mid, 0, 0, 0, 0},
        {true, {896, 512, 512}, none, mid, mid, 0, 1, 0, 0},
        {true, {895, 512, 512}, none, mid, mid, 0, 0, 0, 0},
        {true, {63, 512, 512}, {0, 1, 0, 0}, mid, mid, 1, 0, 1, 0},
        {true, {19, 512, 512}, {0, 1, 0, 1}, mid, mid, 1, 0, 1, 1},
        {true, {512, 1012, 19}, none, {1, 0, 1, 0}, {0, 1, 0, 1}, 0, 0, 0, 1},
        {true, {512, 1011, 20}, none, {1, 0, 0, 0}, {0, 1, 0, 0}, 0, 0, 0, 0},
    };
    const uint32_t width = 13, height = 3; // odd width: lone last pixel, partial v210 group
    const uint64_t N = width * height, C = 7 * height;
    for (const LevelCase &c : cases) {
        const std::vector<uint32_t> layouts =
            c.tenBit ? std::vector<uint32_t>{KX_SURFACE_V210}
                     : std::vector<uint32_t>{KX_SURFACE_UYVY, KX_SURFACE_YUY2, KX_SURFACE_YUV422P8};
        for (uint32_t layout : layouts) {
            const QcFrame f = kxv::test::qcFlatFrame(layout, width, height, c.s.y, c.s.cb, c.s.cr);
            // Basic flags take the direct first-order scan on layouts 11 and 14; adding the line
            // hash takes the general scan.
            for (uint32_t flags : {kBasicFlags, kBasicFlags | kRowHash}) {
                JobSetup js(f, nullptr, flags);
                const QcScanTotals t = scanWhole(js.job, js.sampledRows());
                SCOPED_TRACE(::testing::Message() << "layout " << layout << " Y " << c.s.y << " Cb " << c.s.cb
                                                  << " Cr " << c.s.cr << " flags " << flags);
                auto expectBlock = [](const QcComponentStats &b, uint64_t n, const Classes &e, uint32_t v) {
                    EXPECT_EQ(b.count, n);
                    EXPECT_EQ(b.sum, n * v);
                    EXPECT_EQ(b.min, static_cast<int32_t>(v));
                    EXPECT_EQ(b.max, static_cast<int32_t>(v));
                    EXPECT_EQ(b.aboveHigh, n * e.aboveHigh);
                    EXPECT_EQ(b.belowLow, n * e.belowLow);
                    EXPECT_EQ(b.aboveCeiling, n * e.aboveCeiling);
                    EXPECT_EQ(b.belowFloor, n * e.belowFloor);
                };
                expectBlock(t.luma, N, c.luma, c.s.y);
                expectBlock(t.cb, C, c.cb, c.s.cb);
                expectBlock(t.cr, C, c.cr, c.s.cr);
                EXPECT_EQ(t.nearBlackCount, N * c.nearBlack);
                EXPECT_EQ(t.nearWhiteCount, N * c.nearWhite);
                EXPECT_EQ(t.outsideLegal, N * c.outsideLegal);
                EXPECT_EQ(t.outOfRange, N * c.outOfRange);
            }
        }
    }
}

TEST(QcScanSampling, RowsColumnsAndChromaFollowStepAndRegion) {
    struct Case {
        uint32_t step;
        QcRegion roi;
        uint32_t rows, perRow, chromaPerRow;
    } const cases[] = {
        {1, {0, 30, 0, 10}, 10, 30, 15},
        {2, {1, 30, 0, 10}, 5, 15, 0}, // odd x0 with an even step: every visited column is odd
        {2, {0, 29, 1, 10}, 5, 15, 15},
        {3, {2, 27, 3, 10}, 3, 9, 5}, // columns 2, 5, ..., 26 (five even); rows 3, 6, 9
        {4, {5, 6, 0, 1}, 1, 1, 0},
        {7, {0, 30, 0, 10}, 2, 5, 3}, // columns 0, 7, 14, 21, 28
    };
    for (uint32_t layout : {KX_SURFACE_UYVY, KX_SURFACE_V210, KX_SURFACE_YUY2}) {
        const QcFrame f = busyFrame(layout, 30, 10);
        for (const Case &c : cases) {
            for (uint32_t flags : {kBasicFlags, kAllFlags}) {
                JobSetup js(f, nullptr, flags | kSaturation | kHue, c.step, c.roi);
                const QcScanTotals t = scanWhole(js.job, js.sampledRows());
                SCOPED_TRACE(::testing::Message()
                             << "layout " << layout << " step " << c.step << " x0 " << c.roi.x0);
                EXPECT_EQ(t.rowsDone, c.rows);
                EXPECT_EQ(t.firstRowSamples, c.perRow);
                EXPECT_EQ(t.luma.count, uint64_t(c.rows) * c.perRow);
                EXPECT_EQ(t.cb.count, uint64_t(c.rows) * c.chromaPerRow);
                EXPECT_EQ(t.saturation.count, uint64_t(c.rows) * c.chromaPerRow);
                EXPECT_EQ(t.hueCount, uint64_t(c.rows) * c.chromaPerRow);
            }
        }
    }
}

TEST(QcScanPaths, DirectScansAddWhatTheGeneralScanAdds) {
    struct Case {
        uint32_t step;
        QcRegion roi;
    } const cases[] = {
        {1, {}},           {1, {3, 28, 1, 9}}, {1, {2, 27, 0, 9}}, {2, {1, 29, 0, 9}}, {3, {0, 29, 2, 9}},
        {5, {4, 25, 0, 9}}};
    for (uint32_t layout : {KX_SURFACE_UYVY, KX_SURFACE_V210}) {
        const QcFrame f = busyFrame(layout, 29, 9, 7);
        for (const Case &c : cases) {
            JobSetup basic(f, nullptr, kBasicFlags, c.step, c.roi);
            ASSERT_TRUE(qcBasicOnly(basic.job));
            JobSetup general(f, nullptr, kBasicFlags | kRowHash, c.step, c.roi);
            ASSERT_FALSE(qcBasicOnly(general.job));
            QcScanTotals a = scanWhole(basic.job, basic.sampledRows());
            QcScanTotals b = scanWhole(general.job, general.sampledRows());
            b.rowHashes.clear();
            SCOPED_TRACE(::testing::Message()
                         << "layout " << layout << " step " << c.step << " x0 " << c.roi.x0);
            expectSameTotals(a, b);
        }
    }
}

TEST(QcScanPaths, DirectAndReaderLayoutsAgreeOnEveryCount) {
    // The same 8-bit picture as Cb Y Cr Y bytes (read directly), Y Cb Y Cr and planar (per-pixel
    // readers): every count, list and hash must agree.
    const QcFrame uyvy = busyFrame(KX_SURFACE_UYVY, 37, 12, 3);
    const QcFrame prevUyvy = busyFrame(KX_SURFACE_UYVY, 37, 12, 4);
    for (uint32_t layout : {KX_SURFACE_YUY2, KX_SURFACE_YUV422P8}) {
        QcFrame other(layout, 37, 12), prevOther(layout, 37, 12);
        other.paint([&](uint32_t x, uint32_t y) { return uyvy.get(x, y); });
        prevOther.paint([&](uint32_t x, uint32_t y) { return prevUyvy.get(x, y); });
        for (uint32_t step : {1u, 2u}) {
            JobSetup a(uyvy, &prevUyvy, kAllFlags, step);
            JobSetup b(other, &prevOther, kAllFlags, step);
            SCOPED_TRACE(::testing::Message() << "layout " << layout << " step " << step);
            expectSameTotals(scanWhole(a.job, a.sampledRows()), scanWhole(b.job, b.sampledRows()));
        }
    }
}

TEST(QcScanRgb, BlackAndWhiteGiveZeroAndOneInEveryChannel) {
    struct Case {
        bool tenBit;
        QcSample s;
        int32_t value;
    } const cases[] = {{false, {16, 128, 128}, 0},
                       {false, {235, 128, 128}, 1 << 20},
                       {true, {64, 512, 512}, 0},
                       {true, {940, 512, 512}, 1 << 20}};
    for (const Case &c : cases) {
        const QcFrame f = kxv::test::qcFlatFrame(c.tenBit ? KX_SURFACE_V210 : KX_SURFACE_UYVY, 1920, 2, c.s.y,
                                                 c.s.cb, c.s.cr);
        for (bool tables : {true, false}) {
            JobSetup js(f, nullptr, kRgbStats | kRgbAll, 1, {}, tables);
            const QcScanTotals t = scanWhole(js.job, js.sampledRows());
            SCOPED_TRACE(::testing::Message() << "Y " << c.s.y << " tables " << tables);
            for (const QcRgbStats *b : {&t.red, &t.green, &t.blue}) {
                EXPECT_EQ(b->count, 3840u);
                EXPECT_EQ(b->min, c.value);
                EXPECT_EQ(b->max, c.value);
                EXPECT_EQ(b->sum, int64_t(c.value) * 3840);
            }
            EXPECT_EQ(t.rgbAll.count, 3u * 3840);
            EXPECT_EQ(t.rgbAll.sum, int64_t(c.value) * 3 * 3840);
        }
    }
}

TEST(QcScanRgb, OutOfGamutValuesAreNotClampedAndTablesMatchTheDirectFormula) {
    // A colour ramp over the whole code range leaves the RGB cube on both sides.
    for (uint32_t layout : {KX_SURFACE_UYVY, KX_SURFACE_V210}) {
        const QcFrame f = kxv::test::qcColourRamp(layout, 64, 64, layout == KX_SURFACE_V210 ? 502 : 126);
        JobSetup withTables(f, nullptr, kRgbStats | kRgbAll, 1, {}, true);
        JobSetup direct(f, nullptr, kRgbStats | kRgbAll, 1, {}, false);
        const QcScanTotals a = scanWhole(withTables.job, withTables.sampledRows());
        const QcScanTotals b = scanWhole(direct.job, direct.sampledRows());
        EXPECT_LT(a.red.min, 0);
        EXPECT_GT(a.red.max, 1 << 20);
        EXPECT_LT(a.blue.min, 0);
        EXPECT_GT(a.blue.max, 1 << 20);
        // Two or three rounded terms against one rounding: at most 2 units apart per value.
        for (auto [p, q] :
             {std::pair{&a.red, &b.red}, {&a.green, &b.green}, {&a.blue, &b.blue}, {&a.rgbAll, &b.rgbAll}}) {
            EXPECT_EQ(p->count, q->count);
            EXPECT_LE(std::abs(p->min - q->min), 2);
            EXPECT_LE(std::abs(p->max - q->max), 2);
            EXPECT_LE(std::llabs(p->sum - q->sum), static_cast<long long>(2 * p->count));
        }
    }
}

TEST(QcScanChroma, SaturationAndHueTablesHoldTheDirectFormulas) {
    for (uint32_t layout : {KX_SURFACE_UYVY, KX_SURFACE_V210}) {
        const QcFrame f = kxv::test::qcColourRamp(layout, 97, 61, 100);
        JobSetup a(f, nullptr, kChromaStats | kSaturation | kHue, 1, {}, true);
        JobSetup b(f, nullptr, kChromaStats | kSaturation | kHue, 1, {}, false);
        const QcScanTotals ta = scanWhole(a.job, a.sampledRows());
        const QcScanTotals tb = scanWhole(b.job, b.sampledRows());
        expectSameTotals(ta, tb);
        EXPECT_GT(ta.saturation.max, ta.saturation.min);
        // Saturation tolerance limits are the top code and 0, which no saturation passes.
        EXPECT_EQ(ta.saturation.aboveCeiling, 0u);
        EXPECT_EQ(ta.saturation.belowFloor, 0u);
        EXPECT_GT(ta.saturation.belowLow, 0u);
    }
    // Neutral chroma: saturation 1 about the integer centre, hue 225 degrees about the exact one.
    const QcFrame grey = kxv::test::qcGreyFrame(KX_SURFACE_UYVY, 8, 2);
    JobSetup g(grey, nullptr, kChromaStats | kSaturation | kHue);
    const QcScanTotals t = scanWhole(g.job, g.sampledRows());
    EXPECT_EQ(t.saturation.sum, t.saturation.count * 1);
    EXPECT_NEAR(t.hueSum / t.hueCount, 45.0, 1e-9); // atan2(0.5, 0.5)
}

TEST(QcScanHash, LinesHashTheirSamplesInOrder) {
    // Independent evaluation of the line hash: column x hashed in lane x mod 4 (lane k starting at
    // the seed plus k), the four lanes then folded in order.
    auto hashOf = [](uint32_t x0, const std::vector<uint32_t> &ys) {
        const uint64_t seed = 0x14650FB0739D0383ull, prime = 0x100000001B3ull;
        uint64_t lane[4] = {seed, seed + 1, seed + 2, seed + 3};
        uint32_t x = x0;
        for (uint32_t y : ys) {
            lane[x % 4] = (lane[x % 4] ^ static_cast<uint32_t>(y + 0x9E3779B9u)) * prime;
            ++x;
        }
        uint64_t h = seed;
        for (uint64_t v : lane) h = (h ^ v) * prime;
        return h;
    };
    QcFrame f = kxv::test::qcGreyFrame(KX_SURFACE_UYVY, 4, 3);
    f.setLuma(1, 0, 40);
    f.setLuma(2, 0, 90);
    f.setLuma(1, 1, 90);
    f.setLuma(2, 1, 40);
    JobSetup js(f, nullptr, kRowHash, 1, {1, 3, 0, 3});
    const QcScanTotals t = scanWhole(js.job, js.sampledRows());
    ASSERT_EQ(t.rowHashes.size(), 3u);
    EXPECT_EQ(t.rowHashes[0], hashOf(1, {40, 90}));
    EXPECT_EQ(t.rowHashes[1], hashOf(1, {90, 40}));
    EXPECT_NE(t.rowHashes[0], t.rowHashes[1]);
    EXPECT_EQ(t.rowHashes[2], hashOf(1, {128, 128}));

    // A longer line, from an odd column to an odd end: every lane takes its columns.
    QcFrame wide = kxv::test::qcGreyFrame(KX_SURFACE_UYVY, 26, 1);
    std::vector<uint32_t> ys;
    for (uint32_t x = 1; x < 24; ++x) {
        ys.push_back((x * 37 + 11) % 220 + 16);
        wide.setLuma(x, 0, ys.back());
    }
    JobSetup jw(wide, nullptr, kRowHash, 1, {1, 24, 0, 1});
    const QcScanTotals tw = scanWhole(jw.job, jw.sampledRows());
    ASSERT_EQ(tw.rowHashes.size(), 1u);
    EXPECT_EQ(tw.rowHashes[0], hashOf(1, ys));

    // Two frames that differ only on lines the step skips hash alike.
    const QcFrame a = busyFrame(KX_SURFACE_V210, 30, 9);
    QcFrame b = a;
    for (uint32_t y = 1; y < 9; y += 2)
        for (uint32_t x = 0; x < 30; ++x) b.setLuma(x, y, 7);
    JobSetup ja(a, nullptr, kRowHash, 2), jb(b, nullptr, kRowHash, 2);
    EXPECT_EQ(scanWhole(ja.job, ja.sampledRows()).rowHashes, scanWhole(jb.job, jb.sampledRows()).rowHashes);
    JobSetup ja1(a, nullptr, kRowHash, 1), jb1(b, nullptr, kRowHash, 1);
    EXPECT_NE(scanWhole(ja1.job, ja1.sampledRows()).rowHashes,
              scanWhole(jb1.job, jb1.sampledRows()).rowHashes);
}

TEST(QcScanLight, DisplayLightOfThePixelsAboveNearBlack) {
    const QcFrame f = kxv::test::qcLumaRamp(KX_SURFACE_V210, 120, 2, 0, 1023);
    const double *table = qcPqLuminanceTable(1023);
    uint64_t count = 0;
    double sum = 0, top = 0;
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 120; ++x) {
            const uint32_t v = f.get(x, y).y;
            top = std::max(top, table[v]);
            if (v > 152) {
                ++count;
                sum += table[v];
            }
        }
    JobSetup js(f, nullptr, kLight);
    const QcScanTotals t = scanWhole(js.job, js.sampledRows());
    EXPECT_EQ(t.lightCount, count);
    EXPECT_DOUBLE_EQ(t.lightMax, 10000.0);
    EXPECT_DOUBLE_EQ(t.lightMax, top);
    EXPECT_NEAR(t.lightSum, sum, 1e-9 * sum);

    // Without a table the same pixels are counted with no light.
    JobSetup none(f, nullptr, kLight, 1, {}, false);
    const QcScanTotals z = scanWhole(none.job, none.sampledRows());
    EXPECT_EQ(z.lightCount, count);
    EXPECT_EQ(z.lightMax, 0.0);
    EXPECT_EQ(z.lightSum, 0.0);
}

TEST(QcScanProfiles, ListsCountPerLineAndColumnOfTheRegion) {
    const uint32_t W = 24, H = 10, line = 4;
    const QcFrame f = kxv::test::qcBlackLineFrame(KX_SURFACE_UYVY, W, H, line);
    const QcRegion roi{2, 20, 1, 9};
    JobSetup js(f, nullptr, kNearBlack | kNearWhite | kBorder | kRowProfile | kColumnProfile, 1, roi);
    const QcScanTotals t = scanWhole(js.job, js.sampledRows());
    const uint32_t cols = roi.x1 - roi.x0, rows = roi.y1 - roi.y0;
    ASSERT_EQ(t.rowNearBlack.size(), H);
    ASSERT_EQ(t.columnSamples.size(), W);
    ASSERT_EQ(t.rowLumaMin.size(), H);
    ASSERT_EQ(t.columnLumaSum.size(), W);
    for (uint32_t y = 0; y < H; ++y) {
        const bool in = y >= roi.y0 && y < roi.y1;
        SCOPED_TRACE(y);
        EXPECT_EQ(t.rowSamples[y], in ? cols : 0);
        EXPECT_EQ(t.rowNearBlack[y], in && y == line ? cols : 0);
        EXPECT_EQ(t.rowLumaCount[y], in ? cols : 0);
        EXPECT_EQ(t.rowChromaCount[y], in ? cols / 2 : 0);
        EXPECT_EQ(t.rowDark[y], in && y == line ? cols : 0);
        EXPECT_EQ(t.rowLumaSum[y], in ? uint64_t(cols) * (y == line ? 16 : 128) : 0);
        EXPECT_EQ(t.rowLumaSq[y], in ? uint64_t(cols) * (y == line ? 256 : 16384) : 0);
        EXPECT_EQ(t.rowLumaMin[y], in ? (y == line ? 16u : 128u) : 255u);
        EXPECT_EQ(t.rowLumaMax[y], in ? (y == line ? 16u : 128u) : 0u);
        EXPECT_EQ(t.rowCbMin[y], in ? 128u : 255u);
        EXPECT_EQ(t.rowCrMax[y], in ? 128u : 0u);
    }
    for (uint32_t x = 0; x < W; ++x) {
        const bool in = x >= roi.x0 && x < roi.x1;
        EXPECT_EQ(t.columnSamples[x], in ? rows : 0) << x;
        EXPECT_EQ(t.columnNearBlack[x], in ? 1u : 0u) << x;
        EXPECT_EQ(t.columnCount[x], in ? rows : 0) << x;
        EXPECT_EQ(t.columnLumaSum[x], in ? uint64_t(rows - 1) * 128 + 16 : 0) << x;
    }
    EXPECT_EQ(t.nearBlackCount, cols);

    // Lists whose flags are off stay empty.
    JobSetup off(f, nullptr, kNearBlack);
    const QcScanTotals e = scanWhole(off.job, off.sampledRows());
    EXPECT_TRUE(e.rowNearBlack.empty() && e.columnSamples.empty() && e.rowLumaSum.empty() &&
                e.rowLumaMin.empty() && e.columnLumaSum.empty() && e.rowHashes.empty());
}

TEST(QcScanReset, EmptyBandsLeaveTheTotalsReset) {
    const QcFrame f = busyFrame(KX_SURFACE_V210, 12, 6);
    JobSetup js(f, nullptr, kAllFlags);
    struct Band {
        uint32_t first, end, step;
    } const bands[] = {{3, 3, 1}, {4, 2, 1}, {6, 9, 1}, {2, 5, 4}};
    for (const Band &b : bands) {
        QcScanJob job = js.job;
        job.firstRow = b.first;
        job.endRow = b.end;
        job.step = b.step;
        QcScanTotals t;
        t.luma.count = 99; // stale values of an earlier frame
        t.rowHashes = {1, 2, 3};
        qcScanRows(job, t);
        SCOPED_TRACE(::testing::Message() << b.first << ".." << b.end << " step " << b.step);
        EXPECT_EQ(t.rowsDone, 0u);
        EXPECT_EQ(t.luma.count, 0u);
        EXPECT_EQ(t.luma.min, 1023);
        EXPECT_EQ(t.luma.max, 0);
        EXPECT_EQ(t.red.min, INT32_MAX);
        EXPECT_EQ(t.red.max, INT32_MIN);
        EXPECT_TRUE(t.rowHashes.empty());
        EXPECT_EQ(t.rowLumaMin, std::vector<uint32_t>(6, 1023));
    }
}

} // namespace
} // namespace kxv::qc::test

namespace kxv::qc::test {
namespace {

TEST(QcScanPaths, ScansAddWhatThePixelRuleAdds) {
    // qcAddPixel is the first-order rule applied to one pixel at a time; the scans must reach the
    // same totals whichever way they accumulate.
    const uint32_t flags = kBasicFlags | kSaturation | kHue;
    for (uint32_t layout : {KX_SURFACE_UYVY, KX_SURFACE_V210, KX_SURFACE_YUY2}) {
        const QcFrame f = busyFrame(layout, 45, 11, 9);
        for (uint32_t step : {1u, 2u, 3u}) {
            for (uint32_t extra : {0u, uint32_t{kRowHash}}) {
                JobSetup js(f, nullptr, flags | extra, step, {1, 44, 0, 11});
                QcScanTotals expected;
                qcResetTotals(expected, js.job);
                std::vector<uint32_t> Y, Cb, Cr;
                for (uint32_t y = js.job.y0; y < js.job.y1; y += step) {
                    qcReadComponentRow(f.pixel(), y, f.width(), Y, Cb, Cr);
                    for (uint32_t x = js.job.x0; x < js.job.x1; x += step)
                        qcAddPixel(js.job, expected, Y[x], Cb[x / 2], Cr[x / 2], x);
                }
                QcScanTotals got = scanWhole(js.job, js.sampledRows());
                // The per-line lists are the scan's bookkeeping; the sums they give are compared.
                got.rowHashes.clear();
                got.rowHueSums.clear();
                got.rowLightSums.clear();
                got.rowsDone = got.firstRowSamples = 0;
                SCOPED_TRACE(::testing::Message()
                             << "layout " << layout << " step " << step << " extra " << extra);
                expectSameTotals(got, expected);
            }
        }
    }
}

} // namespace
} // namespace kxv::qc::test
