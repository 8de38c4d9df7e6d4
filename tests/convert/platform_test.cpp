// The frame heap and the resampler underneath the pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "convert_fixtures.h"
#include "platform/frameheap/frameheap.h"
#include "platform/scalelib/scalelib.h"
#include "reference.h"

namespace kxtest {
namespace {

using namespace kxv;

int32_t op(uint32_t code, uint32_t size, DFRAME **frames) {
    return DFrameMemTrace(code, size, sizeof(DFRAME), frames, "test", __LINE__);
}

TEST(FrameHeap, AllocateFreeAndReuse) {
    frameheap::trim();
    const size_t live = frameheap::stats().liveFrames;
    DFRAME *a = nullptr;
    ASSERT_EQ(op(kFrameAllocPhysical, 10000, &a), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->capacity, 10000u);
    EXPECT_EQ(a->dataSize, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->data) % 4096, 0u) << "page-aligned";
    EXPECT_EQ(frameheap::stats().liveFrames, live + 1);
    EXPECT_EQ(op(kFrameIsPhysical, 0, &a), 1);
    uint8_t *buffer = a->data;
    ASSERT_EQ(op(kFrameFree, 0, &a), 0);
    EXPECT_EQ(frameheap::stats().pooledBuffers, 1u);
    DFRAME *b = nullptr;
    ASSERT_EQ(op(kFrameAllocPhysical, 9000, &b), 0); // the same page-rounded size
    EXPECT_EQ(bufferOf(b), buffer) << "the pooled buffer is reused";
    EXPECT_EQ(b->capacity, 9000u);
    DFRAME *c = nullptr;
    ASSERT_EQ(op(kFrameAllocLocal, 10000, &c), 0);
    EXPECT_EQ(op(kFrameIsPhysical, 0, &c), 0);
    ASSERT_EQ(op(kFrameFree, 0, &c), 0);
    EXPECT_EQ(frameheap::stats().pooledBuffers, 0u) << "local buffers are not pooled";
    ASSERT_EQ(op(kFrameFree, 0, &b), 0);
    EXPECT_EQ(frameheap::stats().liveFrames, live);
    frameheap::trim();
    EXPECT_EQ(frameheap::stats().pooledBytes, 0u);
}

TEST(FrameHeap, SwapAndForeignRecords) {
    DFRAME *a = nullptr, *b = nullptr;
    ASSERT_EQ(op(kFrameAllocPhysical, 100, &a), 0);
    ASSERT_EQ(op(kFrameAllocLocal, 200, &b), 0);
    a->dataSize = 50;
    uint8_t *da = a->data, *db = b->data;
    DFRAME *pair[2] = {a, b};
    ASSERT_EQ(op(kFrameSwap, 0, pair), 0);
    EXPECT_EQ(bufferOf(a), db);
    EXPECT_EQ(a->capacity, 200u);
    EXPECT_EQ(a->dataSize, 0u);
    EXPECT_EQ(bufferOf(b), da);
    EXPECT_EQ(b->capacity, 100u);
    EXPECT_EQ(b->dataSize, 50u);
    DFRAME *half[2] = {a, nullptr};
    EXPECT_EQ(op(kFrameSwap, 0, half), -1);

    // A caller's own record: swappable, never freed, not in the physical heap.
    std::vector<uint8_t> own(64, 1);
    DFRAME mine{};
    mine.data = own.data();
    mine.capacity = 64;
    DFRAME *m = &mine;
    EXPECT_EQ(op(kFrameIsPhysical, 0, &m), 0);
    EXPECT_EQ(op(kFrameFree, 0, &m), -1);
    DFRAME *pair2[2] = {a, m};
    ASSERT_EQ(op(kFrameSwap, 0, pair2), 0);
    EXPECT_EQ(bufferOf(a), own.data());
    // Freeing `a` now releases its record but leaves the caller's buffer alone.
    ASSERT_EQ(op(kFrameFree, 0, &a), 0);
    EXPECT_EQ(own[0], 1);
    DFRAME *back[2] = {m, b};
    ASSERT_EQ(op(kFrameSwap, 0, back), 0); // hand b's heap buffer to the caller's record...
    ASSERT_EQ(op(kFrameFree, 0, &b), 0);
    DFRAME *fresh = nullptr;
    ASSERT_EQ(op(kFrameAllocLocal, 0, &fresh), 0);
    DFRAME *ret[2] = {fresh, m};
    ASSERT_EQ(op(kFrameSwap, 0, ret), 0); // ...and take it back so that it is freed
    ASSERT_EQ(op(kFrameFree, 0, &fresh), 0);
}

TEST(FrameHeap, BadArgumentsAndHostServices) {
    DFRAME *f = nullptr;
    EXPECT_EQ(DFrameMemTrace(kFrameAllocPhysical, 16, 8000, &f, "test", 0), -1) << "record size";
    EXPECT_EQ(DFrameMemTrace(kFrameAllocPhysical, 16, sizeof(DFRAME), nullptr, "test", 0), -1);
    EXPECT_EQ(DFrameMemTrace(99, 16, sizeof(DFRAME), &f, "test", 0), -1);
    DFRAME *empty = kxAllocFrame(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(bufferOf(empty), nullptr);
    kxFreeFrame(empty);
    kxFreeFrame(nullptr);
    DFRAME stack{};
    kxFreeFrame(&stack); // ignored
}

// ---- resampler -----------------------------------------------------------------------------

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = uint8_t(rng());
    return v;
}

TEST(Resample, OneToOneIsExact) {
    for (int channels : {1, 4}) {
        const auto src = randomBytes(size_t(37) * 11 * channels, 2);
        std::vector<uint8_t> dst(src.size());
        scale::resize8(src.data(), 37 * channels, 37, 11, dst.data(), 37 * channels, 37, 11, channels);
        EXPECT_EQ(dst, src);
    }
}

TEST(Resample, HalvingAveragesFourPixelsRoundedHalfUp) {
    for (int channels : {1, 4}) {
        const int sw = 64, sh = 6;
        const auto src = randomBytes(size_t(sw) * sh * channels, 3);
        std::vector<uint8_t> dst(size_t(sw / 2) * (sh / 2) * channels);
        scale::resize8(src.data(), sw * channels, sw, sh, dst.data(), sw / 2 * channels, sw / 2, sh / 2,
                       channels);
        for (int y = 0; y < sh / 2; ++y)
            for (int x = 0; x < sw / 2; ++x)
                for (int c = 0; c < channels; ++c) {
                    auto at = [&](int xx, int yy) { return src[(size_t(yy) * sw + xx) * channels + c]; };
                    const int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                    at(2 * x + 1, 2 * y + 1);
                    EXPECT_EQ(dst[(size_t(y) * (sw / 2) + x) * channels + c], (sum + 2) / 4);
                }
    }
}

TEST(Resample, EnlargingAndShrinkingFollowTheReference) {
    struct Case {
        int sw, sh, dw, dh;
    } cases[] = {{40, 30, 100, 75}, {100, 75, 40, 30}, {1, 5, 3, 5}, {3, 2, 17, 9}, {90, 8, 17, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        const auto src = randomBytes(size_t(c.sw) * c.sh * 4, 4);
        std::vector<uint8_t> dst(size_t(c.dw) * c.dh * 4);
        scale::resize8(src.data(), size_t(c.sw) * 4, c.sw, c.sh, dst.data(), size_t(c.dw) * 4, c.dw, c.dh, 4);
        size_t wrong = 0;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    wrong += !ref::roundsTo(ref::resampleBgra(src.data(), c.sw, c.sh, c.dw, c.dh, x, y, ch),
                                            dst[(size_t(y) * c.dw + x) * 4 + ch], 255, 0.02);
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(Resample, FramesAreCheckedAgainstTheirBuffers) {
    const KQMVIDEO sf = format(0, 8, 4, 32), df = format(0, 4, 2, 32);
    std::vector<uint8_t> a(8 * 4 * 4, 100), b(4 * 2 * 4, 7);
    DFRAME src{}, dst{};
    src.data = a.data();
    src.capacity = src.dataSize = uint32_t(a.size());
    dst.data = b.data();
    dst.capacity = uint32_t(b.size()) - 1;
    EXPECT_EQ(kxscale_resizeRgb(&src, &dst, &sf, &df), -1);
    EXPECT_EQ(b[0], 7) << "nothing written";
    dst.capacity = uint32_t(b.size());
    ASSERT_EQ(kxscale_resizeRgb(&src, &dst, &sf, &df), 0);
    EXPECT_EQ(dst.dataSize, b.size());
    EXPECT_EQ(b, std::vector<uint8_t>(b.size(), 100));
    src.capacity = uint32_t(a.size()) - 4;
    EXPECT_EQ(kxscale_resizeRgb(&src, &dst, &sf, &df), -1);
    EXPECT_EQ(kxscale_resizeRgb(nullptr, &dst, &sf, &df), -1);
    EXPECT_EQ(kxExpand_Width_RGB32(nullptr, a.data(), 1, 2, 1), -1);
}

// A format's stride of 0 means packed lines; any other stride must hold a line, else lines would
// overlap: refused with nothing written, for the source and the destination alike.
TEST(Resample, StridesShorterThanALineAreRefused) {
    struct Case {
        uint32_t srcStride, dstStride;
        bool ok;
    } cases[] = {{0, 0, true},    {32, 16, true}, {40, 24, true}, {28, 16, false},
                 {32, 12, false}, {1, 0, false},  {0, 15, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcStride << " " << c.dstStride);
        // 8 x 4 source of 100s halved to 4 x 2; padding bytes of the source lines hold 0.
        KQMVIDEO sf = format(0, 8, 4, 32, c.srcStride), df = format(0, 4, 2, 32, c.dstStride);
        // Lines at least packed apart in the buffers, whatever stride the formats claim.
        const size_t ss = std::max<size_t>(c.srcStride, 32), ds = std::max<size_t>(c.dstStride, 16);
        std::vector<uint8_t> a(ss * 4, 0), b(ds * 2, 7);
        for (size_t y = 0; y < 4; ++y) std::fill_n(a.begin() + y * ss, 32, 100);
        DFRAME src{}, dst{};
        src.data = a.data();
        src.capacity = src.dataSize = uint32_t(a.size());
        dst.data = b.data();
        dst.capacity = uint32_t(b.size());
        ASSERT_EQ(kxscale_resizeRgb(&src, &dst, &sf, &df), c.ok ? 0 : -1);
        if (!c.ok) {
            EXPECT_EQ(b, std::vector<uint8_t>(b.size(), 7)) << "nothing written";
            continue;
        }
        for (size_t y = 0; y < 2; ++y)
            EXPECT_EQ(std::vector<uint8_t>(b.begin() + y * ds, b.begin() + y * ds + 16),
                      std::vector<uint8_t>(16, 100));
    }
}

TEST(Resample, YuvPlanesAreResizedSeparately) {
    // 4 x 2 pixels of Cb Y0 Cr Y1 halved to 2 x 1.
    const uint8_t pic[16] = {10, 20, 30, 40, 50, 60, 70, 80, 12, 22, 32, 42, 52, 62, 72, 82};
    const KQMVIDEO sf = format(fcc("2vuy"), 4, 2, 16), df = format(fcc("2vuy"), 2, 1, 16);
    std::vector<uint8_t> a(pic, pic + 16), b(4, 0);
    DFRAME src{}, dst{};
    src.data = a.data();
    src.capacity = src.dataSize = 16;
    dst.data = b.data();
    dst.capacity = 4;
    ASSERT_EQ(kxscale_resizeYuvFast(&src, &dst, &sf, &df), 0);
    EXPECT_EQ(dst.dataSize, 4u);
    EXPECT_EQ(b[1], (20 + 40 + 22 + 42 + 2) / 4); // Y0: left 2 x 2 luma
    EXPECT_EQ(b[3], (60 + 80 + 62 + 82 + 2) / 4); // Y1
    EXPECT_EQ(b[0], (10 + 50 + 12 + 52 + 2) / 4); // Cb: both pairs of both lines
    EXPECT_EQ(b[2], (30 + 70 + 32 + 72 + 2) / 4); // Cr
}

} // namespace
} // namespace kxtest
