// The per-position rules of the Gaussian SSIM kernels, compiled into each kernel unit (internal
// linkage, so that every unit keeps its own copy built with its own instruction set): the
// portable entries are these loops, and the vector entries finish their tail columns with them.
// Every product is rounded before it is added (no fused multiply-adds, which processors without
// FMA could only form in a slow library call), so every copy gives the same bits.
#pragma once

#include <cmath>

#include "metrics/std_dsp.h"

namespace kxv::metrics::std_ {
namespace {

// The window along a row from its centre sample c and the sums p[k] of the mirrored pairs k
// apart (k = 1..5), as the vector entries form it: three short sums of two products (centre and
// pair 1, pairs 2 and 3, pairs 4 and 5) added at the end, which keeps the chain of dependent
// operations short (the row pass forms one output group at a time).
inline float window(const float *g, float c, const float (&p)[kRadius + 1]) {
    const float near = g[kRadius] * c + g[kRadius + 1] * p[1];
    const float middle = g[kRadius + 2] * p[2] + g[kRadius + 3] * p[3];
    const float far = g[kRadius + 4] * p[4] + g[kRadius + 5] * p[5];
    return (near + middle) + far;
}

inline void rowWindow(const float *in, int n, float *out) {
    const float *g = gaussianTaps();
    for (int x = 0; x < n; ++x) {
        const float *c = in + x + kRadius;
        float p[kRadius + 1] = {};
        for (int k = 1; k <= kRadius; ++k) p[k] = c[-k] + c[k];
        out[x] = window(g, c[0], p);
    }
}

// The SSIM (and contrast-structure) term of one position from its window statistics, added to
// partial sum `lane`.
inline void addTerms(const float (&st)[kStats], const MapConstants &k, int terms, int lane, MapSums &sums) {
    const float ma = st[0], mb = st[1];
    // (ma^2 + mb^2) first: for identical planes this is exactly twice the covariance.
    const float variances = st[2] - (ma * ma + mb * mb), cov = st[3] - ma * mb;
    const float la = ma + k.offset, lb = mb + k.offset;
    const float ln = (2.0f * la) * lb + k.C1, ld = (la * la + lb * lb) + k.C1;
    const float csn = 2.0f * cov + k.C2, csd = variances + k.C2;
    if (terms & kTermSsim) sums.ssim[lane] += static_cast<double>((ln * csn) / (ld * csd));
    if (terms & kTermCs) sums.cs[lane] += static_cast<double>(csn / csd);
}

// The window statistics of position x down rows[0..10]: the centre tap, then the mirrored pairs
// from the nearest out, each weighted and added to the sum.
inline void columnWindow(const float *const rows[kTaps], int x, float (&st)[kStats]) {
    const float *g = gaussianTaps();
    for (int s = 0; s < kStats; ++s) {
        const size_t at = static_cast<size_t>(s) * kStrip + x;
        float v = g[kRadius] * rows[kRadius][at];
        for (int t = 1; t <= kRadius; ++t)
            v += g[kRadius + t] * (rows[kRadius - t][at] + rows[kRadius + t][at]);
        st[s] = v;
    }
}

// Positions x0 .. n-1 of one output row (rows 0..10), and of two (rows 0..11, the upper first
// at each position).
inline void columnTermsFrom(const float *const rows[kTaps], int x0, int n, const MapConstants &k, int terms,
                            MapSums &sums) {
    for (int x = x0; x < n; ++x) {
        float st[kStats];
        columnWindow(rows, x, st);
        addTerms(st, k, terms, x % kPartials, sums);
    }
}
inline void columnTerms2From(const float *const rows[kTaps + 1], int x0, int n, const MapConstants &k,
                             int terms, MapSums &sums) {
    for (int x = x0; x < n; ++x) {
        float st[kStats];
        columnWindow(rows, x, st);
        addTerms(st, k, terms, x % kPartials, sums);
        columnWindow(rows + 1, x, st);
        addTerms(st, k, terms, x % kPartials, sums);
    }
}

} // namespace
} // namespace kxv::metrics::std_
