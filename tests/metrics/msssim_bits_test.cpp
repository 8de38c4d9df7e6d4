// The library's own MS-SSIM keeps its bits: a plain scalar statement of its arithmetic (samples
// as floats; the 9 x 9 low-pass kernel at every second sample with mirrored borders; the 11 x 11
// window at the valid positions, every single-precision product of a tap added in double in
// kernel order; the component terms in the library's documented precision and bounds; the
// scale terms multiplied in single precision) must give every entry's result exactly, on real
// photographs and on degraded copies of them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kxvideo/host.h"
#include "kxvideo/metrics.h"
#include "metrics/real_pictures.h"
#include "metrics/ssim.h"
#include "platform/sysutil/sysutil.h"

namespace {

using namespace kxv::metrics;

// Computes MS-SSIM in plain scalar code and demands the same bits from the portable, AVX2, AVX-512
// and dispatching entries. A picture is turned into a FloatPlane, scored by scaleTerm, halved and
// scored again until five scales are multiplied together in plainMsssim. The kernels and exponents
// come from the library itself, so the comparison is about the arithmetic and not the tables. The
// test changes the CPU feature mask as it goes, and that state outlives a call, so it has to be
// put back.
struct FloatPlane {
    int w = 0, h = 0;
    std::vector<float> v;
    // Rows are packed, so the width is also the stride.
    float at(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
};

// Repeats the edge sample: with n = 5, -1 gives 0 and 5 gives 4. The loop covers indexes that land
// outside again after one reflection, which happens when the kernel reaches farther than the plane
// is long. n must be at least 1, or the loop does not end.
int mirrored(int x, int n) {
    while (x < 0 || x >= n) x = x < 0 ? -x - 1 : 2 * n - 1 - x;
    return x;
}

template <typename Sample>
FloatPlane floats(const kxvtest::Plane<Sample> &p) {
    // Copies width samples per row and so drops any stride gap. Samples of 8 and 16 bits fit a
    // float exactly.
    FloatPlane f{static_cast<int>(p.width), static_cast<int>(p.height), {}};
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) f.v.push_back(static_cast<float>(p.at(x, y)));
    return f;
}

// Every second sample of every second row, low-passed; n / 2 + n % 2 outputs per side.
FloatPlane halved(const FloatPlane &in) {
    const FilterKernel &k = msssimDownsampler();
    // An odd side keeps its last sample: 221 gives 110 + 1 = 111.
    FloatPlane out{in.w / 2 + in.w % 2, in.h / 2 + in.h % 2, {}};
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            // Accumulates in double and rounds once at the end. The sum is not divided by the
            // weights' total, so the kernel is used as it stands.
            double s = 0.0;
            for (int j = 0; j < k.kh; ++j)
                for (int i = 0; i < k.kw; ++i)
                    s += static_cast<double>(
                        in.at(mirrored(2 * x + i - k.kw / 2, in.w), mirrored(2 * y + j - k.kh / 2, in.h)) *
                        k.weights[j * k.kw + i]);
            out.v.push_back(static_cast<float>(s));
        }
    return out;
}

// The product of the luminance, contrast and structure means of one scale, each raised to the
// scale's exponent (zero stabilising constants).
float scaleTerm(const FloatPlane &a, const FloatPlane &b, const MsssimExponents &e) {
    const FilterKernel &g = gaussianWindow();
    // Both planes must have the same size and at least 11 samples a side. A side of 190 shrinks to
    // 95, 48, 24 and 12, which leaves two window positions at the last scale.
    const int ow = a.w - g.kw + 1, oh = a.h - g.kh + 1;
    double sl = 0.0, sc = 0.0, ss = 0.0;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            // Weighted sums of r, t, r * r, t * t and r * t, in that order.
            double m[5] = {};
            for (int j = 0; j < g.kh; ++j)
                for (int i = 0; i < g.kw; ++i) {
                    const float r = a.at(x + i, y + j), t = b.at(x + i, y + j), wt = g.weights[j * g.kw + i];
                    m[0] += static_cast<double>(r * wt);
                    m[1] += static_cast<double>(t * wt);
                    // The grouping matters: the square is rounded to float first and then
                    // multiplied by the weight. For 16-bit samples the square can already exceed
                    // what a float holds exactly.
                    m[2] += static_cast<double>((r * r) * wt);
                    m[3] += static_cast<double>((t * t) * wt);
                    m[4] += static_cast<double>((r * t) * wt);
                }
            const float mr = static_cast<float>(m[0]), mt = static_cast<float>(m[1]);
            // The fused form subtracts the squared mean with a single rounding. A separate
            // multiply and subtract would round twice and change the low bits.
            float vr = std::fma(-mr, mr, static_cast<float>(m[2]));
            float vt = std::fma(-mt, mt, static_cast<float>(m[3]));
            const float cov = std::fma(-mr, mt, static_cast<float>(m[4]));
            // Rounding can leave a variance slightly below zero, and the square root of a negative
            // product would be NaN.
            if (vr < 0.0f) vr = 0.0f;
            if (vt < 0.0f) vt = 0.0f;
            // The product is formed in float and only its root is taken in double.
            const double root = std::sqrt(static_cast<double>(vr * vt));
            // The values of l and c stand when their denominators would be zero: two black windows
            // agree in luminance, two flat ones in contrast.
            double l = 1.0, c = 1.0, s = 0.0;
            if (mr != 0.0f || mt != 0.0f)
                l = (2.0 * mr * mt) / (static_cast<double>(mr) * mr + static_cast<double>(mt) * mt);
            if (vr + vt != 0.0f) c = (2.0 * root) / (static_cast<double>(vr) + static_cast<double>(vt));
            if (c > 1.0) c = 1.0; // the rounded moments can exceed their bound
            // Rounding can push the covariance past the root of the variances; clamping keeps the
            // structure term between -1 and 1.
            double cv = cov;
            if (cv > root) cv = root;
            if (cv < -root) cv = -root;
            // Where a variance is zero the quotient is not used: two flat windows count as the
            // same structure, 1, and one flat window against a varying one counts as 0.
            if (root == 0.0 && (vr == 0.0f || vt == 0.0f))
                s = vr == 0.0f && vt == 0.0f ? 1.0 : 0.0;
            else
                s = cv / root;
            sl += l;
            sc += c;
            ss += s;
        }
    const double inv = 1.0 / (static_cast<double>(ow) * oh);
    // The mean structure can be negative for inverted pictures, and pow of a negative base with a
    // fractional exponent is NaN, hence the absolute value.
    return static_cast<float>(std::pow(sl * inv, e.alpha) * std::pow(sc * inv, e.beta) *
                              std::pow(std::fabs(ss * inv), e.gamma));
}

template <typename Sample>
double plainMsssim(const kxvtest::Plane<Sample> &ref, const kxvtest::Plane<Sample> &test) {
    FloatPlane a = floats(ref), b = floats(test);
    // Kept in float, so the product is rounded after each scale; the double returned merely widens
    // it.
    float product = 1.0f;
    for (int i = 0; i < 5; ++i) {
        // The first scale is scored at full size, so five scales need four halvings.
        if (i > 0) {
            a = halved(a);
            b = halved(b);
        }
        product *= scaleTerm(a, b, kMsssimExponents[i]);
    }
    return product;
}

// A region of a photograph (the test stays quick under the sanitizers), and the same widened
// to 16 bits as value x 257.
kxvtest::Plane8 region(const kxvtest::Plane8 &p, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
    // The caller must have checked that the rectangle lies inside p. The copy is packed, with
    // stride equal to w.
    kxvtest::Plane8 out{w, h, w, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) out.at(x, y) = p.at(x0 + x, y0 + y);
    return out;
}
kxvtest::Plane16 widened(const kxvtest::Plane8 &p) {
    // The factor takes full scale to full scale: 255 * 257 = 65535.
    kxvtest::Plane16 out{p.width, p.height, p.width, std::vector<uint16_t>(p.samples.size())};
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) out.at(x, y) = static_cast<uint16_t>(p.at(x, y) * 257);
    return out;
}

class MsssimBits : public ::testing::Test {
  protected:
    // Runs after a failed assertion too, so a narrowed mask does not leak into later tests.
    void TearDown() override { kxSetCPUFeatureMask(0xFFFFFFFFu); }
};

TEST_F(MsssimBits, EveryEntryGivesThePlainArithmeticExactly) {
    const bool avx2 = (kxv::detectedCPUFeatures() & kxv::kCpuAvx2) != 0;
    const uint32_t both = kxv::kCpuAvx2 | kxv::kCpuAvx512;
    // Both feature bits must be set before the AVX-512 functions are called directly.
    const bool avx512 = (kxv::detectedCPUFeatures() & both) == both;
    const struct {
        const char *photo;
        uint32_t x0, y0, w, h;
        int amplitude; // of the degradation; 0: the photograph against itself shifted by one row
    } cases[] = {{"camera.png", 100, 60, 221, 197, 12},
                 {"coffee.png", 150, 80, 240, 180, 40},
                 {"chelsea.png", 20, 10, 200, 190, 0},
                 {"astronaut.png", 240, 40, 190, 230, 3}};
    int measured = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.photo);
        const kxvtest::Plane8 photo = kxvtest::real::photoGrey(c.photo);
        // The extra row is needed by the copy shifted down by one. A photograph that is too small
        // is passed over and not counted.
        if (photo.width < c.x0 + c.w + 1 || photo.height < c.y0 + c.h + 1) continue;
        const kxvtest::Plane8 ref = region(photo, c.x0, c.y0, c.w, c.h);
        const kxvtest::Plane8 test = c.amplitude ? kxvtest::degraded(ref, c.w, c.amplitude, 255)
                                                 : region(photo, c.x0, c.y0 + 1, c.w, c.h);
        const double expected8 = plainMsssim(ref, test);
        // Guards the test itself: with a score of 1, an entry that ignored its input could pass.
        EXPECT_LT(expected8, 0.9999);
        // NaN compares unequal to everything, so a first entry that left v unwritten would fail.
        double v = NAN;
        EXPECT_EQ(kx_vqMSSSIM_8_c(ref.data(), test.data(), c.w, c.h, ref.stride, &v), 0);
        EXPECT_EQ(v, expected8) << "portable";
        if (avx2) {
            EXPECT_EQ(kx_vqMSSSIM_8_avx2(ref.data(), test.data(), c.w, c.h, ref.stride, &v), 0);
            EXPECT_EQ(v, expected8) << "AVX2";
        }
        if (avx512) {
            EXPECT_EQ(msssimPlane8_avx512(ref.data(), test.data(), c.w, c.h, ref.stride), expected8);
        }
        EXPECT_EQ(vqMSSSIM_8(ref.data(), test.data(), c.w, c.h, ref.stride, &v), 0);
        EXPECT_EQ(v, expected8) << "dispatch";
        // Clears just the AVX-512 bit so that the dispatcher has to choose among the remaining
        // variants.
        kxSetCPUFeatureMask(~static_cast<uint32_t>(KX_CPU_AVX512));
        EXPECT_EQ(vqMSSSIM_8(ref.data(), test.data(), c.w, c.h, ref.stride, &v), 0);
        EXPECT_EQ(v, expected8) << "dispatch, AVX-512 masked off";
        kxSetCPUFeatureMask(0);
        EXPECT_EQ(vqMSSSIM_8(ref.data(), test.data(), c.w, c.h, ref.stride, &v), 0);
        EXPECT_EQ(v, expected8) << "dispatch, no vector units";
        // The next photograph's first dispatch check needs the full set of features again.
        kxSetCPUFeatureMask(0xFFFFFFFFu);

        const kxvtest::Plane16 ref16 = widened(ref), test16 = widened(test);
        const double expected16 = plainMsssim(ref16, test16);
        EXPECT_EQ(kx_vqMSSSIM_16_c(ref16.data(), test16.data(), c.w, c.h, ref16.stride, &v), 0);
        EXPECT_EQ(v, expected16) << "portable, 16-bit";
        if (avx2) {
            EXPECT_EQ(kx_vqMSSSIM_16_avx2(ref16.data(), test16.data(), c.w, c.h, ref16.stride, &v), 0);
            EXPECT_EQ(v, expected16) << "AVX2, 16-bit";
        }
        if (avx512) {
            EXPECT_EQ(msssimPlane16_avx512(ref16.data(), test16.data(), c.w, c.h, ref16.stride), expected16);
        }
        ++measured;
    }
    // Skipping makes it visible that nothing was compared, where an empty loop would have passed.
    if (measured == 0) GTEST_SKIP() << "no photographs under " << kxvtest::real::kPhotoDir;
}

} // namespace
