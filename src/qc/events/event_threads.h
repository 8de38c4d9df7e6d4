// Threads an event context owns for the work on one picture whose parts do not depend on each
// other (the photosensitivity analyser, the pixel searches). A batch runs on them and on the
// calling thread, and returns when every part has finished: the pictures of a push are valid
// only during the call.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kxv::qcev {

class EventThreads {
  public:
    EventThreads() = default;
    ~EventThreads();
    EventThreads(const EventThreads &) = delete;
    EventThreads &operator=(const EventThreads &) = delete;

    // Threads in all, the calling thread included (1: no workers). Starts or stops workers.
    void resize(uint32_t threads);
    uint32_t threads() const { return static_cast<uint32_t>(workers_.size()) + 1; }

    // Runs jobs[0..count), first come first served, the lower indexes first; the first exception
    // a job raised is raised again once all have finished.
    void run(const std::function<void()> *jobs, size_t count);

  private:
    void stop();
    void workerLoop();
    // Claims and runs jobs of the current batch until none is left; the lock is held on entry
    // and on return.
    void work(std::unique_lock<std::mutex> &lock);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void()> *jobs_ = nullptr;
    size_t count_ = 0, next_ = 0, finished_ = 0;
    std::exception_ptr error_;
    bool quit_ = false;
};

} // namespace kxv::qcev
