// The analyser's worker pool: every job of every pass runs exactly once, whatever the number of
// threads and jobs, and the default thread count follows the processors the process may run on.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "pse/pse_threads.h"

namespace {

TEST(PseThreads, EveryJobOfEveryPassRunsOnce) {
    for (const uint32_t threads : {1u, 2u, 4u}) {
        kxv::pse::WorkerPool pool;
        pool.resize(threads);
        std::vector<std::atomic<uint32_t>> runs(70);
        uint64_t expected = 0, seen = 0;
        for (uint32_t pass = 0; pass < 600; ++pass) {
            const uint32_t count = (pass * 7) % 71; // 0 .. 70 jobs, one and none included
            for (auto &r : runs) r.store(0);
            const uint64_t salt = pass * 1000003ull; // more captured state than two pointers
            uint64_t sum = 0;
            std::atomic<uint64_t> total{0};
            pool.run(count, [&, salt](uint32_t i) {
                runs[i].fetch_add(1);
                total.fetch_add(salt + i);
            });
            for (uint32_t i = 0; i < count; ++i) {
                ASSERT_EQ(runs[i].load(), 1u)
                    << "job " << i << " of pass " << pass << ", threads " << threads;
                sum += salt + i;
            }
            for (uint32_t i = count; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 0u);
            expected += sum;
            seen += total.load();
        }
        EXPECT_EQ(seen, expected);
    }
}

TEST(PseThreads, DefaultFollowsTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const int allowed = CPU_COUNT(&saved);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &saved)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const uint32_t pinned = kxv::pse::WorkerPool::defaultThreads();
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(pinned, 1u);
    EXPECT_EQ(kxv::pse::WorkerPool::defaultThreads(), static_cast<uint32_t>(std::min(allowed, 16)));
}

} // namespace
