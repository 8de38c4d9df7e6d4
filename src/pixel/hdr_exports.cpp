// The eight SDR-to-HDR exports: argument checks, then the kernel of their layout and kind.
#include "core/guard.h"
#include "core/stride.h"
#include "kxvideo/pixel.h"
#include "pixel/sdr_hdr.h"
#include "pixel/v210.h"
#include "platform/sysutil/sysutil.h"

namespace kxv::pixel {
namespace {

enum class Kind : uint8_t { Full, LumaOnly };

int32_t convertExport(const uint8_t *src, int32_t srcStride, uint8_t *dst, int32_t dstStride, int32_t width,
                      int32_t height, float sdrWhite, float hdrRef, HdrLayout layout, Curve curve,
                      Kind kind) {
    if (!src || !dst || width < 1 || height < 1) return 0;
    if (layout == HdrLayout::Uyvy8 && width % 2 != 0) return 0;
    if (layout == HdrLayout::V210 && width % kV210GroupPixels != 0) return 0;
    // Each line holds width pixels: 2 bytes each (UYVY8), 16 bytes per six (v210).
    const uint64_t lineBytes = layout == HdrLayout::Uyvy8 ? 2 * uint64_t(width) : uint64_t(width) / 6 * 16;
    if (!strideCoversLine(srcStride, lineBytes) || !strideCoversLine(dstStride, lineBytes)) return 0;
    const HdrPicture pic{src, srcStride, dst, dstStride, width, height};
    const HdrParams params = makeParams(curve, sdrWhite, hdrRef);
    const HdrDsp dsp = initHdrDsp(CPUFeatureFlags());
    if (kind == Kind::Full)
        convertFull(pic, layout, params, dsp);
    else
        dsp.lumaOnly(pic, layout, params);
    return 1;
}

} // namespace
} // namespace kxv::pixel

using kxv::pixel::Curve;
using kxv::pixel::HdrLayout;
using Kind = kxv::pixel::Kind;

#define KXV_HDR_EXPORT(name, layout, curve, kind)                                                            \
    extern "C" KX_API int32_t name(const uint8_t *src, int32_t srcStride, uint8_t *dst, int32_t dstStride,   \
                                   int32_t width, int32_t height, float sdrWhite, float hdrReference) {      \
        KXV_GUARD_BEGIN                                                                                      \
        return kxv::pixel::convertExport(src, srcStride, dst, dstStride, width, height, sdrWhite,            \
                                         hdrReference, layout, curve, kind);                                 \
        KXV_GUARD_END(0)                                                                                     \
    }

KXV_HDR_EXPORT(ConvertUYVY8_SDR709_to_UYVY8_HLG2020, HdrLayout::Uyvy8, Curve::Hlg, Kind::Full)
KXV_HDR_EXPORT(ConvertUYVY8_SDR709_to_UYVY8_HDR10_PQ2020, HdrLayout::Uyvy8, Curve::Pq, Kind::Full)
KXV_HDR_EXPORT(ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HLG, HdrLayout::Uyvy8, Curve::Hlg, Kind::LumaOnly)
KXV_HDR_EXPORT(ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HDR10_PQ, HdrLayout::Uyvy8, Curve::Pq, Kind::LumaOnly)
KXV_HDR_EXPORT(ConvertV210_SDR709_to_V210_HLG2020, HdrLayout::V210, Curve::Hlg, Kind::Full)
KXV_HDR_EXPORT(ConvertV210_SDR709_to_V210_HDR10_PQ2020, HdrLayout::V210, Curve::Pq, Kind::Full)
KXV_HDR_EXPORT(ConvertV210_SDR709_LumaOnly_to_V210_HLG, HdrLayout::V210, Curve::Hlg, Kind::LumaOnly)
KXV_HDR_EXPORT(ConvertV210_SDR709_LumaOnly_to_V210_HDR10_PQ, HdrLayout::V210, Curve::Pq, Kind::LumaOnly)
