// The process-wide worker pool of quality control. A caller hands it a batch of jobs, runs jobs of
// that batch itself while any are queued, and returns when every job has finished; jobs never
// outlive the call that submitted them.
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
    // runs inline one after another; otherwise the jobs are queued first in, first out, and the
    // caller takes them from the front too while the front job is one of its own (a thread that
    // hands out work and then sleeps would leave its processor idle), then waits for the rest.
    // The first exception a job raises is raised again here after the whole batch has finished
    // (an empty callable raises std::bad_function_call).
    void run(std::function<void()> *jobs, size_t count);

  private:
    struct Batch;
    struct Task {
        std::function<void()> *job;
        Batch *batch;
    };
    void workerLoop(uint32_t index);
    static void execute(const Task &task);

    std::vector<std::thread> workers_;
    std::deque<Task> queue_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
};

// The process pool: one thread less than the processor count (the thread that submits a batch
// works on it too), at most 31, none for one processor; created thread-safely on first use and
// joined when the process ends.
QcWorkerPool &qcWorkerPool();

// Runs `count` jobs on `pool` (see QcWorkerPool::run).
void qcRunJobs(QcWorkerPool &pool, std::function<void()> *jobs, size_t count);

} // namespace kxv::qc
