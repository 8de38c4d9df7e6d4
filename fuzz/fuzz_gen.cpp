// videoGen on frames described by fuzzed headers, records, rectangles and offsets. The frame
// buffer is exactly the size of the described format, so any write past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gen/formats.h"
#include "kxvideo/gen.h"

namespace {

const uint32_t kCodes[] = {0,          3,          0x32767579, 0x79757632, 0x32567579, 0x59565955, 0x564E5955,
                           0x76757963, 0x32595559, 0x564E5559, 0x79757673, 0x79757675, 0x55595659, 0x76323136,
                           0x76333038, 0x76343038, 0x76343130, 0x76323130, 0x79343230, 0x39555659, 0x30323449};

struct Reader {
    const uint8_t *p;
    size_t n;
    template <typename T>
    T take() {
        T v{};
        const size_t k = n < sizeof v ? n : sizeof v;
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader in{data, size};
    struct {
        KXBITMAPINFOHEADER header;
        uint8_t palette[1024];
    } desc{};
    const uint8_t codeIndex = in.take<uint8_t>();
    desc.header.biCompression = kCodes[codeIndex % (sizeof kCodes / sizeof kCodes[0])];
    desc.header.biWidth = in.take<uint8_t>() % 80;
    desc.header.biHeight = static_cast<int8_t>(in.take<uint8_t>()) % 64;
    desc.header.biBitCount = in.take<uint8_t>() % 40;
    desc.header.biClrImportant = in.take<uint16_t>() % 300;
    const uint32_t width = in.take<uint8_t>() % 160;
    const uint32_t height = in.take<uint8_t>() % 120;
    const uint32_t pattern = in.take<uint8_t>();
    const uint8_t flags = in.take<uint8_t>();
    int32_t offset[2] = {in.take<int16_t>(), in.take<int16_t>()};
    GenParams params = in.take<GenParams>();

    const uint32_t w = desc.header.biWidth > 0 ? static_cast<uint32_t>(desc.header.biWidth) : 0;
    const uint32_t h = static_cast<uint32_t>(desc.header.biHeight < 0 ? -desc.header.biHeight : desc.header.biHeight);
    std::vector<uint8_t> frame(kxv::gen::generatorFrameBytes(desc.header.biCompression, desc.header.biBitCount, w, h));
    videoGen(&desc.header, frame.empty() ? nullptr : frame.data(), width, height, pattern, flags & 1 ? &params : nullptr,
             flags & 2, offset);
    return 0;
}
