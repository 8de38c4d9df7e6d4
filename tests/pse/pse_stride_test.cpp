// Strides of the analyser's inputs: a stride shorter than a line of its plane is refused before a
// sample is read; padded strides are read only as far as the last row's samples (every plane and
// surface below ends exactly after its last sample, at an inaccessible page).
#include <gtest/gtest.h>

#include <cstring>

#include "kxvideo/host_surface.h"
#include "kxvideo/pse.h"
#include "support/guarded_buffer.h"

namespace {

using testsupport::GuardedBuffer;

constexpr uint32_t kW = 33, kH = 17; // odd both ways: chroma lines and rows round up

// A plane of `rows` lines of `lineBytes` at `stride`, filled with mid-grey samples.
struct Plane {
    Plane(uint32_t lineBytes, uint32_t rows, uint32_t stride, uint32_t bitDepth)
        : buffer(size_t(stride) * (rows - 1) + lineBytes) {
        for (size_t i = 0; i + (bitDepth == 8 ? 0 : 1) < buffer.size(); i += bitDepth == 8 ? 1 : 2) {
            if (bitDepth == 8)
                buffer.data()[i] = 128;
            else {
                const uint16_t v = 512;
                std::memcpy(buffer.data() + i, &v, 2);
            }
        }
    }
    GuardedBuffer buffer;
};

int32_t pushOnce(const KXPsePlanes &p) {
    KXPse *ctx = kxPseOpen(nullptr, 25, 1, nullptr);
    EXPECT_NE(ctx, nullptr);
    const int32_t rc = kxPsePushPlanes(ctx, &p);
    KXPseFrame f{};
    if (rc == 0) {
        EXPECT_EQ(kxPseGetFrame(ctx, &f), 0);
    }
    kxPseClose(ctx);
    return rc;
}

TEST(PseStride, PlanarStridesShorterThanALineAreRefused) {
    struct Case {
        uint32_t bitDepth, shiftX, shiftY, padY, padC;
    };
    const Case cases[] = {{8, 0, 0, 0, 0},  {8, 1, 0, 0, 0},  {8, 1, 1, 0, 0}, {10, 0, 0, 0, 0},
                          {10, 1, 0, 0, 0}, {10, 1, 1, 0, 0}, {8, 1, 1, 7, 3}, {10, 1, 1, 6, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitDepth << " bits, shifts " << c.shiftX << c.shiftY << ", pads "
                                        << c.padY << " " << c.padC);
        const uint32_t bytes = c.bitDepth == 8 ? 1 : 2;
        const uint32_t cw = (kW + c.shiftX) >> c.shiftX, ch = (kH + c.shiftY) >> c.shiftY;
        const uint32_t lineY = kW * bytes, lineC = cw * bytes;
        const uint32_t strideY = lineY + c.padY * bytes, strideC = lineC + c.padC * bytes;
        Plane y(lineY, kH, strideY, c.bitDepth), cb(lineC, ch, strideC, c.bitDepth),
            cr(lineC, ch, strideC, c.bitDepth);
        KXPsePlanes p{};
        p.width = kW;
        p.height = kH;
        p.bitDepth = c.bitDepth;
        p.chromaShiftX = c.shiftX;
        p.chromaShiftY = c.shiftY;
        p.strideY = strideY;
        p.strideC = strideC;
        p.y = y.buffer.data();
        p.cb = cb.buffer.data();
        p.cr = cr.buffer.data();
        EXPECT_EQ(pushOnce(p), 0);

        KXPsePlanes shortY = p, shortC = p, zero = p;
        shortY.strideY = lineY - 1;
        shortC.strideC = lineC - 1;
        zero.strideY = zero.strideC = 0;
        EXPECT_EQ(pushOnce(shortY), -1);
        EXPECT_EQ(pushOnce(shortC), -1);
        EXPECT_EQ(pushOnce(zero), -1);
    }
}

// Surfaces read directly (UYVY, v210) and through the surface's reader (BGRA, YUY2, planar): rows
// of exactly the layout's shortest line; a shorter row is refused when the surface is made.
TEST(PseStride, SurfaceRowsAreReadWithinTheirLines) {
    struct Case {
        uint32_t layout, minRow;
        bool planar; // luma rows of minRow bytes, then two chroma planes of half rows
    };
    const Case cases[] = {
        {KX_SURFACE_UYVY, (kW + 1) / 2 * 4, false},    {KX_SURFACE_YUY2, (kW + 1) / 2 * 4, false},
        {KX_SURFACE_V210, (kW + 5) / 6 * 16, false},   {KX_SURFACE_BGRA32, kW * 4, false},
        {KX_SURFACE_YUV422P8, (kW + 1) / 2 * 2, true}, {KX_SURFACE_YUV422P10, (kW + 1) / 2 * 4, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.layout);
        GuardedBuffer pixels(size_t(c.minRow) * kH * (c.planar ? 2 : 1));
        std::memset(pixels.data(), 0x80, pixels.size());
        EXPECT_EQ(kxCreateSurface(c.layout, kW, kH, c.minRow - 1, pixels.data()), nullptr);
        KXDraw *surface = kxCreateSurface(c.layout, kW, kH, c.minRow, pixels.data());
        ASSERT_NE(surface, nullptr);
        KXPse *ctx = kxPseOpen(nullptr, 25, 1, nullptr);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(kxPsePushSurface(ctx, surface), 0);
        kxPseClose(ctx);
        kxReleaseSurface(surface);
    }
}

} // namespace
