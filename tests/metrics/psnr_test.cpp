// MSE and PSNR: the documented figures, empty and strided planes, and every SSD kernel against an
// independent exact sum over a table of widths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kxvideo/host.h"
#include "kxvideo/metrics.h"
#include "metrics/ssd.h"
#include "platform/sysutil/sysutil.h"
#include "support/metrics_planes.h"

namespace {

using kxvtest::flatPlane;
using kxvtest::Plane16;
using kxvtest::Plane8;
using kxvtest::randomPlane;
using namespace kxv::metrics;

// Checks MSE and PSNR at two levels: the raw sums of squared differences must equal an exact
// 64-bit integer sum, and the figures derived from them must match known values. The variant
// tables pair each PSNR entry with its SSD kernel, so one loop can test both and name the culprit.
// Further tests switch the CPU feature mask to reach the dispatcher's choices, and the fixture
// puts it back. Identical or empty planes score these finite constants instead of infinity.
constexpr double kSame8 = 148.13080; // 10 log10(65025 / 1e-10)
// The same floor of 1e-10 under the 16-bit peak: 96.32947 for 65535 squared, plus 100.
constexpr double kSame16 = 196.32947;

template <typename Sample>
uint64_t referenceSsd(const kxvtest::Plane<Sample> &a, const kxvtest::Plane<Sample> &b) {
    uint64_t sum = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            // Widened before subtracting: a 16-bit difference of 65535 squares to 4294836225, too
            // large for a signed 32-bit int.
            const int64_t d = static_cast<int64_t>(a.at(x, y)) - b.at(x, y);
            sum += static_cast<uint64_t>(d * d);
        }
    return sum;
}

using Psnr8 = int32_t (*)(const uint8_t *, const uint8_t *, uint32_t, uint32_t, uint32_t, double *);
using Psnr16 = int32_t (*)(const uint16_t *, const uint16_t *, uint32_t, uint32_t, uint32_t, double *);

// Both pointers belong to the same instruction set; name labels failures and lets the loops pick
// out the avx2 row.
struct Variant8 {
    const char *name;
    Psnr8 psnr;
    uint64_t (*ssd)(const uint8_t *, const uint8_t *, uint32_t, uint32_t, uint32_t);
};
struct Variant16 {
    const char *name;
    Psnr16 psnr;
    uint64_t (*ssd)(const uint16_t *, const uint16_t *, uint32_t, uint32_t, uint32_t);
};
// The portable row has to stay first: KernelsGiveTheExactSumForEveryWidth takes its PSNR as the
// value the later rows are compared with.
const Variant8 kVariants8[] = {{"c", kx_vqPSNR_8_c, ssd8_c},
                               {"sse3", kx_vqPSNR_8_sse3, ssd8_sse3},
                               {"avx2", kx_vqPSNR_8_avx2, ssd8_avx2}};
const Variant16 kVariants16[] = {{"c", kx_vqPSNR_16_c, ssd16_c},
                                 {"sse3", kx_vqPSNR_16_sse3, ssd16_sse3},
                                 {"avx2", kx_vqPSNR_16_avx2, ssd16_avx2}};

// Calling an AVX2 kernel directly on a processor without it would raise an illegal instruction.
bool haveAvx2() {
    return (kxv::detectedCPUFeatures() & kxv::kCpuAvx2) != 0;
}

class Psnr : public ::testing::Test {
  protected:
    void TearDown() override { kxSetCPUFeatureMask(0xFFFFFFFFu); }
};

TEST_F(Psnr, DocumentedFigures) {
    // Samples stop at 254 so that adding 1 cannot wrap to 0, which would turn a difference of 1
    // into 255.
    const Plane8 a = randomPlane<uint8_t>(64, 16, 64, 1, 0, 254);
    Plane8 plusOne = a;
    for (auto &s : plusOne.samples) ++s;
    double mse = -1, psnr = -1;
    EXPECT_EQ(vqMSE_8(a.data(), a.data(), 64, 16, 64, &mse), 0);
    EXPECT_EQ(mse, 0.0);
    EXPECT_EQ(vqPSNR_8(a.data(), a.data(), 64, 16, 64, &psnr), 0);
    EXPECT_NEAR(psnr, kSame8, 5e-6);
    EXPECT_EQ(vqMSE_8(a.data(), plusOne.data(), 64, 16, 64, &mse), 0);
    EXPECT_EQ(mse, 1.0);
    EXPECT_EQ(vqPSNR_8(a.data(), plusOne.data(), 64, 16, 64, &psnr), 0);
    // With an MSE of 1 the PSNR is the peak alone: 20 log10(255) = 48.1308.
    EXPECT_NEAR(psnr, 48.1308, 5e-5);

    // The same headroom at 65534, and a stride one larger than the width.
    const Plane16 b = randomPlane<uint16_t>(40, 9, 41, 2, 0, 65534);
    Plane16 b1 = b;
    for (auto &s : b1.samples) ++s;
    EXPECT_EQ(vqPSNR_16(b.data(), b.data(), 40, 9, 41, &psnr), 0);
    EXPECT_NEAR(psnr, kSame16, 5e-6);
    // The peak is 65535 whatever the content: a difference of 1 is 96.3296 dB.
    EXPECT_EQ(vqPSNR_16(b.data(), b1.data(), 40, 9, 41, &psnr), 0);
    EXPECT_NEAR(psnr, 20.0 * std::log10(65535.0), 1e-9);
    EXPECT_EQ(vqMSE_16(b.data(), b1.data(), 40, 9, 41, &mse), 0);
    EXPECT_EQ(mse, 1.0);
}

TEST_F(Psnr, EmptyPlanesAreNoDifference) {
    // The samples differ at each position, so reading any of them would give a nonzero result. The
    // expected MSE of 0 also means that the empty sum is not divided by a zero pixel count, which
    // would yield NaN.
    const uint8_t a8[4] = {1, 2, 3, 4}, b8[4] = {200, 100, 0, 9};
    const uint16_t a16[4] = {1, 2, 3, 4}, b16[4] = {60000, 100, 0, 9};
    const struct { uint32_t w, h; } sizes[] = {{0, 2}, {2, 0}, {0, 0}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        double v = -1;
        EXPECT_EQ(vqMSE_8(a8, b8, s.w, s.h, 2, &v), 0);
        EXPECT_EQ(v, 0.0);
        EXPECT_EQ(vqMSE_16(a16, b16, s.w, s.h, 2, &v), 0);
        EXPECT_EQ(v, 0.0);
        // An empty plane scores like an identical pair, whatever the variant.
        for (const auto &var : kVariants8) {
            EXPECT_EQ(var.psnr(a8, b8, s.w, s.h, 2, &v), 0) << var.name;
            EXPECT_NEAR(v, kSame8, 5e-6) << var.name;
        }
        for (const auto &var : kVariants16) {
            EXPECT_EQ(var.psnr(a16, b16, s.w, s.h, 2, &v), 0) << var.name;
            EXPECT_NEAR(v, kSame16, 5e-6) << var.name;
        }
    }
}

TEST_F(Psnr, SamplesBetweenRowsAreIgnoredAndOrderDoesNotMatter) {
    // Equal inside the width, different in the gap: no difference.
    Plane8 a = randomPlane<uint8_t>(37, 5, 50, 3, 0, 255);
    Plane8 b = a;
    // Columns 37 to 49 lie in the stride gap. Flipping all bits makes each gap sample differ, so a
    // vector step that counted samples beyond the width would lower the score.
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 37; x < 50; ++x) b.at(x, y) = static_cast<uint8_t>(a.at(x, y) ^ 0xFF);
    double v = 0;
    vqPSNR_8(a.data(), b.data(), 37, 5, 50, &v);
    EXPECT_NEAR(v, kSame8, 5e-6);

    const Plane8 c = randomPlane<uint8_t>(37, 5, 50, 4, 0, 255);
    double ab = 0, ba = 0;
    vqPSNR_8(a.data(), c.data(), 37, 5, 50, &ab);
    vqPSNR_8(c.data(), a.data(), 37, 5, 50, &ba);
    EXPECT_EQ(ab, ba);
    double mse = 0;
    vqMSE_8(a.data(), c.data(), 37, 5, 50, &mse);
    // The sum is at most 185 * 65025, far below 2^53, so its conversion to double is exact and the
    // quotient must match to the bit.
    EXPECT_EQ(mse, static_cast<double>(referenceSsd(a, c)) / (37.0 * 5.0));
    // Equality without tolerance also fixes the form of the formula: peak squared over MSE inside
    // one logarithm.
    EXPECT_EQ(ab, 10.0 * std::log10(65025.0 / mse));
}

// Every kernel equals the exact sum for widths around each step size and their tails.
TEST_F(Psnr, KernelsGiveTheExactSumForEveryWidth) {
    std::vector<uint32_t> widths;
    // Widths 1 to 70 pass through 8, 16, 32 and 64 with tails on either side; 1919 and 1921 do the
    // same around a long row.
    for (uint32_t w = 1; w <= 70; ++w) widths.push_back(w);
    widths.push_back(1919);
    widths.push_back(1921);
    for (const uint32_t w : widths) {
        SCOPED_TRACE("width " + std::to_string(w));
        // The gap varies from 0 to 4 samples: width 7 gets stride 9, while width 10 is packed.
        const uint32_t stride = w + (w % 5);
        // The seeds depend on the width and are offset from plane to plane, so each width has its
        // own repeatable content.
        const Plane8 a = randomPlane<uint8_t>(w, 3, stride, w, 0, 255);
        const Plane8 b = randomPlane<uint8_t>(w, 3, stride, w + 1000, 0, 255);
        const uint64_t expected8 = referenceSsd(a, b);
        const Plane16 c = randomPlane<uint16_t>(w, 3, stride, w + 2000, 0, 65535);
        const Plane16 d = randomPlane<uint16_t>(w, 3, stride, w + 3000, 0, 65535);
        const uint64_t expected16 = referenceSsd(c, d);
        double first8 = 0, first16 = 0;
        for (const auto &var : kVariants8) {
            if (std::string(var.name) == "avx2" && !haveAvx2()) continue;
            EXPECT_EQ(var.ssd(a.data(), b.data(), w, 3, stride), expected8) << var.name;
            double v = 0;
            var.psnr(a.data(), b.data(), w, 3, stride, &v);
            // Set by the portable row, before its own comparison and ahead of the other variants.
            if (var.ssd == ssd8_c) first8 = v;
            // Equal integer sums should lead to equal doubles, so no tolerance is needed.
            EXPECT_EQ(v, first8) << var.name;
        }
        for (const auto &var : kVariants16) {
            if (std::string(var.name) == "avx2" && !haveAvx2()) continue;
            EXPECT_EQ(var.ssd(c.data(), d.data(), w, 3, stride), expected16) << var.name;
            double v = 0;
            var.psnr(c.data(), d.data(), w, 3, stride, &v);
            if (var.ssd == ssd16_c) first16 = v;
            EXPECT_EQ(v, first16) << var.name;
        }
        // The dispatching entries under each feature mask give the same bits.
        for (const uint32_t mask : {0xFFFFFFFFu, kxv::kCpuSse3, 0u}) {
            // The three masks stand for all features, SSE3 alone and none, which steers the
            // dispatcher to different kernels on the same data.
            kxSetCPUFeatureMask(mask);
            double v8 = 0, v16 = 0;
            vqPSNR_8(a.data(), b.data(), w, 3, stride, &v8);
            vqPSNR_16(c.data(), d.data(), w, 3, stride, &v16);
            EXPECT_EQ(v8, first8) << "mask " << mask;
            EXPECT_EQ(v16, first16) << "mask " << mask;
        }
        // The next width starts again with the full mask.
        kxSetCPUFeatureMask(0xFFFFFFFFu);
    }
}

// Planes with more squares than the 32-bit lanes of the vector kernels hold in one go: one
// very wide row pair, and many rows of a width that is no multiple of the vector step.
TEST_F(Psnr, LargePlanesStayExact) {
    // An unsigned 32-bit lane holds at most 66051 squares of 255, since 66051 * 65025 =
    // 4294966275. The first shape has 300000 samples in a row, so lanes must be emptied within a
    // row; the second builds up its total over many short rows.
    const struct { uint32_t w, h; } shapes[] = {{300000, 2}, {47, 250000}};
    for (const auto &s : shapes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        // Widened before multiplying, because the expected sums need 64 bits: 600000 * 65025 is
        // already about 39 billion.
        const uint64_t n = uint64_t{s.w} * s.h;
        const Plane8 zero8 = flatPlane<uint8_t>(s.w, s.h, s.w, 0),
                     full8 = flatPlane<uint8_t>(s.w, s.h, s.w, 255);
        for (const auto &var : kVariants8) {
            if (std::string(var.name) == "avx2" && !haveAvx2()) continue;
            EXPECT_EQ(var.ssd(zero8.data(), full8.data(), s.w, s.h, s.w), n * 65025u) << var.name;
            double v = -1;
            var.psnr(zero8.data(), full8.data(), s.w, s.h, s.w, &v);
            // Each difference is the full peak, so the MSE equals the peak squared and the
            // logarithm of 1 is 0.
            EXPECT_EQ(v, 0.0) << var.name;
        }
        const Plane16 zero16 = flatPlane<uint16_t>(s.w, s.h, s.w, 0),
                      full16 = flatPlane<uint16_t>(s.w, s.h, s.w, 65535);
        for (const auto &var : kVariants16) {
            if (std::string(var.name) == "avx2" && !haveAvx2()) continue;
            // For 16 bits a single square, 4294836225, nearly fills an unsigned 32-bit lane and
            // two overflow it.
            EXPECT_EQ(var.ssd(zero16.data(), full16.data(), s.w, s.h, s.w), n * 4294836225u) << var.name;
            double v = -1;
            var.psnr(zero16.data(), full16.data(), s.w, s.h, s.w, &v);
            EXPECT_EQ(v, 0.0) << var.name;
        }
    }
}

TEST_F(Psnr, PlaceholdersWriteZeroAndReturnOne) {
    using P8 = int32_t (*)(const uint8_t *, const uint8_t *, uint32_t, uint32_t, uint32_t, double *);
    using P16 = int32_t (*)(const uint16_t *, const uint16_t *, uint32_t, uint32_t, uint32_t, double *);
    // The arrays put PSNR, MSE, SSIM and MS-SSIM through the same check, since the four share one
    // signature per sample width.
    const P8 p8[] = {kx_vqPSNR_8_neon, kx_vqMSE_8_neon, kx_vqSSIM_8_neon, kx_vqMSSSIM_8_neon};
    const P16 p16[] = {kx_vqPSNR_16_neon, kx_vqMSE_16_neon, kx_vqSSIM_16_neon, kx_vqMSSSIM_16_neon};
    // The planes are never read: null planes with a large size are fine.
    for (const P8 f : p8) {
        // Starts at 42 so that the zero seen afterwards must have been written by the call.
        double v = 42.0;
        EXPECT_EQ(f(nullptr, nullptr, 1u << 20, 1u << 20, 1u << 20, &v), 1);
        EXPECT_EQ(v, 0.0);
        // A null result pointer is accepted too: the status is still 1 and nothing is written.
        EXPECT_EQ(f(nullptr, nullptr, 16, 16, 16, nullptr), 1);
    }
    for (const P16 f : p16) {
        double v = 42.0;
        EXPECT_EQ(f(nullptr, nullptr, 1u << 20, 1u << 20, 1u << 20, &v), 1);
        EXPECT_EQ(v, 0.0);
        EXPECT_EQ(f(nullptr, nullptr, 16, 16, 16, nullptr), 1);
    }
}

} // namespace
