/*
 * Spreads a batch of independent jobs over sleeping workers and the calling thread. run()
 * publishes the batch in the shared members under mutex_, wakes the workers and joins them in
 * work(), where next_ hands out jobs and finished_ counts them until it reaches count_. workers_
 * is read without the lock, so calls of run() and resize() must not overlap.
 */
#include "qc/events/event_threads.h"

namespace kxv::qcev {

EventThreads::~EventThreads() {
    stop();
}

void EventThreads::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : workers_) t.join();
    workers_.clear();
    // Cleared after the joins, or threads started later by resize() would leave at once.
    quit_ = false;
}

void EventThreads::resize(uint32_t threads) {
    // The caller works too: 4 threads need 3 workers, 0 or 1 need none.
    const size_t want = threads > 1 ? threads - 1 : 0;
    if (want == workers_.size()) return;
    stop();
    workers_.reserve(want);
    try {
        for (size_t i = 0; i < want; ++i) workers_.emplace_back([this] { workerLoop(); });
    } catch (...) {
        // Joins the threads already started: destroying a joinable std::thread ends the process.
        stop();
        throw;
    }
}

void EventThreads::work(std::unique_lock<std::mutex> &lock) {
    while (jobs_ && next_ < count_) {
        const std::function<void()> &job = jobs_[next_++];
        // The job is claimed under the lock but runs without it, so others can claim meanwhile.
        lock.unlock();
        std::exception_ptr error;
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !error_) error_ = error;
        if (++finished_ == count_) done_.notify_all();
    }
}

void EventThreads::workerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || (jobs_ && next_ < count_); });
        if (quit_) return;
        work(lock);
    }
}

void EventThreads::run(const std::function<void()> *jobs, size_t count) {
    if (count == 0) return;
    if (workers_.empty() || count == 1) {
        std::exception_ptr error;
        for (size_t i = 0; i < count; ++i) try {
                jobs[i]();
            } catch (...) {
                if (!error) error = std::current_exception();
            }
        if (error) std::rethrow_exception(error);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    jobs_ = jobs;
    count_ = count;
    next_ = finished_ = 0;
    error_ = nullptr;
    lock.unlock();
    wake_.notify_all();
    lock.lock();
    work(lock);
    done_.wait(lock, [this] { return finished_ == count_; });
    jobs_ = nullptr;
    count_ = next_ = finished_ = 0;
    const std::exception_ptr error = error_;
    error_ = nullptr;
    lock.unlock();
    if (error) std::rethrow_exception(error);
}

} // namespace kxv::qcev
