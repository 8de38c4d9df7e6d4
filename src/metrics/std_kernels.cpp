// Portable kernels of the standard metrics, the Gaussian taps and the kernel table.
#include <cmath>

#include "metrics/ssd.h"
#include "metrics/std_dsp.h"
#include "metrics/std_rules.h"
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

void rowWindows_c(const float *a, const float *b, int n, float *out) {
    float squares[kStrip + kTaps - 1], cross[kStrip + kTaps - 1];
    for (int x = 0; x < n + kTaps - 1; ++x) {
        squares[x] = a[x] * a[x] + b[x] * b[x];
        cross[x] = a[x] * b[x];
    }
    const float *in[kStats] = {a, b, squares, cross};
    for (int s = 0; s < kStats; ++s) rowWindow(in[s], n, out + s * kStrip);
}

void rowWindows8_c(const uint8_t *a, const uint8_t *b, float offset, int n, float *out) {
    float ca[kStrip + kTaps - 1], cb[kStrip + kTaps - 1];
    centre8_c(a, n + kTaps - 1, offset, ca);
    centre8_c(b, n + kTaps - 1, offset, cb);
    rowWindows_c(ca, cb, n, out);
}

void rowWindows16_c(const uint16_t *a, const uint16_t *b, float offset, int n, float *out) {
    float ca[kStrip + kTaps - 1], cb[kStrip + kTaps - 1];
    centre16_c(a, n + kTaps - 1, offset, ca);
    centre16_c(b, n + kTaps - 1, offset, cb);
    rowWindows_c(ca, cb, n, out);
}

void columnTerms_c(const float *const rows[kTaps], int n, const MapConstants &k, int terms, MapSums &sums) {
    columnTermsFrom(rows, 0, n, k, terms, sums);
}

void columnTerms2_c(const float *const rows[kTaps + 1], int n, const MapConstants &k, int terms,
                    MapSums &sums) {
    columnTerms2From(rows, 0, n, k, terms, sums);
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
    static const StdDsp dsp{rowWindows_c, rowWindows8_c, rowWindows16_c, columnTerms_c, columnTerms2_c,
                            centre8_c,    centre16_c,    blockSums8_c,   sse8_c,        sse16_c};
    return dsp;
}

StdDsp dspFor(uint32_t cpuFlags) {
    StdDsp dsp = portableDsp();
    if (cpuFlags & kCpuAvx2) {
        dsp.rowWindows = rowWindows_avx2;
        dsp.rowWindows8 = rowWindows8_avx2;
        dsp.rowWindows16 = rowWindows16_avx2;
        dsp.columnTerms = columnTerms_avx2;
        dsp.columnTerms2 = columnTerms2_avx2;
        dsp.centre8 = centre8_avx2;
        dsp.centre16 = centre16_avx2;
        dsp.blockSums8 = blockSums8_avx2;
        dsp.sse8 = sse8_avx2;
        dsp.sse16 = sse16_avx2;
    }
    if ((cpuFlags & (kCpuAvx2 | kCpuAvx512)) == (kCpuAvx2 | kCpuAvx512)) {
        dsp.rowWindows = rowWindows_avx512;
        dsp.rowWindows8 = rowWindows8_avx512;
        dsp.rowWindows16 = rowWindows16_avx512;
        dsp.columnTerms2 = columnTerms2_avx512;
    }
    return dsp;
}

StdDsp currentDsp() {
    return dspFor(CPUFeatureFlags());
}

} // namespace kxv::metrics::std_
