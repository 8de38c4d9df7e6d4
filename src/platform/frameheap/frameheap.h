// Frame memory: DFRAME records with pixel buffers, from a pooled physical-frame heap or a plain
// local heap. Every record and buffer handed out is tracked, so that buffers can be exchanged
// between frames and each one still goes back to the heap it came from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kxvideo/types.h"

namespace kxv {

// Operation codes of DFrameMemTrace.
constexpr uint32_t kFrameAllocPhysical = 10;       // frames[0] := new frame, buffer of `size` bytes
constexpr uint32_t kFrameAllocLocal = 0x8000000Au; // the same from the local heap
constexpr uint32_t kFrameFree = 11;                // frees frames[0] and the buffer it holds
constexpr uint32_t kFrameSwap = 15;                // exchanges the buffers of frames[0] and frames[1]
constexpr uint32_t kFrameIsPhysical = 18;          // non-zero when frames[0] lives in the physical heap

constexpr uint32_t kFrameRecordBytes = sizeof(DFRAME);

// One frame-memory operation. `recordSize` must be sizeof(DFRAME); `tag` and `line` name the
// caller for diagnostics. Returns 0 on success and -1 on failure; operation 18 returns 1 or 0.
// A swap exchanges data, capacity and dataSize and works on any two records. A free refuses
// records the heap did not hand out; a buffer it did not hand out is left to its owner.
int32_t DFrameMemTrace(uint32_t op, uint32_t size, uint32_t recordSize, DFRAME **frames, const char *tag,
                       int line);

namespace frameheap {

struct Stats {
    size_t liveFrames = 0;    // records handed out and not yet freed
    size_t liveBuffers = 0;   // buffers handed out and not yet freed
    size_t pooledBuffers = 0; // physical-heap buffers kept for reuse
    size_t pooledBytes = 0;
};
Stats stats();
// Returns every pooled buffer to the system.
void trim();

// Fault injection for tests: the next `count` operations of the kind fail (after `skip`
// allocations that succeed). An allocation failure either reports -1 or, with `deliverNull`,
// reports success without a frame.
void injectAllocFailure(uint32_t count, bool deliverNull = false, uint32_t skip = 0);
void injectSwapFailure(uint32_t count);
void injectFreeFailure(uint32_t count);
void clearInjectedFailures();
// Frees the frames whose free an injected failure refused.
void releaseRefusedFrames();

} // namespace frameheap
} // namespace kxv
