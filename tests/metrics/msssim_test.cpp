// MS-SSIM: against the double-precision reference, the size rule, its documented properties
// and the variants.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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

// Checks MS-SSIM through the public entries on synthetic planes. Accuracy is judged against a
// double-precision reference with a tolerance of 1e-5, while argument order, the two spellings of
// the name and the portable, AVX2 and dispatched variants must agree to the bit. Size limits and
// flat pictures are covered separately. The fixture restores the CPU feature mask after each test,
// because the variant test narrows it.
class Msssim : public ::testing::Test {
  protected:
    void TearDown() override { kxSetCPUFeatureMask(0xFFFFFFFFu); }
};

TEST_F(Msssim, AgreesWithTheDoublePrecisionReference) {
    // 176 is the smallest accepted side. The odd sides of 203 x 181 exercise the extra sample when
    // halving: 203 becomes 102, 51, 26, 13.
    const struct {
        uint32_t w, h;
        int amplitude;
    } cases[] = {{176, 176, 20}, {203, 181, 40}, {250, 190, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // The stride is 5 more than the width, so code that took one for the other would read
        // shifted rows.
        const Plane8 ref = kxvtest::texturePlane<uint8_t>(c.w, c.h, c.w + 5, c.w, 255);
        const Plane8 test = kxvtest::degraded(ref, c.h, c.amplitude, 255);
        const double expected =
            kxvtest::ref::msssim(kxvtest::ref::fromPlane(ref), kxvtest::ref::fromPlane(test));
        double v = 0;
        EXPECT_EQ(vqMSSSIM_8(ref.data(), test.data(), c.w, c.h, ref.stride, &v), 0);
        EXPECT_NEAR(v, expected, 1e-5);
        // Makes sure the degradation shows in the score, so that agreement is not just two values
        // of 1.
        EXPECT_LT(expected, 0.999);

        const Plane16 ref16 = kxvtest::texturePlane<uint16_t>(c.w, c.h, c.w, c.h, 65535);
        // Scales the 8-bit amplitude to the 16-bit range: 20 becomes 5120 out of 65535.
        const Plane16 test16 = kxvtest::degraded(ref16, c.w, c.amplitude * 256, 65535);
        EXPECT_EQ(vqMSSSIM_16(ref16.data(), test16.data(), c.w, c.h, c.w, &v), 0);
        EXPECT_NEAR(v, kxvtest::ref::msssim(kxvtest::ref::fromPlane(ref16), kxvtest::ref::fromPlane(test16)),
                    1e-5);
    }
}

TEST_F(Msssim, BothSidesMustBeAtLeast176) {
    const Plane8 p = kxvtest::texturePlane<uint8_t>(180, 180, 180, 1, 255);
    const Plane16 q = kxvtest::texturePlane<uint16_t>(180, 180, 180, 1, 65535);
    // 176 halved four times is 11, the side of the Gaussian window, so the coarsest scale then has
    // a single position. One short side is enough for status 1.
    const struct {
        uint32_t w, h;
        int32_t status;
    } cases[] = {{176, 176, 0}, {175, 176, 1}, {176, 175, 1}, {180, 180, 0}, {0, 0, 1}, {10, 180, 1}};
    for (const auto &c : cases) {
        double v = 0;
        EXPECT_EQ(vqMSSSIM_8(p.data(), p.data(), c.w, c.h, 180, &v), c.status) << c.w << "x" << c.h;
        // A refused size still writes the result, as an infinity. Identical planes are held to 1
        // within 1e-5 and not exactly, since the root of a rounded product of variances need not
        // give the variance back.
        EXPECT_EQ(c.status ? std::isinf(v) : std::fabs(v - 1.0) < 1e-5, true) << v;
        EXPECT_EQ(vqMS_SSIM_16(q.data(), q.data(), c.w, c.h, 180, &v), c.status) << c.w << "x" << c.h;
        EXPECT_EQ(c.status ? std::isinf(v) : std::fabs(v - 1.0) < 1e-5, true) << v;
    }
}

// A black test plane has no variance anywhere: every structure term is 0 and so is the score.
// A flat grey one keeps a trace of variance (the Gaussian weights sum to 0.999998), so its
// score is near 0 and follows the reference.
TEST_F(Msssim, FlatTestAgainstTextureHasNoStructure) {
    const Plane8 ref = kxvtest::texturePlane<uint8_t>(200, 180, 200, 2, 255);
    // Starts at a value that no expectation below accepts, so an unwritten result would be
    // noticed.
    double v = -1;
    const Plane8 black = kxvtest::flatPlane<uint8_t>(200, 180, 200, 0);
    EXPECT_EQ(vqMSSSIM_8(ref.data(), black.data(), 200, 180, 200, &v), 0);
    // Exact, because a black plane has zero means, variances and covariance without any rounding.
    EXPECT_EQ(v, 0.0);
    const Plane8 grey = kxvtest::flatPlane<uint8_t>(200, 180, 200, 120);
    // With weights summing to S, a flat value v keeps a variance of S(1 - S)v * v, here about
    // 0.000002 * 14400 = 0.029.
    EXPECT_EQ(vqMSSSIM_8(ref.data(), grey.data(), 200, 180, 200, &v), 0);
    EXPECT_LT(v, 0.01);
    EXPECT_NEAR(v, kxvtest::ref::msssim(kxvtest::ref::fromPlane(ref), kxvtest::ref::fromPlane(grey)), 1e-5);
}

TEST_F(Msssim, OrderAndSpellingDoNotMatter) {
    const Plane8 a = kxvtest::texturePlane<uint8_t>(190, 177, 191, 3, 255);
    const Plane8 b = kxvtest::degraded(a, 4, 25, 255);
    double ab = 0, ba = 0, other = 0;
    vqMSSSIM_8(a.data(), b.data(), 190, 177, 191, &ab);
    vqMSSSIM_8(b.data(), a.data(), 190, 177, 191, &ba);
    vqMS_SSIM_8(a.data(), b.data(), 190, 177, 191, &other);
    // Swapping the planes swaps factors and addends in pairs, which leaves floating-point products
    // and sums unchanged, so equality can be exact.
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(ab, other);
    const Plane16 c = kxvtest::texturePlane<uint16_t>(190, 177, 190, 3, 65535);
    const Plane16 d = kxvtest::degraded(c, 4, 5000, 65535);
    vqMSSSIM_16(c.data(), d.data(), 190, 177, 190, &ab);
    vqMS_SSIM_16(c.data(), d.data(), 190, 177, 190, &other);
    vqMSSSIM_16(d.data(), c.data(), 190, 177, 190, &ba);
    EXPECT_EQ(ab, other);
    EXPECT_EQ(ab, ba);
}

TEST_F(Msssim, VariantsAreBitIdentical) {
    // The AVX2 entries are called directly below, without a dispatcher to choose a variant the
    // processor can run.
    if (!(kxv::detectedCPUFeatures() & kxv::kCpuAvx2)) GTEST_SKIP() << "no AVX2";
    // Besides the minimum, widths such as 181 and 263 leave uneven row tails at the successive
    // scales.
    const struct { uint32_t w, h; } sizes[] = {{176, 176}, {181, 177}, {263, 199}};
    for (const auto &s : sizes) {
        const Plane8 a = kxvtest::texturePlane<uint8_t>(s.w, s.h, s.w + 1, 5, 255);
        const Plane8 b = kxvtest::degraded(a, 6, 30, 255);
        const Plane16 c = kxvtest::texturePlane<uint16_t>(s.w, s.h, s.w, 7, 65535);
        const Plane16 d = kxvtest::degraded(c, 8, 6000, 65535);
        double v0 = 0, v1 = 0, v2 = 0;
        kx_vqMSSSIM_8_c(a.data(), b.data(), s.w, s.h, a.stride, &v0);
        kx_vqMSSSIM_8_avx2(a.data(), b.data(), s.w, s.h, a.stride, &v1);
        // Mask 0 takes all optional features away from the dispatcher, so its result should match
        // the portable entry. The mask is restored before anything is compared.
        kxSetCPUFeatureMask(0);
        vqMSSSIM_8(a.data(), b.data(), s.w, s.h, a.stride, &v2);
        kxSetCPUFeatureMask(0xFFFFFFFFu);
        EXPECT_EQ(v0, v1) << s.w << "x" << s.h;
        EXPECT_EQ(v0, v2) << s.w << "x" << s.h;
        kx_vqMSSSIM_16_c(c.data(), d.data(), s.w, s.h, s.w, &v0);
        kx_vqMSSSIM_16_avx2(c.data(), d.data(), s.w, s.h, s.w, &v1);
        EXPECT_EQ(v0, v1) << s.w << "x" << s.h;
    }
}

} // namespace
