// A small pool of worker threads owned by one analysis context: run(count, job) calls job(i) for
// i in [0, count) on the workers and the calling thread and returns when all have finished.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace kxv::pse {

// A call of a job by reference (the caller's function object outlives the run): no copy, no
// allocation, one indirect call per job.
class JobRef {
  public:
    JobRef() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::remove_cv_t<F>, JobRef>>>
    explicit JobRef(F &f) : object_(&f), call_([](void *o, uint32_t i) { (*static_cast<F *>(o))(i); }) {}
    void operator()(uint32_t i) const { call_(object_, i); }

  private:
    void *object_ = nullptr;
    void (*call_)(void *, uint32_t) = nullptr;
};

class WorkerPool {
  public:
    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Threads in all, the calling thread included (1: no workers). Starts or stops workers.
    void resize(uint32_t threads);
    uint32_t threads() const { return static_cast<uint32_t>(workers_.size()) + 1; }
    template <class F>
    void run(uint32_t count, F &&job) {
        runJobs(count, JobRef(job));
    }

    // min(processors of the affinity mask, 16), at least 1.
    static uint32_t defaultThreads();

  private:
    void stop();
    void workerLoop();
    void drain(uint64_t pass);
    void runJobs(uint32_t count, JobRef job);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    JobRef job_; // written before the pass is published in state_, read by claims of that pass
    static constexpr uint32_t kMaxJobs = 0xFFFF; // jobs of a pass the workers share (more: on the caller)
    std::atomic<uint32_t> finished_{0};
    std::atomic<uint64_t> state_{0}; // pass number << 32 | job count << 16 | next job to claim
    std::atomic<uint32_t> sleepers_{0};
    std::atomic<bool> quit_{false};
};

} // namespace kxv::pse
