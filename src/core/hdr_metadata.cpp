// HDR mastering metadata of DFRAME: presets, update and comparison.
#include <cstddef>

#include "kxvideo/format.h"
#include "core/guard.h"

namespace {

struct HdrPreset {
    uint32_t number;
    uint32_t transfer;
    bool setsColourCodes;                 // primaries and matrix codes become 9
    bool hasChromaticities;
    double primaries[6];                  // red x, red y, green x, green y, blue x, blue y
    double white[2];
};

constexpr HdrPreset kPresets[] = {
    {0, 16, true, true, {0.64, 0.33, 0.30, 0.60, 0.15, 0.06}, {0.3127, 0.3290}},
    {1, 16, true, true, {0.708, 0.292, 0.170, 0.797, 0.131, 0.046}, {0.3127, 0.3290}},
    {2, 16, true, true, {0.680, 0.320, 0.265, 0.690, 0.150, 0.060}, {0.3127, 0.3290}},
    {3, 16, true, true, {0.680, 0.320, 0.265, 0.690, 0.150, 0.060}, {0.314, 0.351}},
    {10, 18, true, false, {}, {}},
    {20, 18, false, true, {0.74, 0.27, 0.17, 1.14, 0.08, -0.10}, {0.3127, 0.3290}},
    {21, 18, false, true, {0.698448, 0.193026, 0.329555, 1.024597, 0.108443, -0.034679}, {0.3127, 0.3290}},
    {22, 18, false, true, {0.73, 0.28, 0.165, 0.84, 0.10, -0.03}, {0.3127, 0.3290}},
    {23, 18, false, true, {0.780308, 0.304253, 0.121595, 1.493994, 0.095612, -0.084589}, {0.3127, 0.3290}},
    {24, 18, false, true, {0.73, 0.28, 0.14, 0.855, 0.10, -0.02}, {0.3127, 0.3290}},
    {25, 18, false, true, {0.766, 0.275, 0.225, 0.80, 0.089, -0.087}, {0.3127, 0.3290}},
    {26, 18, false, true, {0.7347, 0.2653, 0.0, 1.0, 0.0001, -0.077}, {0.3127, 0.3290}},
    {27, 18, false, true, {0.713, 0.293, 0.165, 0.830, 0.128, 0.044}, {0.3127, 0.3290}},
};

constexpr uint32_t kValidWithChromaticities = 0x3DE2; // transfer, primaries, white, luminances, CLL, FALL
constexpr uint32_t kValidTransferOnly = 0x2;
constexpr uint32_t kPrimariesBits = KX_HDR_PRIMARY_RED | KX_HDR_PRIMARY_GREEN | KX_HDR_PRIMARY_BLUE;
constexpr uint32_t kLuminanceBits = KX_HDR_MAX_LUMINANCE | KX_HDR_MIN_LUMINANCE;

// "Differs" means less than or greater than: NaN against anything counts as equal.
bool differs(double a, double b) { return a < b || a > b; }

} // namespace

extern "C" KX_API int32_t vidSetPDFRAMEHDRDefault(uint32_t preset, DFRAME *frame, const KQMVIDEO *format) {
    KXV_GUARD_BEGIN
    if (!frame) return 0;
    if (format) {
        frame->colourPrimaries = format->colourPrimaries;
        frame->transferCharacteristics = format->transferCharacteristics;
        frame->matrixCoefficients = format->matrixCoefficients;
    }
    for (const HdrPreset &p : kPresets) {
        if (p.number != preset) continue;
        frame->hdrTransfer = p.transfer;
        if (p.setsColourCodes) {
            frame->colourPrimaries = 9;
            frame->matrixCoefficients = 9;
        }
        if (p.hasChromaticities) {
            for (int i = 0; i < 6; ++i) frame->displayPrimaries[i] = p.primaries[i];
            frame->whitePoint[0] = p.white[0];
            frame->whitePoint[1] = p.white[1];
            frame->maxDisplayLuminance = 1000.0;
            frame->minDisplayLuminance = 0.0001;
            frame->maxContentLightLevel = 1000.0;
            frame->maxFrameAverageLightLevel = 50.0;
            frame->hdrValid = kValidWithChromaticities;
        } else {
            frame->hdrValid = kValidTransferOnly;
        }
        break;
    }
    frame->transferCharacteristics = frame->hdrTransfer;
    return 0;
    KXV_GUARD_END(-1)
}

// The doubles of DFRAME are only 4-byte aligned, so they are read and written as members,
// never through references.
extern "C" KX_API int32_t vidUpdateHDR(const DFRAME *src, DFRAME *dst) {
    KXV_GUARD_BEGIN
    if (!src || !dst) return 0;
    const uint32_t m = src->hdrValid;
    bool changed = false;
    if ((m & KX_HDR_TRANSFER) && src->hdrTransfer != dst->hdrTransfer) {
        dst->hdrTransfer = src->hdrTransfer;
        changed = true;
    }
    if (m & kLuminanceBits) {
        if (differs(src->maxDisplayLuminance, dst->maxDisplayLuminance)) {
            dst->maxDisplayLuminance = src->maxDisplayLuminance;
            changed = true;
        }
        if (differs(src->minDisplayLuminance, dst->minDisplayLuminance)) {
            dst->minDisplayLuminance = src->minDisplayLuminance;
            changed = true;
        }
    }
    if (m & kPrimariesBits) {
        for (int i = 0; i < 6; ++i) {
            if (differs(src->displayPrimaries[i], dst->displayPrimaries[i])) {
                dst->displayPrimaries[i] = src->displayPrimaries[i];
                changed = true;
            }
        }
    }
    if (m & KX_HDR_WHITE_POINT) {
        for (int i = 0; i < 2; ++i) {
            if (differs(src->whitePoint[i], dst->whitePoint[i])) {
                dst->whitePoint[i] = src->whitePoint[i];
                changed = true;
            }
        }
    }
    return changed ? 1 : 0;
    KXV_GUARD_END(0)
}

extern "C" KX_API int32_t vidCompareHDR(const DFRAME *ref, const DFRAME *other) {
    KXV_GUARD_BEGIN
    if (!ref || !other) return 0;
    const uint32_t m = ref->hdrValid;
    const uint32_t om = other->hdrValid;
    if ((m & KX_HDR_TRANSFER) && ref->hdrTransfer != other->hdrTransfer) return 0;
    if (m & kLuminanceBits) {
        if (!(om & kLuminanceBits)) return 0;
        if (differs(ref->maxDisplayLuminance, other->maxDisplayLuminance) ||
            differs(ref->minDisplayLuminance, other->minDisplayLuminance))
            return 0;
    }
    if (m & kPrimariesBits) {
        if (!(om & kPrimariesBits)) return 0;
        for (int i = 0; i < 6; ++i)
            if (differs(ref->displayPrimaries[i], other->displayPrimaries[i])) return 0;
    }
    if (m & KX_HDR_WHITE_POINT) {
        if (!(om & KX_HDR_WHITE_POINT)) return 0;
        if (differs(ref->whitePoint[0], other->whitePoint[0]) || differs(ref->whitePoint[1], other->whitePoint[1]))
            return 0;
    }
    return 1;
    KXV_GUARD_END(0)
}
