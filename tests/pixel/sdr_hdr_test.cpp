// SDR-to-HDR exports against their definition (hdr_reference.h) and the values they must give.
#include <array>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hdr_reference.h"
#include "kxvideo/host.h"
#include "kxvideo/pixel.h"
#include "pixel/hdr_curves.h"
#include "pixel/hdr_math.h"
#include "support/pixel_pictures.h"

namespace {

using kxvtest::PackedPicture;
using kxvtest::YccLine;

using ConvertFn = int32_t (*)(const uint8_t *, int32_t, uint8_t *, int32_t, int32_t, int32_t, float, float);

struct Export {
    const char *name;
    ConvertFn fn;
    bool v210, pq, lumaOnly;
};

const Export kExports[] = {
    {"UYVY8 HLG full", ConvertUYVY8_SDR709_to_UYVY8_HLG2020, false, false, false},
    {"UYVY8 PQ full", ConvertUYVY8_SDR709_to_UYVY8_HDR10_PQ2020, false, true, false},
    {"UYVY8 HLG luma", ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HLG, false, false, true},
    {"UYVY8 PQ luma", ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HDR10_PQ, false, true, true},
    {"v210 HLG full", ConvertV210_SDR709_to_V210_HLG2020, true, false, false},
    {"v210 PQ full", ConvertV210_SDR709_to_V210_HDR10_PQ2020, true, true, false},
    {"v210 HLG luma", ConvertV210_SDR709_LumaOnly_to_V210_HLG, true, false, true},
    {"v210 PQ luma", ConvertV210_SDR709_LumaOnly_to_V210_HDR10_PQ, true, true, true},
};

const Export &exportOf(bool v210, bool pq, bool lumaOnly) {
    for (const Export &e : kExports)
        if (e.v210 == v210 && e.pq == pq && e.lumaOnly == lumaOnly) return e;
    return kExports[0];
}

// Restores the full processor-feature mask when a test ends.
struct CpuMask {
    explicit CpuMask(uint32_t mask) { kxSetCPUFeatureMask(mask); }
    ~CpuMask() { kxSetCPUFeatureMask(0xFFFFFFFFu); }
};
constexpr uint32_t kNoAvx2 = ~KX_CPU_AVX2;

PackedPicture makePicture(bool v210, int width, int height, int padding = 0, uint8_t fill = 0) {
    return v210 ? kxvtest::makeV210(width, height, padding, fill)
                : kxvtest::makeUyvy(width, height, padding, fill);
}
void writeLine(bool v210, uint8_t *dst, const YccLine &l) {
    v210 ? kxvtest::writeV210Line(dst, l) : kxvtest::writeUyvyLine(dst, l);
}
YccLine readLine(bool v210, const uint8_t *src, int width) {
    return v210 ? kxvtest::readV210Line(src, width) : kxvtest::readUyvyLine(src, width);
}

YccLine uniformLine(int width, uint16_t y, uint16_t c) {
    return {std::vector<uint16_t>(width, y), std::vector<uint16_t>(width / 2, c),
            std::vector<uint16_t>(width / 2, c)};
}

int32_t run(const Export &e, const PackedPicture &src, PackedPicture &dst, float lw, float lref) {
    return e.fn(src.bytes.data(), src.stride, dst.bytes.data(), dst.stride, src.width, src.height, lw, lref);
}

// Random legal-range and out-of-range samples of a layout.
PackedPicture randomPicture(bool v210, int width, int height, uint32_t seed) {
    PackedPicture p = makePicture(v210, width, height);
    std::mt19937 rng(seed);
    const int codes = v210 ? 1024 : 256;
    for (int y = 0; y < height; ++y) {
        YccLine l = uniformLine(width, 0, 0);
        for (auto &s : l.y) s = static_cast<uint16_t>(rng() % codes);
        for (auto &s : l.cb) s = static_cast<uint16_t>(rng() % codes);
        for (auto &s : l.cr) s = static_cast<uint16_t>(rng() % codes);
        writeLine(v210, p.line(y), l);
    }
    return p;
}

// Compares a full conversion of `src` with the reference, pair by pair.
void expectFullMatchesReference(const Export &e, const PackedPicture &src, const PackedPicture &out, float lw,
                                float lref) {
    const hdrref::Range &r = e.v210 ? hdrref::k10 : hdrref::k8;
    int mismatches = 0;
    for (int y = 0; y < src.height; ++y) {
        const YccLine in = readLine(e.v210, src.line(y), src.width);
        const YccLine got = readLine(e.v210, out.line(y), src.width);
        for (int j = 0; j < src.width / 2; ++j) {
            const auto a = hdrref::full(in.y[2 * j], in.cb[j], in.cr[j], lw, lref, e.pq, r);
            const auto b = hdrref::full(in.y[2 * j + 1], in.cb[j], in.cr[j], lw, lref, e.pq, r);
            const bool same = got.y[2 * j] == a.y && got.y[2 * j + 1] == b.y &&
                              got.cb[j] == hdrref::chroma(a.cb, b.cb, r) &&
                              got.cr[j] == hdrref::chroma(a.cr, b.cr, r);
            if (!same && ++mismatches <= 5)
                ADD_FAILURE() << e.name << " Lw " << lw << " Lref " << lref << ": pair (" << in.y[2 * j]
                              << ", " << in.y[2 * j + 1] << ", " << in.cb[j] << ", " << in.cr[j] << ") gave ("
                              << got.y[2 * j] << ", " << got.y[2 * j + 1] << ", " << got.cb[j] << ", "
                              << got.cr[j] << ")";
        }
    }
    EXPECT_EQ(mismatches, 0) << e.name;
}

TEST(SdrToHdr, BlackStaysBlackInEveryExport) {
    const float params[][2] = {{100, 203}, {100, 1000}, {1, 10000}, {300, 50}};
    for (const Export &e : kExports) {
        const uint16_t yBlack = e.v210 ? 64 : 16, cNeutral = e.v210 ? 512 : 128;
        PackedPicture src = makePicture(e.v210, 12, 2);
        for (int y = 0; y < 2; ++y) writeLine(e.v210, src.line(y), uniformLine(12, yBlack, cNeutral));
        for (const auto &p : params) {
            PackedPicture out = makePicture(e.v210, 12, 2, 0, 0xEE);
            ASSERT_EQ(run(e, src, out, p[0], p[1]), 1) << e.name;
            EXPECT_EQ(out.bytes, src.bytes) << e.name << " Lw " << p[0] << " Lref " << p[1];
        }
    }
}

TEST(SdrToHdr, ReferenceWhiteLandsOnTheCurveValue) {
    // Lw 100, Lref 203: HLG puts white at 1.0 (Y 235 / 940); PQ at the ST 2084 value of
    // 203 cd/m2, 0.5807 (Y round(0.5807 x 219 + 16) = 143, 0.5807 x 876 + 64 = 572.7 -> 573).
    struct Case {
        bool v210, pq;
        int y;
    };
    const Case cases[] = {{false, false, 235}, {false, true, 143}, {true, false, 940}, {true, true, 573}};
    for (const Case &c : cases) {
        for (bool lumaOnly : {false, true}) {
            const Export &e = exportOf(c.v210, c.pq, lumaOnly);
            const uint16_t white = c.v210 ? 940 : 235, neutral = c.v210 ? 512 : 128;
            PackedPicture src = makePicture(c.v210, 6, 1);
            writeLine(c.v210, src.line(0), uniformLine(6, white, neutral));
            PackedPicture out = makePicture(c.v210, 6, 1);
            ASSERT_EQ(run(e, src, out, 100, 203), 1);
            const YccLine got = readLine(c.v210, out.line(0), 6);
            EXPECT_EQ(got.y, std::vector<uint16_t>(6, static_cast<uint16_t>(c.y))) << e.name;
            EXPECT_EQ(got.cb, std::vector<uint16_t>(3, neutral)) << e.name;
            EXPECT_EQ(got.cr, std::vector<uint16_t>(3, neutral)) << e.name;
        }
    }
}

TEST(SdrToHdr, RefusedArgumentsWriteNothing) {
    struct Case {
        bool v210;
        int width, height;
        bool nullSrc, nullDst;
    };
    const Case cases[] = {
        {false, 7, 2, false, false}, {false, 0, 2, false, false},   {false, -2, 2, false, false},
        {false, 8, 0, false, false}, {false, 8, -1, false, false},  {false, 8, 2, true, false},
        {false, 8, 2, false, true},  {true, 1282, 2, false, false}, {true, 4, 2, false, false},
        {true, 0, 2, false, false},  {true, 12, 0, false, false},   {true, 12, 2, true, false},
        {true, 12, 2, false, true},
    };
    for (const Case &c : cases) {
        const int allocWidth = c.width > 0 ? c.width + 6 : 12;
        PackedPicture src = randomPicture(c.v210, allocWidth / 6 * 6, 2, 3);
        PackedPicture dst = makePicture(c.v210, allocWidth / 6 * 6, 2, 0, 0x5A);
        const std::vector<uint8_t> before = dst.bytes;
        for (const Export &e : kExports) {
            if (e.v210 != c.v210) continue;
            const int32_t r =
                e.fn(c.nullSrc ? nullptr : src.bytes.data(), src.stride,
                     c.nullDst ? nullptr : dst.bytes.data(), dst.stride, c.width, c.height, 100, 203);
            EXPECT_EQ(r, 0) << e.name << " width " << c.width << " height " << c.height;
            EXPECT_EQ(dst.bytes, before) << e.name << " width " << c.width;
        }
    }
    // The smallest accepted widths.
    for (const Export &e : kExports) {
        const int width = e.v210 ? 6 : 2;
        PackedPicture src = randomPicture(e.v210, width, 1, 4), dst = makePicture(e.v210, width, 1);
        EXPECT_EQ(run(e, src, dst, 100, 203), 1) << e.name;
    }
}

// A picture holding every luma code once (chroma random), `codes` wide rounded up to 6.
PackedPicture everyLumaCode(bool v210, uint32_t seed) {
    const int codes = v210 ? 1024 : 256;
    const int width = (codes + 5) / 6 * 6;
    PackedPicture p = randomPicture(v210, width, 1, seed);
    YccLine l = readLine(v210, p.line(0), width);
    for (int x = 0; x < width; ++x) l.y[x] = static_cast<uint16_t>(x % codes);
    writeLine(v210, p.line(0), l);
    return p;
}

const float kLumaParams[][2] = {{100, 203},  {100, 100}, {203, 203}, {1, 10000}, {10000, 100},
                                {0.5f, 203}, {48, 1000}, {0, 203},   {100, 0},   {100, -5}};

TEST(SdrToHdr, LumaOnlyGivesTheCurveOfEveryCodeInBothVariants) {
    for (bool v210 : {false, true}) {
        for (bool pq : {false, true}) {
            const Export &e = exportOf(v210, pq, true);
            const hdrref::Range &r = v210 ? hdrref::k10 : hdrref::k8;
            const PackedPicture src = everyLumaCode(v210, 11);
            for (const auto &p : kLumaParams) {
                PackedPicture portable = makePicture(v210, src.width, 1),
                              table = makePicture(v210, src.width, 1);
                {
                    const CpuMask mask(kNoAvx2);
                    ASSERT_EQ(run(e, src, portable, p[0], p[1]), 1);
                }
                ASSERT_EQ(run(e, src, table, p[0], p[1]), 1);
                EXPECT_EQ(portable.bytes, table.bytes) << e.name << " Lw " << p[0] << " Lref " << p[1];
                const YccLine in = readLine(v210, src.line(0), src.width),
                              got = readLine(v210, table.line(0), src.width);
                for (int x = 0; x < src.width; ++x) {
                    ASSERT_EQ(got.y[x], hdrref::lumaOnly(in.y[x], p[0], p[1], pq, r))
                        << e.name << " code " << in.y[x] << " Lw " << p[0] << " Lref " << p[1];
                }
            }
        }
    }
}

TEST(SdrToHdr, LumaOnlyLeavesChromaAlone) {
    for (const Export &e : kExports) {
        if (!e.lumaOnly) continue;
        for (uint32_t mask : {0xFFFFFFFFu, kNoAvx2}) {
            const CpuMask m(mask);
            PackedPicture src = e.v210 ? kxvtest::makeV210(96, 3) : kxvtest::makeUyvy(96, 3);
            kxvtest::fillRandom(src.bytes, 21); // v210 words with bits 30-31 set too
            PackedPicture out = makePicture(e.v210, 96, 3);
            ASSERT_EQ(run(e, src, out, 100, 203), 1);
            for (int y = 0; y < 3; ++y) {
                if (!e.v210) {
                    for (int i = 0; i < 96 * 2; i += 2)
                        ASSERT_EQ(out.line(y)[i], src.line(y)[i]) << e.name << " byte " << i;
                    continue;
                }
                const YccLine a = readLine(true, src.line(y), 96), b = readLine(true, out.line(y), 96);
                EXPECT_EQ(a.cb, b.cb) << e.name;
                EXPECT_EQ(a.cr, b.cr) << e.name;
                for (int w = 0; w < 96 / 6 * 4; ++w)
                    EXPECT_EQ(kxvtest::readLE32(out.line(y) + 4 * w) >> 30, 0u);
            }
        }
    }
}

TEST(SdrToHdr, FullConversionMatchesTheFormula) {
    // The fast path (both kernels) and the formula's own path (parameters outside the fast
    // path's range) against the reference, on random samples of the whole code range.
    struct Params {
        float lw, lref;
    };
    const Params params[] = {{100, 203},  {100, 100},   {1, 10000},  {300, 50},
                             {0.5f, 203}, {1000, 1000}, {1e6f, 203}, {100, 0.001f}};
    for (bool v210 : {false, true}) {
        const PackedPicture src = randomPicture(v210, v210 ? 1536 : 1024, v210 ? 48 : 24, v210 ? 5 : 6);
        for (bool pq : {false, true}) {
            const Export &e = exportOf(v210, pq, false);
            for (const Params &p : params) {
                for (uint32_t mask : {0xFFFFFFFFu, kNoAvx2}) {
                    const CpuMask m(mask);
                    PackedPicture out = makePicture(v210, src.width, src.height);
                    ASSERT_EQ(run(e, src, out, p.lw, p.lref), 1);
                    expectFullMatchesReference(e, src, out, p.lw, p.lref);
                }
            }
        }
    }
}

TEST(SdrToHdr, RepeatedPairsMatchTheFormula) {
    // Camera pictures repeat pixel pairs, which the full conversion answers from results it
    // keeps; a pool of pairs larger than what it keeps, scattered at random, makes it evict and
    // reuse them. Every pair must still be the formula's, converted into another picture, in
    // place, and into a line that overlaps its source a pair further on.
    for (bool v210 : {false, true}) {
        const int width = v210 ? 1536 : 1024, height = 48, padding = 16, pool = 9000;
        const int codes = v210 ? 1024 : 256;
        std::mt19937 rng(v210 ? 17 : 18);
        std::vector<std::array<uint16_t, 4>> pairs(pool);
        for (auto &q : pairs)
            for (auto &c : q) c = static_cast<uint16_t>(rng() % codes);
        PackedPicture src = makePicture(v210, width, height, padding);
        for (int y = 0; y < height; ++y) {
            YccLine l = uniformLine(width, 0, 0);
            for (int j = 0; j < width / 2; ++j) {
                const auto &q = pairs[rng() % pool];
                l.y[2 * j] = q[0], l.y[2 * j + 1] = q[1], l.cb[j] = q[2], l.cr[j] = q[3];
            }
            writeLine(v210, src.line(y), l);
        }
        const int lineBytes = src.stride - padding;
        for (bool pq : {false, true}) {
            const Export &e = exportOf(v210, pq, false);
            for (uint32_t mask : {0xFFFFFFFFu, kNoAvx2}) {
                const CpuMask m(mask);
                PackedPicture out = makePicture(v210, width, height, padding);
                ASSERT_EQ(run(e, src, out, 100, 203), 1);
                expectFullMatchesReference(e, src, out, 100, 203);

                PackedPicture inPlace = src;
                ASSERT_EQ(e.fn(inPlace.bytes.data(), inPlace.stride, inPlace.bytes.data(), inPlace.stride,
                               width, height, 100, 203),
                          1);
                PackedPicture shifted = src;
                const int shift = v210 ? 16 : 4; // one v210 group, one 8-bit pair
                ASSERT_EQ(e.fn(shifted.bytes.data(), shifted.stride, shifted.bytes.data() + shift,
                               shifted.stride, width, height, 100, 203),
                          1);
                for (int y = 0; y < height; ++y) {
                    EXPECT_EQ(0, std::memcmp(inPlace.line(y), out.line(y), lineBytes))
                        << e.name << " in place";
                    EXPECT_EQ(0, std::memcmp(shifted.line(y) + shift, out.line(y), lineBytes))
                        << e.name << " overlapping, line " << y;
                }
            }
        }
    }
}

TEST(SdrToHdr, NoHdrReferenceGivesBlack) {
    // A reference of 0 or below (or NaN) has no display light to place: the full conversions
    // write black rather than dividing by it.
    for (const Export &e : kExports) {
        if (e.lumaOnly) continue;
        const PackedPicture src = randomPicture(e.v210, 48, 4, 8);
        for (float lref : {0.0f, -0.0f, -100.0f, std::numeric_limits<float>::quiet_NaN()}) {
            PackedPicture out = makePicture(e.v210, 48, 4);
            ASSERT_EQ(run(e, src, out, 100, lref), 1);
            for (int y = 0; y < 4; ++y) {
                const YccLine got = readLine(e.v210, out.line(y), 48);
                EXPECT_EQ(got.y, std::vector<uint16_t>(48, e.v210 ? 64 : 16)) << e.name << " Lref " << lref;
                EXPECT_EQ(got.cb, std::vector<uint16_t>(24, e.v210 ? 512 : 128)) << e.name;
                EXPECT_EQ(got.cr, std::vector<uint16_t>(24, e.v210 ? 512 : 128)) << e.name;
            }
        }
    }
}

TEST(SdrToHdr, StridesPaddingAndInPlace) {
    for (const Export &e : kExports) {
        const int width = 36, height = 5, padding = 8;
        PackedPicture src = makePicture(e.v210, width, height, padding);
        kxvtest::fillRandom(src.bytes, 31);
        PackedPicture out = makePicture(e.v210, width, height, padding, 0xC3);
        ASSERT_EQ(run(e, src, out, 100, 203), 1);
        const int lineBytes = src.stride - padding;
        for (int y = 0; y < height; ++y)
            for (int i = lineBytes; i < src.stride; ++i)
                ASSERT_EQ(out.line(y)[i], 0xC3) << e.name << " padding";

        PackedPicture inPlace = src;
        ASSERT_EQ(e.fn(inPlace.bytes.data(), inPlace.stride, inPlace.bytes.data(), inPlace.stride, width,
                       height, 100, 203),
                  1);
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(0, std::memcmp(inPlace.line(y), out.line(y), lineBytes))
                << e.name << " in place, line " << y;

        // Bottom-up: negative strides from the last line give the same lines.
        PackedPicture flipped = makePicture(e.v210, width, height, padding);
        ASSERT_EQ(e.fn(src.line(height - 1), -src.stride, flipped.line(height - 1), -flipped.stride, width,
                       height, 100, 203),
                  1);
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(0, std::memcmp(flipped.line(y), out.line(y), lineBytes))
                << e.name << " negative stride";
    }
}

TEST(SdrToHdr, ThreadsWithDifferentLuminancesGetTheirOwnResults) {
    // The 8-bit fast path keeps tables per (Lw, Lref) between calls; two threads alternating
    // settings must each get the result of their own.
    const PackedPicture src = randomPicture(false, 256, 16, 41);
    const Export &e = exportOf(false, true, false);
    const float settings[2][2] = {{100, 203}, {80, 400}};
    std::vector<uint8_t> expected[2];
    for (int k = 0; k < 2; ++k) {
        PackedPicture out = makePicture(false, 256, 16);
        run(e, src, out, settings[k][0], settings[k][1]);
        expected[k] = out.bytes;
    }
    int failures[2] = {0, 0};
    const auto worker = [&](int k) {
        for (int i = 0; i < 20; ++i) {
            PackedPicture out = makePicture(false, 256, 16);
            run(e, src, out, settings[k][0], settings[k][1]);
            failures[k] += out.bytes != expected[k];
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
}

TEST(HdrCurveTables, FollowTheCurvesToTheAccuracyTheMarginsAssume) {
    const kxv::pixel::CurveTables &t = kxv::pixel::curveTables();
    std::mt19937 rng(2);
    double worstPow = 0, worstPq = 0, worstHlg = 0;
    for (int i = 0; i < 200000; ++i) {
        // Uniform in the exponent: values from 2^-40 to 1.
        const float x = std::ldexp(1.0f + (rng() % 8388608u) / 8388608.0f, -static_cast<int>(rng() % 40) - 1);
        const double pw = std::pow(static_cast<double>(x), static_cast<double>(2.4f));
        worstPow = std::max(worstPow, std::fabs(kxv::pixel::evalCurve(t.pow24, x) - pw) / pw);
        // The curves of the single-precision constants, evaluated in double.
        const auto d = [](float v) { return static_cast<double>(v); };
        const double p = std::pow(d(x), d(0.15930176f));
        const double pq =
            std::pow((d(0.8359375f) + d(18.851563f) * p) / (1.0 + d(18.6875f) * p), d(78.84375f));
        worstPq = std::max(worstPq, std::fabs(kxv::pixel::evalCurve(t.pqCore, x) - pq) / pq);
        const float e = 1.0f / 12.0f + x * (11.0f / 12.0f);
        const double h = d(0.17883277f) * std::log(12.0 * e - d(0.28466892f)) + d(0.5599107f);
        worstHlg = std::max(worstHlg, std::fabs(kxv::pixel::evalCurve(t.hlgLog, e) - h) / h);
    }
    EXPECT_LT(worstPow, 4e-7);
    EXPECT_LT(worstPq, 4e-7);
    EXPECT_LT(worstHlg, 4e-7);
}

} // namespace
