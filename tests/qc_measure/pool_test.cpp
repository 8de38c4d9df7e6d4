// The worker pool: inline and queued batches, FIFO order, errors raised to the submitter,
// concurrent submitters, the process pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/sysutil/sysutil.h"
#include "qc/measure/qc_pool.h"

namespace kxv::qc {
namespace {

std::vector<std::function<void()>> recordThreads(size_t n, std::vector<std::thread::id> &ids) {
    ids.assign(n, std::thread::id());
    std::vector<std::function<void()>> jobs;
    for (size_t i = 0; i < n; ++i) jobs.emplace_back([&ids, i] { ids[i] = std::this_thread::get_id(); });
    return jobs;
}

TEST(QcWorkerPool, OneThreadRunsABatchOfTwoWhileTheCallerWaits) {
    QcWorkerPool pool(1);
    EXPECT_EQ(pool.threadCount(), 1u);
    std::vector<std::thread::id> ids;
    auto jobs = recordThreads(2, ids);
    qcRunJobs(pool, jobs.data(), jobs.size());
    EXPECT_NE(ids[0], std::this_thread::get_id());
    EXPECT_EQ(ids[0], ids[1]) << "both on the one worker";
}

TEST(QcWorkerPool, SingleJobsAndThreadlessPoolsRunOnTheCaller) {
    QcWorkerPool pool(4);
    std::vector<std::thread::id> ids;
    auto one = recordThreads(1, ids);
    qcRunJobs(pool, one.data(), one.size());
    EXPECT_EQ(ids[0], std::this_thread::get_id());

    QcWorkerPool none(0);
    EXPECT_EQ(none.threadCount(), 0u);
    std::vector<int> order;
    std::vector<std::function<void()>> jobs;
    for (int i = 0; i < 5; ++i) jobs.emplace_back([&order, i] { order.push_back(i); });
    qcRunJobs(none, jobs.data(), jobs.size());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    qcRunJobs(none, jobs.data(), 0); // nothing to do
    EXPECT_EQ(order.size(), 5u);
}

TEST(QcWorkerPool, QueueIsFirstInFirstOut) {
    QcWorkerPool pool(1);
    std::vector<int> order;
    std::vector<std::function<void()>> jobs;
    for (int i = 0; i < 50; ++i)
        jobs.emplace_back([&order, i] { order.push_back(i); }); // one worker: no race
    qcRunJobs(pool, jobs.data(), jobs.size());
    ASSERT_EQ(order.size(), 50u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(QcWorkerPool, EveryJobRunsOnceAndTheBatchEndsAfterAll) {
    QcWorkerPool pool(4);
    std::vector<std::atomic<int>> runs(1000);
    std::vector<std::function<void()>> jobs;
    for (auto &r : runs) jobs.emplace_back([&r] { r.fetch_add(1); });
    for (int round = 0; round < 3; ++round) {
        qcRunJobs(pool, jobs.data(), jobs.size());
        for (auto &r : runs) ASSERT_EQ(r.load(), round + 1);
    }
}

TEST(QcWorkerPool, JobErrorsReachTheSubmitterAfterTheBatch) {
    QcWorkerPool pool(3);
    std::atomic<int> finished{0};
    std::vector<std::function<void()>> jobs;
    for (int i = 0; i < 8; ++i)
        jobs.emplace_back([&finished, i] {
            if (i == 2) throw std::runtime_error("job failed");
            finished.fetch_add(1);
        });
    EXPECT_THROW(qcRunJobs(pool, jobs.data(), jobs.size()), std::runtime_error);
    EXPECT_EQ(finished.load(), 7) << "the other jobs still ran to the end";

    std::vector<std::function<void()>> empty(2);
    EXPECT_THROW(qcRunJobs(pool, empty.data(), empty.size()), std::bad_function_call);
    EXPECT_THROW(qcRunJobs(pool, empty.data(), 1), std::bad_function_call);
    // The pool keeps working afterwards.
    std::vector<std::thread::id> ids;
    auto ok = recordThreads(4, ids);
    qcRunJobs(pool, ok.data(), ok.size());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), std::thread::id()), 0);
}

TEST(QcWorkerPool, SeveralSubmittersShareOnePool) {
    QcWorkerPool pool(3);
    std::vector<std::thread> submitters;
    std::vector<uint64_t> sums(6, 0);
    for (size_t s = 0; s < sums.size(); ++s)
        submitters.emplace_back([&pool, &sums, s] {
            for (int round = 0; round < 20; ++round) {
                std::vector<uint64_t> part(7, 0);
                std::vector<std::function<void()>> jobs;
                for (size_t j = 0; j < part.size(); ++j)
                    jobs.emplace_back([&part, j, s] { part[j] = (s + 1) * (j + 1); });
                qcRunJobs(pool, jobs.data(), jobs.size());
                for (uint64_t v : part) sums[s] += v;
            }
        });
    for (std::thread &t : submitters) t.join();
    for (size_t s = 0; s < sums.size(); ++s) EXPECT_EQ(sums[s], 20u * (s + 1) * 28) << s;
}

TEST(QcWorkerPool, ProcessPoolIsCreatedOnceWithTheProcessorCount) {
    std::vector<QcWorkerPool *> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &qcWorkerPool(); });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(std::set<QcWorkerPool *>(seen.begin(), seen.end()).size(), 1u);
    const uint32_t cpus = kxOSGetNumCpu(0);
    EXPECT_EQ(seen[0]->threadCount(), cpus == 0 ? 1u : std::min(cpus, 32u));
}

} // namespace
} // namespace kxv::qc
