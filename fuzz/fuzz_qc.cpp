// kxqcVideoFrame on public surfaces built from the input: layout, size (up to pictures that reach
// the worker pool), row bytes (too short ones are refused by kxCreateSurface), any record bytes
// (thresholds included, NaN and infinities too) and a previous picture that may differ in
// layout or size from the current one. Picture bytes repeat the rest of the input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "kxvideo/host_surface.h"
#include "kxvideo/qc.h"

namespace {

const uint32_t kLayouts[] = {KX_SURFACE_UYVY,   KX_SURFACE_V210,     KX_SURFACE_YUY2,
                             KX_SURFACE_BGRA32, KX_SURFACE_YUV422P8, KX_SURFACE_YUV422P10};

// Bytes per row a layout needs at least, from the surface header.
uint32_t rowBytesOf(uint32_t layout, uint32_t width) {
    switch (layout) {
    case KX_SURFACE_BGRA32:
        return 4 * width;
    case KX_SURFACE_V210:
        return (width + 5) / 6 * 16;
    case KX_SURFACE_YUV422P8:
        return (width + 1) / 2 * 2;
    case KX_SURFACE_YUV422P10:
        return (width + 1) / 2 * 4;
    default:
        return (width + 1) / 2 * 4;
    }
}

struct Picture {
    std::vector<uint8_t> bytes;
    KXDraw *surface = nullptr;
    ~Picture() { kxReleaseSurface(surface); }
};

void makePicture(kxv::fuzz::Input &in, Picture &p, uint32_t layout, uint32_t width, uint32_t height) {
    const int32_t slack = static_cast<int8_t>(in.byte()) % 9; // may make the rows too short
    const int64_t rb = static_cast<int64_t>(rowBytesOf(layout, width)) + slack * 2;
    const uint32_t rowBytes = rb > 0 ? static_cast<uint32_t>(rb) : 0;
    const bool planar = layout == KX_SURFACE_YUV422P8 || layout == KX_SURFACE_YUV422P10;
    p.bytes.resize(static_cast<size_t>(rowBytes) * height * (planar ? 2 : 1) + 1);
    in.fill(p.bytes.data(), p.bytes.size());
    p.surface = kxCreateSurface(layout, width, height, rowBytes, p.bytes.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kxv::fuzz::Input in(data, size);
    const uint32_t layout = in.pickFrom(kLayouts);
    const uint32_t sizeClass = in.pick(16);
    // Mostly small pictures; one in sixteen is large enough (>= 500000 sampled pixels) for the pool.
    uint32_t width = 1 + in.take<uint16_t>() % (sizeClass == 0 ? 1920 : 160);
    uint32_t height = 1 + in.take<uint16_t>() % (sizeClass == 0 ? 1080 : 120);
    if (sizeClass == 0 && static_cast<uint64_t>(width) * height < 500000) width = 1024, height = 512;
    const uint32_t flags = in.byte();

    QCRECORD record;
    std::memset(&record, 0, sizeof record);
    // Up to 24 patches of the record: bytes, 32-bit words or doubles at any aligned offset.
    uint8_t *bytes = reinterpret_cast<uint8_t *>(&record);
    for (uint32_t n = in.pick(25); n > 0; --n) {
        const uint32_t kind = in.pick(3);
        const size_t at = in.take<uint16_t>() % sizeof record;
        if (kind == 0) {
            bytes[at] = static_cast<uint8_t>(in.byte());
        } else if (kind == 1 && at / 4 * 4 + 4 <= sizeof record) {
            const uint32_t v = in.take<uint32_t>();
            std::memcpy(bytes + at / 4 * 4, &v, 4);
        } else if (at / 8 * 8 + 8 <= sizeof record) {
            const double v = in.take<double>();
            std::memcpy(bytes + at / 8 * 8, &v, 8);
        }
    }

    Picture current, previous;
    makePicture(in, current, layout, width, height);
    if (!current.surface) return 0;
    const bool mismatched = flags & 8;
    const uint32_t prevLayout = mismatched ? in.pickFrom(kLayouts) : layout;
    const uint32_t prevWidth = mismatched ? 1 + in.take<uint16_t>() % 200 : width;
    const uint32_t prevHeight = mismatched ? 1 + in.take<uint16_t>() % 200 : height;
    if (!(flags & 4)) makePicture(in, previous, prevLayout, prevWidth, prevHeight);
    kxqcVideoFrame(current.surface, previous.surface, &record, 0, 0);
    return 0;
}
