// OrderedWork: per-frame jobs run on workers, their finish steps on the calling thread in the
// order the jobs were queued, whatever order the workers complete them in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "io/ordered_work.h"

namespace {

using kxtool::OrderedWork;

TEST(OrderedWork, FinishesInQueueOrderOnTheCallingThread) {
    for (unsigned workers : {0u, 1u, 4u}) {
        OrderedWork pool(workers);
        std::mt19937 rng(7);
        std::vector<int> finished;
        std::atomic<int> running{0}, most{0};
        const auto caller = std::this_thread::get_id();
        const size_t window = 3;
        for (int i = 0; i < 40; ++i) {
            pool.finishUntil(window);
            const int pause = static_cast<int>(rng() % 400); // later jobs often complete first
            pool.submit(
                [&, pause] {
                    const int now = ++running;
                    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(pause));
                    --running;
                },
                [&, i] {
                    EXPECT_EQ(std::this_thread::get_id(), caller);
                    finished.push_back(i);
                });
            EXPECT_LE(pool.outstanding(), window + 1);
        }
        pool.drain();
        std::vector<int> order(40);
        for (int i = 0; i < 40; ++i) order[i] = i;
        EXPECT_EQ(finished, order) << workers << " workers";
        EXPECT_LE(most.load(), static_cast<int>(std::max(workers, 1u)));
    }
}

TEST(OrderedWork, AFailedJobThrowsInItsTurn) {
    for (unsigned workers : {0u, 3u}) {
        OrderedWork pool(workers);
        std::vector<int> finished;
        bool thrown = false;
        try {
            for (int i = 0; i < 6; ++i)
                pool.submit(
                    [i] {
                        if (i == 3) throw std::runtime_error("frame 3");
                    },
                    [&, i] { finished.push_back(i); });
            pool.drain();
        } catch (const std::runtime_error &e) {
            thrown = std::string(e.what()) == "frame 3";
        }
        EXPECT_TRUE(thrown) << workers << " workers";
        EXPECT_EQ(finished, (std::vector<int>{0, 1, 2})) << workers << " workers";
    }
}

} // namespace
