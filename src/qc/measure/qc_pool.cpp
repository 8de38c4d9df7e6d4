#include "qc/measure/qc_pool.h"

#include <algorithm>
#include <exception>

#include "platform/sysutil/sysutil.h"

namespace kxv::qc {

// Countdown of one batch; the submitting thread waits on it. `queued` (guarded by the pool's
// mutex) counts its jobs still in the queue.
struct QcWorkerPool::Batch {
    std::mutex mutex;
    std::condition_variable done;
    size_t pending = 0;
    size_t queued = 0;
    std::exception_ptr error;
};

namespace {

thread_local uint32_t tWorkerIndex = QcWorkerPool::kNotAWorker;

} // namespace

uint32_t QcWorkerPool::currentWorker() {
    return tWorkerIndex;
}

QcWorkerPool::QcWorkerPool(uint32_t threads) {
    workers_.reserve(threads);
    try {
        for (uint32_t i = 0; i < threads; ++i) workers_.emplace_back([this, i] { workerLoop(i); });
    } catch (...) {
        // Stop the threads already started before the failure leaves the constructor.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : workers_) t.join();
        throw;
    }
}

QcWorkerPool::~QcWorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    const std::thread::id self = std::this_thread::get_id();
    for (std::thread &t : workers_) {
        if (t.get_id() == self)
            t.detach(); // the process is ending inside a job: this thread cannot join itself
        else if (t.joinable())
            t.join();
    }
}

void QcWorkerPool::execute(const Task &task) {
    std::exception_ptr error;
    try {
        (*task.job)();
    } catch (...) {
        error = std::current_exception();
    }
    Batch &batch = *task.batch;
    std::lock_guard<std::mutex> done(batch.mutex);
    if (error && !batch.error) batch.error = error;
    if (--batch.pending == 0) batch.done.notify_one();
}

void QcWorkerPool::workerLoop(uint32_t index) {
    tWorkerIndex = index;
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return; // stopping with nothing left to do
            task = queue_.front();
            queue_.pop_front();
            --task.batch->queued;
        }
        execute(task);
    }
}

void QcWorkerPool::run(std::function<void()> *jobs, size_t count) {
    if (count == 0) return;
    if (workers_.empty() || count == 1) {
        for (size_t i = 0; i < count; ++i) jobs[i]();
        return;
    }
    Batch batch;
    batch.pending = count;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // All or nothing: a job left queued after a failed allocation would run against this batch
        // once it is gone, so those queued so far are taken back (no worker can have started one
        // while the lock is held).
        struct TakeBack {
            decltype(queue_) &queue;
            size_t count = 0;
            ~TakeBack() {
                for (; count > 0; --count) queue.pop_back();
            }
        } queued{queue_};
        for (size_t i = 0; i < count; ++i) {
            queue_.push_back(Task{&jobs[i], &batch});
            ++queued.count;
        }
        queued.count = 0; // every job is queued: they stay
        batch.queued = count;
    }
    wake_.notify_all();
    // Jobs of this batch only: the caller's place in a job's per-worker records belongs to it.
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (batch.queued == 0 || queue_.empty() || queue_.front().batch != &batch) break;
            task = queue_.front();
            queue_.pop_front();
            --batch.queued;
        }
        execute(task);
    }
    std::unique_lock<std::mutex> lock(batch.mutex);
    batch.done.wait(lock, [&batch] { return batch.pending == 0; });
    if (batch.error) std::rethrow_exception(batch.error);
}

QcWorkerPool &qcWorkerPool() {
    // A function-local static: created once, thread-safely, and destroyed (joined) at process exit.
    static QcWorkerPool pool([] {
        const uint32_t n = kxOSGetNumCpu(0);
        return n <= 1 ? 0u : std::min<uint32_t>(n - 1, 31);
    }());
    return pool;
}

void qcRunJobs(QcWorkerPool &pool, std::function<void()> *jobs, size_t count) {
    pool.run(jobs, count);
}

} // namespace kxv::qc
