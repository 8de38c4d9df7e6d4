// SSIM on 8 x 8 windows of 4 x 4 block sums stepped by 4 samples, the form of FFmpeg's `ssim`
// filter: exact integer sums of each 4 x 4 block (a, b, a^2 + b^2, ab), four neighbouring
// blocks per window, the filter's integer constants, the ratio in double.
#include <cmath>
#include <vector>

#include "metrics/std_metrics.h"

namespace kxv::metrics::std_ {
namespace {

struct BlockSums {
    int64_t a, b, squares, cross;
};

template <typename Sample>
void blockRow(const KxPlane &ref, const KxPlane &test, uint32_t blockY, uint32_t blocks, BlockSums *out) {
    const Sample *pa = static_cast<const Sample *>(ref.data) + static_cast<size_t>(blockY) * 4 * ref.stride;
    const Sample *pb = static_cast<const Sample *>(test.data) + static_cast<size_t>(blockY) * 4 * test.stride;
    for (uint32_t i = 0; i < blocks; ++i) out[i] = {0, 0, 0, 0};
    for (int y = 0; y < 4; ++y) {
        const Sample *ra = pa + static_cast<size_t>(y) * ref.stride,
                     *rb = pb + static_cast<size_t>(y) * test.stride;
        for (uint32_t i = 0; i < blocks; ++i) {
            int64_t sa = 0, sb = 0, sq = 0, sx = 0;
            for (int x = 0; x < 4; ++x) {
                const int64_t va = ra[4 * i + x], vb = rb[4 * i + x];
                sa += va;
                sb += vb;
                sq += va * va + vb * vb;
                sx += va * vb;
            }
            out[i].a += sa;
            out[i].b += sb;
            out[i].squares += sq;
            out[i].cross += sx;
        }
    }
}

template <typename Sample>
double blocksMean(const KxPlane &ref, const KxPlane &test) {
    const uint32_t bw = ref.width / 4, bh = ref.height / 4;
    const double peak = std::ldexp(1.0, static_cast<int>(ref.bitDepth)) - 1.0;
    // The filter's constants: rounded, on sums of 64 samples (and 63/64 for the variances).
    const int64_t c1 = static_cast<int64_t>(0.01 * 0.01 * peak * peak * 64 + 0.5);
    const int64_t c2 = static_cast<int64_t>(0.03 * 0.03 * peak * peak * 64 * 63 + 0.5);
    std::vector<BlockSums> upper(bw), lower(bw);
    blockRow<Sample>(ref, test, 0, bw, upper.data());
    double sum = 0.0;
    for (uint32_t by = 1; by < bh; ++by) {
        blockRow<Sample>(ref, test, by, bw, lower.data());
        double row = 0.0;
        for (uint32_t i = 0; i + 1 < bw; ++i) {
            const BlockSums &p = upper[i], &q = upper[i + 1], &r = lower[i], &s = lower[i + 1];
            const int64_t s1 = p.a + q.a + r.a + s.a, s2 = p.b + q.b + r.b + s.b;
            const int64_t ss = p.squares + q.squares + r.squares + s.squares;
            const int64_t s12 = p.cross + q.cross + r.cross + s.cross;
            const int64_t vars = ss * 64 - s1 * s1 - s2 * s2, covar = s12 * 64 - s1 * s2;
            row += (static_cast<double>(2 * s1 * s2 + c1) * static_cast<double>(2 * covar + c2)) /
                   (static_cast<double>(s1 * s1 + s2 * s2 + c1) * static_cast<double>(vars + c2));
        }
        sum += row;
        upper.swap(lower);
    }
    return sum / (static_cast<double>(bw - 1) * (bh - 1));
}

} // namespace

int32_t ssimBlocksPlane(const KxPlane &ref, const KxPlane &test, double *score) {
    *score = NAN;
    if (ref.width < 8 || ref.height < 8) return KX_STD_TOO_SMALL;
    *score = ref.bitDepth == 8 ? blocksMean<uint8_t>(ref, test) : blocksMean<uint16_t>(ref, test);
    return KX_STD_OK;
}

} // namespace kxv::metrics::std_
