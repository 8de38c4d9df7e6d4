// Drawing surfaces: per-pixel readers of every layout and the pixel writer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/textdraw/textdraw.h"

namespace {

using kxv::DrawPtr;
using kxv::GetDraw;

struct Ycc {
    uint32_t y, cb, cr;
};

// Packs one v210 group from twelve samples in stream order Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5.
void packV210Group(uint8_t *dst, const uint32_t s[12]) {
    for (int w = 0; w < 4; ++w) {
        const uint32_t word = s[w * 3] | (s[w * 3 + 1] << 10) | (s[w * 3 + 2] << 20);
        std::memcpy(dst + w * 4, &word, 4);
    }
}

TEST(TextDrawSurface, RefusesBadGeometry) {
    std::vector<uint8_t> buf(64);
    EXPECT_EQ(GetDraw(KX_SURFACE_UYVY, 8, 1, 15, buf.data()), nullptr);   // row shorter than 8 pixels
    EXPECT_EQ(GetDraw(KX_SURFACE_V210, 7, 1, 16, buf.data()), nullptr);   // 7 pixels need two groups
    EXPECT_EQ(GetDraw(KX_SURFACE_UYVY, 0, 1, 16, buf.data()), nullptr);
    EXPECT_EQ(GetDraw(KX_SURFACE_UYVY, 8, 1, 16, nullptr), nullptr);
    EXPECT_EQ(GetDraw(99, 8, 1, 64, buf.data()), nullptr);
    EXPECT_EQ(GetDraw(KX_SURFACE_YUV422P8, 8, 1, 9, buf.data()), nullptr); // odd pitch
    DrawPtr ok(GetDraw(KX_SURFACE_V210, 6, 1, 16, buf.data()));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->format, KX_SURFACE_V210);
    EXPECT_EQ(ok->rowBytes, 16u);
}

TEST(TextDrawSurface, PackedReadersFollowByteOrder) {
    // Two pixels: bytes Cb Y0 Cr Y1 for UYVY and Y0 Cb Y1 Cr for YUY2, on the second row.
    const uint8_t uyvy[8] = {0, 0, 0, 0, 100, 50, 200, 60};
    const uint8_t yuy2[8] = {0, 0, 0, 0, 50, 100, 60, 200};
    for (auto [layout, bytes] : {std::pair{KX_SURFACE_UYVY, uyvy}, std::pair{KX_SURFACE_YUY2, yuy2}}) {
        std::vector<uint8_t> buf(bytes, bytes + 8);
        DrawPtr s(GetDraw(layout, 2, 2, 4, buf.data()));
        ASSERT_NE(s, nullptr);
        uint8_t y, cb, cr, a;
        s->readPixel8(1, 1, &y, &cb, &cr, &a);
        EXPECT_EQ(y, 60);
        EXPECT_EQ(cb, 100);
        EXPECT_EQ(cr, 200);
        uint32_t y10, cb10, cr10, a10;
        s->readPixel10(0, 1, &y10, &cb10, &cr10, &a10);
        EXPECT_EQ(y10, 200u);
        EXPECT_EQ(cb10, 400u);
        EXPECT_EQ(cr10, 800u);
    }
}

TEST(TextDrawSurface, V210ReaderTakesFieldsOfEachPixel) {
    const uint32_t s[12] = {500, 64, 600, 100, 510, 200, 610, 300, 520, 400, 620, 1019};
    std::vector<uint8_t> buf(16);
    packV210Group(buf.data(), s);
    DrawPtr d(GetDraw(KX_SURFACE_V210, 6, 1, 16, buf.data()));
    ASSERT_NE(d, nullptr);
    const Ycc expected[6] = {{64, 500, 600}, {100, 500, 600}, {200, 510, 610},
                             {300, 510, 610}, {400, 520, 620}, {1019, 520, 620}};
    for (uint32_t x = 0; x < 6; ++x) {
        uint32_t y, cb, cr, a;
        d->readPixel10(x, 0, &y, &cb, &cr, &a);
        EXPECT_EQ(y, expected[x].y) << x;
        EXPECT_EQ(cb, expected[x].cb) << x;
        EXPECT_EQ(cr, expected[x].cr) << x;
        uint8_t y8, cb8, cr8, a8;
        d->readPixel8(x, 0, &y8, &cb8, &cr8, &a8);
        EXPECT_EQ(y8, std::min<uint32_t>((expected[x].y + 2) / 4, 255)) << x;
    }
}

TEST(TextDrawSurface, BgraReaderUsesMatrixBySize) {
    // Pure red: BT.709 gives (63, 102, 240), BT.601 gives (81, 90, 240).
    struct Case {
        uint32_t height;
        Ycc red;
    } cases[] = {{1080, {63, 102, 240}}, {720, {63, 102, 240}}, {576, {81, 90, 240}}, {480, {81, 90, 240}}};
    for (const Case &c : cases) {
        std::vector<uint8_t> buf(static_cast<size_t>(c.height) * 8, 0);
        buf[0] = 0;   // B
        buf[1] = 0;   // G
        buf[2] = 255; // R
        buf[3] = 128; // A
        DrawPtr d(GetDraw(KX_SURFACE_BGRA32, 2, c.height, 8, buf.data()));
        ASSERT_NE(d, nullptr);
        uint8_t y, cb, cr, a;
        d->readPixel8(0, 0, &y, &cb, &cr, &a);
        EXPECT_EQ(y, c.red.y) << c.height;
        EXPECT_EQ(cb, c.red.cb) << c.height;
        EXPECT_EQ(cr, c.red.cr) << c.height;
        EXPECT_EQ(a, 128);
        d->readPixel8(1, 0, &y, &cb, &cr, &a); // black
        EXPECT_EQ(y, 16);
        EXPECT_EQ(cb, 128);
        EXPECT_EQ(cr, 128);
    }
}

TEST(TextDrawSurface, PlanarReaders) {
    // 4 x 2 pixels, rowBytes 4 (8-bit) / 8 (10-bit): luma plane then Cb then Cr.
    std::vector<uint8_t> p8 = {1, 2, 3, 4, 5, 6, 7, 8, /*Cb*/ 10, 11, 12, 13, /*Cr*/ 20, 21, 22, 23};
    DrawPtr d8(GetDraw(KX_SURFACE_YUV422P8, 4, 2, 4, p8.data()));
    ASSERT_NE(d8, nullptr);
    uint8_t y, cb, cr, a;
    d8->readPixel8(3, 1, &y, &cb, &cr, &a);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(cb, 13);
    EXPECT_EQ(cr, 23);

    std::vector<uint8_t> p10(32);
    auto put = [&p10](size_t i, uint32_t v) {
        p10[i * 2] = static_cast<uint8_t>(v);
        p10[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
    };
    for (size_t i = 0; i < 8; ++i) put(i, 64 + i);
    for (size_t i = 0; i < 4; ++i) put(8 + i, 500 + i);
    for (size_t i = 0; i < 4; ++i) put(12 + i, 600 + i);
    DrawPtr d10(GetDraw(KX_SURFACE_YUV422P10, 4, 2, 8, p10.data()));
    ASSERT_NE(d10, nullptr);
    uint32_t y10, cb10, cr10, a10;
    d10->readPixel10(2, 1, &y10, &cb10, &cr10, &a10);
    EXPECT_EQ(y10, 70u);
    EXPECT_EQ(cb10, 503u);
    EXPECT_EQ(cr10, 603u);
}

TEST(TextDrawSurface, SetPixelWritesForegroundAndBackground) {
    std::vector<uint8_t> buf(5120 * 2, 0);
    DrawPtr d(GetDraw(KX_SURFACE_V210, 1920, 2, 5120, buf.data()));
    ASSERT_NE(d, nullptr);
    d->setMode(KXPixel::kModeCopy);
    d->setColour(KXPixel::kForeground, 1.0f, 1.0f, 1.0f, 1.0f);
    d->setColour(KXPixel::kBackground, 0.0f, 0.0f, 0.0f, 1.0f);
    d->setPixel(0, 0, true);
    d->setPixel(1, 0, false);
    d->setPixel(1919, 1, true);
    d->setPixel(1920, 0, true); // outside: ignored
    uint32_t y, cb, cr, a;
    d->readPixel10(0, 0, &y, &cb, &cr, &a);
    EXPECT_EQ(y, 940u);
    EXPECT_EQ(cb, 512u);
    EXPECT_EQ(cr, 512u);
    d->readPixel10(1, 0, &y, &cb, &cr, &a);
    EXPECT_EQ(y, 64u);
    d->readPixel10(1919, 1, &y, &cb, &cr, &a);
    EXPECT_EQ(y, 940u);
    // Nothing written beyond the two rows' pixels.
    for (size_t i = 16; i < 5120 - 16; ++i) ASSERT_EQ(buf[i], 0) << i;
}

TEST(TextDrawSurface, PublicCreateAndRelease) {
    std::vector<uint8_t> buf(16);
    KXDraw *s = kxCreateSurface(KX_SURFACE_UYVY, 8, 1, 16, buf.data());
    ASSERT_NE(s, nullptr);
    kxReleaseSurface(s);
    kxReleaseSurface(nullptr);
    EXPECT_EQ(kxCreateSurface(KX_SURFACE_UYVY, 9, 1, 16, buf.data()), nullptr);
}

} // namespace
