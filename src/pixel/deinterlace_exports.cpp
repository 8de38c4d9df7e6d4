// The deinterlacing exports: kxDeInterlace with its field methods and its motion-adaptive
// method over a library-wide history, and the filter for three given pictures per layout.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/guard.h"
#include "kxvideo/pixel.h"
#include "pixel/deinterlace.h"
#include "pixel/deinterlace_dsp.h"
#include "platform/colorconv/fields.h"
#include "platform/sysutil/sysutil.h"

namespace kxv::pixel {
namespace {

// The stride's magnitude covers a line (and a line's samples stay countable in an int).
bool strideHolds(int32_t stride, size_t lineBytes) {
    return lineBytes <= static_cast<size_t>(INT32_MAX) &&
           static_cast<size_t>(std::llabs(static_cast<long long>(stride))) >= lineBytes;
}

// A copy of a picture with the same stride, for inputs that are also the destination.
struct PictureCopy {
    std::vector<uint8_t> bytes;
    const uint8_t *first = nullptr; // line 0 of the copy
};

PictureCopy copyPicture(const uint8_t *src, ptrdiff_t stride, int height, size_t lineBytes) {
    const size_t pitch = static_cast<size_t>(stride < 0 ? -stride : stride);
    PictureCopy c;
    c.bytes.resize(pitch * static_cast<size_t>(height - 1) + lineBytes);
    c.first = c.bytes.data() + (stride < 0 ? pitch * static_cast<size_t>(height - 1) : 0);
    for (int y = 0; y < height; ++y)
        std::memcpy(const_cast<uint8_t *>(c.first) + y * stride, src + y * stride, lineBytes);
    return c;
}

// Runs the filter; an input that is the destination buffer is read from a copy, so that
// in-place calls see the original picture.
void runFilter(DeinterlaceJob job, DeinterlaceLayout layout) {
    PictureCopy copy;
    const uint8_t *original = job.dst;
    if (job.cur == original || job.prev == original || job.next == original) {
        copy = copyPicture(original, job.srcStride, job.height, deinterlaceLineBytes(layout, job.width));
        if (job.cur == original) job.cur = copy.first;
        if (job.prev == original) job.prev = copy.first;
        if (job.next == original) job.next = copy.first;
    }
    deinterlacePicture(job, layout, initDeinterlaceDsp(CPUFeatureFlags()));
}

int32_t lineCount(int32_t height) {
    return height < 0 ? (height == INT32_MIN ? 0 : -height) : height;
}

int32_t filterExport(uint8_t *dst, int32_t dstStride, const uint8_t *cur, int32_t srcStride,
                     const uint8_t *prev, const uint8_t *next, int32_t width, int32_t height, int32_t mode,
                     int32_t parity, int32_t tff, DeinterlaceLayout layout) {
    if (!dst || !cur || width < 1 || height < 1) return 0;
    const size_t lineBytes = deinterlaceLineBytes(layout, width);
    if (!strideHolds(dstStride, lineBytes) || !strideHolds(srcStride, lineBytes)) return 0;
    runFilter({dst, dstStride, cur, prev ? prev : cur, next ? next : cur, srcStride, width, height, mode,
               parity, tff},
              layout);
    return 0;
}

// ---- method 8: the library-wide history -----------------------------------------------------

// The two previous source pictures, laid out with the source stride's magnitude, and a third
// buffer that takes the incoming picture before the filter runs (so that the destination may
// be the source). Rotating the three buffers moves the newer picture into the older one.
struct History {
    std::mutex lock;
    bool valid = false;
    int32_t height = 0;
    int32_t stride = 0;
    std::vector<uint8_t> older, newer, incoming;
};

History &history() {
    static History h;
    return h;
}

void copyInto(std::vector<uint8_t> &buffer, const uint8_t *src, int32_t srcStride, int height, size_t pitch,
              size_t lineBytes) {
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer.data() + y * pitch, src + y * static_cast<ptrdiff_t>(srcStride), lineBytes);
}

void adaptiveWithHistory(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride,
                         int32_t width, int32_t height) {
    const size_t lineBytes = static_cast<size_t>(width) * 4;
    if (!strideHolds(dstStride, lineBytes) || !strideHolds(srcStride, lineBytes)) return;
    const size_t pitch = static_cast<size_t>(std::llabs(static_cast<long long>(srcStride)));
    History &h = history();
    std::lock_guard<std::mutex> guard(h.lock);
    if (!h.valid || h.height != height || h.stride != srcStride) {
        const size_t bytes = (static_cast<size_t>(height) + 3) * pitch;
        h.older.assign(bytes, 0);
        h.newer.assign(bytes, 0);
        h.incoming.assign(bytes, 0);
        copyInto(h.older, src, srcStride, height, pitch, lineBytes);
        copyInto(h.newer, src, srcStride, height, pitch, lineBytes);
        h.valid = true;
        h.height = height;
        h.stride = srcStride;
    }
    copyInto(h.incoming, src, srcStride, height, pitch, lineBytes);
    const int fieldFlags = height > 625 ? 1 : 0;
    const DeinterlaceJob job{dst,
                             dstStride,
                             h.newer.data(),
                             h.older.data(),
                             h.incoming.data(),
                             static_cast<ptrdiff_t>(pitch),
                             width,
                             height,
                             0,
                             fieldFlags,
                             fieldFlags};
    deinterlacePicture(job, DeinterlaceLayout::Bgra32, initDeinterlaceDsp(CPUFeatureFlags()));
    h.older.swap(h.newer);    // the newer picture becomes the older one
    h.newer.swap(h.incoming); // the source becomes the newer one
}

} // namespace
} // namespace kxv::pixel

using kxv::pixel::DeinterlaceLayout;

extern "C" KX_API int32_t kxDeInterlace(uint8_t *dst, int32_t dstStride, const uint8_t *src,
                                        int32_t srcStride, int32_t width, int32_t height, int32_t option,
                                        int32_t method) {
    KXV_GUARD_BEGIN
    if (!dst || !src || width < 1 || height < 1) return 0;
    // Both strides must cover a line (a source stride of 0 is not "the destination's").
    const size_t lineBytes = static_cast<size_t>(width) * 4;
    if (!kxv::pixel::strideHolds(dstStride, lineBytes) || !kxv::pixel::strideHolds(srcStride, lineBytes))
        return 0;
    switch (method) {
    case 0:
    case 2:
    case 3:
    case 6:
        kxv::ccnvt_change_field_rgb(dst, kxv::kFieldDoubleFirst, width, height, dstStride, src, srcStride);
        break;
    case 4:
        kxv::ccnvt_change_field_rgb(dst, kxv::kFieldBlend, width, height, dstStride, src, srcStride);
        break;
    case 5:
        kxv::ccnvt_change_field_rgb(
            dst, option == 1 || option == 2 ? kxv::kFieldDoubleSecond : kxv::kFieldDoubleFirst, width, height,
            dstStride, src, srcStride);
        break;
    case 8:
        kxv::pixel::adaptiveWithHistory(dst, dstStride, src, srcStride, width, height);
        break;
    default:
        break; // 1, 7 and anything else: nothing
    }
    return 0;
    KXV_GUARD_END(0)
}

extern "C" KX_API int32_t kxDeInterlaceY_BGRA32(uint8_t *dst, int32_t dstStride, const uint8_t *cur,
                                                int32_t srcStride, const uint8_t *prev, const uint8_t *next,
                                                int32_t width, int32_t height, int32_t mode, int32_t parity,
                                                int32_t topFieldFirst) {
    KXV_GUARD_BEGIN
    return kxv::pixel::filterExport(dst, dstStride, cur, srcStride, prev, next, width, height, mode, parity,
                                    topFieldFirst, DeinterlaceLayout::Bgra32);
    KXV_GUARD_END(0)
}

extern "C" KX_API int32_t kxDeInterlaceY_UYVY(uint8_t *dst, int32_t dstStride, const uint8_t *cur,
                                              int32_t srcStride, const uint8_t *prev, const uint8_t *next,
                                              int32_t width, int32_t height, int32_t mode, int32_t parity,
                                              int32_t topFieldFirst) {
    KXV_GUARD_BEGIN
    return kxv::pixel::filterExport(dst, dstStride, cur, srcStride, prev, next, width,
                                    kxv::pixel::lineCount(height), mode, parity, topFieldFirst,
                                    DeinterlaceLayout::Uyvy8);
    KXV_GUARD_END(0)
}

extern "C" KX_API int32_t kxDeInterlaceY_v210(uint8_t *dst, int32_t dstStride, const uint8_t *cur,
                                              int32_t srcStride, const uint8_t *prev, const uint8_t *next,
                                              int32_t width, int32_t height, int32_t mode, int32_t parity,
                                              int32_t topFieldFirst) {
    KXV_GUARD_BEGIN
    return kxv::pixel::filterExport(dst, dstStride, cur, srcStride, prev, next, width,
                                    kxv::pixel::lineCount(height), mode, parity, topFieldFirst,
                                    DeinterlaceLayout::V210);
    KXV_GUARD_END(0)
}
