// The direct packing of planar frames into the analysis layouts.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "io/analysis_frame.h"
#include "io/frame.h"

namespace {

using namespace kxtool;

// ---- direct packing into the analysis layouts ----------------------------------------------

struct PackCase {
    PixelFormat format;
    uint32_t width, height;
};

class QcAnalysisFrame : public ::testing::TestWithParam<PackCase> {};

TEST_P(QcAnalysisFrame, MatchesTheGeneralConversion) {
    const PackCase c = GetParam();
    Frame in = Frame::make(c.format, c.width, c.height);
    const bool deep = formatInfo(c.format).bitDepth > 8;
    std::mt19937 rng(c.width * 131 + c.height);
    if (deep) {
        for (size_t i = 0; i + 1 < in.data.size(); i += 2) {
            const uint32_t v = rng() % 1024;
            in.data[i] = static_cast<uint8_t>(v);
            in.data[i + 1] = static_cast<uint8_t>(v >> 8);
        }
    } else {
        for (uint8_t &b : in.data) b = static_cast<uint8_t>(rng());
    }
    in.index = 7;
    const Frame fast = toAnalysisFrame(in), general = convertFrame(in, analysisFormat(in));
    EXPECT_EQ(fast.format, general.format);
    EXPECT_EQ(fast.stride, general.stride);
    EXPECT_EQ(fast.index, 7u);
    EXPECT_EQ(fast.data, general.data);

    // Into buffers kept from an earlier frame of another shape, and back to the frame's format.
    Frame reused = Frame::make(PixelFormat::V210, 100, 9), back = Frame::make(PixelFormat::YUV444P10, 3, 3);
    toAnalysisFrame(in, reused);
    EXPECT_EQ(reused.data, general.data);
    fromAnalysisFrame(reused, c.format, back);
    const Frame generalBack = convertFrame(general, c.format);
    EXPECT_EQ(back.format, generalBack.format);
    EXPECT_EQ(back.data, generalBack.data);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, QcAnalysisFrame,
    ::testing::Values(PackCase{PixelFormat::YUV422P, 64, 6}, PackCase{PixelFormat::YUV420P, 64, 7},
                      PackCase{PixelFormat::YUV422P, 33, 4}, PackCase{PixelFormat::YUV420P, 31, 5},
                      PackCase{PixelFormat::YUV422P10, 96, 4}, PackCase{PixelFormat::YUV420P10, 50, 5},
                      PackCase{PixelFormat::YUV422P10, 7, 3}, PackCase{PixelFormat::YUV444P, 16, 4},
                      PackCase{PixelFormat::UYVY, 16, 2},
                      // tall enough to be packed in bands of rows on several threads
                      PackCase{PixelFormat::YUV420P, 719, 259}, PackCase{PixelFormat::YUV422P10, 1001, 258},
                      PackCase{PixelFormat::YUV420P10, 1920, 131}));

} // namespace
