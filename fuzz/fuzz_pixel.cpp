// The SDR-to-HDR conversions and the deinterlacers on fuzzed pictures: any width and height,
// strides of either sign (short ones must be refused), in-place calls, reference levels of any
// value (NaN and infinities too), every method and mode. Buffers hold exactly the lines the
// strides describe; bytes beyond `width` pixels of a line must be left alone by the conversions.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "kxvideo/pixel.h"

namespace {

using Hdr = int32_t (*)(const uint8_t *, int32_t, uint8_t *, int32_t, int32_t, int32_t, float, float);
const Hdr kUyvy[] = {ConvertUYVY8_SDR709_to_UYVY8_HLG2020, ConvertUYVY8_SDR709_to_UYVY8_HDR10_PQ2020,
                     ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HLG, ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HDR10_PQ};
const Hdr kV210[] = {ConvertV210_SDR709_to_V210_HLG2020, ConvertV210_SDR709_to_V210_HDR10_PQ2020,
                     ConvertV210_SDR709_LumaOnly_to_V210_HLG, ConvertV210_SDR709_LumaOnly_to_V210_HDR10_PQ};

using Filter = int32_t (*)(uint8_t *, int32_t, const uint8_t *, int32_t, const uint8_t *, const uint8_t *, int32_t,
                           int32_t, int32_t, int32_t, int32_t);

// A picture of `lines` lines `stride` bytes apart (either sign), `line` bytes used per line.
struct Picture {
    std::vector<uint8_t> bytes;
    uint8_t *first = nullptr; // line 0
    Picture(kxv::fuzz::Input &in, int32_t stride, int32_t lines, size_t line) {
        const size_t pitch = static_cast<size_t>(stride < 0 ? -int64_t(stride) : stride);
        const size_t reach = pitch >= line && lines > 0 ? pitch * size_t(lines - 1) + line : line + 1;
        bytes.resize(reach ? reach : 1);
        in.fill(bytes.data(), bytes.size());
        first = bytes.data() + (stride < 0 && pitch >= line && lines > 0 ? pitch * size_t(lines - 1) : 0);
    }
};

int32_t strideFor(kxv::fuzz::Input &in, size_t line) {
    int64_t s = static_cast<int64_t>(line) + static_cast<int8_t>(in.byte()) % 8;
    if (s < 0) s = 0;
    return in.pick(4) == 0 ? -static_cast<int32_t>(s) : static_cast<int32_t>(s);
}

void hdr(kxv::fuzz::Input &in) {
    const bool v210 = in.pick(2);
    const Hdr f = v210 ? kV210[in.pick(4)] : kUyvy[in.pick(4)];
    const int32_t width = static_cast<int16_t>(in.take<uint16_t>()) % 400;
    const int32_t height = static_cast<int16_t>(in.take<uint16_t>()) % 200;
    const size_t line = width > 0 ? (v210 ? size_t(width) / 6 * 16 : size_t(width) * 2) : 0;
    const int32_t srcStride = strideFor(in, line), dstStride = strideFor(in, line);
    const float white = in.take<float>(), reference = in.take<float>();
    Picture src(in, srcStride, height, line);
    if (in.pick(4) == 0) { // in place
        f(src.first, srcStride, src.first, srcStride, width, height, white, reference);
        return;
    }
    Picture dst(in, dstStride, height, line);
    const std::vector<uint8_t> before = dst.bytes;
    if (f(src.first, srcStride, dst.first, dstStride, width, height, white, reference) != 1) {
        if (dst.bytes != before) std::abort(); // a refused call writes nothing
        return;
    }
    // Only `width` pixels of each line are written.
    const size_t pitch = static_cast<size_t>(dstStride < 0 ? -int64_t(dstStride) : dstStride);
    for (int32_t y = 0; y < height; ++y) {
        const size_t at = static_cast<size_t>((dst.first - dst.bytes.data()) + int64_t(y) * dstStride);
        for (size_t k = line; k < pitch && at + k < dst.bytes.size() && (y + 1 < height || dstStride < 0); ++k)
            if (dst.bytes[at + k] != before[at + k]) std::abort();
    }
}

void deinterlace(kxv::fuzz::Input &in) {
    const uint32_t which = in.pick(4);
    const int32_t width = static_cast<int16_t>(in.take<uint16_t>()) % 300;
    const int32_t height = static_cast<int16_t>(in.take<uint16_t>()) % 200;
    const int32_t lines = height < 0 ? -height : height;
    const size_t w = width > 0 ? size_t(width) : 0;
    const size_t line = which == 2 ? (w + 1) / 2 * 4 : which == 3 ? (w + 5) / 6 * 16 : w * 4;
    const int32_t srcStride = strideFor(in, line);
    const int32_t dstStride = in.pick(2) ? srcStride : strideFor(in, line);
    const int32_t mode = in.take<int32_t>(), parity = in.take<int32_t>(), tff = in.take<int32_t>();
    const int32_t option = static_cast<int32_t>(in.pick(4)), method = static_cast<int32_t>(in.pick(10));
    const uint32_t shape = in.byte();
    Picture cur(in, srcStride, lines, line), prev(in, srcStride, lines, line), next(in, srcStride, lines, line);
    Picture dst(in, dstStride, lines, line);
    uint8_t *out = (shape & 1) && dstStride == srcStride ? cur.first : dst.first; // in place
    if (which == 0) {
        kxDeInterlace(out, dstStride, cur.first, srcStride, width, height, option, method);
        return;
    }
    static const Filter kFilters[] = {kxDeInterlaceY_BGRA32, kxDeInterlaceY_BGRA32, kxDeInterlaceY_UYVY,
                                      kxDeInterlaceY_v210};
    kFilters[which](out, dstStride, cur.first, srcStride, (shape & 2) ? prev.first : nullptr,
                    (shape & 4) ? next.first : nullptr, width, height, mode, parity, tff);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kxv::fuzz::Input in(data, size);
    if (in.pick(2))
        hdr(in);
    else
        deinterlace(in);
    return 0;
}
