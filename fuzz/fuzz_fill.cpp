// The fills (vidBlack, vidWhite, vidClearVideoFrame) on buffers of exactly the bytes the caller
// describes: any code, byte count, capacity, width, height and level.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "kxvideo/format.h"

namespace {

const uint32_t kCodes[] = {0,          3,          0x32767579, 0x32767561, 0x76323130, 0x76323161, 0x59565955,
                           0x32595559, 0x76333038, 0x76343038, 0x76343130, 0x76323136, 0x30323449, 0x79343230,
                           0x39555659, 0x4C313052, 0x5231306B, 0x62363461, 0x62343872, 0x52474741};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kxv::fuzz::Input in(data, size);
    const uint32_t code = in.pick(8) == 0 ? in.take<uint32_t>() : in.pickFrom(kCodes);
    if (in.pick(2)) {
        // DFRAME fills: the fill stops at the capacity when one is given, else at byteCount.
        const uint32_t capacity = in.take<uint16_t>() % 20000;
        uint32_t byteCount = in.take<uint32_t>();
        if (capacity == 0) byteCount %= 20000;
        std::vector<uint8_t> pixels(capacity ? capacity : byteCount);
        DFRAME frame;
        std::memset(&frame, 0, sizeof frame);
        frame.data = pixels.empty() ? nullptr : pixels.data();
        frame.capacity = capacity;
        if (in.pick(2))
            vidBlack(&frame, code, byteCount);
        else
            vidWhite(&frame, code, byteCount, in.byte() % 128);
    } else {
        const uint32_t bufferSize = in.take<uint32_t>() % 200000;
        const uint32_t width = in.pick(8) == 0 ? in.take<uint32_t>() : in.take<uint16_t>() % 800;
        const int32_t height = in.pick(8) == 0 ? in.take<int32_t>() : static_cast<int16_t>(in.take<uint16_t>()) % 400;
        std::vector<uint8_t> buffer(bufferSize ? bufferSize : 1);
        vidClearVideoFrame(buffer.data(), bufferSize, width, height, code);
    }
    return 0;
}
