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

// The pair kernels add to the cell sums what the sample kernel followed by addToCells adds, bit
// for bit, from sample arrays and from UYVY lines, for the portable and (where present) the AVX2
// form; sums that hold something already are added to, not overwritten.
TEST(PseKernel, PairKernelsMatchSamplesThenCells) {
    const bool avx2 = (kxGetCPUFeatureFlags() & kAvx2) != 0;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const uint32_t transfer : {KX_PSE_TRANSFER_SDR, KX_PSE_TRANSFER_HLG}) {
        KXPseRules rules;
        kxPseRulesPreset(&rules, KX_PSE_RULES_ITU);
        const KXPseCoding coding{transfer, KX_PSE_MATRIX_BT709, 0, 0, 1000};
        kxv::pse::LightTables t;
        ASSERT_TRUE(kxv::pse::buildLightTables(rules, coding, t));
        for (const uint32_t n : {16u, 48u, 96u, 960u}) {
            // A UYVY line of n pairs and the samples readRow takes from it (first pixel of each pair).
            std::vector<uint8_t> line(4 * size_t(n));
            for (uint8_t &b : line) b = uint8_t(byte(rng));
            std::vector<uint16_t> y(n), u(n), v(n);
            for (uint32_t j = 0; j < n; ++j) {
                u[j] = uint16_t(line[4 * j] << 2);
                y[j] = uint16_t(line[4 * j + 1] << 2);
                v[j] = uint16_t(line[4 * j + 2] << 2);
            }
            const uint32_t cells = n / 2;
            std::vector<float> r(n), g(n), b(n), want[3];
            for (auto &w : want) w.assign(cells, 0.25f);
            kxv::pse::linearSamples_c(t, y.data(), u.data(), v.data(), n, r.data(), g.data(), b.data());
            kxv::pse::addToCells(r.data(), g.data(), b.data(), 2 * n, 2, 4, want[0].data(), want[1].data(),
                                 want[2].data());
            struct Form {
                const char *name;
                kxv::pse::PairCellsFn pairs;
                kxv::pse::PackedPairCellsFn uyvy;
            };
            std::vector<Form> forms = {{"portable", kxv::pse::pairCells_c, kxv::pse::uyvyPairCells_c}};
            if (avx2) forms.push_back({"avx2", kxv::pse::pairCells_avx2, kxv::pse::uyvyPairCells_avx2});
            for (const Form &f : forms) {
                std::vector<float> got[3], fromLine[3];
                for (int c = 0; c < 3; ++c) got[c].assign(cells, 0.25f), fromLine[c].assign(cells, 0.25f);
                f.pairs(t, y.data(), u.data(), v.data(), n, got[0].data(), got[1].data(), got[2].data());
                f.uyvy(t, line.data(), n, fromLine[0].data(), fromLine[1].data(), fromLine[2].data());
                for (int c = 0; c < 3; ++c) {
                    EXPECT_EQ(std::memcmp(got[c].data(), want[c].data(), cells * 4), 0)
                        << f.name << " samples, n " << n << " transfer " << transfer << " component " << c;
                    EXPECT_EQ(std::memcmp(fromLine[c].data(), want[c].data(), cells * 4), 0)
                        << f.name << " UYVY, n " << n << " transfer " << transfer << " component " << c;
                }
            }
        }
    }
}

// The v210 pair kernels against the sample kernel followed by addToCells, bit for bit, with
// 10-bit codes over the whole range (the curve's clamped ends included) for each coding, and
// lengths that end inside a group of six pixels.
TEST(PseKernel, V210PairKernelMatchesSamplesThenCells) {
    const bool avx2 = (kxGetCPUFeatureFlags() & kAvx2) != 0;
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> code(0, 1023);
    const KXPseCoding codings[] = {{KX_PSE_TRANSFER_SDR, KX_PSE_MATRIX_BT709, 0, 0, 0},
                                   {KX_PSE_TRANSFER_SDR, KX_PSE_MATRIX_BT601, 1, 0, 0},
                                   {KX_PSE_TRANSFER_PQ, KX_PSE_MATRIX_BT2020, 0, 0, 1000},
                                   {KX_PSE_TRANSFER_HLG, KX_PSE_MATRIX_BT2020, 1, 0, 1000}};
    for (const KXPseCoding &coding : codings) {
        KXPseRules rules;
        kxPseRulesPreset(&rules, KX_PSE_RULES_ITU);
        kxv::pse::LightTables t;
        ASSERT_TRUE(kxv::pse::buildLightTables(rules, coding, t));
        for (const uint32_t n : {2u, 4u, 6u, 16u, 50u, 52u, 960u}) {
            // Pixels 0, 2 and 4 of each group are the samples; 1, 3 and 5 get other codes.
            std::vector<uint16_t> y(n), u(n), v(n);
            for (uint32_t j = 0; j < n; ++j)
                y[j] = uint16_t(code(rng)), u[j] = uint16_t(code(rng)), v[j] = uint16_t(code(rng));
            std::vector<uint8_t> line((2 * size_t(n) + 5) / 6 * 16);
            for (size_t g = 0; g < line.size() / 16; ++g) {
                auto at = [&](const std::vector<uint16_t> &s, size_t k) {
                    return uint32_t(g * 3 + k < n ? s[g * 3 + k] : 0);
                };
                const uint32_t words[4] = {at(u, 0) | at(y, 0) << 10 | at(v, 0) << 20,
                                           uint32_t(code(rng)) | at(u, 1) << 10 | at(y, 1) << 20,
                                           at(v, 1) | uint32_t(code(rng)) << 10 | at(u, 2) << 20,
                                           at(y, 2) | at(v, 2) << 10 | uint32_t(code(rng)) << 20};
                for (int w = 0; w < 4; ++w)
                    for (int k = 0; k < 4; ++k) line[g * 16 + 4 * w + k] = uint8_t(words[w] >> (8 * k));
            }
            const uint32_t cells = n / 2;
            std::vector<float> r(n), g(n), b(n), want[3];
            for (auto &w : want) w.assign(cells, 0.25f);
            kxv::pse::linearSamples_c(t, y.data(), u.data(), v.data(), n, r.data(), g.data(), b.data());
            kxv::pse::addToCells(r.data(), g.data(), b.data(), 2 * n, 2, 4, want[0].data(), want[1].data(),
                                 want[2].data());
            std::vector<std::pair<const char *, kxv::pse::PackedPairCellsFn>> forms = {
                {"portable", kxv::pse::v210PairCells_c}};
            if (avx2) forms.push_back({"avx2", kxv::pse::v210PairCells_avx2});
            for (const auto &[name, fn] : forms) {
                std::vector<float> got[3];
                for (auto &w : got) w.assign(cells, 0.25f);
                fn(t, line.data(), n, got[0].data(), got[1].data(), got[2].data());
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(std::memcmp(got[c].data(), want[c].data(), cells * 4), 0)
                        << name << ", n " << n << " transfer " << coding.transfer << " matrix "
                        << coding.matrix << " component " << c;
            }
        }
    }
}

// Cells 2 pixels wide sampled on every other pixel (pictures up to 960 pixels wide) take one
// sample each: the UYVY and v210 line kernels and addToCells add each sample's light, as the
// sample kernel gives it, to a cell of its own, for SDR and HLG, with either sample kernel.
TEST(PseKernel, SingleSampleCellsAddEachSampleToItsOwnCell) {
    const bool avx2 = (kxGetCPUFeatureFlags() & kAvx2) != 0;
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> byte(0, 255), code(0, 1023);
    for (const uint32_t transfer : {KX_PSE_TRANSFER_SDR, KX_PSE_TRANSFER_HLG}) {
        KXPseRules rules;
        kxPseRulesPreset(&rules, KX_PSE_RULES_ITU);
        const KXPseCoding coding{transfer, KX_PSE_MATRIX_BT601, 0, 0, 1000};
        kxv::pse::LightTables t;
        ASSERT_TRUE(kxv::pse::buildLightTables(rules, coding, t));
        for (const uint32_t n : {1u, 2u, 5u, 64u, 65u, 360u}) {
            // UYVY: 8-bit codes; v210: 10-bit codes, pixels 0, 2 and 4 of each group.
            std::vector<uint8_t> uyvy(4 * size_t(n)), v210((2 * size_t(n) + 5) / 6 * 16);
            std::vector<uint16_t> y8(n), u8(n), v8(n), y10(n), u10(n), v10(n);
            for (uint32_t j = 0; j < n; ++j) {
                for (int k = 0; k < 4; ++k) uyvy[4 * j + k] = uint8_t(byte(rng));
                u8[j] = uint16_t(uyvy[4 * j] << 2), y8[j] = uint16_t(uyvy[4 * j + 1] << 2);
                v8[j] = uint16_t(uyvy[4 * j + 2] << 2);
                y10[j] = uint16_t(code(rng)), u10[j] = uint16_t(code(rng)), v10[j] = uint16_t(code(rng));
            }
            for (size_t g = 0; g < v210.size() / 16; ++g) {
                auto at = [&](const std::vector<uint16_t> &s, size_t k) {
                    return uint32_t(g * 3 + k < n ? s[g * 3 + k] : 0);
                };
                const uint32_t words[4] = {at(u10, 0) | at(y10, 0) << 10 | at(v10, 0) << 20,
                                           7u | at(u10, 1) << 10 | at(y10, 1) << 20,
                                           at(v10, 1) | 9u << 10 | at(u10, 2) << 20,
                                           at(y10, 2) | at(v10, 2) << 10 | 11u << 20};
                std::memcpy(&v210[g * 16], words, 16);
            }
            // Expected: 0.25 (what the sums held) plus each sample's light.
            auto expected = [&](const std::vector<uint16_t> &y, const std::vector<uint16_t> &u,
                                const std::vector<uint16_t> &v) {
                std::vector<float> r(n), g(n), b(n);
                kxv::pse::linearSamples_c(t, y.data(), u.data(), v.data(), n, r.data(), g.data(), b.data());
                std::vector<std::vector<float>> want{r, g, b};
                for (auto &w : want)
                    for (float &x : w) x = 0.25f + x;
                return want;
            };
            const auto want8 = expected(y8, u8, v8), want10 = expected(y10, u10, v10);
            std::vector<std::pair<const char *, kxv::pse::LinearSamplesFn>> linears = {
                {"portable", kxv::pse::linearSamples_c}};
            if (avx2) linears.push_back({"avx2", kxv::pse::linearSamples_avx2});
            for (const auto &[name, linear] : linears) {
                for (const bool ten : {false, true}) {
                    std::vector<std::vector<float>> got(3, std::vector<float>(n, 0.25f));
                    (ten ? kxv::pse::v210SingleCells
                         : kxv::pse::uyvySingleCells)(t, linear, ten ? v210.data() : uyvy.data(), n,
                                                      got[0].data(), got[1].data(), got[2].data());
                    for (int c = 0; c < 3; ++c)
                        EXPECT_EQ(std::memcmp(got[c].data(), (ten ? want10 : want8)[c].data(), n * 4), 0)
                            << name << (ten ? " v210" : " UYVY") << ", n " << n << " transfer " << transfer
                            << " component " << c;
                }
            }
            // addToCells over a line of 2n - 1 pixels (the last cell one pixel wide).
            std::vector<float> r(n), g(n), b(n);
            kxv::pse::linearSamples_c(t, y8.data(), u8.data(), v8.data(), n, r.data(), g.data(), b.data());
            std::vector<std::vector<float>> got(3, std::vector<float>(n, 0.25f));
            kxv::pse::addToCells(r.data(), g.data(), b.data(), 2 * n - 1, 2, 2, got[0].data(), got[1].data(),
                                 got[2].data());
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(std::memcmp(got[c].data(), want8[c].data(), n * 4), 0) << "addToCells, n " << n;
        }
    }
}

// Widths whose lines do not end on a block of kernel samples: 1500 (cells 4 pixels wide, 736
// samples through the pair kernels and 14 after) and 718 (cells 2 pixels wide, one sample each,
// the last v210 group partly used). UYVY and v210 surfaces, read straight from their lines, and
// 8-bit 4:2:2 planes of the same codes, read through the sample arrays, give the same frames bit
// for bit, with the vector forms and without.
TEST(PseKernel, PackedLinesAndPlanesOfTheSameCodesGiveTheSameFrames) {
    for (const uint32_t W : {1500u, 718u}) {
        constexpr uint32_t H = 300, N = 8;
        const uint32_t V210Pitch = (W + 5) / 6 * 16;
        std::vector<uint8_t> uyvy(size_t(W) * H * 2), y8(size_t(W) * H), cb8(size_t(W / 2) * H),
            cr8(size_t(W / 2) * H);
        std::vector<uint8_t> v210(size_t(V210Pitch) * H);
        auto draw = [&](uint32_t i) {
            for (uint32_t y = 0; y < H; ++y)
                for (uint32_t x = 0; x < W; x += 2) {
                    // Grey with a flashing red block that ends inside the last cells of the line.
                    const bool block = x >= W * 4 / 5 && y >= 40 && y < 260 && (i % 2);
                    const uint8_t Y0 = uint8_t(block ? 81 : 60 + (x * 7 + y * 3) % 120),
                                  Y1 = uint8_t(Y0 + (x % 3));
                    const uint8_t U = uint8_t(block ? 90 : 128 + (y % 5)),
                                  V = uint8_t(block ? 240 : 128 - (x % 7));
                    uint8_t *o = &uyvy[(size_t(y) * W + x) * 2];
                    o[0] = U, o[1] = Y0, o[2] = V, o[3] = Y1;
                    y8[size_t(y) * W + x] = Y0, y8[size_t(y) * W + x + 1] = Y1;
                    cb8[size_t(y) * (W / 2) + x / 2] = U, cr8[size_t(y) * (W / 2) + x / 2] = V;
                }
            // v210 of the same codes at 10 bits: Cb0 Y0 Cr0 / Y1 Cb1 Y2 / Cr1 Y3 Cb2 / Y4 Cr2 Y5
            // (codes past the line's end 0).
            for (uint32_t y = 0; y < H; ++y)
                for (uint32_t x = 0; x < W; x += 6) {
                    auto Y = [&](uint32_t k) {
                        return x + k < W ? uint32_t(y8[size_t(y) * W + x + k]) << 2 : 0u;
                    };
                    auto C = [&](const std::vector<uint8_t> &p, uint32_t k) {
                        return x + 2 * k < W ? uint32_t(p[size_t(y) * (W / 2) + x / 2 + k]) << 2 : 0u;
                    };
                    const uint32_t words[4] = {
                        C(cb8, 0) | Y(0) << 10 | C(cr8, 0) << 20, Y(1) | C(cb8, 1) << 10 | Y(2) << 20,
                        C(cr8, 1) | Y(3) << 10 | C(cb8, 2) << 20, Y(4) | C(cr8, 2) << 10 | Y(5) << 20};
                    std::memcpy(&v210[size_t(y) * V210Pitch + x / 6 * 16], words, 16);
                }
        };
        enum class Input { Planes, Uyvy, V210 };
        auto run = [&](Input input) {
            KXPse *ctx = kxPseOpen(nullptr, 25, 1, nullptr);
            EXPECT_NE(ctx, nullptr);
            kxPseSetThreads(ctx, 1);
            KXDraw *s = input == Input::V210 ? kxCreateSurface(KX_SURFACE_V210, W, H, V210Pitch, v210.data())
                                             : kxCreateSurface(KX_SURFACE_UYVY, W, H, W * 2, uyvy.data());
            const KXPsePlanes planes{W, H, 8, 1, 0, W, W / 2, 0, y8.data(), cb8.data(), cr8.data()};
            std::vector<KXPseFrame> frames;
            for (uint32_t i = 0; i < N; ++i) {
                draw(i);
                EXPECT_EQ(input == Input::Planes ? kxPsePushPlanes(ctx, &planes) : kxPsePushSurface(ctx, s),
                          0);
                KXPseFrame f{};
                kxPseGetFrame(ctx, &f);
                frames.push_back(f);
            }
            kxReleaseSurface(s);
            kxPseClose(ctx);
            return frames;
        };
        const std::vector<KXPseFrame> want = run(Input::Planes);
        ASSERT_EQ(want.size(), N);
        EXPECT_GT(want.back().flashArea, 0.0) << "the block should flash, width " << W;
        for (const uint32_t mask : {0xFFFFFFFFu, ~kAvx2}) {
            kxSetCPUFeatureMask(mask);
            for (const Input input : {Input::Uyvy, Input::V210, Input::Planes}) {
                const std::vector<KXPseFrame> got = run(input);
                ASSERT_EQ(got.size(), N);
                EXPECT_EQ(std::memcmp(got.data(), want.data(), N * sizeof(KXPseFrame)), 0)
                    << "width " << W << ", input " << int(input) << ", mask " << std::hex << mask;
            }
        }
        kxSetCPUFeatureMask(0xFFFFFFFFu);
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
