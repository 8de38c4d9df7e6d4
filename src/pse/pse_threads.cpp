// Worker pool of an analysis context: jobs are claimed one by one under the pool's lock (a frame
// has a few dozen jobs, so the lock is not contended enough to matter).
#include "pse/pse_threads.h"

#include <algorithm>

namespace kxv::pse {

WorkerPool::~WorkerPool() {
    stop();
}

uint32_t WorkerPool::defaultThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return std::clamp<uint32_t>(n, 1u, 16u);
}

void WorkerPool::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : workers_) t.join();
    workers_.clear();
    quit_ = false;
}

void WorkerPool::resize(uint32_t threads) {
    threads = std::max(threads, 1u);
    if (threads == this->threads()) return;
    stop();
    workers_.reserve(threads - 1);
    for (uint32_t i = 1; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
}

void WorkerPool::drain(std::unique_lock<std::mutex> &lock) {
    while (job_ && next_ < count_) {
        const uint32_t i = next_++;
        ++busy_;
        const auto *job = job_;
        lock.unlock();
        (*job)(i);
        lock.lock();
        if (--busy_ == 0 && next_ >= count_) done_.notify_all();
    }
}

void WorkerPool::workerLoop() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
        if (quit_) return;
        seen = generation_;
        drain(lock);
    }
}

void WorkerPool::run(uint32_t count, const std::function<void(uint32_t)> &job) {
    if (workers_.empty() || count <= 1) {
        for (uint32_t i = 0; i < count; ++i) job(i);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &job;
    count_ = count;
    next_ = 0;
    ++generation_;
    wake_.notify_all();
    drain(lock);
    done_.wait(lock, [&] { return next_ >= count_ && busy_ == 0; });
    job_ = nullptr;
}

} // namespace kxv::pse
