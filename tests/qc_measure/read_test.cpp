// Component-line readers: direct unpacking of layouts 11 and 14, the per-pixel readers for the
// rest and for the pixels the direct paths leave over.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "qc/measure/qc_scan.h"
#include "support/qc_frames.h"

namespace kxv::qc {
namespace {

using kxv::test::QcFrame;
using kxv::test::QcSample;

// A surface that forwards to a real one and records which pixels went through its readers.
struct CountingSurface : KXPixel {
    const KXPixel *inner;
    mutable std::vector<uint32_t> read8, read10;
    explicit CountingSurface(const KXPixel *s) : inner(s) {
        format = s->format;
        width = s->width;
        height = s->height;
        rowBytes = s->rowBytes;
        pixels = s->pixels;
    }
    void readPixel8(uint32_t x, uint32_t y, uint8_t *Y, uint8_t *Cb, uint8_t *Cr, uint8_t *A) const override {
        read8.push_back(x);
        inner->readPixel8(x, y, Y, Cb, Cr, A);
    }
    void readPixel10(uint32_t x, uint32_t y, uint32_t *Y, uint32_t *Cb, uint32_t *Cr,
                     uint32_t *A) const override {
        read10.push_back(x);
        inner->readPixel10(x, y, Y, Cb, Cr, A);
    }
};

// A distinct value for every sample of the picture, within the code range of its depth.
QcFrame numbered(uint32_t layout, uint32_t width, uint32_t height) {
    QcFrame f(layout, width, height, 12);
    const uint32_t M = static_cast<uint32_t>(f.maxCode());
    f.paint([&](uint32_t x, uint32_t y) {
        return QcSample{(y * 37 + x * 3 + 1) % M, (x * 5 + y + 9) % M, (x * 7 + y * 3 + 20) % M};
    });
    return f;
}

TEST(QcReadComponentRow, MatchesThePixelReadersForEveryLayout) {
    struct Case {
        uint32_t layout, width;
        std::vector<uint32_t> viaReader8, viaReader10; // pixels the direct path leaves to the readers
    } const cases[] = {
        {KX_SURFACE_UYVY, 8, {}, {}},
        {KX_SURFACE_UYVY, 7, {6}, {}}, // the odd last pixel
        {KX_SURFACE_V210, 12, {}, {}},
        {KX_SURFACE_V210, 16, {}, {12, 13, 14, 15}}, // past the last complete group of six
        {KX_SURFACE_V210, 5, {}, {0, 1, 2, 3, 4}},
        {KX_SURFACE_V210, 40, {}, {36, 37, 38, 39}},
        {KX_SURFACE_YUY2, 7, {0, 1, 2, 3, 4, 5, 6}, {}},
        {KX_SURFACE_YUV422P8, 6, {0, 1, 2, 3, 4, 5}, {}},
        {KX_SURFACE_YUV422P10, 6, {0, 1, 2, 3, 4, 5}, {}},
    };
    for (const Case &c : cases) {
        const QcFrame f = numbered(c.layout, c.width, 3);
        CountingSurface s(f.pixel());
        std::vector<uint32_t> Y, Cb, Cr;
        EXPECT_TRUE(qcReadComponentRow(&s, 2, c.width, Y, Cb, Cr));
        ASSERT_EQ(Y.size(), c.width);
        ASSERT_EQ(Cb.size(), (c.width + 1) / 2);
        ASSERT_EQ(Cr.size(), Cb.size());
        for (uint32_t x = 0; x < c.width; ++x) {
            const QcSample e = f.get(x, 2);
            EXPECT_EQ(Y[x], e.y) << "layout " << c.layout << " x " << x;
            EXPECT_EQ(Cb[x / 2], e.cb) << "layout " << c.layout << " x " << x;
            EXPECT_EQ(Cr[x / 2], e.cr) << "layout " << c.layout << " x " << x;
        }
        EXPECT_EQ(s.read8, c.viaReader8) << "layout " << c.layout << " width " << c.width;
        EXPECT_EQ(s.read10, c.viaReader10) << "layout " << c.layout << " width " << c.width;

        std::vector<uint32_t> luma;
        EXPECT_TRUE(qcReadLumaRow(&s, 2, c.width, luma));
        EXPECT_EQ(luma, Y);

        // Every c-th column from x0 and past the width: steps below, at and beyond a v210 group.
        for (const auto &[x0, step] :
             {std::pair{1u, 3u}, {0u, 4u}, {3u, 4u}, {2u, 6u}, {5u, 7u}, {1u, 13u}}) {
            std::vector<uint32_t> columns, expected;
            qcReadLumaColumns(&s, 2, x0, c.width + 5, step, columns);
            for (uint32_t x = x0; x < c.width; x += step) expected.push_back(Y[x]);
            EXPECT_EQ(columns, expected)
                << "layout " << c.layout << " width " << c.width << " from " << x0 << " every " << step;
        }
    }
}

TEST(QcReadComponentRow, SecondPixelOfAPairSetsItsChromaOnReaderLayouts) {
    // A reader-only layout whose reader gives each pixel its own chroma: BGRA.
    QcFrame f(KX_SURFACE_BGRA32, 4, 1);
    uint8_t *p = f.bytes().data();
    const uint8_t bgra[4][4] = {{0, 0, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {255, 255, 255, 255}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) p[i * 4 + k] = bgra[i][k];
    std::vector<uint32_t> Y, Cb, Cr;
    ASSERT_TRUE(qcReadComponentRow(f.pixel(), 0, 4, Y, Cb, Cr));
    EXPECT_EQ(Cb[0], f.get(1, 0).cb); // blue pixel
    EXPECT_EQ(Cb[1], f.get(3, 0).cb); // white pixel
    EXPECT_GT(Cb[0], 200u);
    EXPECT_EQ(Cb[1], 128u);
}

TEST(QcReadComponentRow, NeverReadsOutsideTheSurface) {
    const QcFrame f = numbered(KX_SURFACE_UYVY, 6, 2);
    std::vector<uint32_t> Y(3, 99), Cb, Cr;
    // More pixels than the surface has: the rest reads as 0 and the call says so.
    EXPECT_FALSE(qcReadComponentRow(f.pixel(), 1, 9, Y, Cb, Cr));
    ASSERT_EQ(Y.size(), 9u);
    EXPECT_EQ(Y[5], f.get(5, 1).y);
    for (uint32_t x = 6; x < 9; ++x) EXPECT_EQ(Y[x], 0u);
    EXPECT_EQ(Cb[4], 0u);
    // A line below the surface, and no surface at all.
    EXPECT_FALSE(qcReadComponentRow(f.pixel(), 2, 6, Y, Cb, Cr));
    EXPECT_EQ(Y, std::vector<uint32_t>(6, 0));
    EXPECT_FALSE(qcReadComponentRow(nullptr, 0, 6, Y, Cb, Cr));
    EXPECT_FALSE(qcReadLumaRow(f.pixel(), 5, 6, Y));
}

TEST(QcReadLumaSample, EveryLayoutAndTheGroupPastTheWidth) {
    for (uint32_t layout : {KX_SURFACE_UYVY, KX_SURFACE_V210, KX_SURFACE_YUY2, KX_SURFACE_YUV422P10}) {
        const QcFrame f = numbered(layout, 10, 2);
        CountingSurface s(f.pixel());
        for (uint32_t x = 0; x < 10; ++x) {
            uint32_t v = 12345;
            ASSERT_TRUE(qcReadLumaSample(&s, x, 1, v));
            EXPECT_EQ(v, f.get(x, 1).y) << "layout " << layout << " x " << x;
        }
        if (layout == KX_SURFACE_V210) {
            EXPECT_EQ(s.read10, (std::vector<uint32_t>{6, 7, 8, 9}));
        }
        if (layout == KX_SURFACE_UYVY) {
            EXPECT_TRUE(s.read8.empty());
        }
        uint32_t v = 7;
        EXPECT_FALSE(qcReadLumaSample(&s, 10, 0, v));
        EXPECT_FALSE(qcReadLumaSample(&s, 0, 2, v));
    }
    uint32_t v = 7;
    EXPECT_FALSE(qcReadLumaSample(nullptr, 0, 0, v));
}

} // namespace
} // namespace kxv::qc
