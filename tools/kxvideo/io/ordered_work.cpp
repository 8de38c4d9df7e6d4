#include "io/ordered_work.h"

#include <algorithm>

#include "io/cpus.h"

namespace kxtool {
namespace {
thread_local bool tFrameWorker = false;
} // namespace

bool onFrameWorker() {
    return tFrameWorker;
}

void markFrameWorker() {
    tFrameWorker = true;
}

OrderedWork::OrderedWork(unsigned workers) {
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { loop(); });
}

OrderedWork::~OrderedWork() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread &t : threads_) t.join();
}

void OrderedWork::loop() {
    tFrameWorker = true;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            job->work();
        } catch (...) {
            job->error = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> guard(lock_);
            job->done = true;
        }
        doneSignal_.notify_all();
    }
}

void OrderedWork::submit(std::function<void()> work, std::function<void()> finish) {
    if (threads_.empty()) {
        drain();
        work();
        finish();
        return;
    }
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->finish = std::move(finish);
    order_.push_back(job);
    {
        const std::lock_guard<std::mutex> guard(lock_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void OrderedWork::finishUntil(size_t outstanding) {
    while (order_.size() > outstanding) {
        std::shared_ptr<Job> job = order_.front();
        {
            std::unique_lock<std::mutex> guard(lock_);
            doneSignal_.wait(guard, [&] { return job->done; });
        }
        order_.pop_front();
        if (job->error) std::rethrow_exception(job->error);
        job->finish();
    }
}

void OrderedWork::finishReady() {
    while (!order_.empty()) {
        std::shared_ptr<Job> job = order_.front();
        {
            const std::lock_guard<std::mutex> guard(lock_);
            if (!job->done) return;
        }
        order_.pop_front();
        if (job->error) std::rethrow_exception(job->error);
        job->finish();
    }
}

unsigned frameWorkers(unsigned cap) {
    const unsigned n = processorCount();
    return n <= 1 ? 0 : std::min(n, cap);
}

} // namespace kxtool
