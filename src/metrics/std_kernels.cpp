// Portable kernels of the standard metrics, the Gaussian taps and the kernel table.
#include <cmath>

#include "metrics/ssd.h"
#include "metrics/std_dsp.h"
#include "platform/sysutil/sysutil.h"

namespace kxv::metrics::std_ {
namespace {

struct Taps {
    float g[kTaps];
    Taps() {
        double w[kTaps], sum = 0.0;
        for (int k = -kRadius; k <= kRadius; ++k)
            sum += w[k + kRadius] = std::exp(-(k * k) / (2.0 * 1.5 * 1.5));
        for (int i = 0; i < kTaps; ++i) g[i] = static_cast<float>(w[i] / sum);
    }
};

} // namespace

const float *gaussianTaps() {
    static const Taps taps;
    return taps.g;
}

// The window as the vector entries form it: centre tap first, then the mirrored pairs from
// the nearest out, each pair added before it is weighted.
void gaussRow_c(const float *in, int n, float *out) {
    const float *g = gaussianTaps();
    for (int x = 0; x < n; ++x) {
        const float *c = in + x + kRadius;
        float s = g[kRadius] * c[0];
        for (int k = 1; k <= kRadius; ++k) s = s + g[kRadius + k] * (c[-k] + c[k]);
        out[x] = s;
    }
}

void gaussColumns_c(const float *const rows[kTaps], int n, float *out) {
    const float *g = gaussianTaps();
    for (int x = 0; x < n; ++x) {
        float s = g[kRadius] * rows[kRadius][x];
        for (int k = 1; k <= kRadius; ++k)
            s = s + g[kRadius + k] * (rows[kRadius - k][x] + rows[kRadius + k][x]);
        out[x] = s;
    }
}

void centre8_c(const uint8_t *s, int n, float offset, float *out) {
    for (int x = 0; x < n; ++x) out[x] = static_cast<float>(s[x]) - offset;
}
void centre16_c(const uint16_t *s, int n, float offset, float *out) {
    for (int x = 0; x < n; ++x) out[x] = static_cast<float>(s[x]) - offset;
}

void products_c(const float *a, const float *b, int n, float *squares, float *cross) {
    for (int x = 0; x < n; ++x) {
        squares[x] = a[x] * a[x] + b[x] * b[x];
        cross[x] = a[x] * b[x];
    }
}

void mapTerms_c(const float *const stats[kStats], int from, int to, const MapConstants &k, MapSums &sums) {
    for (int x = from; x < to; ++x) {
        const float ma = stats[0][x], mb = stats[1][x];
        // (ma^2 + mb^2) first: for identical planes this is exactly twice the covariance.
        const float variances = stats[2][x] - (ma * ma + mb * mb), cov = stats[3][x] - ma * mb;
        const float la = ma + k.offset, lb = mb + k.offset;
        const float l = ((2.0f * la) * lb + k.C1) / ((la * la + lb * lb) + k.C1);
        const float cs = (2.0f * cov + k.C2) / (variances + k.C2);
        sums.ssim[x % kPartials] += static_cast<double>(l * cs);
        sums.cs[x % kPartials] += static_cast<double>(cs);
    }
}

void blockSums8_c(const uint8_t *a, size_t strideA, const uint8_t *b, size_t strideB, uint32_t blocks,
                  int32_t *s1, int32_t *s2, int32_t *ss, int32_t *s12) {
    for (uint32_t i = 0; i < blocks; ++i) {
        int32_t sa = 0, sb = 0, sq = 0, sx = 0;
        for (size_t y = 0; y < 4; ++y)
            for (uint32_t x = 4 * i; x < 4 * i + 4; ++x) {
                const int32_t va = a[y * strideA + x], vb = b[y * strideB + x];
                sa += va;
                sb += vb;
                sq += va * va + vb * vb;
                sx += va * vb;
            }
        s1[i] = sa;
        s2[i] = sb;
        ss[i] = sq;
        s12[i] = sx;
    }
}

uint64_t sse8_c(const uint8_t *a, const uint8_t *b, uint32_t n) {
    return ssd8_c(a, b, n, 1, n);
}
uint64_t sse16_c(const uint16_t *a, const uint16_t *b, uint32_t n) {
    return ssd16_c(a, b, n, 1, n);
}

const StdDsp &portableDsp() {
    static const StdDsp dsp{gaussRow_c, gaussColumns_c, centre8_c, centre16_c, products_c,
                            mapTerms_c, blockSums8_c,   sse8_c,    sse16_c};
    return dsp;
}

StdDsp dspFor(uint32_t cpuFlags) {
    StdDsp dsp = portableDsp();
    if (cpuFlags & kCpuAvx2) {
        dsp.gaussRow = gaussRow_avx2;
        dsp.gaussColumns = gaussColumns_avx2;
        dsp.centre8 = centre8_avx2;
        dsp.centre16 = centre16_avx2;
        dsp.products = products_avx2;
        dsp.mapTerms = mapTerms_avx2;
        dsp.blockSums8 = blockSums8_avx2;
        dsp.sse8 = sse8_avx2;
        dsp.sse16 = sse16_avx2;
    }
    return dsp;
}

StdDsp currentDsp() {
    return dspFor(CPUFeatureFlags());
}

} // namespace kxv::metrics::std_
