// Frame memory. The physical-frame heap keeps freed buffers in per-size pools (page-rounded
// sizes, page-aligned blocks) because a conversion allocates and frees frames of the same few
// sizes on every call; the local heap allocates and frees plainly.
#include "platform/frameheap/frameheap.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "kxvideo/host_frames.h"
#include "core/guard.h"

namespace kxv {
namespace {

constexpr size_t kPage = 4096;
constexpr size_t kMaxPooledPerSize = 8;
constexpr size_t kMaxPooledBytes = size_t(512) << 20;

struct BufferInfo {
    size_t bytes; // page-rounded allocation size
    bool physical;
};

struct Heap {
    std::mutex mutex;
    std::unordered_map<const DFRAME *, bool> records; // record -> lives in the physical heap
    std::unordered_map<const void *, BufferInfo> buffers;
    std::map<size_t, std::vector<void *>> pool; // page-rounded size -> free blocks
    size_t pooledBuffers = 0;
    size_t pooledBytes = 0;
    uint32_t failAllocs = 0;
    uint32_t skipAllocs = 0;
    bool failAllocsNull = false;
    uint32_t failSwaps = 0;
    uint32_t failFrees = 0;
    std::vector<DFRAME *> refused; // frames an injected failure kept from being freed

    ~Heap() {
        for (auto &[size, blocks] : pool)
            for (void *b : blocks) std::free(b);
    }
};

Heap &heap() {
    static Heap h;
    return h;
}

size_t pageRound(size_t bytes) {
    return (bytes + kPage - 1) / kPage * kPage;
}

// Takes a buffer of at least `bytes` bytes; null when the system has none. Caller holds the lock.
void *takeBuffer(Heap &h, size_t bytes, bool physical) {
    const size_t rounded = pageRound(bytes);
    void *block = nullptr;
    if (physical) {
        auto it = h.pool.find(rounded);
        if (it != h.pool.end() && !it->second.empty()) {
            block = it->second.back();
            it->second.pop_back();
            --h.pooledBuffers;
            h.pooledBytes -= rounded;
        }
    }
    if (!block) block = std::aligned_alloc(kPage, rounded);
    if (block) {
        try {
            h.buffers[block] = {rounded, physical};
        } catch (const std::bad_alloc &) { // no room to record it: the buffer goes back
            std::free(block);
            return nullptr;
        }
    }
    return block;
}

// Returns a buffer the heap handed out; a foreign buffer is left to its owner.
void giveBuffer(Heap &h, void *block) {
    if (!block) return;
    const auto it = h.buffers.find(block);
    if (it == h.buffers.end()) return;
    const BufferInfo info = it->second;
    h.buffers.erase(it);
    if (info.physical && h.pooledBytes + info.bytes <= kMaxPooledBytes) {
        // Keeping a block for reuse takes memory itself; without it the block is simply freed,
        // so that giving a buffer back never fails.
        try {
            auto &blocks = h.pool[info.bytes];
            if (blocks.size() < kMaxPooledPerSize) {
                blocks.push_back(block);
                ++h.pooledBuffers;
                h.pooledBytes += info.bytes;
                return;
            }
        } catch (const std::bad_alloc &) {
        }
    }
    std::free(block);
}

int32_t allocFrame(Heap &h, size_t bytes, bool physical, DFRAME **out) {
    if (h.failAllocs && h.skipAllocs) {
        --h.skipAllocs;
    } else if (h.failAllocs) {
        --h.failAllocs;
        *out = nullptr;
        return h.failAllocsNull ? 0 : -1;
    }
    auto *frame = new (std::nothrow) DFRAME;
    if (!frame) return -1;
    std::memset(frame, 0, sizeof *frame);
    if (bytes) {
        void *block = takeBuffer(h, bytes, physical);
        if (!block) {
            delete frame;
            return -1;
        }
        frame->data = static_cast<uint8_t *>(block);
        frame->capacity = static_cast<uint32_t>(bytes);
    }
    try {
        h.records[frame] = physical;
    } catch (const std::bad_alloc &) { // no room to record the frame: nothing is handed out
        if (frame->data) {
            h.buffers.erase(frame->data);
            std::free(frame->data);
        }
        delete frame;
        return -1;
    }
    *out = frame;
    return 0;
}

int32_t freeFrame(Heap &h, DFRAME *frame) {
    if (!frame) return -1;
    if (h.failFrees) {
        --h.failFrees;
        if (h.records.count(frame)) h.refused.push_back(frame);
        return -1;
    }
    const auto it = h.records.find(frame);
    if (it == h.records.end()) return -1;
    h.records.erase(it);
    giveBuffer(h, frame->data);
    delete frame;
    return 0;
}

} // namespace

int32_t DFrameMemTrace(uint32_t op, uint32_t size, uint32_t recordSize, DFRAME **frames, const char *, int) {
    if (recordSize != kFrameRecordBytes || !frames) return -1;
    Heap &h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    switch (op) {
    case kFrameAllocPhysical:
        return allocFrame(h, size, true, frames);
    case kFrameAllocLocal:
        return allocFrame(h, size, false, frames);
    case kFrameFree:
        return freeFrame(h, frames[0]);
    case kFrameSwap: {
        DFRAME *a = frames[0], *b = frames[1];
        if (!a || !b) return -1;
        if (h.failSwaps) {
            --h.failSwaps;
            return -1;
        }
        if (a == b) return 0;
        // Members of the packed record are copied by value, never bound to references.
        uint8_t *const data = a->data;
        a->data = b->data;
        b->data = data;
        const uint32_t capacity = a->capacity, dataSize = a->dataSize;
        a->capacity = b->capacity;
        a->dataSize = b->dataSize;
        b->capacity = capacity;
        b->dataSize = dataSize;
        return 0;
    }
    case kFrameIsPhysical: {
        const auto it = h.records.find(frames[0]);
        return it != h.records.end() && it->second ? 1 : 0;
    }
    default:
        return -1;
    }
}

namespace frameheap {

Stats stats() {
    Heap &h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    return {h.records.size(), h.buffers.size(), h.pooledBuffers, h.pooledBytes};
}

void trim() {
    Heap &h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    for (auto &[size, blocks] : h.pool)
        for (void *b : blocks) std::free(b);
    h.pool.clear();
    h.pooledBuffers = 0;
    h.pooledBytes = 0;
}

void injectAllocFailure(uint32_t count, bool deliverNull, uint32_t skip) {
    Heap &h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.failAllocs = count;
    h.skipAllocs = skip;
    h.failAllocsNull = deliverNull;
}

void injectSwapFailure(uint32_t count) {
    Heap &h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.failSwaps = count;
}

void injectFreeFailure(uint32_t count) {
    Heap &h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.failFrees = count;
}

void releaseRefusedFrames() {
    Heap &h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    std::vector<DFRAME *> frames;
    frames.swap(h.refused);
    for (DFRAME *f : frames) freeFrame(h, f);
}

void clearInjectedFailures() {
    Heap &h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.failAllocs = h.skipAllocs = h.failSwaps = h.failFrees = 0;
    h.failAllocsNull = false;
}

} // namespace frameheap
} // namespace kxv

extern "C" KX_API DFRAME *kxAllocFrame(uint32_t bufferBytes) {
    KXV_GUARD_BEGIN
    DFRAME *frame = nullptr;
    if (kxv::DFrameMemTrace(kxv::kFrameAllocPhysical, bufferBytes, kxv::kFrameRecordBytes, &frame, "host",
                            0) != 0)
        return nullptr;
    return frame;
    KXV_GUARD_END(nullptr)
}

extern "C" KX_API void kxFreeFrame(DFRAME *frame) {
    KXV_GUARD_BEGIN
    if (frame) kxv::DFrameMemTrace(kxv::kFrameFree, 0, kxv::kFrameRecordBytes, &frame, "host", 0);
    KXV_GUARD_END()
}
