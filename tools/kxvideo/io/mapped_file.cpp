#include "io/mapped_file.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace kxtool {
namespace {

// The mappings the handler knows, lock-free so that it can read them in the signal: begin and
// end of each (0 when the slot is free) and the offset of its first lost byte.
constexpr int kSlots = 64;
struct Guard {
    std::atomic<uintptr_t> begin{0}, end{0};
    std::atomic<size_t> lostAt{SIZE_MAX};
};
Guard guards[kSlots];
std::mutex slotsMutex; // taking and freeing slots (not used in the handler)
struct sigaction previousAction;
uintptr_t pageBytes = 4096;

void onBusError(int sig, siginfo_t *info, void *context) {
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Guard &g : guards) {
        const uintptr_t begin = g.begin.load(std::memory_order_acquire), end = g.end.load(std::memory_order_acquire);
        if (!begin || at < begin || at >= end) continue;
        // Zero pages from the faulting page to the mapping's end: the file has nothing there now.
        const uintptr_t page = at & ~(pageBytes - 1);
        if (mmap(reinterpret_cast<void *>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                 0) == MAP_FAILED)
            break;
        size_t lost = g.lostAt.load();
        while (page - begin < lost && !g.lostAt.compare_exchange_weak(lost, page - begin)) {
        }
        return;
    }
    // Not ours: the earlier action, by itself (SIG_DFL ends the process at the repeated fault).
    if ((previousAction.sa_flags & SA_SIGINFO) && previousAction.sa_sigaction) {
        previousAction.sa_sigaction(sig, info, context);
        return;
    }
    sigaction(SIGBUS, &previousAction, nullptr);
}

void installHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        const long page = sysconf(_SC_PAGESIZE);
        if (page > 0) pageBytes = static_cast<uintptr_t>(page);
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previousAction);
    });
}

} // namespace

std::unique_ptr<MappedFile> MappedFile::map(int fd, size_t bytes) {
    if (bytes == 0) return nullptr;
    installHandler();
    std::lock_guard<std::mutex> lock(slotsMutex);
    int slot = 0;
    while (slot < kSlots && guards[slot].begin.load()) ++slot;
    if (slot == kSlots) return nullptr; // many files mapped at once: the others are read
    void *p = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    madvise(p, bytes, MADV_SEQUENTIAL);
    const auto begin = reinterpret_cast<uintptr_t>(p);
    guards[slot].lostAt.store(SIZE_MAX);
    guards[slot].end.store(begin + bytes, std::memory_order_release);
    guards[slot].begin.store(begin, std::memory_order_release);
    return std::unique_ptr<MappedFile>(new MappedFile(static_cast<const uint8_t *>(p), bytes, slot));
}

MappedFile::~MappedFile() {
    std::lock_guard<std::mutex> lock(slotsMutex);
    guards[slot_].begin.store(0, std::memory_order_release);
    guards[slot_].end.store(0, std::memory_order_release);
    munmap(const_cast<uint8_t *>(data_), size_);
}

bool MappedFile::intact(size_t offset, size_t n) const {
    return offset + n <= intactBytes();
}

size_t MappedFile::intactBytes() const {
    return std::min(size_, guards[slot_].lostAt.load(std::memory_order_acquire));
}

void MappedFile::willNeed(size_t offset, size_t n) const {
    n = std::min(n, size_ - std::min(offset, size_));
    const size_t from = offset & ~static_cast<size_t>(pageBytes - 1);
    if (n) madvise(const_cast<uint8_t *>(data_) + from, offset + n - from, MADV_WILLNEED);
}

void MappedFile::release(size_t offset, size_t n) const {
    // Whole pages inside the range only.
    const size_t from = (offset + pageBytes - 1) & ~static_cast<size_t>(pageBytes - 1);
    const size_t end = std::min(size_, offset + n) & ~static_cast<size_t>(pageBytes - 1);
    if (end > from) madvise(const_cast<uint8_t *>(data_) + from, end - from, MADV_DONTNEED);
}

} // namespace kxtool
