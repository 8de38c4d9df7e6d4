#include "platform/colorconv/flip.h"

#include <algorithm>
#include <cstring>

namespace kxv {

int ccnvt_flip_vert(const void *src, void *dst, uint32_t width, uint32_t height, size_t rowBytes) {
    if (!src || !dst) return -1;
    if (width == 0 || height == 0 || rowBytes == 0) return 0;
    const auto *in = static_cast<const uint8_t *>(src);
    auto *out = static_cast<uint8_t *>(dst);
    if (in != out) {
        for (size_t y = 0; y < height; ++y)
            std::memcpy(out + y * rowBytes, in + (height - 1 - y) * rowBytes, rowBytes);
        return 0;
    }
    // In place: swap row pairs from the outside in, through a small bounce buffer.
    uint8_t bounce[4096];
    for (size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t *a = out + top * rowBytes;
        uint8_t *b = out + bottom * rowBytes;
        for (size_t done = 0; done < rowBytes; done += sizeof bounce) {
            const size_t n = std::min(sizeof bounce, rowBytes - done);
            std::memcpy(bounce, a + done, n);
            std::memcpy(a + done, b + done, n);
            std::memcpy(b + done, bounce, n);
        }
    }
    return 0;
}

} // namespace kxv
