// SSIM on 8 x 8 windows of 4 x 4 block sums stepped by 4 samples, the form of FFmpeg's `ssim`
// filter: exact integer sums of each 4 x 4 block (a, b, a^2 + b^2, ab), four neighbouring
// blocks per window, the filter's integer constants and its single-precision ratio, the
// positions summed in double.
#include <cmath>
#include <utility>
#include <vector>

#include "metrics/std_metrics.h"

namespace kxv::metrics::std_ {
namespace {

struct BlockSums {
    int64_t a, b, squares, cross;
};

// Column sums over the 4 rows of block row blockY (Acc: 32 bits where they cannot overflow),
// then the sums of every 4 columns.
template <typename Sample, typename Acc>
void blockRow(const KxPlane &ref, const KxPlane &test, uint32_t blockY, uint32_t blocks,
              std::vector<Acc> (&col)[4], BlockSums *out) {
    const uint32_t n = 4 * blocks;
    Acc *__restrict ca = col[0].data(), *__restrict cb = col[1].data(), *__restrict cq = col[2].data(),
                    *__restrict cx = col[3].data();
    for (uint32_t x = 0; x < n; ++x) ca[x] = cb[x] = cq[x] = cx[x] = 0;
    for (uint32_t y = 0; y < 4; ++y) {
        const Sample *__restrict ra =
            static_cast<const Sample *>(ref.data) + (static_cast<size_t>(blockY) * 4 + y) * ref.stride;
        const Sample *__restrict rb =
            static_cast<const Sample *>(test.data) + (static_cast<size_t>(blockY) * 4 + y) * test.stride;
        for (uint32_t x = 0; x < n; ++x) {
            const Acc va = ra[x], vb = rb[x];
            ca[x] += va;
            cb[x] += vb;
            cq[x] += va * va + vb * vb;
            cx[x] += va * vb;
        }
    }
    auto four = [](const Acc *c) {
        return static_cast<int64_t>(c[0]) + static_cast<int64_t>(c[1]) + static_cast<int64_t>(c[2]) +
               static_cast<int64_t>(c[3]);
    };
    for (uint32_t i = 0; i < blocks; ++i)
        out[i] = {four(ca + 4 * i), four(cb + 4 * i), four(cq + 4 * i), four(cx + 4 * i)};
}

// Window sums of 2 x 2 blocks and their SSIM, in the integer type T (32 bits hold every term
// for 8-bit samples); the ratio in single precision as the filter forms it.
template <typename T>
void windowRow(const BlockSums *upper, const BlockSums *lower, uint32_t n, T c1, T c2, float *out) {
    for (uint32_t i = 0; i < n; ++i) {
        const BlockSums &p = upper[i], &q = upper[i + 1], &r = lower[i], &s = lower[i + 1];
        const T s1 = static_cast<T>(p.a + q.a + r.a + s.a), s2 = static_cast<T>(p.b + q.b + r.b + s.b);
        const T ss = static_cast<T>(p.squares + q.squares + r.squares + s.squares);
        const T s12 = static_cast<T>(p.cross + q.cross + r.cross + s.cross);
        const T vars = ss * 64 - s1 * s1 - s2 * s2, covar = s12 * 64 - s1 * s2;
        out[i] = static_cast<float>(2 * s1 * s2 + c1) * static_cast<float>(2 * covar + c2) /
                 (static_cast<float>(s1 * s1 + s2 * s2 + c1) * static_cast<float>(vars + c2));
    }
}

template <typename Sample, typename Acc>
double blocksMean(const KxPlane &ref, const KxPlane &test) {
    const uint32_t bw = ref.width / 4, bh = ref.height / 4;
    const double peak = std::ldexp(1.0, static_cast<int>(ref.bitDepth)) - 1.0;
    // The filter's constants: rounded, on sums of 64 samples (and 63/64 for the variances).
    const int64_t c1 = static_cast<int64_t>(0.01 * 0.01 * peak * peak * 64 + 0.5);
    const int64_t c2 = static_cast<int64_t>(0.03 * 0.03 * peak * peak * 64 * 63 + 0.5);
    std::vector<BlockSums> upper(bw), lower(bw);
    std::vector<Acc> col[4];
    for (auto &c : col) c.resize(4 * static_cast<size_t>(bw));
    std::vector<float> values(bw);
    blockRow<Sample>(ref, test, 0, bw, col, upper.data());
    double sum = 0.0;
    for (uint32_t by = 1; by < bh; ++by) {
        blockRow<Sample>(ref, test, by, bw, col, lower.data());
        if (sizeof(Sample) == 1)
            windowRow<int32_t>(upper.data(), lower.data(), bw - 1, static_cast<int32_t>(c1),
                               static_cast<int32_t>(c2), values.data());
        else
            windowRow<int64_t>(upper.data(), lower.data(), bw - 1, c1, c2, values.data());
        double row = 0.0;
        for (uint32_t i = 0; i + 1 < bw; ++i) row += values[i];
        sum += row;
        upper.swap(lower);
    }
    return sum / (static_cast<double>(bw - 1) * (bh - 1));
}

// 8-bit planes: block sums from the kernel table, every window term in 32 bits.
double blocksMean8(const StdDsp &dsp, const KxPlane &ref, const KxPlane &test) {
    const uint32_t bw = ref.width / 4, bh = ref.height / 4;
    constexpr int32_t c1 = 416, c2 = 235963; // round(0.01^2 255^2 64), round(0.03^2 255^2 64 x 63)
    std::vector<int32_t> rows(8 * static_cast<size_t>(bw));
    int32_t *upper[4], *lower[4];
    for (int s = 0; s < 4; ++s) {
        upper[s] = rows.data() + static_cast<size_t>(s) * bw;
        lower[s] = rows.data() + static_cast<size_t>(4 + s) * bw;
    }
    std::vector<float> values(bw);
    const auto *pa = static_cast<const uint8_t *>(ref.data), *pb = static_cast<const uint8_t *>(test.data);
    auto sums = [&](uint32_t by, int32_t *const out[4]) {
        dsp.blockSums8(pa + static_cast<size_t>(by) * 4 * ref.stride, ref.stride,
                       pb + static_cast<size_t>(by) * 4 * test.stride, test.stride, bw, out[0], out[1],
                       out[2], out[3]);
    };
    sums(0, upper);
    double sum = 0.0;
    for (uint32_t by = 1; by < bh; ++by) {
        sums(by, lower);
        const int32_t *__restrict u1 = upper[0], *__restrict u2 = upper[1], *__restrict uq = upper[2],
                                  *__restrict ux = upper[3], *__restrict l1 = lower[0],
                                  *__restrict l2 = lower[1], *__restrict lq = lower[2],
                                  *__restrict lx = lower[3];
        float *__restrict v = values.data();
        for (uint32_t i = 0; i + 1 < bw; ++i) {
            const int32_t s1 = u1[i] + u1[i + 1] + l1[i] + l1[i + 1],
                          s2 = u2[i] + u2[i + 1] + l2[i] + l2[i + 1];
            const int32_t ss = uq[i] + uq[i + 1] + lq[i] + lq[i + 1],
                          s12 = ux[i] + ux[i + 1] + lx[i] + lx[i + 1];
            const int32_t vars = ss * 64 - s1 * s1 - s2 * s2, covar = s12 * 64 - s1 * s2;
            v[i] = static_cast<float>(2 * s1 * s2 + c1) * static_cast<float>(2 * covar + c2) /
                   (static_cast<float>(s1 * s1 + s2 * s2 + c1) * static_cast<float>(vars + c2));
        }
        double row = 0.0;
        for (uint32_t i = 0; i + 1 < bw; ++i) row += values[i];
        sum += row;
        for (int s = 0; s < 4; ++s) std::swap(upper[s], lower[s]);
    }
    return sum / (static_cast<double>(bw - 1) * (bh - 1));
}

} // namespace

int32_t ssimBlocksPlane(const StdDsp &dsp, const KxPlane &ref, const KxPlane &test, double *score) {
    *score = NAN;
    if (ref.width < 8 || ref.height < 8) return KX_STD_TOO_SMALL;
    // Column sums of 4 rows fit 32 bits up to 14-bit samples (4 x 2 x 16383^2 < 2^32).
    if (ref.bitDepth == 8)
        *score = blocksMean8(dsp, ref, test);
    else if (ref.bitDepth <= 14)
        *score = blocksMean<uint16_t, uint32_t>(ref, test);
    else
        *score = blocksMean<uint16_t, uint64_t>(ref, test);
    return KX_STD_OK;
}

} // namespace kxv::metrics::std_
