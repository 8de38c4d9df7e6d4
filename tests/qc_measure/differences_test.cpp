// Field and block differences between consecutive frames.
#include <gtest/gtest.h>

#include "qc/measure/qc_differences.h"
#include "qc/measure/qc_pool.h"
#include "support/qc_frames.h"

namespace kxv::qc {
namespace {

using kxv::test::QcFrame;
using kxv::test::QcSample;

QcFieldSums fields(const QcFrame &a, const QcFrame &b, QcRegion roi, uint32_t step = 1,
                   uint32_t threads = 1) {
    QcFieldSums t;
    qcFieldDifferences(a.pixel(), b.pixel(), roi, step, threads, t);
    return t;
}

QcRegion whole(const QcFrame &f) {
    return {0, f.width(), 0, f.height()};
}

TEST(QcFieldDifferences, IdenticalFramesHaveNoTemporalDifference) {
    const QcFrame a = kxv::test::qcBusyFrame(KX_SURFACE_UYVY, 64, 40);
    const QcFrame b = kxv::test::qcIdenticalCopy(a);
    const QcFieldSums t = fields(a, b, whole(a));
    EXPECT_EQ(t.evenTemporalSum + t.oddTemporalSum, 0u);
    EXPECT_EQ(t.differenceSum, 0u);
    EXPECT_GT(t.interlineSum, 0u);
    // Against the previous frame's line above is then the same as against this frame's.
    EXPECT_EQ(t.evenCrossSum + t.oddCrossSum, t.interlineSum);
    EXPECT_EQ(t.evenCrossCount + t.oddCrossCount, t.interlineCount);
}

TEST(QcFieldDifferences, ChangedFieldShowsInItsParityOnly) {
    // The previous frame is this one with even lines 10 codes darker.
    const QcFrame a = kxv::test::qcBusyFrame(KX_SURFACE_V210, 48, 20, 3);
    QcFrame b = a;
    b.paint([&](uint32_t x, uint32_t y) {
        QcSample s = a.get(x, y);
        if (y % 2 == 0) s.y = s.y >= 10 ? s.y - 10 : s.y + 10;
        return s;
    });
    const QcFieldSums t = fields(a, b, whole(a));
    EXPECT_EQ(t.oddTemporalSum, 0u);
    EXPECT_EQ(t.evenTemporalSum, 10u * t.evenTemporalCount);
    EXPECT_EQ(t.evenTemporalCount, 10u * 12); // 10 even lines, columns 0, 4, ..., 44
    EXPECT_EQ(t.oddTemporalCount, 10u * 12);
    EXPECT_EQ(t.differenceSum, t.evenTemporalSum);
    EXPECT_EQ(t.differenceCount, 20u * 12);
}

// Layout 11 reads its luma bytes in place; a planar copy of the same pictures takes the readers.
TEST(QcFieldDifferences, DirectLumaBytesGiveTheReadersSums) {
    const QcFrame a = kxv::test::qcBusyFrame(KX_SURFACE_UYVY, 70, 23, 1),
                  b = kxv::test::qcBusyFrame(KX_SURFACE_UYVY, 70, 23, 2);
    QcFrame pa(KX_SURFACE_YUV422P8, 70, 23), pb(KX_SURFACE_YUV422P8, 70, 23);
    pa.paint([&](uint32_t x, uint32_t y) { return a.get(x, y); });
    pb.paint([&](uint32_t x, uint32_t y) { return b.get(x, y); });
    const QcRegion regions[] = {whole(a), {3, 67, 1, 22}, {1, 9, 5, 8}};
    for (const QcRegion &r : regions)
        for (uint32_t step : {1u, 3u})
            for (uint32_t threads : {1u, 3u}) {
                SCOPED_TRACE(::testing::Message()
                             << "region " << r.x0 << ".." << r.x1 << " x " << r.y0 << ".." << r.y1
                             << ", step " << step << ", threads " << threads);
                const QcFieldSums d = fields(a, b, r, step, threads), e = fields(pa, pb, r, step, threads);
#define KXV_QC_SAME_FIELD(type, name, combine) EXPECT_EQ(d.name, e.name) << #name;
                KXV_QC_FIELD_SUMS(KXV_QC_SAME_FIELD)
#undef KXV_QC_SAME_FIELD
                EXPECT_GT(d.interlineCount, 0u);
            }
}

TEST(QcFieldDifferences, ColumnStepFollowsSamplingAndWidth) {
    struct Case {
        uint32_t width, step, perLine;
    } const cases[] = {{1920, 1, 480}, {3840, 1, 480}, {3839, 1, 960},
                       {1920, 3, 640}, {1920, 2, 960}, {100, 0, 25}};
    for (const Case &c : cases) {
        const QcFrame a = kxv::test::qcGreyFrame(KX_SURFACE_UYVY, c.width, 5);
        const QcFieldSums t = fields(a, a, {0, c.width, 1, 5}, c.step);
        SCOPED_TRACE(::testing::Message() << c.width << " wide, step " << c.step);
        EXPECT_EQ(t.evenTemporalCount + t.oddTemporalCount, 4u * c.perLine);
        // Lines 1..4: the region's first line has no line above; 2 and 4 are even, 3 is odd.
        EXPECT_EQ(t.interlineCount, 3u * c.perLine);
        EXPECT_EQ(t.evenCrossCount, 2u * c.perLine);
        EXPECT_EQ(t.oddCrossCount, 1u * c.perLine);
    }
}

TEST(QcFieldDifferences, FrameDifferenceOfTheSameSamples) {
    auto [before, after] = kxv::test::qcSceneCut(KX_SURFACE_UYVY, 40, 8, 20);
    const QcFieldSums t = fields(after, before, whole(after));
    EXPECT_EQ(t.evenTemporalSum + t.oddTemporalSum, 20u * 10 * 8);
    EXPECT_EQ(t.differenceSum, 20u * 10 * 8);
    EXPECT_EQ(t.differenceCount, 10u * 8);
    // All zero for a missing frame or an empty region, whatever the record held.
    for (const QcRegion &roi : {whole(before), QcRegion{10, 10, 0, 8}, QcRegion{0, 40, 9, 3}}) {
        QcFieldSums u;
        u.differenceSum = u.interlineCount = u.evenTemporalCount = 5;
        qcFieldDifferences(roi.x1 == 40 && roi.y1 == 8 ? nullptr : after.pixel(), before.pixel(), roi, 1, 1,
                           u);
        EXPECT_EQ(u.differenceSum + u.interlineCount + u.evenTemporalCount, 0u);
    }
}

using BlockMap = QcBlockMap;

BlockMap blocks(const KXPixel *a, const KXPixel *b, QcRegion roi, uint32_t step, uint32_t threads = 1) {
    BlockMap m;
    m.totalDifference = m.totalSamples = 7; // cleared by the call
    const uint32_t across = (roi.x1 - roi.x0 + 15) / 16, down = (roi.y1 - roi.y0 + 15) / 16;
    qcBlockDifferences(a, b, roi, step, across, down, threads, m);
    return m;
}

TEST(QcBlockDifferences, RegionSmallerThanABlockIsOneClippedBlock) {
    const QcFrame cur = kxv::test::qcLumaRamp(KX_SURFACE_UYVY, 12, 12, 100, 210); // +10 per column
    const QcFrame prev = kxv::test::qcFlatFrame(KX_SURFACE_UYVY, 12, 12, 90, 128, 128);
    const BlockMap m = blocks(cur.pixel(), prev.pixel(), {1, 11, 2, 12}, 1);
    ASSERT_EQ(m.samples.size(), 1u);
    // Step 1 samples every 4th pixel: columns 1, 5, 9 on lines 2, 6, 10.
    EXPECT_EQ(m.samples[0], 9u);
    EXPECT_EQ(m.totalSamples, 9u);
    // |cur - 90| at columns 1, 5, 9 is 20, 60, 100 on each line.
    EXPECT_EQ(m.difference[0], 3u * (20 + 60 + 100));
    EXPECT_EQ(m.totalDifference, m.difference[0]);
    // Activity: the left neighbour (not the previous sample) differs by 10, except at the region's
    // first column; the ramp is the same on every line.
    EXPECT_EQ(m.activity[0], 3u * (0 + 10 + 10));
}

TEST(QcBlockDifferences, ChangeStaysInItsBlock) {
    const QcFrame prev = kxv::test::qcGreyFrame(KX_SURFACE_V210, 40, 36);
    QcFrame cur = prev;
    cur.setLuma(37, 20, 600); // block column 2, block row 1 (clipped blocks at the right and bottom)
    const BlockMap m = blocks(cur.pixel(), prev.pixel(), {0, 40, 0, 36}, 4);
    ASSERT_EQ(m.samples.size(), 3u * 3);
    EXPECT_EQ(m.samples[0], 16u);
    EXPECT_EQ(m.samples[2], 4u * 2); // columns 32, 36
    EXPECT_EQ(m.samples[8], 2u * 1); // columns 32, 36 on line 32
    for (size_t i = 0; i < m.difference.size(); ++i) EXPECT_EQ(m.difference[i], 0u) << i; // 37 is not sampled
    cur.setLuma(36, 20, 600);
    const BlockMap n = blocks(cur.pixel(), prev.pixel(), {0, 40, 0, 36}, 4);
    for (size_t i = 0; i < n.difference.size(); ++i) EXPECT_EQ(n.difference[i], i == 5 ? 88u : 0u) << i;
    EXPECT_EQ(n.totalDifference, 88u);
}

TEST(QcBlockDifferences, IdenticalFramesAndMissingInput) {
    const QcFrame a = kxv::test::qcBusyFrame(KX_SURFACE_UYVY, 50, 34);
    const BlockMap m = blocks(a.pixel(), a.pixel(), {0, 50, 0, 34}, 1);
    EXPECT_EQ(m.totalDifference, 0u);
    EXPECT_GT(m.totalSamples, 0u);
    for (uint64_t d : m.difference) EXPECT_EQ(d, 0u);
    // The map is sized and zeroed, and the totals cleared, even when nothing can be measured.
    for (const KXPixel *missing : {static_cast<const KXPixel *>(nullptr)}) {
        BlockMap e;
        e.samples.assign(2, 9);
        e.totalDifference = e.totalSamples = 7;
        qcBlockDifferences(a.pixel(), missing, {0, 50, 0, 34}, 1, 4, 3, 1, e);
        EXPECT_EQ(e.samples, std::vector<uint32_t>(12, 0));
        EXPECT_EQ(e.difference, std::vector<uint64_t>(12, 0));
        EXPECT_EQ(e.totalDifference + e.totalSamples, 0u);
    }
}

// The block map of layout 11 also reads the luma bytes in place: a planar copy, bands that start
// inside the picture, clipped blocks and sampling steps that do not divide 16 give the same map.
TEST(QcBlockDifferences, DirectLumaBytesGiveTheReadersMap) {
    const QcFrame a = kxv::test::qcBusyFrame(KX_SURFACE_UYVY, 90, 70, 1),
                  b = kxv::test::qcBusyFrame(KX_SURFACE_UYVY, 90, 70, 2);
    QcFrame pa(KX_SURFACE_YUV422P8, 90, 70), pb(KX_SURFACE_YUV422P8, 90, 70);
    pa.paint([&](uint32_t x, uint32_t y) { return a.get(x, y); });
    pb.paint([&](uint32_t x, uint32_t y) { return b.get(x, y); });
    const QcRegion regions[] = {whole(a), {3, 87, 1, 69}, {1, 9, 5, 8}};
    for (const QcRegion &r : regions)
        for (uint32_t step : {1u, 5u, 16u}) {
            // Bands split the block rows only when the map is large, so the bands are set up here.
            const uint32_t across = (r.x1 - r.x0 + 15) / 16, down = (r.y1 - r.y0 + 15) / 16;
            BlockMap direct, readers;
            QcBlockPass p, q;
            const uint32_t n = qcBlockPrepare(a.pixel(), b.pixel(), r, step, across, down, 3, direct, p);
            ASSERT_EQ(qcBlockPrepare(pa.pixel(), pb.pixel(), r, step, across, down, 3, readers, q), n);
            for (uint32_t i = 0; i < n; ++i) {
                qcBlockBand(p, i);
                qcBlockBand(q, i);
            }
            qcBlockTotals(p);
            qcBlockTotals(q);
            SCOPED_TRACE(::testing::Message() << "region " << r.x0 << ".." << r.x1 << " x " << r.y0 << ".."
                                              << r.y1 << ", step " << step << ", bands " << n);
            EXPECT_EQ(direct.samples, readers.samples);
            EXPECT_EQ(direct.difference, readers.difference);
            EXPECT_EQ(direct.activity, readers.activity);
            EXPECT_EQ(direct.totalDifference, readers.totalDifference);
            EXPECT_GT(direct.totalSamples, 0u);
        }
}

TEST(QcDifferencesOnPool, ResultsDoNotDependOnTheJobCount) {
    const QcFrame a = kxv::test::qcBusyFrame(KX_SURFACE_V210, 1920, 1080, 11);
    const QcFrame b = kxv::test::qcBusyFrame(KX_SURFACE_V210, 1920, 1080, 12);
    const QcRegion roi{3, 1917, 1, 1079};
    const QcFieldSums one = fields(a, b, roi, 1, 1);
    for (uint32_t threads : {2u, 5u, 64u}) {
        const QcFieldSums many = fields(a, b, roi, 1, threads);
        SCOPED_TRACE(threads);
        EXPECT_EQ(many.evenCrossSum, one.evenCrossSum);
        EXPECT_EQ(many.oddCrossSum, one.oddCrossSum);
        EXPECT_EQ(many.evenTemporalSum, one.evenTemporalSum);
        EXPECT_EQ(many.oddTemporalSum, one.oddTemporalSum);
        EXPECT_EQ(many.interlineSum, one.interlineSum);
        EXPECT_EQ(many.evenCrossCount + many.oddCrossCount, one.evenCrossCount + one.oddCrossCount);
        EXPECT_EQ(many.interlineCount, one.interlineCount);
        EXPECT_EQ(many.differenceSum, one.differenceSum);
    }
    // Block steps that divide 16 and steps that do not: the line above a band's first line is the
    // line a single band would have seen.
    for (uint32_t step : {1u, 5u, 7u, 16u}) {
        const BlockMap single = blocks(a.pixel(), b.pixel(), roi, step, 1);
        for (uint32_t threads : {4u, 64u}) {
            const BlockMap split = blocks(a.pixel(), b.pixel(), roi, step, threads);
            SCOPED_TRACE(::testing::Message() << "step " << step << ", threads " << threads);
            EXPECT_EQ(split.samples, single.samples);
            EXPECT_EQ(split.difference, single.difference);
            EXPECT_EQ(split.activity, single.activity);
            EXPECT_EQ(split.totalDifference, single.totalDifference);
            EXPECT_EQ(split.totalSamples, single.totalSamples);
        }
    }
}

} // namespace
} // namespace kxv::qc
