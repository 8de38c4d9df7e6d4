// kxVideoAnalyze and its plane splitting: layouts, measured geometry, flag words, errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kxvideo/host.h"
#include "kxvideo/metrics.h"
#include "metrics/split.h"
#include "metrics/ssim.h"
#include "platform/sysutil/sysutil.h"

namespace {

using namespace kxv::metrics;

// Three planes of a picture, each row packed at the plane's own width.
template <typename Sample>
struct Planes {
    uint32_t w = 0, h = 0, cw = 0; // cw: width of planes 2 and 3
    std::vector<Sample> p[3];
    Sample at(int plane, uint32_t x, uint32_t y) const { return p[plane][y * (plane ? cw : w) + x]; }
};

bool is422(uint32_t layout) {
    return layout == KX_ANALYZE_UYVY8 || layout == KX_ANALYZE_UYVY16 || layout == KX_ANALYZE_V210;
}

template <typename Sample>
Planes<Sample> randomPlanes(uint32_t w, uint32_t h, uint32_t layout, uint32_t seed, uint32_t peak) {
    Planes<Sample> pl{w, h, is422(layout) ? (w + 1) / 2 : w, {}};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> d(0, peak);
    for (int i = 0; i < 3; ++i) {
        pl.p[i].resize(static_cast<size_t>(i ? pl.cw : w) * h);
        for (auto &s : pl.p[i]) s = static_cast<Sample>(d(rng));
    }
    return pl;
}

// The packed picture written from its planes, independently of the library's splitting: filler
// (random) in the row gaps, the alpha samples and the unused fields.
template <typename Sample>
std::vector<Sample> pack(const Planes<Sample> &pl, uint32_t layout, uint32_t stride, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Sample> out(static_cast<size_t>(stride) * pl.h);
    for (auto &s : out) s = static_cast<Sample>(rng());
    for (uint32_t y = 0; y < pl.h; ++y) {
        Sample *row = out.data() + static_cast<size_t>(y) * stride;
        switch (layout) {
        case KX_ANALYZE_RGB24:
        case KX_ANALYZE_RGB48:
        case KX_ANALYZE_RGBA32:
        case KX_ANALYZE_RGBA64: {
            const uint32_t n = (layout == KX_ANALYZE_RGB24 || layout == KX_ANALYZE_RGB48) ? 3 : 4;
            for (uint32_t x = 0; x < pl.w; ++x) {
                row[n * x + 2] = pl.at(0, x, y);
                row[n * x + 1] = pl.at(1, x, y);
                row[n * x] = pl.at(2, x, y);
            }
            break;
        }
        case KX_ANALYZE_UYVY8:
        case KX_ANALYZE_UYVY16:
            for (uint32_t k = 0; k < pl.cw; ++k) {
                row[4 * k] = pl.at(1, k, y);
                row[4 * k + 1] = pl.at(0, 2 * k, y);
                row[4 * k + 2] = pl.at(2, k, y);
                if (2 * k + 1 < pl.w) row[4 * k + 3] = pl.at(0, 2 * k + 1, y);
            }
            break;
        case KX_ANALYZE_V210:
            for (uint32_t g = 0; g < (pl.w + 5) / 6; ++g) {
                // Component order Cb Y Cr / Y Cb Y / Cr Y Cb / Y Cr Y; -1 plane: not in the picture.
                const int plane[12] = {1, 0, 2, 0, 1, 0, 2, 0, 1, 0, 2, 0};
                const uint32_t index[12] = {3 * g,     6 * g,     3 * g,     6 * g + 1, 3 * g + 1, 6 * g + 2,
                                            3 * g + 1, 6 * g + 3, 3 * g + 2, 6 * g + 4, 3 * g + 2, 6 * g + 5};
                for (int word = 0; word < 4; ++word) {
                    uint32_t v = static_cast<uint32_t>(rng()) & 0xC0000000u; // the two unused bits
                    for (int f = 0; f < 3; ++f) {
                        const int i = word * 3 + f;
                        const uint32_t limit = plane[i] ? pl.cw : pl.w;
                        const uint32_t value =
                            index[i] < limit ? pl.at(plane[i], index[i], y) : rng() & 0x3FF;
                        v |= (value & 0x3FF) << (10 * f);
                    }
                    row[8 * g + 2 * word] = static_cast<Sample>(v & 0xFFFF);
                    row[8 * g + 2 * word + 1] = static_cast<Sample>(v >> 16);
                }
            }
            break;
        }
    }
    return out;
}

// Row length of the packed layout in samples.
uint32_t packedRow(uint32_t layout, uint32_t w) {
    switch (layout) {
    case KX_ANALYZE_RGB24:
    case KX_ANALYZE_RGB48:
        return 3 * w;
    case KX_ANALYZE_RGBA32:
    case KX_ANALYZE_RGBA64:
        return 4 * w;
    case KX_ANALYZE_V210:
        return (w + 5) / 6 * 8;
    default:
        return (w + 1) / 2 * 4;
    }
}

AnalyzeImage image8(const std::vector<uint8_t> &data, uint32_t w, uint32_t h, uint32_t stride,
                    uint32_t type) {
    return AnalyzeImage{data.data(), nullptr, w, h, stride, 0, type};
}
AnalyzeImage image16(const std::vector<uint16_t> &data, uint32_t w, uint32_t h, uint32_t stride,
                     uint32_t type) {
    return AnalyzeImage{nullptr, data.data(), w, h, stride, 0, type};
}

// A results record whose every byte is a marker, to see what a call writes.
AnalyzeResults markedResults() {
    AnalyzeResults r;
    std::memset(&r, 0x5A, sizeof r);
    return r;
}

class Analyze : public ::testing::Test {
  protected:
    void TearDown() override { kxSetCPUFeatureMask(0xFFFFFFFFu); }
};

// Both splitters recover the planes a picture was packed from (V210 values x 64) and write
// nothing beyond each plane's row: every layout, widths around the vector steps.
TEST_F(Analyze, SplittersRecoverThePlanes) {
    const bool ssse3 = (kxv::detectedCPUFeatures() & kxv::kCpuSsse3) != 0;
    std::vector<uint32_t> widths;
    for (uint32_t w = 1; w <= 50; ++w) widths.push_back(w);
    widths.push_back(97);
    widths.push_back(1921);
    const uint32_t layouts8[] = {KX_ANALYZE_RGB24, KX_ANALYZE_RGBA32, KX_ANALYZE_UYVY8};
    const uint32_t layouts16[] = {KX_ANALYZE_RGB48, KX_ANALYZE_RGBA64, KX_ANALYZE_V210, KX_ANALYZE_UYVY16};
    const uint32_t h = 3;
    for (const uint32_t w : widths) {
        const size_t pitch = w + 3;
        for (const uint32_t layout : layouts8) {
            SCOPED_TRACE("layout " + std::to_string(layout) + " width " + std::to_string(w));
            const auto pl = randomPlanes<uint8_t>(w, h, layout, w * 7 + layout, 255);
            const uint32_t stride = packedRow(layout, w) + 5;
            const auto data = pack(pl, layout, stride, w);
            for (const Splitters *s : {&kSplitPortable, ssse3 ? &kSplitSsse3 : nullptr}) {
                if (!s) continue;
                std::vector<uint8_t> out[3];
                uint8_t *planes[3];
                for (int i = 0; i < 3; ++i) {
                    out[i].assign(pitch * h, 0xEE);
                    planes[i] = out[i].data();
                }
                const Split8 f = layout == KX_ANALYZE_RGB24    ? s->rgb24
                                 : layout == KX_ANALYZE_RGBA32 ? s->rgba32
                                                               : s->uyvy8;
                f(data.data(), w, h, stride, planes, pitch);
                for (int i = 0; i < 3; ++i)
                    for (uint32_t y = 0; y < h; ++y)
                        for (uint32_t x = 0; x < pitch; ++x) {
                            const uint32_t pw = i ? pl.cw : w;
                            ASSERT_EQ(out[i][y * pitch + x], x < pw ? pl.at(i, x, y) : 0xEE)
                                << (s == &kSplitSsse3 ? "ssse3" : "portable") << " plane " << i << " at "
                                << x;
                        }
            }
        }
        for (const uint32_t layout : layouts16) {
            SCOPED_TRACE("layout " + std::to_string(layout) + " width " + std::to_string(w));
            const bool v210 = layout == KX_ANALYZE_V210;
            const auto pl = randomPlanes<uint16_t>(w, h, layout, w * 11 + layout, v210 ? 1023 : 65535);
            const uint32_t stride = packedRow(layout, w) + 2;
            const auto data = pack(pl, layout, stride, w);
            for (const Splitters *s : {&kSplitPortable, ssse3 ? &kSplitSsse3 : nullptr}) {
                if (!s) continue;
                std::vector<uint16_t> out[3];
                uint16_t *planes[3];
                for (int i = 0; i < 3; ++i) {
                    out[i].assign(pitch * h, 0xEEEE);
                    planes[i] = out[i].data();
                }
                const Split16 f = layout == KX_ANALYZE_RGB48    ? s->rgb48
                                  : layout == KX_ANALYZE_RGBA64 ? s->rgba64
                                  : v210                        ? s->v210
                                                                : s->uyvy16;
                f(data.data(), w, h, stride, planes, pitch);
                for (int i = 0; i < 3; ++i)
                    for (uint32_t y = 0; y < h; ++y)
                        for (uint32_t x = 0; x < pitch; ++x) {
                            const uint32_t pw = i ? pl.cw : w;
                            const uint32_t expected = x < pw ? pl.at(i, x, y) * (v210 ? 64u : 1u) : 0xEEEEu;
                            ASSERT_EQ(out[i][y * pitch + x], expected)
                                << (s == &kSplitSsse3 ? "ssse3" : "portable") << " plane " << i << " at "
                                << x;
                        }
            }
        }
    }
}

TEST_F(Analyze, IdenticalPicturesAndTheFlagWords) {
    const auto pl = randomPlanes<uint8_t>(64, 20, KX_ANALYZE_UYVY8, 1, 255);
    const auto data = pack(pl, KX_ANALYZE_UYVY8, 128, 2);
    const AnalyzeImage a = image8(data, 64, 20, 128, KX_ANALYZE_UYVY8);
    const struct {
        uint32_t request, psnr, ssim, msssim;
    } cases[] = {{0, 0, 0, 0},
                 {0x20, 0x7, 0, 0},
                 {0x100, 0, 0x700, 0},
                 {0x200, 0, 0x700, 0},
                 {0x300, 0, 0x700, 0},
                 {0x1000, 0, 0, 0x7000},
                 {0x1320, 0x7, 0x700, 0x7000},
                 {0xFFFFFFFF, 0x7, 0x700, 0x7000}};
    for (const auto &c : cases) {
        SCOPED_TRACE("request " + std::to_string(c.request));
        AnalyzeResults r = markedResults();
        const AnalyzeResults before = r;
        ASSERT_EQ(kxVideoAnalyze(&a, &a, c.request, &r), 0);
        EXPECT_EQ(r.psnr.flags, c.psnr);               // zeroed, then set
        EXPECT_EQ(r.ssim.flags, 0x5A5A5A5Au | c.ssim); // only OR-ed into
        EXPECT_EQ(r.msssim.flags, 0x5A5A5A5Au | c.msssim);
        EXPECT_EQ(std::memcmp(&r.reserved, &before.reserved, sizeof r.reserved), 0);
        if (c.psnr) {
            for (double v : r.psnr.value) EXPECT_NEAR(v, 148.1308, 5e-5);
        } else {
            EXPECT_EQ(std::memcmp(r.psnr.value, before.psnr.value, sizeof r.psnr.value), 0);
        }
        if (c.ssim) {
            for (double v : r.ssim.value) EXPECT_NEAR(v, 1.0, 1e-6);
        }
        // 64 x 20 is too small for MS-SSIM: flagged all the same, with an infinite value.
        if (c.msssim) {
            for (double v : r.msssim.value) EXPECT_EQ(v, std::numeric_limits<double>::infinity());
        }
    }
}

// Every value is the plane metric of the planes the test packed, over the documented geometry:
// 4:2:2 chroma over (w / 2) x h (odd widths included), RGB planes 2 and 3 over the full width,
// PSNR stored as plane 1, 3, 2, the Gaussian window for 0x300.
TEST_F(Analyze, ValuesAreThePlaneMetricsOverTheMeasuredGeometry) {
    const uint32_t layouts[] = {KX_ANALYZE_RGB24,  KX_ANALYZE_RGBA32, KX_ANALYZE_UYVY8, KX_ANALYZE_RGB48,
                                KX_ANALYZE_RGBA64, KX_ANALYZE_V210,   KX_ANALYZE_UYVY16};
    for (const uint32_t layout : layouts) {
        for (const uint32_t w : {48u, 37u}) {
            SCOPED_TRACE("layout " + std::to_string(layout) + " width " + std::to_string(w));
            const uint32_t h = 30;
            const bool eight =
                layout == KX_ANALYZE_RGB24 || layout == KX_ANALYZE_RGBA32 || layout == KX_ANALYZE_UYVY8;
            const bool v210 = layout == KX_ANALYZE_V210;
            const uint32_t stride = packedRow(layout, w) + 4;
            const uint32_t cw = is422(layout) ? w / 2 : w;
            double psnr[3], ssim[3];
            AnalyzeResults r = markedResults();
            if (eight) {
                const auto pa = randomPlanes<uint8_t>(w, h, layout, w + layout, 255);
                auto pb = pa;
                // The test differs from the reference only in the right half of planes 2 and 3,
                // which measuring half of a full-width plane would miss.
                for (int i = 1; i < 3; ++i)
                    for (uint32_t y = 0; y < h; ++y)
                        for (uint32_t x = pb.cw / 2; x < pb.cw; ++x) pb.p[i][y * pb.cw + x] ^= 0x3F;
                const auto da = pack(pa, layout, stride, 1), db = pack(pb, layout, stride, 2);
                const AnalyzeImage a = image8(da, w, h, stride, layout), b = image8(db, w, h, stride, layout);
                ASSERT_EQ(kxVideoAnalyze(&a, &b, 0x320, &r), 0);
                for (int i = 0; i < 3; ++i) {
                    const uint32_t pw = i ? cw : w, rowLength = i ? pa.cw : w;
                    vqPSNR_8(pa.p[i].data(), pb.p[i].data(), pw, h, rowLength, &psnr[i]);
                    ssim[i] = ssimPlane8(pa.p[i].data(), pb.p[i].data(), pw, h, rowLength, true);
                }
            } else {
                const uint32_t peak = v210 ? 1023 : 65535;
                const auto pa = randomPlanes<uint16_t>(w, h, layout, w + layout, peak);
                auto pb = pa;
                for (int i = 1; i < 3; ++i)
                    for (uint32_t y = 0; y < h; ++y)
                        for (uint32_t x = pb.cw / 2; x < pb.cw; ++x) pb.p[i][y * pb.cw + x] ^= 0x3F;
                const auto da = pack(pa, layout, stride, 1), db = pack(pb, layout, stride, 2);
                const AnalyzeImage a = image16(da, w, h, stride, layout),
                                   b = image16(db, w, h, stride, layout);
                ASSERT_EQ(kxVideoAnalyze(&a, &b, 0x320, &r), 0);
                for (int i = 0; i < 3; ++i) {
                    const uint32_t pw = i ? cw : w, rowLength = i ? pa.cw : w;
                    std::vector<uint16_t> sa = pa.p[i], sb = pb.p[i];
                    if (v210)
                        for (size_t k = 0; k < sa.size(); ++k) {
                            sa[k] = static_cast<uint16_t>(sa[k] * 64);
                            sb[k] = static_cast<uint16_t>(sb[k] * 64);
                        }
                    vqPSNR_16(sa.data(), sb.data(), pw, h, rowLength, &psnr[i]);
                    ssim[i] = ssimPlane16(sa.data(), sb.data(), pw, h, rowLength, true);
                }
            }
            EXPECT_EQ(r.psnr.flags, 0x7u);
            EXPECT_EQ(r.psnr.value[0], psnr[0]);
            EXPECT_EQ(r.psnr.value[1], psnr[2]);
            EXPECT_EQ(r.psnr.value[2], psnr[1]);
            EXPECT_LT(psnr[1], 100.0); // the chroma difference was measured
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(r.ssim.value[i], static_cast<double>(ssim[i])) << "plane " << i;
        }
    }
}

// A 1920 x 1080 4:2:2 pair: planes 2 and 3 are 960 wide and pass the MS-SSIM size check.
TEST_F(Analyze, FullHdMsssim) {
    const uint32_t w = 1920, h = 1080;
    auto pa = randomPlanes<uint8_t>(w, h, KX_ANALYZE_UYVY8, 5, 255);
    // Smooth content: every sample of plane i is a gentle function of its position.
    for (int i = 0; i < 3; ++i) {
        const uint32_t pw = i ? pa.cw : w;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < pw; ++x)
                pa.p[i][y * pw + x] =
                    static_cast<uint8_t>(128 + 100 * std::sin(x * 0.02 + i) * std::cos(y * 0.015));
    }
    auto pb = pa;
    std::mt19937 rng(6);
    for (int i = 0; i < 3; ++i)
        for (auto &s : pb.p[i])
            s = static_cast<uint8_t>(std::clamp<int>(s + static_cast<int>(rng() % 9) - 4, 0, 255));
    const auto da = pack(pa, KX_ANALYZE_UYVY8, w * 2, 1), db = pack(pb, KX_ANALYZE_UYVY8, w * 2, 2);
    const AnalyzeImage a = image8(da, w, h, w * 2, KX_ANALYZE_UYVY8),
                       b = image8(db, w, h, w * 2, KX_ANALYZE_UYVY8);
    AnalyzeResults r = markedResults();
    ASSERT_EQ(kxVideoAnalyze(&a, &b, KX_ANALYZE_MSSSIM, &r), 0);
    EXPECT_EQ(r.msssim.flags, 0x5A5A5A5Au | 0x7000u);
    EXPECT_EQ(r.psnr.flags, 0u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(r.msssim.value[i])) << "plane " << i;
        EXPECT_GT(r.msssim.value[i], 0.5);
        EXPECT_LT(r.msssim.value[i], 1.0);
    }
    double chroma = 0;
    EXPECT_EQ(vqMSSSIM_8(pa.p[2].data(), pb.p[2].data(), 960, h, 960, &chroma), 0);
    EXPECT_EQ(r.msssim.value[2], chroma);
}

// Image B narrower and shorter than A: A's geometry is measured, B's missing samples count as 0.
TEST_F(Analyze, SmallerTestPictureCountsAsZeroBeyondItsEdges) {
    const uint32_t w = 40, h = 24, bw = 30, bh = 20;
    const auto pa = randomPlanes<uint8_t>(w, h, KX_ANALYZE_UYVY8, 8, 255);
    Planes<uint8_t> pb{bw, bh, bw / 2, {}};
    for (int i = 0; i < 3; ++i) {
        const uint32_t pw = i ? pb.cw : bw, aw = i ? pa.cw : w;
        for (uint32_t y = 0; y < bh; ++y)
            for (uint32_t x = 0; x < pw; ++x) pb.p[i].push_back(pa.p[i][y * aw + x]);
    }
    const auto da = pack(pa, KX_ANALYZE_UYVY8, w * 2, 1), db = pack(pb, KX_ANALYZE_UYVY8, bw * 2, 2);
    const AnalyzeImage a = image8(da, w, h, w * 2, KX_ANALYZE_UYVY8),
                       b = image8(db, bw, bh, bw * 2, KX_ANALYZE_UYVY8);
    AnalyzeResults r = markedResults();
    ASSERT_EQ(kxVideoAnalyze(&a, &b, KX_ANALYZE_PSNR, &r), 0);
    // Expected: A against A with zeros outside B's area.
    for (int i = 0; i < 3; ++i) {
        const uint32_t aw = i ? pa.cw : w, bwi = i ? pb.cw : bw, mw = i ? w / 2 : w;
        std::vector<uint8_t> zeroed(pa.p[i].size(), 0);
        for (uint32_t y = 0; y < bh; ++y)
            for (uint32_t x = 0; x < bwi; ++x) zeroed[y * aw + x] = pa.p[i][y * aw + x];
        double expected = 0;
        vqPSNR_8(pa.p[i].data(), zeroed.data(), mw, h, aw, &expected);
        EXPECT_EQ(r.psnr.value[i == 0 ? 0 : i == 1 ? 2 : 1], expected) << "plane " << i;
    }
}

TEST_F(Analyze, BadArguments) {
    std::vector<uint8_t> data(64 * 16 * 4, 100);
    const AnalyzeImage good = image8(data, 64, 16, 128, KX_ANALYZE_UYVY8);
    AnalyzeImage unknown = good;
    unknown.type = 0x40000;
    AnalyzeImage noSamples = good;
    noSamples.data8 = nullptr;
    AnalyzeImage sixteenNoSamples = good;
    sixteenNoSamples.type = KX_ANALYZE_UYVY16; // the 16-bit path reads data16, which is null
    AnalyzeResults r = markedResults();
    const AnalyzeResults before = r;
    EXPECT_EQ(kxVideoAnalyze(nullptr, &good, 0x20, &r), -1);
    EXPECT_EQ(kxVideoAnalyze(&good, nullptr, 0x20, &r), -1);
    EXPECT_EQ(kxVideoAnalyze(&good, &good, 0x20, nullptr), -1);
    EXPECT_EQ(kxVideoAnalyze(&unknown, &good, 0x20, &r), -1);
    EXPECT_EQ(kxVideoAnalyze(&noSamples, &good, 0x20, &r), -1);
    EXPECT_EQ(kxVideoAnalyze(&good, &noSamples, 0x20, &r), -1);
    EXPECT_EQ(kxVideoAnalyze(&sixteenNoSamples, &good, 0x20, &r), -1);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    // An unknown type in image B reads as 4:2:2 of the path image A chose.
    EXPECT_EQ(kxVideoAnalyze(&good, &unknown, 0x20, &r), 0);
    EXPECT_NEAR(r.psnr.value[0], 148.1308, 5e-5);
}

TEST_F(Analyze, SplittingVariantGivesTheSameResults) {
    const uint32_t w = 101, h = 40;
    for (const uint32_t layout : {KX_ANALYZE_UYVY8, KX_ANALYZE_V210}) {
        AnalyzeResults all{}, portable{};
        if (layout == KX_ANALYZE_UYVY8) {
            const auto pa = randomPlanes<uint8_t>(w, h, layout, 1, 255),
                       pb = randomPlanes<uint8_t>(w, h, layout, 2, 255);
            const auto da = pack(pa, layout, 256, 3), db = pack(pb, layout, 256, 4);
            const AnalyzeImage a = image8(da, w, h, 256, layout), b = image8(db, w, h, 256, layout);
            kxVideoAnalyze(&a, &b, 0x1120, &all);
            kxSetCPUFeatureMask(~kxv::kCpuSsse3);
            kxVideoAnalyze(&a, &b, 0x1120, &portable);
        } else {
            const auto pa = randomPlanes<uint16_t>(w, h, layout, 1, 1023),
                       pb = randomPlanes<uint16_t>(w, h, layout, 2, 1023);
            const auto da = pack(pa, layout, 160, 3), db = pack(pb, layout, 160, 4);
            const AnalyzeImage a = image16(da, w, h, 160, layout), b = image16(db, w, h, 160, layout);
            kxVideoAnalyze(&a, &b, 0x1120, &all);
            kxSetCPUFeatureMask(~kxv::kCpuSsse3);
            kxVideoAnalyze(&a, &b, 0x1120, &portable);
        }
        kxSetCPUFeatureMask(0xFFFFFFFFu);
        EXPECT_EQ(std::memcmp(&all, &portable, sizeof all), 0) << "layout " << layout;
    }
}

} // namespace
