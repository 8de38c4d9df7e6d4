// The worker pool: inline and queued batches, the submitter working on its own batch only, FIFO
// order, errors raised to the submitter, concurrent submitters, the process pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

// A gate that jobs wait at until it is opened.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return open; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

TEST(QcWorkerPool, CallerRunsItsOwnJobsWhileTheWorkersAreBusy) {
    QcWorkerPool pool(1);
    EXPECT_EQ(pool.threadCount(), 1u);
    // The one worker and another submitter are each held by a job of that submitter's batch.
    Gate gate;
    std::atomic<int> held{0};
    std::vector<std::function<void()>> hold(2, [&] {
        ++held;
        gate.wait();
    });
    std::thread other([&] { qcRunJobs(pool, hold.data(), hold.size()); });
    while (held < 2) std::this_thread::yield();
    // This batch still ends, on the calling thread.
    std::vector<std::thread::id> ids;
    auto jobs = recordThreads(3, ids);
    qcRunJobs(pool, jobs.data(), jobs.size());
    for (const std::thread::id &id : ids) EXPECT_EQ(id, std::this_thread::get_id());
    gate.release();
    other.join();
}

TEST(QcWorkerPool, CallerLeavesOtherBatchesJobsToTheWorkers) {
    QcWorkerPool pool(1);
    Gate gate;
    std::atomic<int> started{0};
    std::thread::id lastOfFirst;
    // The worker and the first submitter each hold a job of the first batch; its third job stays
    // queued ahead of the second batch.
    std::vector<std::function<void()>> first{[&] {
                                                 ++started;
                                                 gate.wait();
                                             },
                                             [&] {
                                                 ++started;
                                                 gate.wait();
                                             },
                                             [&] { lastOfFirst = std::this_thread::get_id(); }};
    std::thread submitter([&] { qcRunJobs(pool, first.data(), first.size()); });
    while (started < 2) std::this_thread::yield();
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.release();
    });
    std::vector<std::thread::id> ids;
    auto second = recordThreads(2, ids);
    qcRunJobs(pool, second.data(), second.size());
    opener.join();
    submitter.join();
    EXPECT_NE(lastOfFirst, std::this_thread::get_id());
    EXPECT_NE(lastOfFirst, std::thread::id());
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
    // The worker and the caller both take jobs from the front: each sees them in order.
    QcWorkerPool pool(1);
    std::mutex m;
    std::vector<std::pair<std::thread::id, int>> order;
    std::vector<std::function<void()>> jobs;
    for (int i = 0; i < 200; ++i)
        jobs.emplace_back([&m, &order, i] {
            std::lock_guard<std::mutex> lock(m);
            order.emplace_back(std::this_thread::get_id(), i);
        });
    qcRunJobs(pool, jobs.data(), jobs.size());
    ASSERT_EQ(order.size(), 200u);
    std::set<std::thread::id> takers;
    for (const auto &[id, i] : order) takers.insert(id);
    for (const std::thread::id &taker : takers) {
        std::vector<int> seen;
        for (const auto &[id, i] : order)
            if (id == taker) seen.push_back(i);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    }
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
    // One thread less than the processors: the submitter works on its batch too.
    EXPECT_EQ(seen[0]->threadCount(), cpus <= 1 ? 0u : std::min(cpus - 1, 31u));
}

} // namespace
} // namespace kxv::qc
