/* KXVideo host services: frame memory.
 *
 * The conversion pipeline (vidConvert, Convert2Preview) exchanges pixel buffers between the
 * frames it is handed and its own working frames instead of copying pictures, and frees its
 * working frames afterwards. A frame handed to the pipeline must therefore come from
 * kxAllocFrame and be released with kxFreeFrame: after a call, the frame may hold a different
 * buffer from the same heap, and kxFreeFrame releases whichever buffer it then holds.
 * Convert2Preview replaces the caller's frame by a new one from this heap and frees the old one.
 *
 * Buffers are page-aligned; freed buffers are kept for reuse by frames of the same size.
 * Both calls are safe from any thread. */
#ifndef KXVIDEO_HOST_FRAMES_H
#define KXVIDEO_HOST_FRAMES_H

#include "kxvideo/types.h"

KX_EXTERN_C_BEGIN

/* A zeroed frame record with a buffer of `bufferBytes` bytes (capacity = bufferBytes,
 * dataSize = 0; 0 bytes gives a record without a buffer). Null when memory is short. */
KX_API DFRAME *kxAllocFrame(uint32_t bufferBytes);

/* Releases a frame from kxAllocFrame (or handed back by Convert2Preview) and its buffer.
 * Null and records the heap did not hand out are ignored. */
KX_API void kxFreeFrame(DFRAME *frame);

KX_EXTERN_C_END

#endif /* KXVIDEO_HOST_FRAMES_H */
