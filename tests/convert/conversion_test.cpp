// Real conversions through vidSetConversion / vidConvert with the built-in codecs, checked
// against independent computations, and the built-in layouts' bit packing.
#include <gtest/gtest.h>

#include <random>

#include "convert/conversion.h"
#include "convert_fixtures.h"
#include "platform/codechost/pixel_formats.h"
#include "platform/codechost/pixel_kernels.h"
#include "reference.h"

namespace kxtest {
namespace {

using kxv::pixfmt::Pack;

constexpr uint32_t kV210 = fcc("v210"), k2vuy = fcc("2vuy");

struct Plan {
    uint32_t size = 0; // before p: filled by its initialiser
    VidConversion *p;
    Plan(const KQMVIDEO &s, const KQMVIDEO &t) : p(vidSetConversion(&s, &t, 0, &size)) {}
    ~Plan() { vidFreeConversion(p); }
};

// A v210 picture whose pixels are given by f(x, y) -> Y'CbCr (chroma of even pixels).
template <class F>
std::vector<uint8_t> v210Picture(uint32_t w, uint32_t h, F f) {
    const size_t stride = ref::v210Stride(w);
    std::vector<uint8_t> pic(stride * h);
    std::vector<int> y(w), cb((w + 1) / 2), cr((w + 1) / 2);
    for (uint32_t row = 0; row < h; ++row) {
        for (uint32_t x = 0; x < w; ++x) {
            const ref::Ycc v = f(x, row);
            y[x] = v.y;
            if (x % 2 == 0) cb[x / 2] = v.cb, cr[x / 2] = v.cr;
        }
        ref::packV210Line(y, cb, cr, pic.data() + row * stride);
    }
    return pic;
}

// 75 % colour bars as 10-bit Y'CbCr, computed from R'G'B' 0.75 / 0 with the matrix.
std::vector<ref::Ycc> bars(ref::Matrix m) {
    std::vector<ref::Ycc> v;
    const int rgb[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                           {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    for (const auto &c : rgb) {
        double ycc[3];
        ref::rgbToYcc(m, 0.75 * c[0], 0.75 * c[1], 0.75 * c[2], 1.0, ycc);
        v.push_back({int(std::lround(ycc[0])), int(std::lround(ycc[1])), int(std::lround(ycc[2]))});
    }
    return v;
}

// Checks a B G R A picture against the reference decode of Y'CbCr f(x, y).
template <class F>
void expectDecoded(const DFRAME *out, uint32_t w, uint32_t h, ref::Matrix m, F f) {
    ASSERT_EQ(out->dataSize, w * h * 4);
    size_t wrong = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const ref::Ycc v = f(x, y), c = f(x & ~1u, y); // chroma of the pair
            double rgb[3];
            ref::yccToRgb(m, v.y, c.cb, c.cr, 255, rgb);
            const uint8_t *p = out->data + (size_t(y) * w + x) * 4;
            const bool ok = ref::roundsTo(rgb[2], p[0], 255) && ref::roundsTo(rgb[1], p[1], 255) &&
                            ref::roundsTo(rgb[0], p[2], 255) && p[3] == 255;
            if (!ok && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": got " << int(p[2]) << " " << int(p[1]) << " "
                              << int(p[0]) << ", expected " << rgb[0] << " " << rgb[1] << " " << rgb[2];
        }
    EXPECT_EQ(wrong, 0u);
}

TEST(RealConversion, V210BarsToRgb) {
    struct Case {
        uint32_t w, h;
        ref::Matrix m;
    } cases[] = {{1920, 1080, ref::kBT709}, {720, 576, ref::kBT601}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.h);
        const auto colours = bars(c.m);
        auto f = [&](uint32_t x, uint32_t) { return colours[x * 8 / c.w]; };
        Plan plan(format(kV210, int32_t(c.w), int32_t(c.h), 20), format(0, int32_t(c.w), int32_t(c.h), 32));
        ASSERT_NE(plan.p, nullptr);
        FramePtr in = heapFrame(v210Picture(c.w, c.h, f), plan.size), out = heapFrame(plan.size);
        ASSERT_EQ(vidConvert(plan.p, in.get(), out.get(), 0), 0);
        expectDecoded(out.get(), c.w, c.h, c.m, f);
        // The bars are 75 % colours: 191 or 0 in every channel (within one code of the rounding).
        for (uint32_t bar = 0; bar < 8; ++bar) {
            const uint8_t *p = out->data + (size_t(c.w) * 8 + bar * c.w / 8 + 4) * 4;
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(std::abs(p[k] - 191) <= 1 || p[k] <= 1) << bar << " " << k;
        }
    }
}

TEST(RealConversion, V210AnySamplesToRgb) {
    std::mt19937 rng(7);
    std::vector<ref::Ycc> table(1920 * 64);
    for (auto &v : table) v = {int(rng() % 1024), int(rng() % 1024), int(rng() % 1024)};
    auto f = [&](uint32_t x, uint32_t y) { return table[(y % 64) * 1920 + x]; };
    Plan plan(format(kV210, 1920, 1080, 20), format(0, 1920, 1080, 32));
    FramePtr in = heapFrame(v210Picture(1920, 1080, f), plan.size), out = heapFrame(plan.size);
    ASSERT_EQ(vidConvert(plan.p, in.get(), out.get(), 0), 0);
    expectDecoded(out.get(), 1920, 1080, ref::kBT709, f);
}

TEST(RealConversion, V210To2vuyThroughTheTranscoder) {
    std::mt19937 rng(3);
    std::vector<ref::Ycc> table(1280);
    for (auto &v : table) v = {int(rng() % 1024), int(rng() % 1024), int(rng() % 1024)};
    table[0] = {1023, 1022, 1021}; // near the top: limited to 255
    table[2] = {2, 1, 0};
    auto f = [&](uint32_t x, uint32_t) { return table[x]; };
    Plan plan(format(kV210, 1280, 720, 20), format(k2vuy, 1280, 720, 16));
    ASSERT_NE(plan.p, nullptr);
    ASSERT_NE(plan.p->transcoder, nullptr);
    FramePtr in = heapFrame(v210Picture(1280, 720, f), plan.size), out = heapFrame(plan.size);
    ASSERT_EQ(vidConvert(plan.p, in.get(), out.get(), 0), 0);
    ASSERT_EQ(out->dataSize, 1280u * 720 * 2);
    auto to8 = [](int v) { return std::min(255, int(std::floor(v / 4.0 + 0.5))); };
    size_t wrong = 0;
    for (uint32_t y = 0; y < 720; ++y)
        for (uint32_t i = 0; i < 640; ++i) {
            const uint8_t *p = out->data + (size_t(y) * 640 + i) * 4;
            const ref::Ycc a = f(2 * i, y), b = f(2 * i + 1, y);
            wrong += p[0] != to8(a.cb) || p[1] != to8(a.y) || p[2] != to8(a.cr) || p[3] != to8(b.y);
        }
    EXPECT_EQ(wrong, 0u);
    // And back: 8-bit samples times 4.
    Plan back(format(k2vuy, 1280, 720, 16), format(kV210, 1280, 720, 20));
    FramePtr v = heapFrame(back.size);
    ASSERT_EQ(vidConvert(back.p, out.get(), v.get(), 0), 0);
    ASSERT_EQ(v->dataSize, 3456u * 720);
    uint32_t w0;
    std::memcpy(&w0, v->data, 4);
    EXPECT_EQ(w0 & 0x3FF, uint32_t(to8(table[0].cb) * 4));
    EXPECT_EQ((w0 >> 10) & 0x3FF, uint32_t(to8(table[0].y) * 4));
}

TEST(RealConversion, SameFrameThroughTheTranscoder) {
    const auto colours = bars(ref::kBT709);
    auto f = [&](uint32_t x, uint32_t) { return colours[x * 8 / 96]; };
    Plan plan(format(kV210, 96, 16, 20), format(k2vuy, 96, 16, 16));
    FramePtr io = heapFrame(v210Picture(96, 16, f), plan.size);
    ASSERT_EQ(vidConvert(plan.p, io.get(), io.get(), 0), 0);
    ASSERT_EQ(io->dataSize, 96u * 16 * 2);
    EXPECT_EQ(io->data[1], std::min(255, int(std::floor(colours[0].y / 4.0 + 0.5))));
}

TEST(RealConversion, RgbScaledFrom1080To720) {
    std::mt19937 rng(11);
    std::vector<uint8_t> src(1920 * 1080 * 4);
    for (auto &b : src) b = uint8_t(rng());
    Plan plan(format(0, 1920, 1080, 32), format(0, 1280, 720, 32));
    ASSERT_NE(plan.p, nullptr);
    FramePtr in = heapFrame(src, plan.size), out = heapFrame(plan.size);
    ASSERT_EQ(vidConvert(plan.p, in.get(), out.get(), 0), 0);
    ASSERT_EQ(out->dataSize, 1280u * 720 * 4);
    size_t wrong = 0;
    for (int y = 0; y < 720; y += 7)
        for (int x = 0; x < 1280; ++x)
            for (int c = 0; c < 4; ++c)
                wrong += !ref::roundsTo(ref::resampleBgra(src.data(), 1920, 1080, 1280, 720, x, y, c),
                                        out->data[(size_t(y) * 1280 + x) * 4 + c], 255, 0.02);
    EXPECT_EQ(wrong, 0u);
}

TEST(RealConversion, RgbWidenedFrom1440To1920) {
    std::mt19937 rng(5);
    std::vector<uint8_t> src(1440 * 1080 * 4);
    for (auto &b : src) b = uint8_t(rng());
    Plan plan(format(0, 1440, 1080, 32), format(0, 1920, 1080, 32));
    ASSERT_NE(plan.p, nullptr);
    FramePtr in = heapFrame(src, plan.size), out = heapFrame(plan.size);
    ASSERT_EQ(vidConvert(plan.p, in.get(), out.get(), 0), 0);
    ASSERT_EQ(out->dataSize, 1920u * 1080 * 4);
    size_t wrong = 0;
    for (int y = 0; y < 1080; y += 13)
        for (int x = 0; x < 1920; ++x)
            for (int c = 0; c < 4; ++c)
                wrong += !ref::roundsTo(ref::resampleBgra(src.data(), 1440, 1080, 1920, 1080, x, y, c),
                                        out->data[(size_t(y) * 1920 + x) * 4 + c], 255, 0.02);
    EXPECT_EQ(wrong, 0u);
}

TEST(RealConversion, V210BarsScaledFrom1080To720) {
    const auto colours = bars(ref::kBT709);
    auto f = [&](uint32_t x, uint32_t) { return colours[x / 240]; };
    Plan plan(format(kV210, 1920, 1080, 20), format(kV210, 1280, 720, 20));
    ASSERT_NE(plan.p, nullptr);
    FramePtr in = heapFrame(v210Picture(1920, 1080, f), plan.size), out = heapFrame(plan.size);
    ASSERT_EQ(vidConvert(plan.p, in.get(), out.get(), 0), 0);
    ASSERT_EQ(out->dataSize, 3456u * 720);
    // Inside each bar (160 pixels wide now) the colour is the bar's, through 8-bit R'G'B'.
    for (int bar = 0; bar < 8; ++bar) {
        SCOPED_TRACE(bar);
        const ref::Ycc v = colours[size_t(bar)];
        double rgb[3], ycc[3];
        ref::yccToRgb(ref::kBT709, v.y, v.cb, v.cr, 255, rgb);
        for (double &c : rgb) c = std::floor(std::min(255.0, std::max(0.0, c)) + 0.5);
        ref::rgbToYcc(ref::kBT709, rgb[0], rgb[1], rgb[2], 255, ycc);
        const uint32_t x = (uint32_t(bar) * 160 + 80) / 6 * 6; // the first pixel of a group mid-bar
        uint32_t word[4];
        std::memcpy(word, out->data + 360 * 3456 + x / 6 * 16, 16);
        ASSERT_EQ(x % 6, 0u);
        EXPECT_TRUE(ref::roundsTo(ycc[1], int(word[0] & 0x3FF), 1023)) << (word[0] & 0x3FF) << " " << ycc[1];
        EXPECT_TRUE(ref::roundsTo(ycc[0], int((word[0] >> 10) & 0x3FF), 1023));
        EXPECT_TRUE(ref::roundsTo(ycc[2], int((word[0] >> 20) & 0x3FF), 1023));
    }
}

// ---- built-in layouts ----------------------------------------------------------------------

TEST(BuiltInLayouts, TenBitRgbWords) {
    // One 2vuy pair of white is R = G = B = 255 -> 1023 in both 10-bit layouts.
    const uint8_t white[4] = {128, 235, 128, 235};
    uint8_t l10r[8], r10k[8];
    ASSERT_EQ(kxv::pixfmt::convertPicture(Pack::CbYCrY8, white, 4, Pack::L10R, l10r, 8, 2, 1), 8u);
    ASSERT_EQ(kxv::pixfmt::convertPicture(Pack::CbYCrY8, white, 4, Pack::R10k, r10k, 8, 2, 1), 8u);
    uint32_t w;
    std::memcpy(&w, l10r, 4);
    EXPECT_EQ(w, 1023u | 1023u << 10 | 1023u << 20);
    EXPECT_EQ(r10k[0], 0xFF);
    EXPECT_EQ(r10k[3], 0xFC);
    // Pure red in B G R A: R bits only.
    const uint8_t red[4] = {0, 0, 255, 255};
    ASSERT_EQ(kxv::pixfmt::convertPicture(Pack::BGRA32, red, 4, Pack::L10R, l10r, 4, 1, 1), 4u);
    ASSERT_EQ(kxv::pixfmt::convertPicture(Pack::BGRA32, red, 4, Pack::R10k, r10k, 4, 1, 1), 4u);
    std::memcpy(&w, l10r, 4);
    EXPECT_EQ(w, 1023u << 20);
    EXPECT_EQ((uint32_t(r10k[0]) << 24 | uint32_t(r10k[1]) << 16 | uint32_t(r10k[2]) << 8 | r10k[3]),
              1023u << 22);
}

TEST(BuiltInLayouts, ByteOrders) {
    // One 4:4:4 pixel Y 100, Cb 60, Cr 200 in each layout, converted to 2vuy (two equal pixels).
    const uint8_t v408[8] = {60, 100, 200, 7, 60, 100, 200, 7};
    const uint8_t v308[6] = {200, 100, 60, 200, 100, 60};
    const uint8_t yuy2[4] = {100, 60, 100, 200};
    const std::vector<uint8_t> expected = {60, 100, 200, 100};
    struct Case {
        Pack from;
        const uint8_t *bytes;
        size_t n;
    } cases[] = {{Pack::V408, v408, 8}, {Pack::V308, v308, 6}, {Pack::YCbYCr8, yuy2, 4}};
    for (const auto &c : cases) {
        std::vector<uint8_t> out(4);
        ASSERT_EQ(kxv::pixfmt::convertPicture(c.from, c.bytes, c.n, Pack::CbYCrY8, out.data(), 4, 2, 1), 4u);
        EXPECT_EQ(out, expected);
    }
    // v408 keeps alpha; from 4:2:2 it is opaque.
    uint8_t back[8];
    ASSERT_EQ(kxv::pixfmt::convertPicture(Pack::CbYCrY8, expected.data(), 4, Pack::V408, back, 8, 2, 1), 8u);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{60, 100, 200, 255}));
}

TEST(BuiltInLayouts, RgbTo422AveragesChromaOfEachPair) {
    // Two pixels, red and blue: chroma is the mean of both pixels' exact values.
    const uint8_t px[8] = {0, 0, 255, 255, 255, 0, 0, 255};
    uint8_t out[4];
    ASSERT_EQ(kxv::pixfmt::convertPicture(Pack::BGRA32, px, 8, Pack::CbYCrY8, out, 4, 2, 1), 4u);
    double red[3], blue[3];
    ref::rgbToYcc(ref::kBT601, 255, 0, 0, 255, red);
    ref::rgbToYcc(ref::kBT601, 0, 0, 255, 255, blue);
    EXPECT_TRUE(ref::roundsTo((red[1] + blue[1]) / 8, out[0], 255));
    EXPECT_TRUE(ref::roundsTo(red[0] / 4, out[1], 255));
    EXPECT_TRUE(ref::roundsTo((red[2] + blue[2]) / 8, out[2], 255));
    EXPECT_TRUE(ref::roundsTo(blue[0] / 4, out[3], 255));
}

TEST(BuiltInLayouts, LosslessRoundTrips) {
    std::mt19937 rng(1);
    const uint32_t w = 100, h = 3; // not a multiple of 6 or 48
    std::vector<uint8_t> uyvy(kxv::pixfmt::pictureBytes(Pack::CbYCrY8, w, h));
    for (auto &b : uyvy) b = uint8_t(rng());
    for (Pack via : {Pack::V210, Pack::YCbYCr8}) {
        std::vector<uint8_t> mid(kxv::pixfmt::pictureBytes(via, w, h)), back(uyvy.size());
        ASSERT_NE(kxv::pixfmt::convertPicture(Pack::CbYCrY8, uyvy.data(), uyvy.size(), via, mid.data(),
                                              mid.size(), w, h),
                  0u);
        ASSERT_NE(kxv::pixfmt::convertPicture(via, mid.data(), mid.size(), Pack::CbYCrY8, back.data(),
                                              back.size(), w, h),
                  0u);
        EXPECT_EQ(back, uyvy);
    }
}

TEST(BuiltInLayouts, BuffersTooSmallAreRefused) {
    std::vector<uint8_t> a(1000), b(1000);
    EXPECT_EQ(kxv::pixfmt::convertPicture(Pack::V210, a.data(), 127, Pack::BGRA32, b.data(), 1000, 48, 1),
              0u);
    EXPECT_EQ(kxv::pixfmt::convertPicture(Pack::V210, a.data(), 128, Pack::BGRA32, b.data(), 191, 48, 1), 0u);
    EXPECT_EQ(kxv::pixfmt::convertPicture(Pack::V210, a.data(), 128, Pack::BGRA32, b.data(), 192, 48, 1),
              192u);
}

// The fast kernels give the general path's pixels, in every processor variant, at widths around
// the v210 group (6 pixels) and line block (48 pixels) and a whole line.
TEST(BuiltInLayouts, FastKernelsMatchTheGeneralPathInEveryVariant) {
    std::mt19937 rng(9);
    for (const uint32_t w : {1u, 2u, 5u, 6u, 7u, 47u, 48u, 49u, 1000u, 999u}) {
        const uint32_t h = 8;
        const Pack pairs[][2] = {{Pack::V210, Pack::BGRA32},  {Pack::CbYCrY8, Pack::BGRA32},
                                 {Pack::CbYCrY8, Pack::V210}, {Pack::V210, Pack::CbYCrY8},
                                 {Pack::BGRA32, Pack::V210},  {Pack::BGRA32, Pack::CbYCrY8}};
        for (const auto &pr : pairs) {
            std::vector<uint8_t> src(kxv::pixfmt::pictureBytes(pr[0], w, h));
            for (auto &b : src) b = uint8_t(rng());
            const size_t n = kxv::pixfmt::pictureBytes(pr[1], w, h);
            std::vector<uint8_t> generic(n), fast(n);
            ASSERT_EQ(kxv::pixfmt::convertPictureGeneric(pr[0], src.data(), src.size(), pr[1], generic.data(),
                                                         n, w, h),
                      n);
            for (uint32_t mask : {0xFFFFFFFFu, ~KX_CPU_AVX2}) {
                kxSetCPUFeatureMask(mask);
                std::fill(fast.begin(), fast.end(), 0xEE);
                ASSERT_EQ(
                    kxv::pixfmt::convertPicture(pr[0], src.data(), src.size(), pr[1], fast.data(), n, w, h),
                    n);
                EXPECT_EQ(fast, generic) << int(pr[0]) << " -> " << int(pr[1]) << " mask " << mask;
            }
            kxSetCPUFeatureMask(0xFFFFFFFFu);
        }
    }
}

} // namespace
} // namespace kxtest
