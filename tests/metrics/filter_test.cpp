// The filtering core: windows, boundary, convolution, filtering and decimation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "metrics/ssim.h"
#include "metrics/ssim_reference.h"

namespace {

using namespace kxv::metrics;

// Checks the window tables, the mirrored border index, convolve, decimate and the SSIM factor rule
// against arithmetic written out in the tests or taken from kxvtest::ref. Float results are
// compared with exact equality, so the order of additions, the place of each rounding and the type
// of each product are part of what is pinned. Only the sum of the low-pass weights gets a
// tolerance. Input comes from this seeded generator, so a run repeats with the same samples. The
// convolve and decimate tests also pass the input as the output buffer.
std::vector<float> randomFloats(size_t n, uint32_t seed, float lo = 0.0f, float hi = 255.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(n);
    for (auto &x : v) x = d(rng);
    return v;
}

TEST(FilterWindows, GaussianIsTheRoundedNormalisedGaussian) {
    const FilterKernel &g = gaussianWindow();
    ASSERT_EQ(g.kw, 11);
    ASSERT_EQ(g.kh, 11);
    EXPECT_TRUE(g.normalized);
    const kxvtest::ref::Kernel expected = kxvtest::ref::gaussian();
    for (int i = 0; i < 121; ++i) EXPECT_EQ(g.weights[i], static_cast<float>(expected.w[i])) << i;
    // Index 60 is row 5, column 5 of the 11 x 11 window, its centre; index 0 is a corner.
    EXPECT_EQ(g.weights[60], 0.070762f);
    EXPECT_EQ(g.weights[0], 0.000001f);
    EXPECT_EQ(kernelScale(g), 1.0); // used as rounded, not renormalised
}

TEST(FilterWindows, SquareAndDownsampler) {
    const FilterKernel &s = squareWindow();
    ASSERT_EQ(s.kw * s.kh, 64);
    // 1/64 is a power of two, so the float is exact and equality is fair.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(s.weights[i], 0.015625f);
    const FilterKernel &d = msssimDownsampler();
    ASSERT_EQ(d.kw, 9);
    ASSERT_EQ(d.kh, 9);
    // Summed in double so that float accumulation error does not blur the check. The expected
    // 1.000005 is farther from 1 than the tolerance of 1e-6, so weights rescaled to sum to 1 would
    // fail.
    double sum = 0;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const float w = d.weights[y * 9 + x];
            EXPECT_EQ(w, d.weights[x * 9 + y]);           // about the diagonal
            EXPECT_EQ(w, d.weights[(8 - y) * 9 + x]);     // about the horizontal axis
            EXPECT_EQ(w, d.weights[y * 9 + (8 - x)]);     // about the vertical axis
            EXPECT_EQ(w, d.weights[(8 - x) * 9 + 8 - y]); // about the other diagonal
            sum += w;
        }
    EXPECT_NEAR(sum, 1.000005, 1e-6);
    EXPECT_EQ(d.weights[40], 0.363505f);
    EXPECT_EQ(d.weights[0], 0.000714f);
}

TEST(FilterBoundary, SymmetricMirror) {
    // The edge sample is repeated by the mirror: -1 gives 0 and 5 in a row of 5 gives 4. With a
    // single sample every index must come back to 0, for example 3, then -2, then 1, then 0.
    const struct {
        int x, n, out;
    } cases[] = {{-1, 5, 0}, {-2, 5, 1}, {5, 5, 4}, {6, 5, 3}, {0, 5, 0}, {4, 5, 4}, {-1, 1, 0}, {3, 1, 0}};
    for (const auto &c : cases) EXPECT_EQ(symmetricBoundary(c.x, c.n), c.out) << c.x << " in " << c.n;
    // Far outside (kernels wider than the plane) lands inside by repeated mirroring.
    for (int n = 1; n <= 6; ++n)
        for (int x = -40; x <= 40; ++x)
            EXPECT_EQ(symmetricBoundary(x, n), kxvtest::ref::mirror(x, n)) << x << " " << n;
}

// Convolution and filtering against the defined arithmetic: single products, double sum in
// kernel order, single result.
TEST(FilterConvolve, ValidRegionMatchesTheDefinitionInAndOutOfPlace) {
    const int w = 23, h = 17;
    const std::vector<float> img = randomFloats(static_cast<size_t>(w) * h, 5);
    const std::vector<float> wts = randomFloats(15, 6, -1.0f, 1.0f); // 5 x 3, not normalized
    // The kernel refers to the storage of wts, which must outlive it. With normalized false,
    // convolve is expected to divide out the sum of the weights.
    const FilterKernel k{wts.data(), 5, 3, false, symmetricBoundary, 0.0f};
    double wsum = 0;
    for (float v : wts) wsum += v;
    // Valid positions keep the whole 5 x 3 kernel inside the plane: 23 - 4 = 19 columns and 17 - 2
    // = 15 rows.
    const int ow = w - 4, oh = h - 2;
    std::vector<float> expected;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            // Each product is rounded to float before it is widened and added. Widening the
            // factors first would give different last bits.
            double s = 0;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 5; ++i)
                    s += static_cast<double>(img[(y + j) * w + x + i] * wts[j * 5 + i]);
            // The scale is applied as a multiplication by the reciprocal, which can round
            // differently from dividing s by wsum.
            expected.push_back(static_cast<float>(s * (1.0 / wsum)));
        }
    std::vector<float> out(static_cast<size_t>(ow) * oh);
    int rw = 0, rh = 0;
    ASSERT_TRUE(convolve(img.data(), w, h, k, out.data(), &rw, &rh));
    EXPECT_EQ(rw, ow);
    EXPECT_EQ(rh, oh);
    EXPECT_EQ(out, expected);
    std::vector<float> inPlace = img;
    ASSERT_TRUE(convolve(inPlace.data(), w, h, k, inPlace.data(), &rw, &rh));
    // The results are packed at the output width, 19, not the input's 23. Of the 391 samples the
    // first 285 are results; the rest is left over from the input and is cut before comparing.
    inPlace.resize(out.size());
    EXPECT_EQ(inPlace, expected);
}

TEST(FilterDecimate, SizesFollowTheParityRule) {
    // The sizes fit n / f + n % 2, which is not rounding up: 10 by 3 gives 3 + 0 = 3, while 9 by 3
    // gives 3 + 1 = 4 although it divides evenly.
    const struct {
        int w, h, f, ow, oh;
    } cases[] = {{1920, 1080, 4, 480, 270}, {721, 576, 2, 361, 288}, {720, 9, 2, 360, 5},
                 {9, 9, 3, 4, 4},           {10, 7, 3, 3, 3},        {176, 175, 2, 88, 88}};
    for (const auto &c : cases) {
        std::vector<float> img(static_cast<size_t>(c.w) * c.h, 1.0f);
        std::vector<float> wts(static_cast<size_t>(c.f) * c.f, 1.0f / (c.f * c.f));
        const FilterKernel k{wts.data(), c.f, c.f, false, symmetricBoundary, 0.0f};
        int ow = 0, oh = 0;
        ASSERT_TRUE(decimate(img.data(), c.w, c.h, c.f, k, img.data(), &ow, &oh));
        EXPECT_EQ(ow, c.ow) << c.w << "x" << c.h << " by " << c.f;
        EXPECT_EQ(oh, c.oh) << c.w << "x" << c.h << " by " << c.f;
    }
}

// Every output is the filtered pixel at (x f, y f) with scale 1, bit for bit, including the
// edges where taps mirror and the extra sample of an odd size; in place gives the same.
TEST(FilterDecimate, EachOutputIsTheFilteredPixel) {
    // The rows with true use the 9 x 9 low-pass kernel, wider than the factor; the others use an f
    // x f box. In 27 by 3 the tenth column is centred on x = 27, just outside the plane, so its
    // taps 26, 27, 28 mirror to 26, 26, 25.
    const struct {
        int w, h, f;
        bool downsampler;
    } cases[] = {{37, 29, 2, true},  {36, 30, 2, true},  {22, 11, 2, true}, {41, 23, 4, false},
                 {27, 19, 3, false}, {12, 12, 5, false}, {40, 33, 8, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " by " + std::to_string(c.f));
        const std::vector<float> img = randomFloats(static_cast<size_t>(c.w) * c.h, c.w * 100 + c.h);
        std::vector<float> box(static_cast<size_t>(c.f) * c.f, 1.0f / (c.f * c.f));
        const FilterKernel k = c.downsampler
                                   ? msssimDownsampler()
                                   : FilterKernel{box.data(), c.f, c.f, false, symmetricBoundary, 0.0f};
        int ow = 0, oh = 0;
        // Room for the full input, more than needed; the first ow * oh entries are the packed
        // result, which is why the in-place comparison below stops there.
        std::vector<float> out(static_cast<size_t>(c.w) * c.h);
        ASSERT_TRUE(decimate(img.data(), c.w, c.h, c.f, k, out.data(), &ow, &oh));
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                // The filtered pixel written out from its definition, mirrored coordinates.
                double s = 0;
                for (int j = 0; j < k.kh; ++j)
                    for (int i = 0; i < k.kw; ++i) {
                        // Halving the size in integers puts the centre of an even kernel past its
                        // middle: 4 taps reach from -2 to +1.
                        const int yy = kxvtest::ref::mirror(y * c.f + j - k.kh / 2, c.h);
                        const int xx = kxvtest::ref::mirror(x * c.f + i - k.kw / 2, c.w);
                        s += static_cast<double>(img[yy * c.w + xx] * k.weights[j * k.kw + i]);
                    }
                ASSERT_EQ(out[y * ow + x], static_cast<float>(s)) << x << "," << y;
                // filterPixel takes input coordinates, so the output position is multiplied by the
                // factor.
                ASSERT_EQ(out[y * ow + x], filterPixel(img.data(), c.w, c.h, x * c.f, y * c.f, k, 1.0));
            }
        std::vector<float> inPlace = img;
        ASSERT_TRUE(decimate(inPlace.data(), c.w, c.h, c.f, k, inPlace.data(), &ow, &oh));
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + ow * oh, inPlace.begin()));
    }
}

TEST(FilterDecimate, SsimFactorRule) {
    // The expected factors are the shorter side divided by 256, rounded, and at least 1: 384 / 256
    // = 1.5 gives 2, 383 stays at 1, and 2160 / 256 = 8.4 gives 8. The long side has no say, as
    // 100 x 5000 shows.
    const struct {
        uint32_t w, h;
        int f;
    } cases[] = {{1920, 1080, 4}, {720, 576, 2}, {512, 384, 2},   {352, 288, 1}, {100, 5000, 1},
                 {383, 900, 1},   {384, 384, 2}, {3840, 2160, 8}, {0, 0, 1}};
    for (const auto &c : cases) EXPECT_EQ(ssimDecimationFactor(c.w, c.h), c.f) << c.w << "x" << c.h;
}

} // namespace
