// Portable plane splitting of the analysis layouts.
#include "metrics/split.h"
#include "metrics/split_rows.h"

namespace kxv::metrics {
namespace {

template <typename Sample, void (*Row)(const Sample *, uint32_t, uint32_t, Sample *, Sample *, Sample *)>
void splitRows(const Sample *src, uint32_t width, uint32_t height, uint32_t stride, Sample *const planes[3],
               size_t pitch) {
    for (uint32_t y = 0; y < height; ++y)
        Row(src + static_cast<size_t>(y) * stride, 0, width, planes[0] + y * pitch, planes[1] + y * pitch,
            planes[2] + y * pitch);
}

} // namespace

const Splitters kSplitPortable{
    splitRows<uint8_t, interleavedRow<uint8_t, 3>>,
    splitRows<uint8_t, interleavedRow<uint8_t, 4>>,
    splitRows<uint8_t, uyvyRow<uint8_t>>,
    splitRows<uint16_t, interleavedRow<uint16_t, 3>>,
    splitRows<uint16_t, interleavedRow<uint16_t, 4>>,
    splitRows<uint16_t, v210Row>,
    splitRows<uint16_t, uyvyRow<uint16_t>>,
};

} // namespace kxv::metrics
