// The conversion calls on fuzzed format records (any code, size fields, stride and private data,
// biSizeImage and maxFrameSize 0xFFFFFFFF included): vidSetConversion's buffer size must follow the format,
// and vidConvert and Convert2Preview run on frames from the public frame services of exactly the bytes the
// plan asks for, with input data of any length.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "kxvideo/convert.h"
#include "kxvideo/host_frames.h"

namespace {

const uint32_t kCodes[] = {0,          0,          0x32767579, 0x59565955, 0x32595559,
                           0x76323130, 0x76333038, 0x76343038, 0x4C313052, 0x5231306B,
                           0x62363461, 0x62343872, 0x61766331, 0x61707368};
const uint16_t kBits[] = {24, 32, 16, 20, 24, 32, 48, 64, 10, 8};

void formatOf(kxv::fuzz::Input &in, KQMVIDEO &f) {
    std::memset(&f, 0, sizeof f);
    f.biSize = in.pick(4) ? 40 : in.take<uint16_t>();
    f.biWidth = 1 + in.take<uint16_t>() % 320;
    f.biHeight = static_cast<int16_t>(in.take<uint16_t>()) % 240;
    f.biPlanes = 1;
    f.biBitCount = in.pickFrom(kBits);
    f.biCompression = in.pick(8) == 0 ? in.take<uint32_t>() : in.pickFrom(kCodes);
    f.codecFourcc = in.pick(2) ? f.biCompression : in.pickFrom(kCodes);
    const uint32_t sizeKind = in.pick(4);
    f.biSizeImage = sizeKind == 0 ? 0xFFFFFFFFu : sizeKind == 1 ? 0 : in.take<uint32_t>() % (4u << 20);
    const uint32_t largestKind = in.pick(4);
    f.maxFrameSize = largestKind == 0 ? 0xFFFFFFFFu : largestKind == 1 ? in.take<uint32_t>() % (4u << 20) : 0;
    f.stride = in.pick(2) ? 0 : in.take<uint16_t>();
    f.rate = in.take<uint8_t>();
    f.rateScale = in.take<uint8_t>();
    f.formatFlags = in.take<uint32_t>();
    const uint32_t privateBytes = in.pick(16);
    for (uint32_t i = 0; i < privateBytes; ++i) f.privateData[i] = static_cast<uint8_t>(in.byte());
}

uint64_t pictureBound(const KQMVIDEO &f) {
    const uint64_t w = uint32_t(f.biWidth), h = f.biHeight < 0 ? uint64_t(-int64_t(f.biHeight)) : f.biHeight;
    return w * (h + 32) * 16;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kxv::fuzz::Input in(data, size);
    KQMVIDEO source, target;
    formatOf(in, source);
    formatOf(in, target);
    const uint32_t inBytes = in.take<uint16_t>() % 60000;
    uint32_t bufferSize = 0;
    VidConversion *plan = vidSetConversion(&source, &target, in.take<uint32_t>(), &bufferSize);
    if (plan) {
        // The frame buffer follows the two formats (plus the maximum frame size a format
        // declares), never a size field the caller left unknown (0 or 0xFFFFFFFF).
        auto unknown = [](uint32_t v) { return v == 0 || v == 0xFFFFFFFFu; };
        auto declared = [&](uint32_t v) { return unknown(v) ? uint64_t(0) : uint64_t(v); };
        const uint64_t bound = pictureBound(source) + pictureBound(target) +
                               (declared(source.maxFrameSize) + declared(target.maxFrameSize)) * 2 +
                               (16u << 20);
        if (unknown(source.biSizeImage) && unknown(target.biSizeImage) && bufferSize > bound) std::abort();
        uint32_t value = 0;
        vidGetCodecOption(plan, in.byte(), &value);
        vidSetCodecOption(plan, in.byte(), in.take<uint32_t>());
        DFRAME *src = kxAllocFrame(inBytes ? inBytes : 1);
        DFRAME *dst = bufferSize <= (64u << 20) ? kxAllocFrame(bufferSize) : nullptr;
        if (src && dst) {
            in.fill(src->data, inBytes);
            src->dataSize = in.pick(4) ? inBytes : in.take<uint32_t>() % (inBytes + 1);
            vidConvert(plan, src, dst, in.byte());
        }
        kxFreeFrame(dst);
        kxFreeFrame(src);
        vidFreeConversion(plan);
    }
    if (in.pick(2)) {
        DFRAME *frame = kxAllocFrame(inBytes ? inBytes : 1);
        if (frame) {
            in.fill(frame->data, inBytes);
            frame->dataSize = inBytes;
            // A preview never claims more valid bytes than its buffer holds.
            if (Convert2Preview(&frame, &source) == 0 && frame->capacity && frame->dataSize > frame->capacity)
                std::abort();
            kxFreeFrame(frame);
        }
    }
    return 0;
}
