// Convert2Preview: one frame to 32-bit B G R A of the same size, in a new frame from FrameHeap.
#include <cstring>

#include "convert/conversion.h"
#include "core/log.h"
#include "platform/frameheap/frameheap.h"
#include "core/guard.h"

extern "C" KX_API int32_t Convert2Preview(DFRAME **frame, const KQMVIDEO *format) {
    KXV_GUARD_BEGIN
    using namespace kxv;
    if (!frame || !*frame || !format) return -1;
    KQMVIDEO preview = *format;
    preview.biCompression = 0;
    preview.biBitCount = 32;
    preview.stride = preview.biWidth > 0 ? uint32_t(preview.biWidth) * 4 : 0;
    preview.codecFourcc = 0;
    preview.auxFourcc = 0;

    uint32_t bufferSize = 0;
    VidConversion *plan = vidSetConversion(format, &preview, 0, &bufferSize);
    if (!plan) {
        logWarning("Unable to create conversion for convert to preview");
        return -1;
    }
    DFRAME *fresh = nullptr;
    if (DFrameMemTrace(kFrameAllocPhysical, bufferSize, kFrameRecordBytes, &fresh, convert::kHeapTag,
                       __LINE__) != 0 ||
        !fresh) {
        logWarning("Unable to allocate frame for convert to preview");
        vidFreeConversion(plan);
        return -1;
    }
    const int32_t result = vidConvert(plan, *frame, fresh, 0);
    vidFreeConversion(plan);
    if (result != 0) {
        // The caller keeps the picture it had rather than an empty frame.
        DFrameMemTrace(kFrameFree, 0, kFrameRecordBytes, &fresh, convert::kHeapTag, __LINE__);
        return result;
    }
    if (DFrameMemTrace(kFrameFree, 0, kFrameRecordBytes, frame, convert::kHeapTag, __LINE__) != 0)
        logWarning("Unable to free frame from convert to preview");
    *frame = fresh;
    return result;
    KXV_GUARD_END(-1)
}
