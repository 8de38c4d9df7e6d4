// vidPrint / vidPrintScale with arbitrary header fields, positions, scales and text on a buffer of
// exactly biSizeImage bytes: every write must stay inside it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kxvideo/text.h"

namespace {

constexpr uint32_t kCodes[] = {0,          3,          0x4C313052, 0x5230314C, 0x59565955, 0x32767579, 0x32767561,
                               0x33643038, 0x32595559, 0x55595659, 0x79757673, 0x39555659, 0x76333038, 0x76343038,
                               0x76323130, 0x76323161, 0x33643130, 0x52474742, 0x61766356, 0x30323449};

template <typename T> T take(const uint8_t *&p, size_t &n) {
    T v{};
    const size_t k = n < sizeof v ? n : sizeof v;
    std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *p = data;
    size_t n = size;
    KQMVIDEO h;
    std::memset(&h, 0, sizeof h);
    h.biWidth = take<int16_t>(p, n);
    h.biHeight = take<int16_t>(p, n);
    h.biBitCount = take<uint8_t>(p, n);
    h.biCompression = kCodes[take<uint8_t>(p, n) % (sizeof kCodes / sizeof kCodes[0])];
    h.biSizeImage = take<uint16_t>(p, n);
    const int32_t x = take<int32_t>(p, n);
    const uint32_t y = take<uint32_t>(p, n);
    const uint32_t scale = take<uint8_t>(p, n) % 40;
    const int32_t mark = take<uint8_t>(p, n) % 4;
    const bool white = take<uint8_t>(p, n) & 1;
    const std::string text(reinterpret_cast<const char *>(p), n > 64 ? 64 : n);
    std::vector<uint8_t> frame(h.biSizeImage);
    (white ? vidPrintScale : vidPrint)(&h, frame.data(), x, y, scale, text.c_str(), mark);
    return 0;
}
