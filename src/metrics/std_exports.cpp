// Exports of the standard metrics: argument checks, the kernel table of the current feature
// word, and one guard that turns an exception (memory) into the documented status.
#include <cmath>
#include <type_traits>

#include "core/guard.h"
#include "kxvideo/metrics_std.h"
#include "metrics/std_metrics.h"

namespace kxv::metrics::std_ {

uint64_t ssePlane(const StdDsp &dsp, const KxPlane &ref, const KxPlane &test) {
    uint64_t sum = 0;
    for (uint32_t y = 0; y < ref.height; ++y) {
        if (ref.bitDepth == 8)
            sum += dsp.sse8(static_cast<const uint8_t *>(ref.data) + static_cast<size_t>(y) * ref.stride,
                            static_cast<const uint8_t *>(test.data) + static_cast<size_t>(y) * test.stride,
                            ref.width);
        else
            sum += dsp.sse16(static_cast<const uint16_t *>(ref.data) + static_cast<size_t>(y) * ref.stride,
                             static_cast<const uint16_t *>(test.data) + static_cast<size_t>(y) * test.stride,
                             ref.width);
    }
    return sum;
}

namespace {

constexpr uint32_t kMaxSide = 1u << 30;

bool validPair(const KxPlane *a, const KxPlane *b) {
    if (!a || !b || !a->data || !b->data) return false;
    if (a->width != b->width || a->height != b->height || a->bitDepth != b->bitDepth) return false;
    if (a->bitDepth < 8 || a->bitDepth > 16) return false;
    if (a->width > kMaxSide || a->height > kMaxSide) return false; // positions are ints inside
    return a->stride >= a->width && b->stride >= b->width;
}

// The result of a call that ran out of memory: NaN for a floating-point result.
template <typename T>
int32_t noMemory(T *out) {
    if constexpr (std::is_floating_point_v<T>) *out = NAN;
    return KX_STD_NO_MEMORY;
}

// Runs fn, which writes *out and returns a status; memory exhaustion gives KX_STD_NO_MEMORY.
template <typename T, typename Fn>
int32_t guarded(const KxPlane *ref, const KxPlane *test, T *out, Fn &&fn) {
    if (!out) return KX_STD_BAD_ARGUMENT;
    if (!validPair(ref, test)) return KX_STD_BAD_ARGUMENT;
    KXV_GUARD_BEGIN
    return fn();
    KXV_GUARD_END(noMemory(out)) // only allocation can throw here
}

} // namespace
} // namespace kxv::metrics::std_

using namespace kxv::metrics::std_;

extern "C" {

KX_API double kxStdPSNRFromMSE(double mse, uint32_t bitDepth) {
    KXV_GUARD_BEGIN
    if (bitDepth < 8 || bitDepth > 16 || !(mse >= 0.0)) return NAN;
    if (mse == 0.0) return INFINITY;
    const double peak = std::ldexp(1.0, static_cast<int>(bitDepth)) - 1.0;
    return 10.0 * std::log10(peak * peak / mse);
    KXV_GUARD_END(NAN)
}

KX_API int32_t kxStdSSE(const KxPlane *ref, const KxPlane *test, uint64_t *sse) {
    return guarded(ref, test, sse, [&] {
        *sse = ssePlane(currentDsp(), *ref, *test);
        return KX_STD_OK;
    });
}

KX_API int32_t kxStdPSNR(const KxPlane *ref, const KxPlane *test, double *psnr) {
    return guarded(ref, test, psnr, [&] {
        const double n = static_cast<double>(ref->width) * ref->height;
        if (n == 0.0) {
            *psnr = NAN;
            return KX_STD_TOO_SMALL;
        }
        *psnr = kxStdPSNRFromMSE(static_cast<double>(ssePlane(currentDsp(), *ref, *test)) / n, ref->bitDepth);
        return KX_STD_OK;
    });
}

KX_API int32_t kxStdSSIM(const KxPlane *ref, const KxPlane *test, double *score) {
    return guarded(ref, test, score, [&] { return ssimPlane(currentDsp(), *ref, *test, score); });
}

KX_API int32_t kxStdSSIMBlocks(const KxPlane *ref, const KxPlane *test, double *score) {
    return guarded(ref, test, score, [&] { return ssimBlocksPlane(currentDsp(), *ref, *test, score); });
}

KX_API int32_t kxStdSSIMAndMSSSIM(const KxPlane *ref, const KxPlane *test, double *ssim, double *msssim) {
    if (!ssim) return KX_STD_BAD_ARGUMENT;
    return guarded(ref, test, msssim, [&] { return msssimPlane(currentDsp(), *ref, *test, msssim, ssim); });
}

KX_API int32_t kxStdMSSSIM(const KxPlane *ref, const KxPlane *test, double *score) {
    return guarded(ref, test, score, [&] { return msssimPlane(currentDsp(), *ref, *test, score); });
}

} // extern "C"
