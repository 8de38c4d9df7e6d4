// Operating-system primitives: processor count, clock, locks, events, threads, atomics.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kxv {

// Logical processors available to the process (>= 1), capped by the [KXVideo] Threads setting.
uint32_t kxOSGetNumCpu(uint32_t reserved);
uint32_t kxOSGetMs();                      // milliseconds of a monotonic clock

struct KXCriticalSection {
    std::recursive_mutex mutex;
};
void kxOSInitializeCriticalSection(KXCriticalSection *cs);
void kxOSEnterCriticalSection(KXCriticalSection *cs);
void kxOSLeaveCriticalSection(KXCriticalSection *cs);
void kxOSDeleteCriticalSection(KXCriticalSection *cs);

// An auto-reset event: a wait consumes the signal.
struct KXEvent {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
};
void kxOSSetEvent(KXEvent *event);
// 0 when the event was signalled, 1 on time-out. 0xFFFFFFFF waits without limit.
int kxOSWaitForEvent(KXEvent *event, uint32_t timeoutMs);
void kxOSCloseEvent(KXEvent *event);

// A joinable thread running fn(arg); the exit code is fn's result.
struct KXThread;
using KXThreadProc = uint32_t (*)(void *arg);
KXThread *kxOSCreateThread(KXThreadProc fn, void *arg, const char *name);
// 1 and *exitCode set when the thread has finished, 0 while it runs.
int kxOSGetExitCodeThread(KXThread *thread, uint32_t *exitCode);
// Threads cannot be killed safely; this waits for the thread to end.
void kxOSTerminateThread(KXThread *thread, uint32_t exitCode);
void kxOSCloseThread(KXThread *thread); // joins and releases

int32_t kxOSInterlockedIncrement(std::atomic<int32_t> *value); // returns the new value
int32_t kxOSInterlockedDecrement(std::atomic<int32_t> *value);

} // namespace kxv
