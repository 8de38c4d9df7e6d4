// The AVX2 kernels against the scalar rules: the same jobs scanned with the processor mask
// without AVX2 and with it must give identical totals, field by field, for random and structured
// pictures, every sampling step from 1 to 5, odd and even region edges and every detector set.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/sysutil/sysutil.h"
#include "scan_fixture.h"

namespace kxv::qc::test {
namespace {

using kxv::test::QcSample;

// Runs the scalar rules while alive (the processor mask without AVX2), then restores the
// features that were in effect.
struct ScalarOnly {
    ScalarOnly() : before(kxv::CPUFeatureFlags()) { kxv::setCPUFeatureMask(~kxv::kCpuAvx2); }
    ~ScalarOnly() { kxv::setCPUFeatureMask(before | ~kxv::detectedCPUFeatures()); }
    ScalarOnly(const ScalarOnly &) = delete;
    const uint32_t before;
};

// The kernels can run: the processor has AVX2 and the mask leaves it on.
bool haveAvx2() {
    return (kxv::CPUFeatureFlags() & kxv::kCpuAvx2) != 0;
}

// Every field equal; the sums held as doubles too, exactly (the kernels leave their order alone).
void expectIdentical(const QcScanTotals &vector, const QcScanTotals &scalar) {
    expectSameTotals(vector, scalar);
    EXPECT_EQ(vector.hueSum, scalar.hueSum);
    EXPECT_EQ(vector.lightSum, scalar.lightSum);
    EXPECT_EQ(vector.lightMax, scalar.lightMax);
    EXPECT_EQ(vector.diffLumaSq, scalar.diffLumaSq);
    EXPECT_EQ(vector.diffCbSq, scalar.diffCbSq);
    EXPECT_EQ(vector.diffCrSq, scalar.diffCrSq);
}

// The job split into two bands (so that a later band starts with the lines above it), scanned
// with and without the kernels.
void expectKernelsMatch(const QcScanJob &job, uint32_t rows) {
    const uint32_t jobs = rows > 1 ? 2 : 1;
    QcScanTotals scalar;
    {
        const ScalarOnly mask;
        scalar = scanSplit(job, rows, jobs);
    }
    expectIdentical(scanSplit(job, rows, jobs), scalar);
}

// ---- Pictures -----------------------------------------------------------------------------------

uint32_t draw(std::mt19937 &rng, uint32_t n) {
    return static_cast<uint32_t>(rng() % n);
}

// Every byte random (v210: every word, the unused top bits included).
QcFrame randomFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t seed) {
    QcFrame f(layout, width, height);
    std::mt19937 rng(seed);
    if (layout == KX_SURFACE_UYVY || layout == KX_SURFACE_V210) {
        for (uint8_t &b : f.bytes()) b = static_cast<uint8_t>(rng());
        return f;
    }
    const uint32_t M = static_cast<uint32_t>(f.maxCode()) + 1;
    f.paint([&](uint32_t, uint32_t) { return QcSample{draw(rng, M), draw(rng, M), draw(rng, M)}; });
    return f;
}

// Runs of equal samples with random levels, lines repeating the one above half of the time: flat
// areas, steps and isolated changes side by side, so the detectors' conditions hold in part.
QcFrame runsFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t seed) {
    QcFrame f(layout, width, height);
    std::mt19937 rng(seed);
    const uint32_t M = static_cast<uint32_t>(f.maxCode()) + 1;
    std::vector<QcSample> line(width), above(width);
    for (uint32_t y = 0; y < height; ++y) {
        if (y == 0 || draw(rng, 2)) {
            QcSample run{};
            for (uint32_t x = 0; x < width; ++x) {
                if (x == 0 || draw(rng, 6) == 0) run = QcSample{draw(rng, M), draw(rng, M), draw(rng, M)};
                line[x] = run;
                if (draw(rng, 23) == 0) line[x].y = draw(rng, M); // a lone pixel
            }
        } else {
            line = above;
            for (uint32_t x = 0; x < width; ++x)
                if (draw(rng, 9) == 0) line[x].y = (line[x].y + draw(rng, 7)) % M;
        }
        for (uint32_t x = 0; x < width; ++x) f.set(x, y, line[x].y, line[x].cb, line[x].cr);
        above = line;
    }
    return f;
}

// Samples drawn from the levels of the first-order classes and one code either side, with the
// first and last three codes: every comparison meets its boundary.
QcFrame levelsFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t seed) {
    QcFrame f(layout, width, height);
    QcScanJob levels;
    qcDeriveJobLevels(levels, f.tenBit(), 0.1);
    const uint32_t M = static_cast<uint32_t>(levels.maxCode);
    std::vector<uint32_t> codes = {0, 1, 2, M - 2, M - 1, M};
    for (int64_t t : {int64_t{levels.high90}, int64_t{levels.low10}, int64_t{levels.lumaFloor},
                      int64_t{levels.lumaCeiling}, int64_t{levels.chromaCeiling}, int64_t{levels.black},
                      int64_t{levels.white}, int64_t{levels.nearBlack}, int64_t{levels.nearWhite},
                      int64_t{levels.stuckBlack}, int64_t{levels.stuckWhite}})
        for (int64_t d = -1; d <= 1; ++d) codes.push_back(static_cast<uint32_t>(t + d));
    std::mt19937 rng(seed);
    f.paint([&](uint32_t, uint32_t) {
        const uint32_t n = static_cast<uint32_t>(codes.size());
        return QcSample{codes[draw(rng, n)], codes[draw(rng, n)], codes[draw(rng, n)]};
    });
    return f;
}

struct Picture {
    const char *name;
    QcFrame (*make)(uint32_t layout, uint32_t width, uint32_t height, uint32_t seed);
};

QcFrame busy(uint32_t layout, uint32_t w, uint32_t h, uint32_t seed) {
    return kxv::test::qcBusyFrame(layout, w, h, seed);
}
QcFrame comb(uint32_t layout, uint32_t w, uint32_t h, uint32_t) {
    QcFrame f(layout, w, h);
    const uint32_t lo = f.code(50), hi = f.code(150);
    f.paint([&](uint32_t x, uint32_t y) {
        return QcSample{(y % 2 ? hi : lo) + x % 3, f.code(128), f.code(128)};
    });
    return f;
}
QcFrame blocks(uint32_t layout, uint32_t w, uint32_t h, uint32_t) {
    QcFrame f(layout, w, h);
    // Blocks of 8 and 16 columns with levels far enough apart to be grid edges.
    f.paint([&](uint32_t x, uint32_t y) {
        const uint32_t level = ((x / 8) * 7 + (y / 8) * 3 + x / 16) % 5;
        return QcSample{f.code(60 + 30 * level), f.code(100 + 10 * level), f.code(140 - 8 * level)};
    });
    return f;
}
QcFrame spots(uint32_t layout, uint32_t w, uint32_t h, uint32_t seed) {
    // A flat field with single pixels of white, black and strong colour (stuck, dark, impulse and
    // colour-spot candidates).
    QcFrame f(layout, w, h);
    std::mt19937 rng(seed);
    f.fill(f.code(100), f.code(128), f.code(128));
    for (uint32_t i = 0; i < w * h / 12; ++i) {
        const uint32_t x = draw(rng, w), y = draw(rng, h);
        switch (draw(rng, 4)) {
        case 0:
            f.setLuma(x, y, f.code(235));
            break;
        case 1:
            f.setLuma(x, y, f.code(16));
            break;
        case 2:
            f.setLuma(x, y, f.code(60));
            break;
        default:
            f.set(x & ~1u, y, f.code(100), f.code(230), f.code(30));
            break;
        }
    }
    return f;
}
QcFrame black(uint32_t layout, uint32_t w, uint32_t h, uint32_t) {
    return QcFrame(layout, w, h); // the black level with neutral chroma
}

const Picture kPictures[] = {{"random", randomFrame}, {"runs", runsFrame}, {"levels", levelsFrame},
                             {"busy", busy},          {"comb", comb},      {"blocks", blocks},
                             {"spots", spots},        {"black", black}};

// ---- Detector sets ---------------------------------------------------------------------------------

constexpr uint32_t kNoRgb = kBasicFlags & ~(kRgbStats | kRgbAll);

struct FlagSet {
    const char *name;
    uint32_t flags;
    bool everyStep; // also at steps 2 to 5 (the kernels run at step 1 only)
};

const FlagSet kFlagSets[] = {
    {"basic", kBasicFlags, true},
    {"basic without RGB", kNoRgb, true},
    {"luma classes only", kNearBlack | kNearWhite | kOutsideLegal | kOutOfRange, false},
    {"gradient", kGradient, false},
    {"gradient and grid edges", kGradient | kGridEdges, false},
    {"texture", kTexture, false},
    {"combing", kCombing, false},
    {"impulses", kImpulses, false},
    {"colour spots", kSpots, false},
    {"stuck pixels", kStuck, false},
    {"dark spots", kDark, false},
    {"line profile", kRowProfile | kNoRgb, false},
    {"line and column profile", kRowProfile | kColumnProfile, false},
    {"everything", kAllFlags, true},
    {"everything but the column profile", kAllFlags & ~kColumnProfile, true},
};

enum class Previous { none, other, same };

std::string describe(const char *picture, uint32_t layout, const FlagSet &set, Previous prev, uint32_t step,
                     const QcRegion &roi) {
    return std::string(picture) + ", layout " + std::to_string(layout) + ", " + set.name +
           (prev == Previous::none   ? ""
            : prev == Previous::same ? ", identical previous"
                                     : ", previous") +
           ", step " + std::to_string(step) + ", columns " + std::to_string(roi.x0) + ".." +
           std::to_string(roi.x1) + ", lines " + std::to_string(roi.y0) + ".." + std::to_string(roi.y1);
}

// Regions with odd and even first and end columns and lines, down to a few columns.
std::vector<QcRegion> regionsOf(uint32_t w, uint32_t h) {
    return {{0, w, 0, h},     {1, w, 1, h},  {2, w - 1, 0, h - 1},
            {3, w - 2, 2, h}, {4, 13, 0, h}, {5, 40, 1, h - 2}};
}

class QcVectorKernels : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!haveAvx2()) GTEST_SKIP() << "no AVX2 (processor or feature mask)";
    }
};

TEST_F(QcVectorKernels, SmallPicturesEveryStepRegionAndDetectorSet) {
    // Widths odd and even, neither a multiple of the kernels' blocks.
    const struct {
        uint32_t layout, width, height;
    } sizes[] = {{KX_SURFACE_UYVY, 77, 11},
                 {KX_SURFACE_V210, 77, 11},
                 {KX_SURFACE_UYVY, 70, 9},
                 {KX_SURFACE_V210, 70, 9},
                 {KX_SURFACE_YUY2, 61, 8}};
    uint32_t seed = 1;
    for (const auto &size : sizes) {
        for (const Picture &pic : kPictures) {
            const QcFrame frame = pic.make(size.layout, size.width, size.height, seed++);
            const QcFrame other = pic.make(size.layout, size.width, size.height, seed++);
            const QcFrame same = kxv::test::qcIdenticalCopy(frame);
            for (const FlagSet &set : kFlagSets) {
                for (Previous prev : {Previous::none, Previous::other, Previous::same}) {
                    if (prev == Previous::same && set.flags != kAllFlags) continue;
                    const QcFrame *previous = prev == Previous::none   ? nullptr
                                              : prev == Previous::same ? &same
                                                                       : &other;
                    for (uint32_t step = 1; step <= 5; ++step) {
                        if (step > 1 && !set.everyStep) continue;
                        for (const QcRegion &roi : regionsOf(size.width, size.height)) {
                            SCOPED_TRACE(describe(pic.name, size.layout, set, prev, step, roi));
                            JobSetup js(frame, previous, set.flags, step, roi);
                            expectKernelsMatch(js.job, js.sampledRows());
                            if (::testing::Test::HasFailure()) return; // one case is enough to read
                        }
                    }
                }
            }
        }
    }
}

TEST_F(QcVectorKernels, BasicScansWithoutTablesAndWithLevelsOfTheOtherDepth) {
    // Without the RGB tables the RGB values come from the floating-point rule; with the levels of
    // the other bit depth the tables do not cover the frame and the byte levels clamp.
    for (uint32_t layout : {KX_SURFACE_UYVY, KX_SURFACE_V210}) {
        const QcFrame frame = randomFrame(layout, 101, 7, 40 + layout);
        for (bool tables : {false, true})
            for (bool otherDepth : {false, true})
                for (uint32_t flags : {kBasicFlags, kNoRgb, kAllFlags})
                    for (const QcRegion &roi : regionsOf(101, 7)) {
                        SCOPED_TRACE(::testing::Message()
                                     << "layout " << layout << " tables " << tables << " other depth "
                                     << otherDepth << " flags " << flags << " x0 " << roi.x0);
                        JobSetup js(frame, nullptr, flags, 1, roi, tables);
                        if (otherDepth) {
                            // Levels, colour factors and tables of the other depth, consistently.
                            QcScanJob &job = js.job;
                            qcDeriveJobLevels(job, !frame.tenBit(), 0.1);
                            qcDeriveColourFactors(job);
                            if (tables) {
                                job.lightTable = qcPqLuminanceTable(job.maxCode);
                                const QcChromaPolarTable *polar = qcChromaPolarTable(job.maxCode);
                                job.saturationTable = polar->saturation.data();
                                job.hueTable = polar->hue.data();
                                qcBuildRgbTables(job.maxCode, job.colour, js.rgb);
                                js.rgb.assign(job.rgbTables);
                            }
                        }
                        expectKernelsMatch(js.job, js.sampledRows());
                    }
    }
}

TEST_F(QcVectorKernels, FloatingPointRgbRoundsHalvesAwayFromZero) {
    // Colour factors that are powers of two put R', G' and B' (in units of 2^-20) on exact halves,
    // positive and negative, for odd luma codes.
    for (uint32_t layout : {KX_SURFACE_UYVY, KX_SURFACE_V210}) {
        const QcFrame frame = randomFrame(layout, 96, 5, 70 + layout);
        JobSetup js(frame, nullptr, kBasicFlags, 1, {}, false);
        const double colour[8] = {1.0 / 2097152, -128.0 / 2097152, 512.0, 1.0 / 1024, 0.5, 1.0, 0.25, 0.125};
        std::copy(std::begin(colour), std::end(colour), js.job.colour);
        SCOPED_TRACE(::testing::Message() << "layout " << layout);
        expectKernelsMatch(js.job, js.sampledRows());
    }
}

TEST_F(QcVectorKernels, EveryWidthAroundTheBlockSizes) {
    // Widths 1 to 80 meet every remainder of the kernels' blocks of 8, 16 and 32 columns, and
    // lines whose last chroma entries end a block.
    for (uint32_t layout : {KX_SURFACE_UYVY, KX_SURFACE_V210}) {
        for (uint32_t width = 1; width <= 80; ++width) {
            const QcFrame frame = runsFrame(layout, width, 6, width);
            const QcFrame previous = randomFrame(layout, width, 6, width + 100);
            for (uint32_t flags : {kNoRgb, kBasicFlags, kAllFlags & ~kColumnProfile}) {
                for (uint32_t x0 : {0u, 1u}) {
                    if (x0 >= width) continue;
                    SCOPED_TRACE(::testing::Message() << "layout " << layout << " width " << width << " x0 "
                                                      << x0 << " flags " << flags);
                    JobSetup js(frame, &previous, flags, 1, {x0, width, 0, 6});
                    expectKernelsMatch(js.job, js.sampledRows());
                }
            }
        }
    }
}

TEST_F(QcVectorKernels, LevelsOutsideTheCodeRange) {
    // Levels no derivation gives (negative, past the largest code): whatever path runs, the counts
    // are the scalar rule's.
    const QcFrame frames[] = {levelsFrame(KX_SURFACE_UYVY, 96, 6, 3), levelsFrame(KX_SURFACE_V210, 96, 6, 4),
                              kxv::test::qcLumaRamp(KX_SURFACE_UYVY, 96, 6, 60, 180),
                              kxv::test::qcLumaRamp(KX_SURFACE_V210, 96, 6, 240, 720)};
    struct Case {
        const char *name;
        void (*edit)(QcScanJob &);
    } const cases[] = {
        {"high below zero", [](QcScanJob &j) { j.high90 = -1; }},
        {"near black one below the top", [](QcScanJob &j) { j.nearBlack = 254; }},
        {"near black at the top", [](QcScanJob &j) { j.nearBlack = 255; }},
        {"high at zero, ceiling at the top",
         [](QcScanJob &j) {
             j.high90 = 0;
             j.lumaCeiling = 255;
         }},
        {"near black past the top", [](QcScanJob &j) { j.nearBlack = 5000; }},
        {"near white zero", [](QcScanJob &j) { j.nearWhite = 0; }},
        {"floor high", [](QcScanJob &j) { j.lumaFloor = j.chromaFloor = 200; }},
        {"floor past ceiling",
         [](QcScanJob &j) {
             j.lumaFloor = 250;
             j.lumaCeiling = 3;
         }},
        {"low past the top", [](QcScanJob &j) { j.low10 = 300; }},
        {"legal range empty",
         [](QcScanJob &j) {
             j.black = 200;
             j.white = 100;
         }},
    };
    for (const QcFrame &f : frames)
        for (const Case &c : cases)
            for (uint32_t flags : {kNoRgb, kAllFlags}) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << ", layout " << f.layout() << " flags " << flags);
                JobSetup js(f, nullptr, flags, 1, {1, 95, 0, 6});
                c.edit(js.job);
                expectKernelsMatch(js.job, js.sampledRows());
            }
}

TEST_F(QcVectorKernels, FullHdFrames) {
    for (uint32_t layout : {KX_SURFACE_UYVY, KX_SURFACE_V210}) {
        const QcFrame frame = kxv::test::qcBusyFrame(layout, 1920, 1080, 11);
        const QcFrame previous = runsFrame(layout, 1920, 1080, 12);
        for (uint32_t flags : {kBasicFlags, kAllFlags & ~kColumnProfile}) {
            SCOPED_TRACE(::testing::Message() << "layout " << layout << " flags " << flags);
            JobSetup js(frame, &previous, flags, 1, {1, 1919, 0, 1080});
            expectKernelsMatch(js.job, js.sampledRows());
        }
        if (layout == KX_SURFACE_UYVY) {
            JobSetup js(frame, nullptr, kNoRgb, 1);
            expectKernelsMatch(js.job, js.sampledRows());
        }
    }
}

TEST_F(QcVectorKernels, DirectLayoutLinesReadAlike) {
    std::vector<uint32_t> count;
    for (uint32_t n = 0; n <= 70; ++n) count.push_back(n);
    for (uint32_t n : {1905u, 1906u, 1907u, 1908u, 1909u, 1917u, 1918u, 1919u, 1920u, 1921u})
        count.push_back(n);
    // Random bytes: the two unused bits of every v210 word are set as often as not.
    for (uint32_t layout : {KX_SURFACE_UYVY, KX_SURFACE_V210}) {
        const QcFrame frame = randomFrame(layout, 1920, 3, 21);
        for (uint32_t n : count) {
            SCOPED_TRACE(::testing::Message() << "layout " << layout << ", " << n << " pixels");
            std::vector<uint32_t> y0, b0, r0, l0, y1, b1, r1, l1;
            bool ok0, ok1, luma0, luma1;
            {
                const ScalarOnly mask;
                ok0 = qcReadComponentRow(frame.pixel(), 1, n, y0, b0, r0);
                luma0 = qcReadLumaRow(frame.pixel(), 1, n, l0);
            }
            ok1 = qcReadComponentRow(frame.pixel(), 1, n, y1, b1, r1);
            luma1 = qcReadLumaRow(frame.pixel(), 1, n, l1);
            EXPECT_EQ(ok1, ok0);
            EXPECT_EQ(luma1, luma0);
            EXPECT_EQ(y1, y0);
            EXPECT_EQ(b1, b0);
            EXPECT_EQ(r1, r0);
            EXPECT_EQ(l1, l0);
        }
    }
}

} // namespace
} // namespace kxv::qc::test
