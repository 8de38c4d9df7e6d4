// System services the library calls: memory, logging, configuration, processor features,
// operating-system primitives and four-character-code classes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "kxvideo/types.h"

namespace kxv {

// ---- memory -------------------------------------------------------------------------------

// Fills `bytes` bytes by repeating `pattern` in little-endian byte order (0x10801080 gives
// 80 10 80 10 ...); a count that is not a multiple of 4 ends with the first bytes of the pattern.
void SetMemoryFast(void *dst, uint32_t pattern, size_t bytes);
// The same with an eight-byte pattern (little-endian), for layouts whose pattern spans two words.
void SetMemoryPattern64(void *dst, uint64_t pattern, size_t bytes);
void CopyMemoryFast(void *dst, const void *src, size_t bytes);
void ZeroMemoryFast(void *dst, size_t bytes);
void kxOSCopyMemory(void *dst, const void *src, size_t bytes);
void kxOSZeroMemory(void *dst, size_t bytes);
// Safe forms: never write past `capacity` bytes of dst. Return the bytes written.
size_t kxOSCopyMemorySafe(void *dst, const void *src, size_t bytes, size_t capacity);
size_t kxOSZeroMemorySafe(void *dst, size_t bytes, size_t capacity);

void *KXAlloc(size_t bytes); // null on failure
void KXFree(void *block);    // null is ignored

// ---- logging ------------------------------------------------------------------------------

// One log line at `level` (top two bits), formatted printf-style; the two middle arguments are
// always 0 at the library's call sites.
void ErrFmtOut(uint32_t level, uint32_t reserved1, uint32_t reserved2, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
// One developer trace line, formatted printf-style.
void ErrOut(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---- configuration ------------------------------------------------------------------------

// Replaces *value with the stored value of section/name when one is stored (set by the host,
// or found in the INI file named by KXVIDEO_CONFIG); otherwise leaves it. `root` and `flags`
// are -1 and 0 at every call site. Returns 1 when a value was found, else 0.
int kxCFGValueDword(int32_t root, const char *section, const char *name, uint32_t *value, uint32_t flags);
int setConfigDword(const char *section, const char *name, uint32_t value);
void clearConfigValues(); // forgets the values set by the host (tests)

// ---- processor features -------------------------------------------------------------------

constexpr uint32_t kCpuSse3 = 1u << 15;
constexpr uint32_t kCpuSse41 = 1u << 19;
constexpr uint32_t kCpuSsse3 = 1u << 20;
constexpr uint32_t kCpuSse42 = 1u << 21;
constexpr uint32_t kCpuAvx = 1u << 22;
constexpr uint32_t kCpuAvx2 = 1u << 23;

// The detected feature word ANDed with the host's mask; read on every call.
uint32_t CPUFeatureFlags();
uint32_t detectedCPUFeatures();
void setCPUFeatureMask(uint32_t mask);

// ---- operating system ---------------------------------------------------------------------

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

// ---- four-character-code classes ----------------------------------------------------------
// Membership is one table (fourcc_classes.cpp); each predicate is non-zero for its members.

int fccIs8BitD1YUV(uint32_t code);
int fccIsYUV(uint32_t code);
int fccIsYCbCr8(uint32_t code);
int fccIsYCbCr10(uint32_t code);
int fccIsRGB(uint32_t code);
int fccIsRGB_16(uint32_t code);
int fccIsRawRGB(uint32_t code);
int fccIsDPX(uint32_t code);
int fccIsUnc3D(uint32_t code);
int fccIsBayer(uint32_t code);
int fccIsh264(uint32_t code);
int fccIsHEVC(uint32_t code);
int fccIsAVCi(uint32_t code);
int fccIsMpeg(uint32_t code);
int fccIsXDCam(uint32_t code);
int fccIsIMX(uint32_t code);
int fccIsJpeg(uint32_t code);
int fccIsDNxHD(uint32_t code);
int fccIsDNxHR(uint32_t code);
int fccIsCineForm(uint32_t code);
int fccIsDv25(uint32_t code);
int fccIsDv50(uint32_t code);
int fccIsDv100(uint32_t code);
int IsHalfFloat(uint32_t code);
int fccPrefersv210(uint32_t code);
int fccPrefersYCrCb(uint32_t code);
int fccCanDecodeTo16(uint32_t code);
// Bytes one frame of the format may need (never less than the uncompressed picture).
uint32_t fccGetMaxFrameSize(uint32_t code, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                            uint32_t rate, uint32_t rateScale);

} // namespace kxv
