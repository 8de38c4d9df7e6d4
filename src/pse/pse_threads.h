// A small pool of worker threads owned by one analysis context: run(count, job) calls job(i) for
// i in [0, count) on the workers and the calling thread and returns when all have finished.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kxv::pse {

class WorkerPool {
  public:
    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Threads in all, the calling thread included (1: no workers). Starts or stops workers.
    void resize(uint32_t threads);
    uint32_t threads() const { return static_cast<uint32_t>(workers_.size()) + 1; }
    void run(uint32_t count, const std::function<void(uint32_t)> &job);

    // min(processors of the affinity mask, 16), at least 1.
    static uint32_t defaultThreads();

  private:
    void stop();
    void workerLoop();
    void drain(uint64_t pass);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<const std::function<void(uint32_t)> *> job_{nullptr};
    std::atomic<uint32_t> count_{0}, finished_{0};
    std::atomic<uint64_t> state_{0}; // pass number << 32 | next job to claim
    std::atomic<uint32_t> sleepers_{0};
    std::atomic<bool> quit_{false};
};

} // namespace kxv::pse
