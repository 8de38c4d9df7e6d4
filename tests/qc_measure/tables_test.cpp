// Process-wide lookup tables (display light, chroma polar) and the per-frame RGB term tables.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "qc/measure/qc_scan.h"
#include "qc/measure/qc_tables.h"

namespace kxv::qc {
namespace {

// SMPTE ST 2084 inverse EOTF: the signal of a display light in cd/m2 (the opposite direction of
// the table, so it checks the table independently).
double pqSignal(double light) {
    const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    const double y = std::pow(light / 10000.0, m1);
    return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

// First in the file so that, run on its own, it sees the tables unbuilt.
TEST(QcSharedTables, BuiltOnceWhenManyThreadsAskAtOnce) {
    std::vector<std::thread> threads;
    std::vector<const void *> seen(16);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            seen[i] =
                (i & 1) ? static_cast<const void *>(qcChromaPolarTable(1023)) : qcPqLuminanceTable(1023);
        });
    for (std::thread &t : threads) t.join();
    std::set<const void *> distinct(seen.begin(), seen.end());
    EXPECT_EQ(distinct.size(), 2u);
    EXPECT_EQ(distinct.count(nullptr), 0u);
}

TEST(QcSharedTables, PqLightInvertsToTheNarrowRangeSignal) {
    for (int32_t M : {255, 1023}) {
        const double *t = qcPqLuminanceTable(M);
        ASSERT_NE(t, nullptr);
        const int32_t black = M == 255 ? 16 : 64, white = M == 255 ? 235 : 940;
        EXPECT_EQ(t[0], 0.0);
        EXPECT_EQ(t[black - 1], 0.0) << "codes at or below 1/16 of the range give no light";
        EXPECT_DOUBLE_EQ(t[white], 10000.0) << "the white code is at or past the top of the range";
        EXPECT_DOUBLE_EQ(t[M], 10000.0);
        for (int32_t v = black; v < white; ++v) {
            const double e = (static_cast<double>(v) / M - 0.0625) * 256.0 / 219.0;
            ASSERT_NEAR(pqSignal(t[v]), e, 1e-9) << "code " << v << " of " << M;
            ASSERT_GT(t[v], t[v - 1]);
        }
    }
    EXPECT_EQ(qcPqLuminanceTable(511), nullptr);
}

TEST(QcSharedTables, ChromaPolarPoints) {
    struct Case {
        int32_t M;
        uint32_t cb, cr;
        uint16_t saturation;
        double hue;
    } const cases[] = {
        {255, 127, 127, 0, 225.0},             // atan2(-0.5, -0.5)
        {255, 255, 127, 128, 360.0 - 0.22468}, // saturation about the integer centre 127
        {255, 128, 255, 128, 89.77532},
        {255, 0, 0, 180, 225.0}, // sqrt(2) x 127 = 179.6
        {1023, 1023, 511, 512, 360.0 - 0.0560},
        {1023, 511, 0, 511, 269.944},
    };
    for (const Case &c : cases) {
        const QcChromaPolarTable *t = qcChromaPolarTable(c.M);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->stride, static_cast<uint32_t>(c.M) + 1);
        const size_t i = static_cast<size_t>(c.cb) * t->stride + c.cr;
        EXPECT_EQ(t->saturation[i], c.saturation) << c.M << " " << c.cb << "," << c.cr;
        EXPECT_NEAR(t->hue[i], c.hue, 1e-3) << c.M << " " << c.cb << "," << c.cr;
    }
    EXPECT_EQ(qcChromaPolarTable(100), nullptr);
}

TEST(QcRgbTables, BlackAndWhiteLandOnZeroAndOne) {
    for (bool tenBit : {false, true}) {
        for (uint32_t width : {720u, 1920u}) {
            QcScanJob job;
            job.width = width;
            job.height = width == 720 ? 576 : 1080;
            qcDeriveJobLevels(job, tenBit, 0.1);
            qcDeriveColourFactors(job);
            QcRgbTables t;
            qcBuildRgbTables(job.maxCode, job.colour, t);
            ASSERT_EQ(t.lumaByY.size(), static_cast<size_t>(job.maxCode) + 1);
            const uint32_t half = tenBit ? 512 : 128;
            EXPECT_EQ(t.lumaByY[job.black], 0);
            EXPECT_EQ(t.lumaByY[job.white], 1 << 20);
            for (auto *v : {&t.blueByCb, &t.greenByCb, &t.redByCr, &t.greenByCr}) EXPECT_EQ((*v)[half], 0);
            // Full-scale chroma: Pb = (M - half) / (M + 1) x 8/7, so B - Y reaches (2 - 2Kb) x that.
            const double kb = width == 720 ? 0.114 : 0.0722;
            const double pb = (job.maxCode - half) * (8.0 / 7.0) / (job.maxCode + 1);
            EXPECT_EQ(t.blueByCb[job.maxCode],
                      static_cast<int32_t>(std::lround(pb * (2 - 2 * kb) * 1048576.0)));
            EXPECT_LT(t.greenByCb[job.maxCode], 0) << "more blue means less green";
            EXPECT_LT(t.greenByCr[job.maxCode], 0);
            const int32_t *p[5];
            t.assign(p);
            EXPECT_EQ(p[0], t.lumaByY.data());
            EXPECT_EQ(p[3], t.redByCr.data());
        }
    }
    QcRgbTables none;
    const int32_t *p[5];
    none.assign(p);
    for (const int32_t *q : p) EXPECT_EQ(q, nullptr);
}

} // namespace
} // namespace kxv::qc
