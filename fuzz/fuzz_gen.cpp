// videoGen through its public size query: a frame of exactly the bytes the query answers (no
// frame when it answers 0), any header, record, pattern, rectangle (up to 2^32 - 1 each way)
// and offset. Any write past the frame is caught; any rectangle must cost only the frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "kxvideo/gen.h"

namespace {

const uint32_t kCodes[] = {0,          3,          0x32767579, 0x79757632, 0x32567579, 0x59565955, 0x564E5955,
                           0x76757963, 0x32595559, 0x564E5559, 0x79757673, 0x79757675, 0x55595659, 0x76323136,
                           0x76333038, 0x76343038, 0x76343130, 0x76323130, 0x79343230, 0x39555659, 0x30323449};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kxv::fuzz::Input in(data, size);
    struct {
        KXBITMAPINFOHEADER header;
        uint8_t palette[1024];
    } desc{};
    desc.header.biCompression = in.pick(8) == 0 ? in.take<uint32_t>() : in.pickFrom(kCodes);
    const bool large = in.pick(16) == 0;
    desc.header.biWidth = static_cast<int16_t>(in.take<uint16_t>()) % (large ? 2048 : 200);
    desc.header.biHeight = static_cast<int16_t>(in.take<uint16_t>()) % (large ? 1200 : 160);
    desc.header.biBitCount = static_cast<uint16_t>(in.byte() % 40);
    desc.header.biClrImportant = in.take<uint16_t>() % 300;
    const uint32_t wide = in.pick(4);
    const uint32_t width = wide == 0 ? in.take<uint32_t>() : in.take<uint16_t>() % 400;
    const uint32_t height = wide == 0 ? in.take<uint32_t>() : in.take<uint16_t>() % 300;
    const uint32_t pattern = in.byte();
    const uint32_t flags = in.byte();
    int32_t offset[2] = {in.take<int32_t>(), in.take<int32_t>()};
    GenParams params = in.take<GenParams>();

    const uint32_t bytes = videoGen(&desc.header, nullptr, width, height, pattern, nullptr, 0, nullptr);
    std::vector<uint8_t> frame(bytes);
    in.fill(frame.data(), frame.size());
    videoGen(&desc.header, bytes ? frame.data() : nullptr, width, height, pattern, (flags & 1) ? &params : nullptr,
             flags & 2, (flags & 4) ? nullptr : offset);
    return 0;
}
