// Worker pool of an analysis context. A frame runs a few short passes, so waking threads must be
// cheap: jobs are claimed with one compare-and-swap on a word that holds the pass number and the
// next job, workers spin briefly for the next pass before they sleep on the condition variable,
// and the calling thread works through the jobs too.
#include "pse/pse_threads.h"
#include "platform/sysutil/os.h"

#include <algorithm>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KXV_PSE_PAUSE() _mm_pause()
#else
#define KXV_PSE_PAUSE() std::this_thread::yield()
#endif

namespace kxv::pse {
namespace {

// How long an idle thread keeps spinning before it sleeps (workers) or yields (the caller).
constexpr auto kSpin = std::chrono::microseconds(50);

template <class Done>
void spinUntil(Done done, bool yieldAfter) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (uint32_t n = 1; !done(); ++n) {
        KXV_PSE_PAUSE();
        if ((n & 63) == 0 && std::chrono::steady_clock::now() > until) {
            if (!yieldAfter) return;
            std::this_thread::yield();
        }
    }
}

} // namespace

WorkerPool::~WorkerPool() {
    stop();
}

uint32_t WorkerPool::defaultThreads() {
    // The processors this process may run on (its affinity mask, and the Threads setting), not
    // every processor of the machine: a pinned analysis must not start a thread per core it lacks.
    return std::clamp<uint32_t>(kxOSGetNumCpu(0), 1u, 16u);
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

void WorkerPool::drain(uint64_t pass) {
    for (;;) {
        uint64_t v = state_.load(std::memory_order_acquire);
        if ((v >> 32) != pass) return;
        // The count is read from the same word as the pass and the next job: a word of an ended
        // pass cannot be paired with the count of the next one.
        const uint32_t i = static_cast<uint32_t>(v & 0xFFFF), count = static_cast<uint32_t>(v >> 16) & 0xFFFF;
        if (i >= count) return;
        // A claim succeeds only while the word still names this pass: the pass cannot end (and
        // the job change) before a claimed job has finished.
        if (!state_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) continue;
        job_(i);
        finished_.fetch_add(1, std::memory_order_release);
    }
}

void WorkerPool::workerLoop() {
    uint64_t seen = 0;
    for (;;) {
        auto fresh = [&] { return quit_.load() || (state_.load() >> 32) != seen; };
        spinUntil(fresh, false);
        if (!fresh()) {
            sleepers_.fetch_add(1);
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, fresh);
            sleepers_.fetch_sub(1);
        }
        if (quit_.load()) return;
        seen = state_.load() >> 32;
        drain(seen);
    }
}

void WorkerPool::runJobs(uint32_t count, JobRef job) {
    if (workers_.empty() || count <= 1 || count > kMaxJobs) {
        for (uint32_t i = 0; i < count; ++i) job(i);
        return;
    }
    const uint64_t pass = (state_.load() >> 32) + 1;
    job_ = job;
    finished_.store(0, std::memory_order_relaxed);
    state_.store(pass << 32 | uint64_t{count} << 16); // publishes the job with the new pass and its count
    if (sleepers_.load() > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    }
    drain(pass);
    spinUntil([&] { return finished_.load(std::memory_order_acquire) == count; }, true);
}

} // namespace kxv::pse
