// The process-wide worker pool of quality control. A caller hands it a batch of jobs and waits
// until every job has finished; jobs never outlive the call that submitted them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kxv::qc {

class QcWorkerPool {
  public:
    // Starts `threads` worker threads (0: none, every batch then runs on the calling thread).
    explicit QcWorkerPool(uint32_t threads);
    // Stops the workers once the queue is empty and joins them.
    ~QcWorkerPool();
    QcWorkerPool(const QcWorkerPool &) = delete;
    QcWorkerPool &operator=(const QcWorkerPool &) = delete;

    uint32_t threadCount() const { return static_cast<uint32_t>(workers_.size()); }

    // The index of the calling thread among the workers of the pool running it (0 .. threads - 1),
    // or kNotAWorker on any other thread. Jobs of one batch that run at the same time run on
    // different workers, so a batch can give each worker an accumulator of its own.
    static constexpr uint32_t kNotAWorker = UINT32_MAX;
    static uint32_t currentWorker();

    // Runs jobs[0..count) and returns when all have finished. One job, or a pool without threads,
    // runs inline one after another; otherwise the jobs are queued first in, first out and the
    // caller waits. The first exception a job raises is raised again here after the whole batch
    // has finished (an empty callable raises std::bad_function_call).
    void run(std::function<void()> *jobs, size_t count);

  private:
    void workerLoop(uint32_t index);

    std::vector<std::thread> workers_;
    std::deque<std::function<void()>> queue_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
};

// The process pool: min(processor count, 32) threads (1 when the count is unknown), created
// thread-safely on first use and joined when the process ends.
QcWorkerPool &qcWorkerPool();

// Runs `count` jobs on `pool` (see QcWorkerPool::run).
void qcRunJobs(QcWorkerPool &pool, std::function<void()> *jobs, size_t count);

} // namespace kxv::qc
