// The vector forms of the per-cell and per-line kernels against the portable ones, bit for bit:
// cell light from random sums; the cell hysteresis and the stripe edges from values on a grid of
// the limits' steps, so that differences equal to a limit exactly (the >= and > edges) occur
// often. Every length around the blocks of eight is tried, so tails are covered.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kxvideo/host.h"
#include "pse/pse_cells.h"
#include "pse/pse_pattern.h"

namespace {

constexpr uint32_t kAvx2 = 1u << 23;

kxv::pse::CellConstants constants() {
    kxv::pse::CellConstants k;
    k.wR = 0.2126f, k.wG = 0.7152f, k.wB = 0.0722f, k.unit = 200.0f;
    k.redScale = 320.0f, k.redSaturation = 0.8f;
    k.flashDelta = 20.0f, k.dark = 160.0f, k.redDelta = 20.0f;
    return k;
}

TEST(PseCells, LightVectorFormMatchesPortable) {
    if (!(kxGetCPUFeatureFlags() & kAvx2)) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> sum(0.0f, 4.0f);
    std::uniform_int_distribution<int> kind(0, 3);
    const kxv::pse::CellConstants k = constants();
    for (uint32_t n = 0; n <= 41; ++n) {
        std::vector<float> r(n), g(n), b(n), inv(n);
        for (uint32_t i = 0; i < n; ++i) {
            inv[i] = 1.0f / float(1 + i % 3);
            switch (kind(rng)) {
            case 0: // black: no red value, not saturated (rgb is 0)
                r[i] = g[i] = b[i] = 0.0f;
                break;
            case 1: // pure red
                r[i] = sum(rng), g[i] = b[i] = 0.0f;
                break;
            default:
                r[i] = sum(rng), g[i] = sum(rng) * 0.2f, b[i] = sum(rng) * 0.1f;
                break;
            }
        }
        std::vector<uint32_t> weight(n);
        for (uint32_t i = 0; i < n; ++i) weight[i] = 16 - 4 * (i % 3);
        std::vector<float> v1(n + 1, -1), rv1(n + 1, -1), v2 = v1, rv2 = rv1;
        std::vector<uint8_t> s1(n + 1, 7), s2 = s1;
        const kxv::pse::CellRow row{r.data(), g.data(), b.data(), inv.data(), 0.5f, weight.data()};
        // Totals that hold something already are added to.
        double light1 = 1.0 / 3.0, red1 = 0.1, light2 = light1, red2 = red1;
        kxv::pse::cellLight_c(k, row, n, v1.data(), rv1.data(), s1.data(), light1, red1);
        kxv::pse::cellLight_avx2(k, row, n, v2.data(), rv2.data(), s2.data(), light2, red2);
        EXPECT_EQ(std::memcmp(v1.data(), v2.data(), v1.size() * 4), 0) << "light, n " << n;
        EXPECT_EQ(std::memcmp(rv1.data(), rv2.data(), rv1.size() * 4), 0) << "red, n " << n;
        EXPECT_EQ(std::memcmp(&light1, &light2, sizeof light1), 0) << "light total, n " << n;
        EXPECT_EQ(std::memcmp(&red1, &red2, sizeof red1), 0) << "red total, n " << n;
        EXPECT_EQ(s1, s2) << "saturation, n " << n;
    }
}

struct States {
    std::vector<int8_t> lumDir, redDir, lumStep, redStep;
    std::vector<float> lumExt, lumAux, redExt, redAux;
    std::vector<uint8_t> redExtSat, redAuxSat;
    explicit States(uint32_t n)
        : lumDir(n), redDir(n), lumStep(n, 9), redStep(n, 9), lumExt(n), lumAux(n), redExt(n), redAux(n),
          redExtSat(n), redAuxSat(n) {}
    kxv::pse::CellState view() {
        return {lumDir.data(), lumExt.data(),    lumAux.data(),    redDir.data(),  redExt.data(),
                redAux.data(), redExtSat.data(), redAuxSat.data(), lumStep.data(), redStep.data()};
    }
    bool operator==(const States &o) const {
        auto same = [](const std::vector<float> &a, const std::vector<float> &b) {
            return std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
        };
        return lumDir == o.lumDir && redDir == o.redDir && lumStep == o.lumStep && redStep == o.redStep &&
               same(lumExt, o.lumExt) && same(lumAux, o.lumAux) && same(redExt, o.redExt) &&
               same(redAux, o.redAux) && redExtSat == o.redExtSat && redAuxSat == o.redAuxSat;
    }
};

TEST(PseCells, StepsVectorFormMatchesPortable) {
    if (!(kxGetCPUFeatureFlags() & kAvx2)) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(5);
    // Values on a grid of 10 around the dark limit (160) and the deltas (20).
    std::uniform_int_distribution<int> level(0, 24), dir(-1, 1), flag(0, 1);
    auto value = [&] { return 10.0f * float(level(rng)); };
    const kxv::pse::CellConstants k = constants();
    uint64_t rises = 0, falls = 0;
    for (int round = 0; round < 40; ++round)
        for (uint32_t n = 0; n <= 41; ++n) {
            States a(n);
            std::vector<float> v(n), rv(n);
            std::vector<uint8_t> sat(n);
            for (uint32_t i = 0; i < n; ++i) {
                a.lumDir[i] = int8_t(dir(rng)), a.redDir[i] = int8_t(dir(rng));
                a.lumExt[i] = value(), a.lumAux[i] = value(), a.redExt[i] = value(), a.redAux[i] = value();
                a.redExtSat[i] = uint8_t(flag(rng)), a.redAuxSat[i] = uint8_t(flag(rng));
                v[i] = value(), rv[i] = value(), sat[i] = uint8_t(flag(rng));
            }
            States b = a;
            kxv::pse::cellSteps_c(k, v.data(), rv.data(), sat.data(), n, a.view());
            kxv::pse::cellSteps_avx2(k, v.data(), rv.data(), sat.data(), n, b.view());
            ASSERT_TRUE(a == b) << "round " << round << ", n " << n;
            for (uint32_t i = 0; i < n; ++i) {
                rises += (a.lumStep[i] > 0) + (a.redStep[i] > 0);
                falls += (a.lumStep[i] < 0) + (a.redStep[i] < 0);
            }
        }
    // The grid must reach both kinds of edge, or the comparison proves little.
    EXPECT_GT(rises, 1000u);
    EXPECT_GT(falls, 1000u);
}

} // namespace

// The stripe edges of eight lines at once, vector against portable: lines of values on a grid of
// 10 around the limits (so that differences equal to delta occur), read as eight rows (positions
// next to each other) and as eight columns (lines next to each other), at every length around the
// transposed blocks of eight.
TEST(PseCells, EdgesOfEightLinesVectorFormMatchesPortable) {
    if (!(kxGetCPUFeatureFlags() & kAvx2)) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> level(0, 24), hold(0, 3);
    const kxv::pse::PatternLimits limits; // delta 20, dark 160
    uint64_t edgesSeen = 0;
    for (int round = 0; round < 20; ++round)
        for (uint32_t n = 0; n <= 41; ++n) {
            // grid[line][position]: runs of equal values, as stripes are.
            std::vector<float> grid(8 * size_t(n));
            for (uint32_t k = 0; k < 8; ++k) {
                float value = 10.0f * float(level(rng));
                for (uint32_t i = 0; i < n; ++i) {
                    if (hold(rng) == 0) value = 10.0f * float(level(rng));
                    grid[k * size_t(n) + i] = value;
                }
            }
            std::vector<float> columns(8 * size_t(n)); // the same lines as columns of a row-major grid
            for (uint32_t k = 0; k < 8; ++k)
                for (uint32_t i = 0; i < n; ++i) columns[size_t(i) * 8 + k] = grid[k * size_t(n) + i];
            for (const bool asColumns : {false, true}) {
                const float *v = asColumns ? columns.data() : grid.data();
                const size_t laneStride = asColumns ? 1 : n, step = asColumns ? 8 : 1;
                std::vector<uint32_t> e1(8 * size_t(n) + 1, 0), e2 = e1;
                uint32_t c1[8], c2[8];
                kxv::pse::findEdges8_c(v, laneStride, step, n, limits, e1.data(), n, c1);
                kxv::pse::findEdges8_avx2(v, laneStride, step, n, limits, e2.data(), n, c2);
                for (uint32_t k = 0; k < 8; ++k) {
                    ASSERT_EQ(c1[k], c2[k])
                        << "line " << k << ", n " << n << (asColumns ? " columns" : " rows");
                    for (uint32_t j = 0; j < c1[k]; ++j)
                        ASSERT_EQ(e1[k * size_t(n) + j], e2[k * size_t(n) + j])
                            << "line " << k << ", edge " << j;
                    edgesSeen += c1[k];
                }
            }
        }
    EXPECT_GT(edgesSeen, 2000u);
}

// The shift match along rows, vector against portable: every shift in steps of a quarter cell,
// masks with holes, and lines of every length around the blocks of eight; sums and term counts
// that hold something already are added to.
TEST(PseCells, ShiftDifferencesVectorFormMatchesPortable) {
    if (!(kxGetCPUFeatureFlags() & kAvx2)) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> light(0.0f, 200.0f);
    std::uniform_int_distribution<int> bit(0, 3);
    std::vector<int> ks;
    for (int k = -kxv::pse::kShiftRange; k <= kxv::pse::kShiftRange; ++k) ks.push_back(k);
    for (const uint32_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 41u, 100u, 480u}) {
        std::vector<float> now(n), prev(n);
        std::vector<uint8_t> mask(n);
        for (uint32_t i = 0; i < n; ++i) now[i] = light(rng), prev[i] = light(rng), mask[i] = bit(rng) != 0;
        double s1[kxv::pse::kShifts], s2[kxv::pse::kShifts];
        uint64_t t1[kxv::pse::kShifts], t2[kxv::pse::kShifts];
        for (int s = 0; s < kxv::pse::kShifts; ++s) s1[s] = s2[s] = 0.5 * s, t1[s] = t2[s] = uint64_t(s);
        kxv::pse::addShiftDifferences(now.data(), prev.data(), 1, mask.data(), 1, n, ks.data(),
                                      int(ks.size()), s1, t1);
        kxv::pse::addShiftDifferences_avx2(now.data(), prev.data(), 1, mask.data(), 1, n, ks.data(),
                                           int(ks.size()), s2, t2);
        EXPECT_EQ(std::memcmp(s1, s2, sizeof s1), 0) << "sums, n " << n;
        EXPECT_EQ(std::memcmp(t1, t2, sizeof t1), 0) << "terms, n " << n;
    }
}
