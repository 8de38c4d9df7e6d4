// Several threads analysing different pictures at once share the worker pool and the tables; each
// gets the record it would get alone.
#include <thread>

#include <gtest/gtest.h>

#include "qc_test_helpers.h"

namespace kxv::test {
namespace {

TEST(QcConcurrent, CallsOnSeveralThreadsMatchSingleCalls) {
    // 960 x 540 without sampling is large enough to be split over the pool.
    constexpr int kThreads = 4;
    std::vector<QcFrame> frames, previous;
    for (int i = 0; i < kThreads; ++i) {
        const uint32_t layout = i % 2 ? KX_SURFACE_V210 : KX_SURFACE_UYVY;
        frames.push_back(qcMixedFrame(layout, 960, 540, 2 * i));
        previous.push_back(qcMixedFrame(layout, 960, 540, 2 * i + 1));
    }
    std::vector<QCRECORD> alone(kThreads), together(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        alone[i] = zeroRecord();
        alone[i].pqCoded = 1;
        together[i] = alone[i];
        ASSERT_EQ(kxqcVideoFrame(frames[i].draw(), previous[i].draw(), &alone[i], 0, 0), 0);
    }
    std::vector<std::thread> threads;
    std::vector<int32_t> results(kThreads, -2);
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int repeat = 0; repeat < 3; ++repeat)
                results[i] = kxqcVideoFrame(frames[i].draw(), previous[i].draw(), &together[i], 0, 0);
        });
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], 0);
        EXPECT_EQ(together[i].rowsAnalysed, 540u);
        for (const QcGroup &g : qcGroups()) {
            // The same split gives the same sums in the same order: equal to the last bit.
            EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t *>(&alone[i]) + g.offset,
                                  reinterpret_cast<const uint8_t *>(&together[i]) + g.offset, g.size),
                      0)
                << "thread " << i << " " << g.name;
        }
    }
}

} // namespace
} // namespace kxv::test
