// Per-frame work on worker threads, finished on the calling thread in the order it was queued:
// the commands read frame k + 1 while workers process frames k, k - 1 ..., and write each
// result in stream order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kxtool {

class OrderedWork {
  public:
    // `workers` threads; with 0 every job runs inside submit, on the calling thread.
    explicit OrderedWork(unsigned workers);
    // Waits for the jobs already running; jobs not started are dropped, finish calls not made.
    ~OrderedWork();
    OrderedWork(const OrderedWork &) = delete;
    OrderedWork &operator=(const OrderedWork &) = delete;

    // Queues `work` for a worker; `finish` runs later on the calling thread (in submit,
    // finishUntil or drain), jobs in the order they were submitted. An exception thrown by
    // `work` is thrown again, in order, in place of its `finish`.
    void submit(std::function<void()> work, std::function<void()> finish);
    // Finishes the oldest jobs, waiting for them, until at most `outstanding` are left.
    void finishUntil(size_t outstanding);
    void drain() { finishUntil(0); }
    // Finishes the oldest jobs as long as they are done, without waiting.
    void finishReady();

    size_t outstanding() const { return order_.size(); }
    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

  private:
    struct Job {
        std::function<void()> work, finish;
        std::exception_ptr error;
        bool done = false;
    };
    void loop();

    std::deque<std::shared_ptr<Job>> order_; // submitted, not yet finished (calling thread only)
    std::mutex lock_;
    std::condition_variable wake_, doneSignal_;
    std::deque<std::shared_ptr<Job>> queue_; // waiting for a worker (under lock_)
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// True on the workers of an OrderedWork: code that would split a frame over threads of its own
// runs on one there.
bool onFrameWorker();
// Makes the calling thread one of those for the rest of its life (a thread that prepares whole
// frames beside other work).
void markFrameWorker();

// Workers for per-frame work: one per processor the process may run on, up to `cap`; none when
// it may run on one processor only (the work then runs on the calling thread).
unsigned frameWorkers(unsigned cap = 8);

} // namespace kxtool
