// The vector forms of the per-cell kernels against the portable ones, bit for bit: cell light
// from random sums, and the hysteresis from random states where values lie on a grid of the
// limits' steps, so that differences equal to a limit exactly (the >= and > edges) occur often.
// Every length around the block of eight is tried, so tails are covered.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kxvideo/host.h"
#include "pse/pse_cells.h"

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
        std::vector<float> v1(n + 1, -1), rv1(n + 1, -1), v2 = v1, rv2 = rv1;
        std::vector<uint8_t> s1(n + 1, 7), s2 = s1;
        kxv::pse::cellLight_c(k, r.data(), g.data(), b.data(), inv.data(), 0.5f, n, v1.data(), rv1.data(),
                              s1.data());
        kxv::pse::cellLight_avx2(k, r.data(), g.data(), b.data(), inv.data(), 0.5f, n, v2.data(), rv2.data(),
                                 s2.data());
        EXPECT_EQ(std::memcmp(v1.data(), v2.data(), v1.size() * 4), 0) << "light, n " << n;
        EXPECT_EQ(std::memcmp(rv1.data(), rv2.data(), rv1.size() * 4), 0) << "red, n " << n;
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
