// kxVideoAnalyze: splits two pictures into planes and measures PSNR, SSIM and MS-SSIM per plane.
#include <cstring>

#include "kxvideo/metrics.h"
#include "metrics/split.h"
#include "metrics/ssim.h"
#include "platform/sysutil/sysutil.h"
#include "core/guard.h"
#include "core/stride.h"

namespace kxv::metrics {
namespace {

enum class Path { Unknown, Eight, Sixteen };

Path pathOf(uint32_t type) {
    switch (type) {
    case KX_ANALYZE_RGB24:
    case KX_ANALYZE_RGBA32:
    case KX_ANALYZE_UYVY8:
        return Path::Eight;
    case KX_ANALYZE_RGB48:
    case KX_ANALYZE_RGBA64:
    case KX_ANALYZE_V210:
    case KX_ANALYZE_UYVY16:
        return Path::Sixteen;
    default:
        return Path::Unknown;
    }
}

// RGB layouts have full-width planes 2 and 3; every other type reads as 4:2:2 within its path.
bool isRgb(uint32_t type, Path path) {
    return path == Path::Eight ? (type == KX_ANALYZE_RGB24 || type == KX_ANALYZE_RGBA32)
                               : (type == KX_ANALYZE_RGB48 || type == KX_ANALYZE_RGBA64);
}

// The six planes (three per picture) in one block from KXAlloc.
class PlaneBlock {
  public:
    explicit PlaneBlock(size_t bytes) : p_(KXAlloc(bytes ? bytes : 1)) {}
    ~PlaneBlock() { KXFree(p_); }
    PlaneBlock(const PlaneBlock &) = delete;
    PlaneBlock &operator=(const PlaneBlock &) = delete;
    void *get() const { return p_; }

  private:
    void *p_;
};

void split(const AnalyzeImage &im, const Splitters &s, uint8_t *const planes[3], size_t pitch) {
    const Split8 f = im.type == KX_ANALYZE_RGB24    ? s.rgb24
                     : im.type == KX_ANALYZE_RGBA32 ? s.rgba32
                                                    : s.uyvy8;
    f(im.data8, im.width, im.height, im.stride, planes, pitch);
}

void split(const AnalyzeImage &im, const Splitters &s, uint16_t *const planes[3], size_t pitch) {
    const Split16 f = im.type == KX_ANALYZE_RGB48    ? s.rgb48
                      : im.type == KX_ANALYZE_RGBA64 ? s.rgba64
                      : im.type == KX_ANALYZE_V210   ? s.v210
                                                     : s.uyvy16;
    f(im.data16, im.width, im.height, im.stride, planes, pitch);
}

int32_t psnrOf(const uint8_t *a, const uint8_t *b, uint32_t w, uint32_t h, uint32_t pitch, double *out) {
    return vqPSNR_8(a, b, w, h, pitch, out);
}
int32_t psnrOf(const uint16_t *a, const uint16_t *b, uint32_t w, uint32_t h, uint32_t pitch, double *out) {
    return vqPSNR_16(a, b, w, h, pitch, out);
}
float ssimOf(const uint8_t *a, const uint8_t *b, uint32_t w, uint32_t h, uint32_t pitch, bool gaussian) {
    return ssimPlane8(a, b, w, h, pitch, gaussian);
}
float ssimOf(const uint16_t *a, const uint16_t *b, uint32_t w, uint32_t h, uint32_t pitch, bool gaussian) {
    return ssimPlane16(a, b, w, h, pitch, gaussian);
}
float msssimOf(const uint8_t *a, const uint8_t *b, uint32_t w, uint32_t h, uint32_t pitch) {
    return msssimPlane8(a, b, w, h, pitch);
}
float msssimOf(const uint16_t *a, const uint16_t *b, uint32_t w, uint32_t h, uint32_t pitch) {
    return msssimPlane16(a, b, w, h, pitch);
}

template <typename Sample>
int32_t analyze(const AnalyzeImage &a, const AnalyzeImage &b, Path path, uint32_t flags, AnalyzeResults &r) {
    // Every plane of both pictures gets rows of one pitch, wide and tall enough for either.
    const uint32_t pitch = a.width > b.width ? a.width : b.width;
    const uint32_t rows = a.height > b.height ? a.height : b.height;
    const size_t samples = static_cast<size_t>(pitch) * rows;
    if (samples > SIZE_MAX / (sizeof(Sample) * 6)) return 0;
    PlaneBlock block(6 * samples * sizeof(Sample));
    if (!block.get()) return 0; // out of memory: nothing measured, the record untouched
    Sample *const base = static_cast<Sample *>(block.get());
    Sample *const planesA[3] = {base, base + samples, base + 2 * samples};
    Sample *const planesB[3] = {base + 3 * samples, base + 4 * samples, base + 5 * samples};

    const uint32_t w = a.width, h = a.height;
    const bool rgb = isRgb(a.type, path);
    const uint32_t chromaWidth = rgb ? w : w / 2;
    // Where image B does not cover the measured area its samples count as 0.
    const uint32_t bLuma = b.width, bChroma = isRgb(b.type, path) ? b.width : (b.width + 1) / 2;
    if (bLuma < w || b.height < h) std::memset(planesB[0], 0, samples * sizeof(Sample));
    if (bChroma < chromaWidth || b.height < h) {
        std::memset(planesB[1], 0, samples * sizeof(Sample));
        std::memset(planesB[2], 0, samples * sizeof(Sample));
    }
    const Splitters &splitters = (CPUFeatureFlags() & kCpuSsse3) ? kSplitSsse3 : kSplitPortable;
    split(a, splitters, planesA, pitch);
    split(b, splitters, planesB, pitch);

    r.psnr.flags = 0;
    const uint32_t widths[3] = {w, chromaWidth, chromaWidth};
    if (flags & KX_ANALYZE_PSNR) {
        // Stored as plane 1, plane 3, plane 2 with bits 0x1, 0x2, 0x4.
        psnrOf(planesA[0], planesB[0], w, h, pitch, &r.psnr.value[0]);
        psnrOf(planesA[2], planesB[2], chromaWidth, h, pitch, &r.psnr.value[1]);
        psnrOf(planesA[1], planesB[1], chromaWidth, h, pitch, &r.psnr.value[2]);
        r.psnr.flags |= 0x7;
    }
    if (flags & (KX_ANALYZE_SSIM | KX_ANALYZE_SSIM_GAUSSIAN)) {
        const bool gaussian = (flags & KX_ANALYZE_SSIM_GAUSSIAN) != 0;
        for (int p = 0; p < 3; ++p) {
            r.ssim.value[p] = ssimOf(planesA[p], planesB[p], widths[p], h, pitch, gaussian);
            r.ssim.flags |= 0x100u << p;
        }
    }
    if (flags & KX_ANALYZE_MSSSIM) {
        for (int p = 0; p < 3; ++p) {
            r.msssim.value[p] = msssimOf(planesA[p], planesB[p], widths[p], h, pitch);
            r.msssim.flags |= 0x1000u << p;
        }
    }
    return 0;
}

// Samples of one row of a picture, read by its own type within the path: RGB pixels of 3 or 4
// samples, 4:2:2 in whole pairs, V210 in whole groups of six pixels (eight 16-bit units).
uint64_t rowSamples(const AnalyzeImage &im, Path path) {
    const uint64_t w = im.width;
    switch (im.type) {
    case KX_ANALYZE_RGB24:
    case KX_ANALYZE_RGB48:
        return isRgb(im.type, path) ? 3 * w : 4 * ((w + 1) / 2);
    case KX_ANALYZE_RGBA32:
    case KX_ANALYZE_RGBA64:
        return isRgb(im.type, path) ? 4 * w : 4 * ((w + 1) / 2);
    case KX_ANALYZE_V210:
        return path == Path::Sixteen ? 8 * ((w + 5) / 6) : 4 * ((w + 1) / 2);
    default:
        return 4 * ((w + 1) / 2);
    }
}

// A stride shorter than a row would read rows into one another (and past the last row).
bool rowsApart(const AnalyzeImage &im, Path path) {
    return im.width == 0 || im.height == 0 || kxv::strideCoversLine(im.stride, rowSamples(im, path));
}

bool hasSamples(const AnalyzeImage &im, Path path) {
    if (im.width == 0 || im.height == 0) return true;
    return path == Path::Eight ? im.data8 != nullptr : im.data16 != nullptr;
}

} // namespace
} // namespace kxv::metrics

extern "C" KX_API int32_t kxVideoAnalyze(const AnalyzeImage *imageA, const AnalyzeImage *imageB,
                                         uint32_t flags, AnalyzeResults *results) {
    KXV_GUARD_BEGIN
    using namespace kxv::metrics;
    if (!imageA || !imageB || !results) return -1;
    const Path path = pathOf(imageA->type);
    if (path == Path::Unknown) return -1;
    if (!hasSamples(*imageA, path) || !hasSamples(*imageB, path)) return -1;
    if (!rowsApart(*imageA, path) || !rowsApart(*imageB, path)) return -1;
    return path == Path::Eight ? analyze<uint8_t>(*imageA, *imageB, path, flags, *results)
                               : analyze<uint16_t>(*imageA, *imageB, path, flags, *results);
    KXV_GUARD_END(0)
}
