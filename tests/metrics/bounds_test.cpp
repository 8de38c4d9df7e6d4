// The library's own SSIM and MS-SSIM never score above 1: a picture against itself plus one, or
// with a little noise, on real photographs and on frames of a real clip. (Single-precision
// moments used to let the MS-SSIM structure term pass 1 in flat areas: 1.00028 on this clip.)
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kxvideo/metrics.h"
#include "real_pictures.h"

namespace {

using kxvtest::Plane16;
using kxvtest::Plane8;

// +1 (held at 255), or uniform noise of +-amplitude.
Plane8 changed(const Plane8 &p, int amplitude, uint32_t seed) {
    Plane8 q = p;
    std::mt19937 rng(seed);
    for (auto &v : q.samples) {
        const int d = amplitude == 0 ? 1 : static_cast<int>(rng() % (2 * amplitude + 1)) - amplitude;
        const int n = v + d;
        v = static_cast<uint8_t>(n < 0 ? 0 : n > 255 ? 255 : n);
    }
    return q;
}

Plane16 times64(const Plane8 &p) {
    Plane16 q;
    q.width = p.width;
    q.height = p.height;
    q.stride = p.stride;
    for (uint8_t v : p.samples) q.samples.push_back(static_cast<uint16_t>(v << 6));
    return q;
}

// deep: also as 16-bit planes of value x 64.
void expectAtMostOne(const Plane8 &ref, const std::string &label, bool deep) {
    for (int amplitude : {0, 1, 2}) {
        SCOPED_TRACE(label + (amplitude ? " noise +-" + std::to_string(amplitude) : " +1"));
        const Plane8 test = changed(ref, amplitude, ref.width + amplitude);
        double ms = 2, s = 2;
        if (ref.width >= 176 && ref.height >= 176) {
            EXPECT_EQ(vqMSSSIM_8(ref.data(), test.data(), ref.width, ref.height, ref.stride, &ms), 0);
            EXPECT_LE(ms, 1.0);
            EXPECT_GT(ms, 0.5);
        }
        EXPECT_EQ(vqSSIM_8(ref.data(), test.data(), ref.width, ref.height, ref.stride, &s), 0);
        EXPECT_LE(s, 1.0);
        if (!deep) continue;
        const Plane16 a = times64(ref), b = times64(test);
        if (ref.width >= 176 && ref.height >= 176) {
            EXPECT_EQ(vqMSSSIM_16(a.data(), b.data(), a.width, a.height, a.stride, &ms), 0);
            EXPECT_LE(ms, 1.0);
        }
        EXPECT_EQ(vqSSIM_16(a.data(), b.data(), a.width, a.height, a.stride, &s), 0);
        EXPECT_LE(s, 1.0);
    }
}

TEST(OwnSsimBounds, PhotographsPlusOneOrNoise) {
    for (const char *name : {"camera.png", "coffee.png", "chelsea.png", "moon.png"}) {
        const Plane8 p = kxvtest::real::photoGrey(name);
        ASSERT_GT(p.width, 0u) << name;
        expectAtMostOne(p, name, true);
    }
}

TEST(OwnSsimBounds, ClipFramesPlusOneOrNoise) {
    // Frames 36 and 39 of the clip went above 1 with +1 on Y and Cr.
    const auto frames = kxvtest::real::clipFrames("cockatoo.mp4", 36, 4);
    if (frames.empty()) GTEST_SKIP() << "ffmpeg is not installed: no clip frames";
    for (size_t i : {size_t{0}, size_t{3}}) {
        ASSERT_LT(i, frames.size());
        expectAtMostOne(frames[i].y, "frame " + std::to_string(36 + i) + " Y", i == 0);
        expectAtMostOne(frames[i].cr, "frame " + std::to_string(36 + i) + " Cr", i == 0);
    }
}

} // namespace
