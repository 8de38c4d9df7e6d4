// A small pool of worker threads owned by one analysis context: run(count, job) calls job(i) for
// i in [0, count) on the workers and the calling thread and returns when all have finished.
#pragma once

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

    // min(processors, 16), at least 1.
    static uint32_t defaultThreads();

  private:
    void stop();
    void workerLoop();
    void drain(std::unique_lock<std::mutex> &lock);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(uint32_t)> *job_ = nullptr;
    uint32_t count_ = 0, next_ = 0, busy_ = 0;
    uint64_t generation_ = 0;
    bool quit_ = false;
};

} // namespace kxv::pse
