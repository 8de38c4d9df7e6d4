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

namespace {

// The window as the vector entries form it: centre tap first, then the mirrored pairs from
// the nearest out, each pair added and then weighted onto the sum in one fused step.
void rowWindow(const float *in, int n, float *out) {
    const float *g = gaussianTaps();
    for (int x = 0; x < n; ++x) {
        const float *c = in + x + kRadius;
        float s = g[kRadius] * c[0];
        for (int k = 1; k <= kRadius; ++k) s = std::fma(g[kRadius + k], c[-k] + c[k], s);
        out[x] = s;
    }
}

} // namespace

void rowWindows_c(const float *a, const float *b, int n, float *out) {
    float squares[kStrip + kTaps - 1], cross[kStrip + kTaps - 1];
    for (int x = 0; x < n + kTaps - 1; ++x) {
        squares[x] = a[x] * a[x] + b[x] * b[x];
        cross[x] = a[x] * b[x];
    }
    const float *in[kStats] = {a, b, squares, cross};
    for (int s = 0; s < kStats; ++s) rowWindow(in[s], n, out + s * kStrip);
}

namespace {

// The SSIM (and contrast-structure) term of one position from its window statistics, added to
// partial sum `lane`.
void addTerms(const float (&st)[kStats], const MapConstants &k, bool cs, int lane, MapSums &sums) {
    const float ma = st[0], mb = st[1];
    // (ma^2 + mb^2) first: for identical planes this is exactly twice the covariance.
    const float variances = st[2] - (ma * ma + mb * mb), cov = st[3] - ma * mb;
    const float la = ma + k.offset, lb = mb + k.offset;
    const float ln = (2.0f * la) * lb + k.C1, ld = (la * la + lb * lb) + k.C1;
    const float csn = 2.0f * cov + k.C2, csd = variances + k.C2;
    sums.ssim[lane] += static_cast<double>((ln * csn) / (ld * csd));
    if (cs) sums.cs[lane] += static_cast<double>(csn / csd);
}

// The window statistics of position x down rows[0..10].
void columnWindow(const float *const rows[kTaps], int x, float (&st)[kStats]) {
    const float *g = gaussianTaps();
    for (int s = 0; s < kStats; ++s) {
        const size_t at = static_cast<size_t>(s) * kStrip + x;
        float v = g[kRadius] * rows[kRadius][at];
        for (int t = 1; t <= kRadius; ++t)
            v = std::fma(g[kRadius + t], rows[kRadius - t][at] + rows[kRadius + t][at], v);
        st[s] = v;
    }
}

} // namespace

void columnTerms_c(const float *const rows[kTaps], int n, const MapConstants &k, bool cs, MapSums &sums) {
    for (int x = 0; x < n; ++x) {
        float st[kStats];
        columnWindow(rows, x, st);
        addTerms(st, k, cs, x % kPartials, sums);
    }
}

void columnTerms2_c(const float *const rows[kTaps + 1], int n, const MapConstants &k, bool cs,
                    MapSums &sums) {
    for (int x = 0; x < n; ++x) {
        float st[kStats];
        columnWindow(rows, x, st);
        addTerms(st, k, cs, x % kPartials, sums);
        columnWindow(rows + 1, x, st);
        addTerms(st, k, cs, x % kPartials, sums);
    }
}

void centre8_c(const uint8_t *s, int n, float offset, float *out) {
    for (int x = 0; x < n; ++x) out[x] = static_cast<float>(s[x]) - offset;
}
void centre16_c(const uint16_t *s, int n, float offset, float *out) {
    for (int x = 0; x < n; ++x) out[x] = static_cast<float>(s[x]) - offset;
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
    static const StdDsp dsp{rowWindows_c, columnTerms_c, columnTerms2_c, centre8_c,
                            centre16_c,   blockSums8_c,  sse8_c,         sse16_c};
    return dsp;
}

StdDsp dspFor(uint32_t cpuFlags) {
    StdDsp dsp = portableDsp();
    if (cpuFlags & kCpuAvx2) {
        dsp.rowWindows = rowWindows_avx2;
        dsp.columnTerms = columnTerms_avx2;
        dsp.columnTerms2 = columnTerms2_avx2;
        dsp.centre8 = centre8_avx2;
        dsp.centre16 = centre16_avx2;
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
