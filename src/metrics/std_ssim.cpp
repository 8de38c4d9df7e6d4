// Full-resolution Gaussian SSIM and MS-SSIM: separable 11-tap window sums in single precision
// on samples centred at 2^(depth-1) (which keeps the squares small, so the variances cancel
// less), a ring of the last 11 horizontally filtered rows, and partial sums of the maps in
// double.
#include <cmath>
#include <vector>

#include "metrics/std_metrics.h"

namespace kxv::metrics::std_ {
namespace {

constexpr int kStats = 5; // mean a, mean b, mean a^2, mean b^2, mean ab

double total(const double (&p)[kPartials]) {
    return ((p[0] + p[1]) + (p[2] + p[3])) + ((p[4] + p[5]) + (p[6] + p[7]));
}

MapConstants constantsFor(uint32_t depth) {
    const double peak = std::ldexp(1.0, static_cast<int>(depth)) - 1.0;
    return {static_cast<float>(std::ldexp(1.0, static_cast<int>(depth) - 1)),
            static_cast<float>((0.01 * peak) * (0.01 * peak)),
            static_cast<float>((0.03 * peak) * (0.03 * peak))};
}

// The SSIM and contrast-structure maps of a w x h pair over the valid positions, summed.
// rowA(y) / rowB(y) give the centred samples of row y as floats, asked for in order once each.
template <typename RowA, typename RowB>
void mapSums(const StdDsp &dsp, int w, int h, RowA &&rowA, RowB &&rowB, const MapConstants &k,
             MapSums &sums) {
    const int ow = w - (kTaps - 1);
    const size_t slotSize = static_cast<size_t>(kStats) * ow;
    std::vector<float> ring(kTaps * slotSize), work(3 * static_cast<size_t>(w)), out(slotSize);
    float *aa = work.data(), *bb = aa + w, *ab = bb + w;
    const float *stats[kStats];
    for (int s = 0; s < kStats; ++s) stats[s] = out.data() + static_cast<size_t>(s) * ow;
    for (int r = 0; r < h; ++r) {
        const float *a = rowA(r), *b = rowB(r);
        dsp.products(a, b, w, aa, bb, ab);
        float *slot = ring.data() + static_cast<size_t>(r % kTaps) * slotSize;
        const float *in[kStats] = {a, b, aa, bb, ab};
        for (int s = 0; s < kStats; ++s) dsp.gaussRow(in[s], ow, slot + static_cast<size_t>(s) * ow);
        if (r < kTaps - 1) continue;
        for (int s = 0; s < kStats; ++s) {
            const float *rows[kTaps];
            for (int t = 0; t < kTaps; ++t)
                rows[t] = ring.data() + static_cast<size_t>((r - (kTaps - 1) + t) % kTaps) * slotSize +
                          static_cast<size_t>(s) * ow;
            dsp.gaussColumns(rows, ow, out.data() + static_cast<size_t>(s) * ow);
        }
        dsp.mapTerms(stats, 0, ow, k, sums);
    }
}

// Row y of a plane as centred floats.
void centredRow(const KxPlane &p, uint32_t y, float offset, float *out) {
    if (p.bitDepth == 8) {
        const uint8_t *s = static_cast<const uint8_t *>(p.data) + static_cast<size_t>(y) * p.stride;
        for (uint32_t x = 0; x < p.width; ++x) out[x] = static_cast<float>(s[x]) - offset;
    } else {
        const uint16_t *s = static_cast<const uint16_t *>(p.data) + static_cast<size_t>(y) * p.stride;
        for (uint32_t x = 0; x < p.width; ++x) out[x] = static_cast<float>(s[x]) - offset;
    }
}

// One float plane of the MS-SSIM pyramid.
struct Level {
    int w = 0, h = 0;
    std::vector<float> v;
};

// 2 x 2 mean keeping every second sample; the last row and column repeat for an odd size.
Level halve(const Level &in) {
    Level out;
    out.w = (in.w + 1) / 2;
    out.h = (in.h + 1) / 2;
    out.v.resize(static_cast<size_t>(out.w) * out.h);
    for (int y = 0; y < out.h; ++y) {
        const float *r0 = in.v.data() + static_cast<size_t>(2 * y) * in.w;
        const float *r1 = 2 * y + 1 < in.h ? r0 + in.w : r0;
        float *o = out.v.data() + static_cast<size_t>(y) * out.w;
        for (int x = 0; x < out.w; ++x) {
            const int x0 = 2 * x, x1 = 2 * x + 1 < in.w ? 2 * x + 1 : 2 * x;
            o[x] = ((r0[x0] + r0[x1]) + (r1[x0] + r1[x1])) * 0.25f;
        }
    }
    return out;
}

} // namespace

int32_t ssimPlane(const StdDsp &dsp, const KxPlane &ref, const KxPlane &test, double *score) {
    *score = NAN;
    if (ref.width < kTaps || ref.height < kTaps) return KX_STD_TOO_SMALL;
    const MapConstants k = constantsFor(ref.bitDepth);
    std::vector<float> a(ref.width), b(ref.width);
    MapSums sums;
    mapSums(
        dsp, static_cast<int>(ref.width), static_cast<int>(ref.height),
        [&](int y) {
            centredRow(ref, static_cast<uint32_t>(y), k.offset, a.data());
            return a.data();
        },
        [&](int y) {
            centredRow(test, static_cast<uint32_t>(y), k.offset, b.data());
            return b.data();
        },
        k, sums);
    const double positions = static_cast<double>(ref.width - (kTaps - 1)) * (ref.height - (kTaps - 1));
    *score = total(sums.ssim) / positions;
    return KX_STD_OK;
}

int32_t msssimPlane(const StdDsp &dsp, const KxPlane &ref, const KxPlane &test, double *score) {
    *score = NAN;
    constexpr int kScales = 5;
    uint32_t w = ref.width, h = ref.height;
    for (int i = 0; i < kScales; ++i) {
        if (w < kTaps || h < kTaps) return KX_STD_TOO_SMALL;
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    const MapConstants k = constantsFor(ref.bitDepth);
    Level a, b;
    a.w = b.w = static_cast<int>(ref.width);
    a.h = b.h = static_cast<int>(ref.height);
    a.v.resize(static_cast<size_t>(a.w) * a.h);
    b.v.resize(a.v.size());
    for (uint32_t y = 0; y < ref.height; ++y) {
        centredRow(ref, y, k.offset, a.v.data() + static_cast<size_t>(y) * a.w);
        centredRow(test, y, k.offset, b.v.data() + static_cast<size_t>(y) * b.w);
    }
    double product = 1.0;
    for (int i = 0; i < kScales; ++i) {
        if (i > 0) {
            a = halve(a);
            b = halve(b);
        }
        MapSums sums;
        mapSums(
            dsp, a.w, a.h, [&](int y) { return a.v.data() + static_cast<size_t>(y) * a.w; },
            [&](int y) { return b.v.data() + static_cast<size_t>(y) * b.w; }, k, sums);
        const double positions = static_cast<double>(a.w - (kTaps - 1)) * (a.h - (kTaps - 1));
        const double mean = (i == kScales - 1 ? total(sums.ssim) : total(sums.cs)) / positions;
        product *= std::pow(mean > 0.0 ? mean : 0.0, kMsssimWeights[i]);
    }
    *score = product;
    return KX_STD_OK;
}

} // namespace kxv::metrics::std_
