// Strides shorter than a row are refused by every metric call and by kxVideoAnalyze before a
// sample is read; strides of exactly one row are read within the rows they describe (the planes
// end at an inaccessible page).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "kxvideo/host.h"
#include "kxvideo/metrics.h"
#include "kxvideo/metrics_std.h"
#include "support/guarded_buffer.h"

namespace {

using testsupport::GuardedBuffer;

using Metric8 = int32_t (*)(const uint8_t *, const uint8_t *, uint32_t, uint32_t, uint32_t, double *);
using Metric16 = int32_t (*)(const uint16_t *, const uint16_t *, uint32_t, uint32_t, uint32_t, double *);

struct Case8 {
    const char *name;
    Metric8 f;
    bool ssim; // SSIM calls write +infinity on failure; MSE and PSNR write nothing
};
struct Case16 {
    const char *name;
    Metric16 f;
    bool ssim;
};

const Case8 k8[] = {{"vqMSE_8", vqMSE_8, false},
                    {"vqPSNR_8", vqPSNR_8, false},
                    {"kx_vqPSNR_8_c", kx_vqPSNR_8_c, false},
                    {"kx_vqPSNR_8_sse3", kx_vqPSNR_8_sse3, false},
                    {"kx_vqPSNR_8_avx2", kx_vqPSNR_8_avx2, false},
                    {"vqSSIM_8", vqSSIM_8, true},
                    {"kx_vqSSIM_8_c", kx_vqSSIM_8_c, true},
                    {"kx_vqSSIM_8_avx2", kx_vqSSIM_8_avx2, true},
                    {"vqMSSSIM_8", vqMSSSIM_8, true},
                    {"vqMS_SSIM_8", vqMS_SSIM_8, true},
                    {"kx_vqMSSSIM_8_c", kx_vqMSSSIM_8_c, true},
                    {"kx_vqMSSSIM_8_avx2", kx_vqMSSSIM_8_avx2, true}};
const Case16 k16[] = {{"vqMSE_16", vqMSE_16, false},
                      {"vqPSNR_16", vqPSNR_16, false},
                      {"kx_vqPSNR_16_c", kx_vqPSNR_16_c, false},
                      {"kx_vqPSNR_16_sse3", kx_vqPSNR_16_sse3, false},
                      {"kx_vqPSNR_16_avx2", kx_vqPSNR_16_avx2, false},
                      {"vqSSIM_16", vqSSIM_16, true},
                      {"kx_vqSSIM_16_c", kx_vqSSIM_16_c, true},
                      {"kx_vqSSIM_16_avx2", kx_vqSSIM_16_avx2, true},
                      {"vqMSSSIM_16", vqMSSSIM_16, true},
                      {"vqMS_SSIM_16", vqMS_SSIM_16, true},
                      {"kx_vqMSSSIM_16_c", kx_vqMSSSIM_16_c, true},
                      {"kx_vqMSSSIM_16_avx2", kx_vqMSSSIM_16_avx2, true}};

constexpr uint32_t kW = 200, kH = 180; // wide and tall enough for MS-SSIM
constexpr double kSentinel = -12345.0;

template <typename Sample, typename Case>
void checkCase(const Case &c) {
    // Planes of exactly h rows of w samples at stride w: the last sample touches the guard page.
    GuardedBuffer a(size_t(kW) * kH * sizeof(Sample)), b(size_t(kW) * kH * sizeof(Sample));
    for (size_t i = 0; i < a.size(); ++i)
        a.data()[i] = static_cast<uint8_t>(i * 7), b.data()[i] = uint8_t(i * 5);
    const auto *pa = reinterpret_cast<const Sample *>(a.data()),
               *pb = reinterpret_cast<const Sample *>(b.data());
    for (uint32_t stride : {0u, 1u, kW - 1}) {
        double r = kSentinel;
        EXPECT_EQ(c.f(pa, pb, kW, kH, stride, &r), 1) << c.name << " stride " << stride;
        if (c.ssim)
            EXPECT_TRUE(std::isinf(r) && r > 0) << c.name;
        else
            EXPECT_EQ(r, kSentinel) << c.name << ": nothing written";
    }
    double r = kSentinel;
    EXPECT_EQ(c.f(pa, pb, kW, kH, kW, &r), 0) << c.name;
    EXPECT_TRUE(std::isfinite(r)) << c.name;
}

TEST(MetricStride, ShortStridesAreRefusedAndRowStridesStayInside) {
    const uint32_t flags = kxGetCPUFeatureFlags();
    for (const Case8 &c : k8) {
        if ((std::string(c.name).find("avx2") != std::string::npos && !(flags & KX_CPU_AVX2)) ||
            (std::string(c.name).find("sse3") != std::string::npos && !(flags & KX_CPU_SSE3)))
            continue;
        checkCase<uint8_t>(c);
    }
    for (const Case16 &c : k16) {
        if ((std::string(c.name).find("avx2") != std::string::npos && !(flags & KX_CPU_AVX2)) ||
            (std::string(c.name).find("sse3") != std::string::npos && !(flags & KX_CPU_SSE3)))
            continue;
        checkCase<uint16_t>(c);
    }
}

// kxVideoAnalyze: a row is 3 or 4 samples per RGB pixel, 4 per 4:2:2 pixel pair (a last odd
// pixel takes a whole pair), 8 16-bit units per V210 group of six.
TEST(AnalyzeStride, ShortStridesAreRefusedAndRowStridesStayInside) {
    struct Case {
        uint32_t type;
        uint32_t width;
        uint32_t row; // samples of one row
        bool sixteen;
    };
    const Case cases[] = {
        {KX_ANALYZE_RGB24, 4, 12, false}, {KX_ANALYZE_RGBA32, 5, 20, false}, {KX_ANALYZE_UYVY8, 5, 12, false},
        {KX_ANALYZE_UYVY8, 6, 12, false}, {KX_ANALYZE_RGB48, 3, 9, true},    {KX_ANALYZE_RGBA64, 3, 12, true},
        {KX_ANALYZE_V210, 7, 16, true},   {KX_ANALYZE_V210, 6, 8, true},     {KX_ANALYZE_UYVY16, 3, 8, true}};
    constexpr uint32_t kRows = 6;
    for (const Case &c : cases) {
        const size_t sampleBytes = c.sixteen ? 2 : 1;
        // Exactly rows x row samples: a read past the last row faults.
        GuardedBuffer a(kRows * c.row * sampleBytes), b(kRows * c.row * sampleBytes);
        for (size_t i = 0; i < a.size(); ++i) a.data()[i] = uint8_t(i * 3), b.data()[i] = uint8_t(i * 11);
        AnalyzeImage ia{}, ib{};
        for (AnalyzeImage *im : {&ia, &ib}) {
            im->width = c.width;
            im->height = kRows;
            im->type = c.type;
        }
        ia.data8 = a.data();
        ib.data8 = b.data();
        ia.data16 = reinterpret_cast<const uint16_t *>(a.data());
        ib.data16 = reinterpret_cast<const uint16_t *>(b.data());
        for (uint32_t stride : {c.row - 1, c.row - 2}) {
            for (AnalyzeImage *shortOne : {&ia, &ib}) {
                ia.stride = ib.stride = c.row;
                shortOne->stride = stride;
                AnalyzeResults r;
                std::memset(&r, 0x5A, sizeof r);
                const AnalyzeResults before = r;
                EXPECT_EQ(kxVideoAnalyze(&ia, &ib, KX_ANALYZE_PSNR | KX_ANALYZE_SSIM, &r), -1)
                    << c.type << " width " << c.width << " stride " << stride;
                EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << "nothing written";
            }
        }
        ia.stride = ib.stride = c.row;
        AnalyzeResults r{};
        EXPECT_EQ(kxVideoAnalyze(&ia, &ib, KX_ANALYZE_PSNR | KX_ANALYZE_SSIM, &r), 0) << c.type;
        EXPECT_EQ(r.psnr.flags, 0x7u);
    }
}

// The standard metrics take a stride in samples per plane. A stride below the width is refused
// (-1, the result untouched); a padded stride is read only as far as the last row's width: each
// plane ends exactly after its last sample, at an inaccessible page.
TEST(StdMetricStride, ShortStridesAreRefusedAndPaddedRowsStayInside) {
    using Call = int32_t (*)(const KxPlane *, const KxPlane *, double *);
    struct Metric {
        const char *name;
        Call f; // null: kxStdSSE, which writes an integer
    };
    const Metric metrics[] = {{"kxStdSSE", nullptr},
                              {"kxStdPSNR", kxStdPSNR},
                              {"kxStdSSIM", kxStdSSIM},
                              {"kxStdSSIMBlocks", kxStdSSIMBlocks},
                              {"kxStdMSSSIM", kxStdMSSSIM},
                              {"kxStdSSIMAndMSSSIM", [](const KxPlane *a, const KxPlane *b, double *out) {
                                   double ssim = kSentinel;
                                   const int32_t rc = kxStdSSIMAndMSSSIM(a, b, &ssim, out);
                                   if (rc == KX_STD_BAD_ARGUMENT && ssim != kSentinel) return int32_t(99);
                                   return rc;
                               }}};
    auto run = [](const Metric &m, const KxPlane &a, const KxPlane &b, double &out) {
        if (m.f) return m.f(&a, &b, &out);
        uint64_t sse = 0xABCDu;
        const int32_t rc = kxStdSSE(&a, &b, &sse);
        out = sse == 0xABCDu ? kSentinel : double(sse);
        return rc;
    };
    for (uint32_t depth : {8u, 10u}) {
        const size_t bytes = depth == 8 ? 1 : 2;
        for (uint32_t pad : {0u, 13u}) {
            const uint32_t stride = kW + pad;
            const size_t samples = size_t(stride) * (kH - 1) + kW; // the last row ends the buffer
            GuardedBuffer a(samples * bytes), b(samples * bytes);
            for (size_t i = 0; i < samples; ++i)
                for (auto [buf, v] : {std::pair{&a, i * 7 % 251}, std::pair{&b, i * 5 % 241}}) {
                    if (bytes == 1)
                        buf->data()[i] = uint8_t(v);
                    else {
                        const uint16_t w = uint16_t(v * 4);
                        std::memcpy(buf->data() + 2 * i, &w, 2);
                    }
                }
            const KxPlane ref{a.data(), kW, kH, stride, depth}, test{b.data(), kW, kH, stride, depth};
            for (const Metric &m : metrics) {
                SCOPED_TRACE(testing::Message() << m.name << " depth " << depth << " stride " << stride);
                double out = kSentinel;
                EXPECT_EQ(run(m, ref, test, out), KX_STD_OK);
                EXPECT_TRUE(std::isfinite(out));
                for (uint32_t shortStride : {0u, 1u, kW - 1}) {
                    for (int which = 0; which < 2; ++which) {
                        KxPlane r = ref, t = test;
                        (which ? t : r).stride = shortStride;
                        out = kSentinel;
                        EXPECT_EQ(run(m, r, t, out), KX_STD_BAD_ARGUMENT) << "short stride " << shortStride;
                        EXPECT_EQ(out, kSentinel) << "nothing written";
                    }
                }
            }
        }
    }
}

} // namespace
