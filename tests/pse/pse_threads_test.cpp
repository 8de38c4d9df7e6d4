// The analyser's default thread count follows the processors the process may run on.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>

#include "pse/pse_threads.h"

namespace {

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
