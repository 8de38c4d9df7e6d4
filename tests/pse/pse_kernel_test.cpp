// The AVX2 form of the per-sample light conversion against the portable one, bit for bit, at
// every length around its block of eight, for each transfer curve; and whole frames analysed
// with the vector form masked off give the same curves.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kxvideo/host.h"
#include "pse/pse_light.h"
#include "pse_frames.h"

namespace {

constexpr uint32_t kAvx2 = 1u << 23;

TEST(PseKernel, VectorFormMatchesPortable) {
    if (!(kxGetCPUFeatureFlags() & kAvx2)) GTEST_SKIP() << "no AVX2 on this processor";
    struct Coding {
        uint32_t rules, transfer;
        double peak;
    };
    const Coding codings[] = {{KX_PSE_RULES_ITU, KX_PSE_TRANSFER_SDR, 0},
                              {KX_PSE_RULES_WCAG, KX_PSE_TRANSFER_SDR, 0},
                              {KX_PSE_RULES_ITU, KX_PSE_TRANSFER_PQ, 1000},
                              {KX_PSE_RULES_ITU, KX_PSE_TRANSFER_HLG, 1000}};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> code(0, 1023);
    for (const Coding &c : codings) {
        KXPseRules rules;
        kxPseRulesPreset(&rules, c.rules);
        const KXPseCoding coding{c.transfer, KX_PSE_MATRIX_BT2020, 0, 0, c.peak};
        kxv::pse::LightTables t;
        ASSERT_TRUE(kxv::pse::buildLightTables(rules, coding, t));
        for (uint32_t n = 0; n <= 41; ++n) {
            std::vector<uint16_t> y(n), u(n), v(n);
            for (uint32_t i = 0; i < n; ++i) {
                y[i] = uint16_t(code(rng));
                u[i] = uint16_t(code(rng));
                v[i] = uint16_t(code(rng));
            }
            std::vector<float> r1(n + 1, -1), g1(n + 1, -1), b1(n + 1, -1), r2 = r1, g2 = g1, b2 = b1;
            kxv::pse::linearSamples_c(t, y.data(), u.data(), v.data(), n, r1.data(), g1.data(), b1.data());
            kxv::pse::linearSamples_avx2(t, y.data(), u.data(), v.data(), n, r2.data(), g2.data(), b2.data());
            EXPECT_EQ(std::memcmp(r1.data(), r2.data(), r1.size() * 4), 0)
                << "n " << n << " transfer " << c.transfer;
            EXPECT_EQ(std::memcmp(g1.data(), g2.data(), g1.size() * 4), 0) << "n " << n;
            EXPECT_EQ(std::memcmp(b1.data(), b2.data(), b1.size() * 4), 0) << "n " << n;
        }
    }
}

TEST(PseKernel, MaskingTheVectorFormChangesNothing) {
    auto run = [] {
        return psetest::runSequence(psetest::preset(KX_PSE_RULES_ITU), 25, 1, psetest::sdr709(), 333, 187, 30,
                                    [](uint64_t i, psetest::Picture &p) {
                                        p.fill({0.3, 0.5, 0.1});
                                        if ((i / 3) % 2) p.fillRect(10, 10, 250, 150, {0.9, 0.2, 0.2});
                                        p.stripes(7, psetest::grey(0.7), psetest::grey(0.05 * (i % 3)));
                                    });
    };
    const psetest::RunResult vector = run();
    kxSetCPUFeatureMask(~kAvx2);
    const psetest::RunResult portable = run();
    kxSetCPUFeatureMask(0xFFFFFFFFu);
    ASSERT_EQ(vector.frames.size(), portable.frames.size());
    EXPECT_EQ(
        std::memcmp(vector.frames.data(), portable.frames.data(), vector.frames.size() * sizeof(KXPseFrame)),
        0);
}

} // namespace
