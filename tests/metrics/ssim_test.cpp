// SSIM: against the double-precision reference, its documented properties, the fast paths
// against the direct arithmetic, and the variants against each other.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kxvideo/host.h"
#include "kxvideo/metrics.h"
#include "metrics/ssim.h"
#include "metrics/ssim_reference.h"
#include "platform/sysutil/sysutil.h"
#include "support/metrics_planes.h"

namespace {

using namespace kxv::metrics;
using kxvtest::Plane16;
using kxvtest::Plane8;

bool haveAvx2() {
    return (kxv::detectedCPUFeatures() & kxv::kCpuAvx2) != 0;
}
bool haveAvx512() {
    const uint32_t both = kxv::kCpuAvx2 | kxv::kCpuAvx512;
    return (kxv::detectedCPUFeatures() & both) == both;
}

struct Pair8 {
    Plane8 ref, test;
};
struct Pair16 {
    Plane16 ref, test;
};

Pair8 texturedPair8(uint32_t w, uint32_t h, uint32_t seed, int amplitude = 12) {
    Plane8 ref = kxvtest::texturePlane<uint8_t>(w, h, w + 3, seed, 255);
    return {ref, kxvtest::degraded(ref, seed + 1, amplitude, 255)};
}
Pair16 texturedPair16(uint32_t w, uint32_t h, uint32_t seed, int amplitude = 3000) {
    Plane16 ref = kxvtest::texturePlane<uint16_t>(w, h, w + 1, seed, 65535);
    return {ref, kxvtest::degraded(ref, seed + 1, amplitude, 65535)};
}

class Ssim : public ::testing::Test {
  protected:
    void TearDown() override { kxSetCPUFeatureMask(0xFFFFFFFFu); }
};

// Within 1e-5 of the reference, over sizes that decimate by 1, 2 (odd width: 721 -> 361), 3
// and 4 (1920 x 1080 -> 480 x 270, averaged over 473 x 263 positions), and both windows.
TEST_F(Ssim, AgreesWithTheDoublePrecisionReference) {
    const struct {
        uint32_t w, h;
        bool gaussian;
        int amplitude;
    } cases[] = {{64, 48, false, 12}, {64, 48, true, 12},    {31, 19, false, 40},    {721, 600, false, 8},
                 {721, 600, true, 8}, {700, 650, false, 20}, {1920, 1080, false, 60}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) +
                     (c.gaussian ? " gaussian" : " square"));
        const Pair8 p = texturedPair8(c.w, c.h, c.w + c.h, c.amplitude);
        const double expected = kxvtest::ref::ssim(kxvtest::ref::fromPlane(p.ref),
                                                   kxvtest::ref::fromPlane(p.test), 8, c.gaussian);
        EXPECT_NEAR(ssimPlane8_c(p.ref.data(), p.test.data(), c.w, c.h, p.ref.stride, c.gaussian), expected,
                    1e-5);
        EXPECT_LT(expected, 0.999); // the content really differs
        if (c.w > 100) continue;
        const Pair16 q = texturedPair16(c.w, c.h, c.w * 3 + c.h, c.amplitude * 250);
        const double expected16 = kxvtest::ref::ssim(kxvtest::ref::fromPlane(q.ref),
                                                     kxvtest::ref::fromPlane(q.test), 16, c.gaussian);
        EXPECT_NEAR(ssimPlane16_c(q.ref.data(), q.test.data(), c.w, c.h, q.ref.stride, c.gaussian),
                    expected16, 1e-5);
    }
    const Pair16 big = texturedPair16(721, 600, 77);
    EXPECT_NEAR(
        ssimPlane16_c(big.ref.data(), big.test.data(), 721, 600, big.ref.stride, false),
        kxvtest::ref::ssim(kxvtest::ref::fromPlane(big.ref), kxvtest::ref::fromPlane(big.test), 16, false),
        1e-5);
}

TEST_F(Ssim, IdenticalPlanesScoreOneAndOrderDoesNotMatter) {
    const Pair8 p = texturedPair8(90, 70, 3);
    const Pair16 q = texturedPair16(90, 70, 4);
    for (const bool gaussian : {false, true}) {
        EXPECT_NEAR(ssimPlane8(p.ref.data(), p.ref.data(), 90, 70, p.ref.stride, gaussian), 1.0, 1e-6);
        EXPECT_NEAR(ssimPlane16(q.ref.data(), q.ref.data(), 90, 70, q.ref.stride, gaussian), 1.0, 1e-6);
        EXPECT_EQ(ssimPlane8(p.ref.data(), p.test.data(), 90, 70, p.ref.stride, gaussian),
                  ssimPlane8(p.test.data(), p.ref.data(), 90, 70, p.ref.stride, gaussian));
        EXPECT_EQ(ssimPlane16(q.ref.data(), q.test.data(), 90, 70, q.ref.stride, gaussian),
                  ssimPlane16(q.test.data(), q.ref.data(), 90, 70, q.ref.stride, gaussian));
    }
}

// Flat planes leave only the luminance term of the closed form: (2 a b + C1) / (a^2 + b^2 + C1).
TEST_F(Ssim, FlatPlanesOfDifferentLevels) {
    const double C1 = (0.01 * 255) * (0.01 * 255);
    const struct { uint8_t a, b; } cases[] = {{100, 140}, {16, 235}, {0, 255}, {128, 129}};
    for (const auto &c : cases) {
        const Plane8 a = kxvtest::flatPlane<uint8_t>(40, 30, 40, c.a),
                     b = kxvtest::flatPlane<uint8_t>(40, 30, 40, c.b);
        const double expected = (2.0 * c.a * c.b + C1) / (1.0 * c.a * c.a + 1.0 * c.b * c.b + C1);
        EXPECT_NEAR(ssimPlane8(a.data(), b.data(), 40, 30, 40, false), expected, 1e-6)
            << int(c.a) << " " << int(c.b);
    }
    // A constant offset on texture: lower than 1, and only through the luminance term, so the
    // score equals the mean of that term over the windows.
    const Plane8 ref = kxvtest::texturePlane<uint8_t>(50, 40, 50, 9, 200);
    Plane8 up = ref;
    for (auto &s : up.samples) s = static_cast<uint8_t>(s + 30);
    double lum = 0;
    const int n =
        kxvtest::ref::forEachWindow(kxvtest::ref::fromPlane(ref), kxvtest::ref::fromPlane(up),
                                    kxvtest::ref::square(), [&](const kxvtest::ref::Moments &m) {
                                        lum += (2 * m.mr * m.mt + C1) / (m.mr * m.mr + m.mt * m.mt + C1);
                                    });
    EXPECT_NEAR(ssimPlane8(ref.data(), up.data(), 50, 40, 50, false), lum / n, 1e-5);
}

// C1 and C2 scale with 65535: 16-bit planes holding 8-bit pictures barely differ.
TEST_F(Ssim, SixteenBitPlanesHoldingEightBitValues) {
    const Plane8 a = kxvtest::randomPlane<uint8_t>(64, 64, 64, 11, 0, 255);
    const Plane8 b = kxvtest::randomPlane<uint8_t>(64, 64, 64, 12, 0, 255);
    Plane16 a16 = kxvtest::flatPlane<uint16_t>(64, 64, 64, 0), b16 = a16;
    for (size_t i = 0; i < a.samples.size(); ++i) {
        a16.samples[i] = a.samples[i];
        b16.samples[i] = b.samples[i];
    }
    EXPECT_LT(ssimPlane8(a.data(), b.data(), 64, 64, 64, false), 0.1);
    EXPECT_GT(ssimPlane16(a16.data(), b16.data(), 64, 64, 64, false), 0.99);
}

TEST_F(Ssim, PlanesTooSmallForTheWindowAreInfiniteWithStatusOne) {
    const Plane8 p = kxvtest::randomPlane<uint8_t>(20, 20, 20, 1, 0, 255);
    const Plane16 q = kxvtest::randomPlane<uint16_t>(20, 20, 20, 1, 0, 65535);
    const struct { uint32_t w, h; } sizes[] = {{7, 20}, {20, 7}, {0, 0}, {0, 20}};
    for (const auto &s : sizes) {
        double v = 0;
        EXPECT_EQ(kx_vqSSIM_8_c(p.data(), p.data(), s.w, s.h, 20, &v), 1) << s.w << "x" << s.h;
        EXPECT_EQ(v, std::numeric_limits<double>::infinity());
        EXPECT_EQ(vqSSIM_16(q.data(), q.data(), s.w, s.h, 20, &v), 1) << s.w << "x" << s.h;
        EXPECT_EQ(v, std::numeric_limits<double>::infinity());
    }
    // 10 x 10 fits the square window but not the Gaussian one.
    EXPECT_TRUE(std::isfinite(ssimPlane8_c(p.data(), p.data(), 10, 10, 20, false)));
    EXPECT_TRUE(std::isinf(ssimPlane8_c(p.data(), p.data(), 10, 10, 20, true)));
    double v = 0;
    EXPECT_EQ(vqSSIM_8(p.data(), p.data(), 8, 8, 20, &v), 0);
    EXPECT_NEAR(v, 1.0, 1e-6);
}

// The integer box decimation and the running window sums give the bits of the direct float
// arithmetic: sample content at the extremes, every power-of-two factor they serve.
TEST_F(Ssim, FastPathsGiveTheBitsOfTheDirectArithmetic) {
    const struct {
        uint32_t w, h;
        int f;
    } shapes[] = {{23, 17, 1},   {64, 40, 1},  {41, 37, 2}, {50, 44, 2}, {77, 61, 4}, {96, 64, 4},
                  {137, 101, 8}, {128, 96, 8}, {1, 40, 4},  {3, 70, 8},  {70, 5, 8},  {33, 35, 16}};
    for (const auto &s : shapes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " by " + std::to_string(s.f));
        const Plane8 contents8[] = {kxvtest::randomPlane<uint8_t>(s.w, s.h, s.w + 2, s.w, 0, 255),
                                    kxvtest::randomPlane<uint8_t>(s.w, s.h, s.w + 2, s.h, 250, 255),
                                    kxvtest::texturePlane<uint8_t>(s.w, s.h, s.w + 2, 3, 255)};
        for (const Plane8 &a : contents8)
            for (const bool gaussian : {false, true}) {
                const Plane8 b = kxvtest::randomPlane<uint8_t>(s.w, s.h, s.w + 2, s.f * 7, 0, 255);
                const float fast =
                    ssimPlane8_c(a.data(), b.data(), s.w, s.h, a.stride, gaussian, s.f, SsimPath::Fast);
                const float direct =
                    ssimPlane8_c(a.data(), b.data(), s.w, s.h, a.stride, gaussian, s.f, SsimPath::Direct);
                if (std::isinf(direct)) { // decimated below the window: no valid position either way
                    EXPECT_TRUE(std::isinf(fast));
                    continue;
                }
                EXPECT_EQ(fast, direct);
            }
        const Plane16 contents16[] = {kxvtest::randomPlane<uint16_t>(s.w, s.h, s.w, s.w, 0, 65535),
                                      kxvtest::randomPlane<uint16_t>(s.w, s.h, s.w, s.h, 65000, 65535),
                                      kxvtest::texturePlane<uint16_t>(s.w, s.h, s.w, 5, 65535)};
        for (const Plane16 &a : contents16) {
            const Plane16 b = kxvtest::randomPlane<uint16_t>(s.w, s.h, s.w, s.f * 9, 0, 65535);
            const float fast = ssimPlane16_c(a.data(), b.data(), s.w, s.h, s.w, false, s.f, SsimPath::Fast);
            const float direct =
                ssimPlane16_c(a.data(), b.data(), s.w, s.h, s.w, false, s.f, SsimPath::Direct);
            EXPECT_TRUE(fast == direct || (std::isinf(fast) && std::isinf(direct))) << fast << " " << direct;
        }
    }
}

// The five statistics planes of both sum orders are the same bits, and the direct ones are the
// convolutions of the explicit planes (ref^2, test^2, ref x test formed in single precision).
TEST_F(Ssim, StatisticsAreTheConvolutionsOfTheProductPlanes) {
    const int w = 45, h = 33;
    const Plane16 a16 = kxvtest::randomPlane<uint16_t>(w, h, w, 21, 0, 65535);
    const Plane16 b16 = kxvtest::randomPlane<uint16_t>(w, h, w, 22, 0, 65535);
    std::vector<float> a(w * h), b(w * h), aa(w * h), bb(w * h), ab(w * h);
    for (int i = 0; i < w * h; ++i) {
        a[i] = a16.samples[i];
        b[i] = b16.samples[i];
        aa[i] = a[i] * a[i];
        bb[i] = b[i] * b[i];
        ab[i] = a[i] * b[i];
    }
    const int ow = w - 7, oh = h - 7;
    std::vector<std::vector<float>> direct(5, std::vector<float>(ow * oh)), box = direct, conv = direct;
    float *dp[5], *bp[5];
    for (int s = 0; s < 5; ++s) {
        dp[s] = direct[s].data();
        bp[s] = box[s].data();
    }
    ASSERT_TRUE(ssimStatistics(a.data(), b.data(), w, h, squareWindow(), SumOrder::Direct, dp));
    ASSERT_TRUE(ssimStatistics(a.data(), b.data(), w, h, squareWindow(), SumOrder::ExactBox, bp));
    const std::vector<float> *inputs[5] = {&a, &b, &aa, &bb, &ab};
    for (int s = 0; s < 5; ++s) {
        int cw = 0, ch = 0;
        ASSERT_TRUE(convolve(inputs[s]->data(), w, h, squareWindow(), conv[s].data(), &cw, &ch));
        EXPECT_EQ(direct[s], conv[s]) << "statistic " << s;
        EXPECT_EQ(box[s], direct[s]) << "statistic " << s;
    }
}

// Parameters without an accumulator, and an accumulator that stops, both give +infinity; the
// accumulator sees every valid position and the valid size.
TEST_F(Ssim, CoreAccumulatorContract) {
    const int w = 20, h = 14;
    std::vector<float> a(w * h), b(w * h);
    for (int i = 0; i < w * h; ++i) {
        a[i] = static_cast<float>((i * 37) % 251);
        b[i] = static_cast<float>((i * 53) % 241);
    }
    const SsimParams params{1.0f, 1.0f, 1.0f, 255, 0.01f, 0.03f, 0};
    EXPECT_TRUE(std::isinf(ssimCore(a.data(), b.data(), w, h, squareWindow(), nullptr, &params)));
    struct Count {
        int positions = 0, stopAt = -1, fw = 0, fh = 0;
    } count;
    const SsimAccumulator acc{[](void *c, double, double, double) {
                                  auto *k = static_cast<Count *>(c);
                                  return ++k->positions == k->stopAt ? 1 : 0;
                              },
                              [](void *c, int vw, int vh) {
                                  auto *k = static_cast<Count *>(c);
                                  k->fw = vw;
                                  k->fh = vh;
                                  return 0.5f;
                              },
                              &count};
    EXPECT_EQ(ssimCore(a.data(), b.data(), w, h, squareWindow(), &acc, &params), 0.5f);
    EXPECT_EQ(count.positions, 13 * 7);
    EXPECT_EQ(count.fw, 13);
    EXPECT_EQ(count.fh, 7);
    count = Count{};
    count.stopAt = 5;
    EXPECT_TRUE(std::isinf(ssimCore(a.data(), b.data(), w, h, squareWindow(), &acc, &params)));
    EXPECT_EQ(count.positions, 5);
}

// The AVX2 and AVX-512 builds and the dispatching entries give the bits of the portable build: widths around
// the vector steps, sizes with every decimation factor, both windows, 8 and 16 bits.
TEST_F(Ssim, VariantsAreBitIdentical) {
    if (!haveAvx2()) GTEST_SKIP() << "no AVX2";
    const struct {
        uint32_t w, h;
    } sizes[] = {{8, 8},   {9, 12},   {11, 11},   {15, 13},   {19, 17},   {33, 21},
                 {64, 64}, {101, 77}, {640, 400}, {721, 513}, {1001, 900}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const Pair8 p = texturedPair8(s.w, s.h, s.w);
        const Pair16 q = texturedPair16(s.w, s.h, s.h);
        for (const bool gaussian : {false, true}) {
            const float c8 = ssimPlane8_c(p.ref.data(), p.test.data(), s.w, s.h, p.ref.stride, gaussian);
            EXPECT_EQ(ssimPlane8_avx2(p.ref.data(), p.test.data(), s.w, s.h, p.ref.stride, gaussian), c8);
            const float c16 = ssimPlane16_c(q.ref.data(), q.test.data(), s.w, s.h, q.ref.stride, gaussian);
            EXPECT_EQ(ssimPlane16_avx2(q.ref.data(), q.test.data(), s.w, s.h, q.ref.stride, gaussian), c16);
            if (!haveAvx512()) continue;
            EXPECT_EQ(ssimPlane8_avx512(p.ref.data(), p.test.data(), s.w, s.h, p.ref.stride, gaussian), c8);
            EXPECT_EQ(ssimPlane16_avx512(q.ref.data(), q.test.data(), s.w, s.h, q.ref.stride, gaussian), c16);
        }
        double c = 0, x = 0, d0 = 0, d1 = 0;
        kx_vqSSIM_8_c(p.ref.data(), p.test.data(), s.w, s.h, p.ref.stride, &c);
        kx_vqSSIM_8_avx2(p.ref.data(), p.test.data(), s.w, s.h, p.ref.stride, &x);
        vqSSIM_8(p.ref.data(), p.test.data(), s.w, s.h, p.ref.stride, &d0);
        kxSetCPUFeatureMask(0);
        vqSSIM_8(p.ref.data(), p.test.data(), s.w, s.h, p.ref.stride, &d1);
        kxSetCPUFeatureMask(0xFFFFFFFFu);
        EXPECT_EQ(c, x);
        EXPECT_EQ(c, d0);
        EXPECT_EQ(c, d1);
        kx_vqSSIM_16_c(q.ref.data(), q.test.data(), s.w, s.h, q.ref.stride, &c);
        kx_vqSSIM_16_avx2(q.ref.data(), q.test.data(), s.w, s.h, q.ref.stride, &x);
        EXPECT_EQ(c, x);
    }
}

} // namespace
