#include "platform/colorconv/fields.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kxv {
namespace {

struct FieldFrame {
    uint8_t *dst;
    ptrdiff_t dstStride;
    const uint8_t *src;
    ptrdiff_t srcStride;
    size_t lineBytes;
    int32_t height;
    uint8_t *dstLine(int32_t y) const { return dst + y * dstStride; }
    const uint8_t *srcLine(int32_t y) const { return src + y * srcStride; }
};

// Lines are moved with memmove: the destination may be the source itself.
void copyFromLine(const FieldFrame &f, int32_t y, int32_t from) {
    std::memmove(f.dstLine(y), f.srcLine(from), f.lineBytes);
}

void doubleFirst(const FieldFrame &f) {
    for (int32_t y = 0; y < f.height; ++y) copyFromLine(f, y, (y & 1) ? y - 1 : y);
}

void doubleSecond(const FieldFrame &f) {
    for (int32_t y = 0; y < f.height; ++y) {
        int32_t from = y;
        if ((y & 1) == 0) from = y + 1 < f.height ? y + 1 : (y > 0 ? y - 1 : y);
        copyFromLine(f, y, from);
    }
}

void blend(const FieldFrame &f) {
    if (f.height == 1) {
        copyFromLine(f, 0, 0);
        return;
    }
    // Source lines are saved before their destination line is written, so that an in-place
    // call still blends original lines.
    std::vector<uint8_t> above(f.lineBytes), line(f.lineBytes);
    std::memcpy(above.data(), f.srcLine(1), f.lineBytes); // mirror of line 1 above line 0
    for (int32_t y = 0; y < f.height; ++y) {
        std::memcpy(line.data(), f.srcLine(y), f.lineBytes);
        const uint8_t *below = y + 1 < f.height ? f.srcLine(y + 1) : above.data();
        uint8_t *d = f.dstLine(y);
        for (size_t i = 0; i < f.lineBytes; ++i)
            d[i] = static_cast<uint8_t>((above[i] + 2 * line[i] + below[i] + 2) >> 2);
        above.swap(line);
    }
}

} // namespace

int32_t ccnvt_change_field_rgb(uint8_t *dst, int32_t operation, int32_t width, int32_t height,
                               int32_t dstStride, const uint8_t *src, int32_t srcStride) {
    if (operation != kFieldDoubleFirst && operation != kFieldBlend && operation != kFieldDoubleSecond)
        return -1;
    if (!dst || !src || width < 1 || height < 1) return -1;
    if (srcStride == 0) srcStride = dstStride;
    const size_t lineBytes = static_cast<size_t>(width) * 4;
    if (static_cast<size_t>(std::llabs(dstStride)) < lineBytes ||
        static_cast<size_t>(std::llabs(srcStride)) < lineBytes)
        return -1;
    const FieldFrame f{dst, dstStride, src, srcStride, lineBytes, height};
    switch (operation) {
    case kFieldDoubleFirst:
        doubleFirst(f);
        break;
    case kFieldBlend:
        blend(f);
        break;
    default:
        doubleSecond(f);
        break;
    }
    return 0;
}

} // namespace kxv
