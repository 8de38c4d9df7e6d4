// Operating-system primitives over the standard library.
#include <algorithm>
#include <chrono>
#include <memory>
#include <sched.h>

#include "platform/sysutil/config.h"
#include "platform/sysutil/os.h"

namespace kxv {

namespace {

uint32_t processorsAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<uint32_t>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

} // namespace

uint32_t kxOSGetNumCpu(uint32_t) {
    const uint32_t n = processorsAvailable();
    // [KXVideo] Threads caps the threads one call may use (0: every processor), for hosts that
    // run several analyses side by side, one per processor.
    uint32_t limit = 0;
    kxCFGValueDword(-1, "KXVideo", "Threads", &limit, 0);
    return limit ? std::min(n, limit) : n;
}

uint32_t kxOSGetMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void kxOSInitializeCriticalSection(KXCriticalSection *) {}
void kxOSEnterCriticalSection(KXCriticalSection *cs) { cs->mutex.lock(); }
void kxOSLeaveCriticalSection(KXCriticalSection *cs) { cs->mutex.unlock(); }
void kxOSDeleteCriticalSection(KXCriticalSection *) {}

void kxOSSetEvent(KXEvent *event) {
    {
        std::lock_guard<std::mutex> lock(event->mutex);
        event->signalled = true;
    }
    event->cv.notify_one();
}

int kxOSWaitForEvent(KXEvent *event, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(event->mutex);
    if (timeoutMs == 0xFFFFFFFFu) {
        event->cv.wait(lock, [event] { return event->signalled; });
    } else if (!event->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [event] { return event->signalled; })) {
        return 1;
    }
    event->signalled = false;
    return 0;
}

void kxOSCloseEvent(KXEvent *) {}

struct KXThread {
    std::thread thread;
    std::atomic<bool> finished{false};
    uint32_t exitCode = 0;
};

KXThread *kxOSCreateThread(KXThreadProc fn, void *arg, const char *) {
    auto t = std::make_unique<KXThread>();
    KXThread *raw = t.get();
    raw->thread = std::thread([raw, fn, arg] {
        raw->exitCode = fn(arg);
        raw->finished.store(true, std::memory_order_release);
    });
    return t.release();
}

int kxOSGetExitCodeThread(KXThread *thread, uint32_t *exitCode) {
    if (!thread->finished.load(std::memory_order_acquire)) return 0;
    if (exitCode) *exitCode = thread->exitCode;
    return 1;
}

void kxOSTerminateThread(KXThread *thread, uint32_t) {
    if (thread->thread.joinable()) thread->thread.join();
}

void kxOSCloseThread(KXThread *thread) {
    std::unique_ptr<KXThread> owned(thread);
    if (owned && owned->thread.joinable()) owned->thread.join();
}

int32_t kxOSInterlockedIncrement(std::atomic<int32_t> *value) { return value->fetch_add(1) + 1; }
int32_t kxOSInterlockedDecrement(std::atomic<int32_t> *value) { return value->fetch_sub(1) - 1; }

} // namespace kxv
