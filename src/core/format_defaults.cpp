// vidSetKQMVideoDefaults: colour codes of a format from its line count.
#include <cstdlib>

#include "kxvideo/format.h"
#include "core/guard.h"

namespace {

struct HeightRule {
    uint32_t minLines, maxLines;
    uint32_t primaries, matrix, transfer;
};

// Tested in order; the first range holding the height wins.
constexpr HeightRule kRules[] = {
    {526, 576, 5, 5, 1},    // 625-line systems, BT.470 B/G
    {480, 525, 6, 6, 1},    // 525-line systems, SMPTE 170M
    {720, 800, 1, 1, 1},    // 720-line HD, BT.709
    {1035, 1125, 1, 1, 1},  // 1080-line HD, BT.709
    {1126, 2160, 9, 9, 1},  // UHD, BT.2020 (SDR transfer)
};

} // namespace

extern "C" KX_API int32_t vidSetKQMVideoDefaults(KQMVIDEO *format) {
    KXV_GUARD_BEGIN
    if (!format) return -1;
    const uint32_t h = static_cast<uint32_t>(std::llabs(static_cast<long long>(format->biHeight)));
    for (const HeightRule &r : kRules) {
        if (h >= r.minLines && h <= r.maxLines) {
            format->colourPrimaries = r.primaries;
            format->matrixCoefficients = r.matrix;
            format->transferCharacteristics = r.transfer;
            return 0;
        }
    }
    format->colourPrimaries = 0;
    format->matrixCoefficients = 0;
    format->transferCharacteristics = 0;
    return -1;
    KXV_GUARD_END(-1)
}
