// kxqcVideoFrame on surfaces built from the input: layout, size, row padding, record settings and
// disable bytes from the first bytes, pixels (current and previous picture) from the rest.
#include <cstdint>
#include <cstring>
#include <vector>

#include "kxvideo/qc.h"
#include "platform/textdraw/textdraw.h"

namespace {

const uint32_t kLayouts[] = {KX_SURFACE_UYVY,   KX_SURFACE_V210,     KX_SURFACE_YUY2,
                             KX_SURFACE_BGRA32, KX_SURFACE_YUV422P8, KX_SURFACE_YUV422P10};

struct Reader {
    const uint8_t *data;
    size_t size, pos = 0;
    uint32_t byte() { return pos < size ? data[pos++] : 0; }
    uint32_t word() { return byte() | byte() << 8; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader in{data, size};
    const uint32_t layout = kLayouts[in.byte() % 6];
    const uint32_t width = 1 + in.byte() % 96, height = 1 + in.byte() % 64;
    const uint32_t pad = (in.byte() % 4) * 4;
    const uint32_t flags = in.byte();

    QCRECORD record;
    std::memset(&record, 0, sizeof record);
    record.samplingPercent = in.byte();
    record.roiLeft = in.byte();
    record.roiRight = in.byte();
    record.roiTop = in.byte();
    record.roiBottom = in.byte();
    record.pqCoded = flags & 1;
    record.flash.flashStep = (flags & 2) ? in.byte() / 64.0 : 0.0;
    // A few groups on or off from the input.
    uint8_t *bytes = reinterpret_cast<uint8_t *>(&record);
    const size_t groups[] = {
        offsetof(QCRECORD, luma),         offsetof(QCRECORD, lumaChange),    offsetof(QCRECORD, borders),
        offsetof(QCRECORD, blackFrame),   offsetof(QCRECORD, sharpness),     offsetof(QCRECORD, flash),
        offsetof(QCRECORD, lineDropouts), offsetof(QCRECORD, columnBanding), offsetof(QCRECORD, stuckBlocks),
        offsetof(QCRECORD, fieldOrder),   offsetof(QCRECORD, cadence),       offsetof(QCRECORD, rgb)};
    const uint32_t off = in.word();
    for (size_t i = 0; i < sizeof groups / sizeof groups[0]; ++i) bytes[groups[i]] = (off >> i) & 1;

    uint32_t rowBytes = kxv::surfaceMinRowBytes(layout, width) + pad;
    if (layout == KX_SURFACE_YUV422P8 && (rowBytes & 1)) ++rowBytes;
    const bool planar = layout == KX_SURFACE_YUV422P8 || layout == KX_SURFACE_YUV422P10;
    const size_t frameBytes = static_cast<size_t>(rowBytes) * height * (planar ? 2 : 1);
    std::vector<uint8_t> current(frameBytes), previous(frameBytes);
    for (size_t i = 0; i < frameBytes; ++i) current[i] = static_cast<uint8_t>(in.byte());
    for (size_t i = 0; i < frameBytes; ++i) previous[i] = static_cast<uint8_t>(current[i] ^ in.byte());

    kxv::DrawPtr frame(kxv::GetDraw(layout, width, height, rowBytes, current.data()));
    kxv::DrawPtr before(kxv::GetDraw(layout, width, height, rowBytes, previous.data()));
    if (!frame || !before) return 0;
    kxqcVideoFrame(frame.get(), (flags & 4) ? nullptr : before.get(), &record, 0, 0);
    return 0;
}
