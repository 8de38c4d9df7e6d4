// The context's interface: display light of each input path against the standards' formulas,
// areas on the reduced grid, refused arguments, streaming of ranges, and results that do not
// depend on the number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kxvideo/host_surface.h"
#include "pse_frames.h"

using namespace psetest;

namespace {

// Packed copies of a Picture (4:4:4 10-bit): UYVY (8-bit, chroma of the even pixel) and v210.
std::vector<uint8_t> toUyvy(const Picture &p) {
    std::vector<uint8_t> out(size_t(p.width()) * p.height() * 2);
    for (uint32_t y = 0; y < p.height(); ++y)
        for (uint32_t x = 0; x < p.width(); x += 2) {
            const size_t i = size_t(y) * p.width() + x;
            uint8_t *o = &out[i * 2];
            o[0] = uint8_t((p.cb(i) + 2) / 4);
            o[1] = uint8_t((p.y(i) + 2) / 4);
            o[2] = uint8_t((p.cr(i) + 2) / 4);
            o[3] = uint8_t((p.y(i + 1) + 2) / 4);
        }
    return out;
}

std::vector<uint8_t> toV210(const Picture &p, uint32_t &pitch) {
    pitch = (p.width() + 5) / 6 * 16;
    std::vector<uint8_t> out(size_t(pitch) * p.height(), 0);
    for (uint32_t y = 0; y < p.height(); ++y)
        for (uint32_t x = 0; x < p.width(); x += 6) {
            const size_t i = size_t(y) * p.width() + x;
            auto Y = [&](uint32_t k) { return uint32_t(p.y(i + k)); };
            const uint32_t u[3] = {p.cb(i), p.cb(i + 2), p.cb(i + 4)},
                           v[3] = {p.cr(i), p.cr(i + 2), p.cr(i + 4)};
            const uint32_t w[4] = {u[0] | Y(0) << 10 | v[0] << 20, Y(1) | u[1] << 10 | Y(2) << 20,
                                   v[1] | Y(3) << 10 | u[2] << 20, Y(4) | v[2] << 10 | Y(5) << 20};
            std::memcpy(&out[size_t(y) * pitch + x / 6 * 16], w, 16);
        }
    return out;
}

double averageOf(KXPse *ctx) {
    KXPseFrame f{};
    EXPECT_EQ(kxPseGetFrame(ctx, &f), 0);
    return f.averageLight;
}

struct LightCase {
    const char *name;
    uint32_t rules;
    KXPseCoding coding;
    double signal;   // grey R' = G' = B'
    double expected; // display light in rule units, from the standard's formula
};

double bt1886(double v) {
    return 200 * std::pow(v, 2.4);
}
double srgb(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double pq(double v) {
    const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    const double p = std::pow(v, 1 / m2);
    return 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}
// The signal a 10-bit limited-range code carries (the test pictures are coded at 10 bits).
double coded(double v) {
    return (std::lround(64 + 876 * v) - 64) / 876.0;
}

TEST(PseLight, GreyLevelsGiveTheStandardsDisplayLight) {
    const KXPseCoding sdr = sdr709();
    const KXPseCoding pq4000{KX_PSE_TRANSFER_PQ, KX_PSE_MATRIX_BT2020, 0, 0, 4000};
    const KXPseCoding hlg1000{KX_PSE_TRANSFER_HLG, KX_PSE_MATRIX_BT2020, 0, 0, 1000};
    const KXPseCoding hlg2000{KX_PSE_TRANSFER_HLG, KX_PSE_MATRIX_BT2020, 0, 0, 2000};
    const LightCase cases[] = {
        {"itu sdr white", KX_PSE_RULES_ITU, sdr, 1.0, 200},
        {"itu sdr mid", KX_PSE_RULES_ITU, sdr, 0.5, bt1886(coded(0.5))},
        {"itu sdr dark", KX_PSE_RULES_ITU, sdr, 0.2, bt1886(coded(0.2))},
        {"wcag sdr mid", KX_PSE_RULES_WCAG, sdr, 0.5, srgb(coded(0.5))},
        {"wcag sdr dark", KX_PSE_RULES_WCAG, sdr, 0.03, srgb(coded(0.03))},
        {"itu pq 100", KX_PSE_RULES_ITU, pq4000, pqSignal(100), pq(coded(pqSignal(100)))},
        {"itu pq 1000", KX_PSE_RULES_ITU, pq4000, pqSignal(1000), pq(coded(pqSignal(1000)))},
        {"itu pq above the peak", KX_PSE_RULES_ITU, pq4000, pqSignal(8000), 4000},
        {"wcag pq 1000 of 4000", KX_PSE_RULES_WCAG, pq4000, pqSignal(1000), pq(coded(pqSignal(1000))) / 4000},
        {"itu hlg 0.75 at 1000", KX_PSE_RULES_ITU, hlg1000, 0.75, hlgGreyLight(coded(0.75), 1000)},
        {"itu hlg 0.4 at 1000", KX_PSE_RULES_ITU, hlg1000, 0.4, hlgGreyLight(coded(0.4), 1000)},
        {"itu hlg 0.75 at 2000", KX_PSE_RULES_ITU, hlg2000, 0.75, hlgGreyLight(coded(0.75), 2000)},
    };
    for (const LightCase &c : cases) {
        const KXPseRules rules = preset(c.rules);
        KXPse *ctx = kxPseOpen(&rules, 25, 1, &c.coding);
        ASSERT_NE(ctx, nullptr) << c.name;
        Picture pic(64, 36, c.coding.matrix);
        pic.fill(grey(c.signal));
        const KXPsePlanes p = pic.planes();
        ASSERT_EQ(kxPsePushPlanes(ctx, &p), 0) << c.name;
        EXPECT_NEAR(averageOf(ctx), c.expected, 0.004 * c.expected + 1e-4) << c.name;
        kxPseClose(ctx);
    }
}

TEST(PseLight, EveryInputPathReadsTheSamePicture) {
    // A picture with grey, red and a gradient, 1280 x 720 (3 x 3 pixel cells, every other line).
    Picture pic(1280, 720);
    pic.fill(grey(0.3));
    pic.fillRect(0, 0, 640, 360, {0.9, 0.1, 0.1});
    for (uint32_t x = 0; x < 1280; x += 8) pic.fillRect(x, 400, x + 8, 720, grey(x / 1280.0));
    // Planar 8-bit 4:2:0 from the same samples.
    std::vector<uint8_t> y8(1280 * 720), cb8(640 * 360), cr8(640 * 360);
    for (size_t i = 0; i < y8.size(); ++i) y8[i] = uint8_t((pic.y(i) + 2) / 4);
    for (uint32_t r = 0; r < 360; ++r)
        for (uint32_t c = 0; c < 640; ++c) {
            const size_t i = size_t(2 * r) * 1280 + 2 * c;
            cb8[size_t(r) * 640 + c] = uint8_t((pic.cb(i) + 2) / 4);
            cr8[size_t(r) * 640 + c] = uint8_t((pic.cr(i) + 2) / 4);
        }
    const KXPsePlanes p8{1280, 720, 8, 1, 1, 1280, 640, 0, y8.data(), cb8.data(), cr8.data()};
    std::vector<uint8_t> uyvy = toUyvy(pic);
    uint32_t pitch = 0;
    std::vector<uint8_t> v210 = toV210(pic, pitch);
    KXDraw *su = kxCreateSurface(KX_SURFACE_UYVY, 1280, 720, 2560, uyvy.data());
    KXDraw *sv = kxCreateSurface(KX_SURFACE_V210, 1280, 720, pitch, v210.data());
    ASSERT_TRUE(su && sv);

    const KXPsePlanes p10 = pic.planes();
    std::vector<double> avg, red;
    for (int path = 0; path < 4; ++path) {
        KXPse *ctx = kxPseOpen(nullptr, 25, 1, nullptr);
        const int32_t rc = path == 0   ? kxPsePushPlanes(ctx, &p10)
                           : path == 1 ? kxPsePushPlanes(ctx, &p8)
                           : path == 2 ? kxPsePushSurface(ctx, su)
                                       : kxPsePushSurface(ctx, sv);
        ASSERT_EQ(rc, 0) << path;
        KXPseFrame f{};
        kxPseGetFrame(ctx, &f);
        avg.push_back(f.averageLight);
        red.push_back(f.redMeasure);
        kxPseClose(ctx);
    }
    for (int path = 1; path < 4; ++path) {
        EXPECT_NEAR(avg[path], avg[0], 0.01 * avg[0]) << path; // 8-bit rounding at most
        EXPECT_NEAR(red[path], red[0], 0.02 * red[0]) << path;
    }
    // The red quarter: (R - G - B)+ x 320 of linear R, G, B on the ITU display.
    const double r = std::pow(0.9, 2.4), g = std::pow(0.1, 2.4);
    EXPECT_NEAR(red[0], 0.25 * (r - 2 * g) * 320, 0.01 * red[0]);
    kxReleaseSurface(su);
    kxReleaseSurface(sv);
}

TEST(PseArea, FlashAreaIsExactToOnePercentOnTheReducedGrid) {
    // 1920 x 1080 has cells of 4 x 4: regions not aligned to cells.
    struct Region {
        uint32_t x0, y0, x1, y1;
    };
    const Region regions[] = {{0, 0, 577, 1080}, {481, 271, 1439, 947}, {3, 5, 1001, 600}};
    for (const Region &r : regions) {
        const double share = double(r.x1 - r.x0) * (r.y1 - r.y0) / (1920.0 * 1080.0);
        KXPse *ctx = kxPseOpen(nullptr, 25, 1, nullptr);
        Picture pic(1920, 1080);
        KXPsePlanes p = pic.planes();
        ASSERT_EQ(kxPsePushPlanes(ctx, &p), 0);
        pic.fillRect(r.x0, r.y0, r.x1, r.y1, grey(1));
        p = pic.planes();
        ASSERT_EQ(kxPsePushPlanes(ctx, &p), 0);
        KXPseFrame f{};
        kxPseGetFrame(ctx, &f);
        EXPECT_NEAR(f.flashArea, share, 0.01) << share;
        kxPseClose(ctx);
    }
}

TEST(PseApi, RefusesBadArguments) {
    KXPseRules rules = preset(KX_PSE_RULES_ITU);
    EXPECT_EQ(kxPseRulesPreset(nullptr, KX_PSE_RULES_ITU), -1);
    EXPECT_EQ(kxPseRulesPreset(&rules, 7), -1);
    struct Bad {
        const char *name;
        double value;
    };
    const Bad bad[] = {{"noSuchLimit", 1},
                       {"flashDelta", -1},
                       {"flashDelta", 0},
                       {"areaLimit", 1.5},
                       {"relative", 2},
                       {"relative", 0.5},
                       {"darkLimit", std::numeric_limits<double>::quiet_NaN()},
                       {"windowSeconds", 0},
                       {"maxFlashes", std::numeric_limits<double>::infinity()}};
    for (const Bad &b : bad)
        EXPECT_EQ(kxPseRulesSet(&rules, b.name, b.value), -1) << b.name << " " << b.value;
    double v = 0;
    EXPECT_EQ(kxPseRulesSet(&rules, "areaLimit", 0.2), 0);
    EXPECT_EQ(kxPseRulesGet(&rules, "areaLimit", &v), 0);
    EXPECT_EQ(v, 0.2);
    EXPECT_EQ(kxPseRulesGet(&rules, "nope", &v), -1);
    EXPECT_EQ(kxPseRulesGet(&rules, nullptr, &v), -1);
    EXPECT_EQ(kxPseRulesSet(nullptr, "areaLimit", 0.2), -1);
    // Every listed name can be read and written back.
    uint32_t n = 0;
    for (; const char *name = kxPseRulesName(n); ++n) {
        ASSERT_EQ(kxPseRulesGet(&rules, name, &v), 0) << name;
        EXPECT_EQ(kxPseRulesSet(&rules, name, v), 0) << name;
    }
    EXPECT_EQ(n, 21u);

    const KXPseCoding unknown{9, KX_PSE_MATRIX_BT709, 0, 0, 0};
    const KXPseCoding badMatrix{KX_PSE_TRANSFER_SDR, 9, 0, 0, 0};
    EXPECT_EQ(kxPseOpen(nullptr, 0, 1, nullptr), nullptr);
    EXPECT_EQ(kxPseOpen(nullptr, 25, 0, nullptr), nullptr);
    EXPECT_EQ(kxPseOpen(nullptr, 25, 1, &unknown), nullptr);
    EXPECT_EQ(kxPseOpen(nullptr, 25, 1, &badMatrix), nullptr);
    KXPseRules wrongSize = preset(KX_PSE_RULES_ITU);
    wrongSize.size = 12;
    EXPECT_EQ(kxPseOpen(&wrongSize, 25, 1, nullptr), nullptr);
    KXPseRules badValue = preset(KX_PSE_RULES_ITU);
    badValue.areaLimit = -0.5;
    EXPECT_EQ(kxPseOpen(&badValue, 25, 1, nullptr), nullptr);

    KXPse *ctx = kxPseOpen(nullptr, 25, 1, nullptr);
    ASSERT_NE(ctx, nullptr);
    KXPseFrame f{};
    KXPseRange r{};
    EXPECT_EQ(kxPseGetFrame(ctx, &f), -1); // no frame yet
    Picture pic(32, 16);
    const KXPsePlanes good = pic.planes();
    auto refused = [&](auto change) {
        KXPsePlanes p = good;
        change(p);
        return kxPsePushPlanes(ctx, &p) == -1;
    };
    EXPECT_TRUE(refused([](KXPsePlanes &p) { p.strideY = 62; })); // shorter than a line
    EXPECT_TRUE(refused([](KXPsePlanes &p) { p.strideC = 30; }));
    EXPECT_TRUE(refused([](KXPsePlanes &p) { p.bitDepth = 12; }));
    EXPECT_TRUE(refused([](KXPsePlanes &p) { p.chromaShiftX = 2; }));
    EXPECT_TRUE(refused([](KXPsePlanes &p) { p.cr = nullptr; }));
    EXPECT_TRUE(refused([](KXPsePlanes &p) { p.width = 0; }));
    EXPECT_TRUE(refused([](KXPsePlanes &p) { p.reserved = 1; }));
    EXPECT_EQ(kxPseGetFrame(ctx, &f), -1); // refused frames changed nothing
    EXPECT_EQ(kxPsePushPlanes(ctx, &good), 0);
    Picture other(48, 16);
    const KXPsePlanes otherSize = other.planes();
    EXPECT_EQ(kxPsePushPlanes(ctx, &otherSize), -1); // not the first frame's size
    EXPECT_EQ(kxPsePushPlanes(ctx, &good), 0);
    EXPECT_EQ(kxPseGetFrame(ctx, &f), 0);
    EXPECT_EQ(f.frame, 1u);
    EXPECT_EQ(kxPsePushSurface(ctx, nullptr), -1);
    EXPECT_EQ(kxPsePushPlanes(ctx, nullptr), -1);
    EXPECT_EQ(kxPseNextRange(ctx, nullptr), -1);
    EXPECT_EQ(kxPseFinish(ctx), 0);
    EXPECT_EQ(kxPseFinish(ctx), 0);
    EXPECT_EQ(kxPsePushPlanes(ctx, &good), -1); // finished
    EXPECT_EQ(kxPseNextRange(ctx, &r), 0);
    EXPECT_EQ(kxPseVerdict(ctx), KX_PSE_PASS);
    kxPseClose(ctx);

    EXPECT_EQ(kxPseSetThreads(nullptr, 1), -1);
    EXPECT_EQ(kxPsePushPlanes(nullptr, &good), -1);
    EXPECT_EQ(kxPseGetFrame(nullptr, &f), -1);
    EXPECT_EQ(kxPseNextRange(nullptr, &r), -1);
    EXPECT_EQ(kxPseFinish(nullptr), -1);
    EXPECT_EQ(kxPseVerdict(nullptr), -1);
    kxPseClose(nullptr);
}

TEST(PseApi, RangesCloseWhileTheStreamGoesOn) {
    // 4 Hz full-screen flashing for two seconds, then black: the failure is handed out before the
    // end of the stream, within a second or so after the flashing stops.
    KXPse *ctx = kxPseOpen(nullptr, 25, 1, nullptr);
    Picture pic(32, 18);
    uint64_t seenAt = 0;
    KXPseRange r{};
    for (uint64_t i = 0; i < 150 && !seenAt; ++i) {
        pic.fill(grey(i < 50 && (i * 8 / 25) % 2 ? 1.0 : 0.0));
        const KXPsePlanes p = pic.planes();
        ASSERT_EQ(kxPsePushPlanes(ctx, &p), 0);
        if (kxPseNextRange(ctx, &r) == 1) seenAt = i;
    }
    EXPECT_GT(seenAt, 50u);
    EXPECT_LE(seenAt, 50u + 2 * 25);
    EXPECT_EQ(r.kind, KX_PSE_KIND_LUMINANCE_FLASH);
    EXPECT_EQ(r.severity, KX_PSE_SEVERITY_FAILURE);
    EXPECT_EQ(r.first, 4u); // the first transition: frame 4 is the first white one
    EXPECT_LE(r.last, 50u);
    EXPECT_EQ(kxPseVerdict(ctx), KX_PSE_FAIL);
    kxPseClose(ctx);
}

TEST(PseApi, RedAndLuminanceFlashingIsOneExtendedRange) {
    // Saturated red against black at 2.5 Hz for 4 s: a luminance flash (42.5 cd/m2 from black) and
    // a red flash at once, in the 2-3 Hz band, shorter than 5 s: one warning.
    const RunResult got =
        runSequence(preset(KX_PSE_RULES_ITU), 25, 1, sdr709(), 64, 36, 125, [](uint64_t i, Picture &p) {
            p.fill(i < 100 && (i / 5) % 2 ? Rgb{1, 0, 0} : grey(0));
        });
    EXPECT_EQ(got.verdict, KX_PSE_PASS_WITH_WARNING);
    ASSERT_EQ(got.warnings.size(), 1u);
    EXPECT_EQ(got.warnings[0].kind, KX_PSE_KIND_EXTENDED_FLASHING);
    EXPECT_TRUE(got.failures.empty());
}

TEST(PseApi, ResultsDoNotDependOnThreads) {
    auto run = [](uint32_t threads) {
        return runSequence(
            preset(KX_PSE_RULES_ITU), 25, 1, sdr709(), 640, 360, 60,
            [](uint64_t i, Picture &p) {
                p.fill(grey(0.2 + 0.01 * (i % 7)));
                if ((i * 8 / 25) % 2) p.fillRect(0, 0, 300, 360, grey(0.9));
                p.stripes(8, grey(i % 2 ? 0.8 : 0.1), grey(0.05));
            },
            threads);
    };
    const RunResult one = run(1), many = run(5);
    ASSERT_EQ(one.frames.size(), many.frames.size());
    EXPECT_EQ(std::memcmp(one.frames.data(), many.frames.data(), one.frames.size() * sizeof(KXPseFrame)), 0);
    EXPECT_EQ(one.verdict, many.verdict);
    EXPECT_EQ(one.failures.size(), many.failures.size());
}

} // namespace
