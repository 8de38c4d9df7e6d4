// Full-resolution Gaussian SSIM and MS-SSIM: separable 11-tap window sums in single precision
// on samples centred at 2^(depth-1) (which keeps the squares small, so the variances cancel
// less), formed in one pass over bands of rows: the window along each row of a strip into a
// ring of the last 12 such rows, then the window down the ring fused with the map terms, two
// output rows at a time; partial sums of the maps in double.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "metrics/std_metrics.h"

namespace kxv::metrics::std_ {
namespace {

double total(const double (&p)[kPartials]) {
    return ((p[0] + p[1]) + (p[2] + p[3])) + ((p[4] + p[5]) + (p[6] + p[7]));
}

MapConstants constantsFor(uint32_t depth) {
    const double peak = std::ldexp(1.0, static_cast<int>(depth)) - 1.0;
    return {static_cast<float>(std::ldexp(1.0, static_cast<int>(depth) - 1)),
            static_cast<float>((0.01 * peak) * (0.01 * peak)),
            static_cast<float>((0.03 * peak) * (0.03 * peak))};
}

// Bands of output rows: the input rows of one band (band + 10 rows of both planes, about
// kBandBytes) stay in the core's cache while its strips of kStrip output columns are formed one
// after the other; within a strip, the ring of the last 12 rows of row sums stays in the core's
// own cache, where whole 1080p rows would not. Longer bands form fewer rows twice (the 10 rows
// where bands meet); shorter ones leave the cache less often.
constexpr size_t kBandBytes = 640 * 1024;

int bandRows(size_t pairBytes) {
    const size_t rows = kBandBytes / (pairBytes ? pairBytes : 1);
    return static_cast<int>(rows < 32 ? 32 : rows > 1024 ? 1024 : rows);
}

// The SSIM and/or contrast-structure maps (terms) of a w x h pair over the valid positions,
// summed. rowSums(y, x0, n, out) writes the row sums (rowWindows) of n outputs from
// columns x0 .. x0 + n + 9 of row y; touch(y, x0, n) asks the cache for the same columns some
// rows ahead, which would otherwise wait for memory row by row (a strip's rows are far apart).
// sampleBytes: bytes of one input sample (8-bit, 16-bit or float), for the band height.
template <typename RowSums, typename Touch>
void mapSums(const StdDsp &dsp, int w, int h, size_t sampleBytes, RowSums &&rowSums, Touch &&touch,
             const MapConstants &k, int terms, MapSums &sums) {
    const int band = bandRows(2 * sampleBytes * static_cast<size_t>(w));
    constexpr int kAhead = 8;
    const int ow = w - (kTaps - 1), oh = h - (kTaps - 1);
    // Slots 64 bytes longer than their sums, so that no two share their addresses modulo 4096
    // (loads from one would wait on stores to another).
    const size_t slotSize = static_cast<size_t>(kStats) * kStrip + 16;
    constexpr int kRing = kTaps + 1; // output rows are formed two at a time
    std::vector<float> ring(kRing * slotSize);
    auto slot = [&](int r) { return ring.data() + static_cast<size_t>(r % kRing) * slotSize; };
    for (int y0 = 0; y0 < oh; y0 += band) {
        const int bandEnd = oh - y0 < band ? oh : y0 + band; // output rows y0 .. bandEnd - 1
        const int rowEnd = bandEnd + (kTaps - 1);            // input rows y0 .. rowEnd - 1
        for (int x0 = 0; x0 < ow; x0 += kStrip) {
            const int sw = ow - x0 < kStrip ? ow - x0 : kStrip, iw = sw + kTaps - 1;
            for (int r = y0; r < y0 + kAhead && r < rowEnd; ++r) touch(r, x0, iw);
            for (int r = y0; r < rowEnd; ++r) {
                if (r + kAhead < rowEnd) touch(r + kAhead, x0, iw);
                rowSums(r, x0, sw, slot(r));
                const int o = r - kTaps; // the upper of two output rows whose input ends at r
                if (o >= y0 && (o - y0) % 2 == 0) {
                    const float *taps[kRing];
                    for (int t = 0; t < kRing; ++t) taps[t] = slot(o + t);
                    dsp.columnTerms2(taps, sw, k, terms, sums);
                } else if (r == rowEnd - 1 && (bandEnd - y0) % 2) { // an odd last output row
                    const float *taps[kTaps];
                    for (int t = 0; t < kTaps; ++t) taps[t] = slot(bandEnd - 1 + t);
                    dsp.columnTerms(taps, sw, k, terms, sums);
                }
            }
        }
    }
}

// Columns x0 .. x0 + n - 1 of row y of a plane as centred floats.
void centredRow(const StdDsp &dsp, const KxPlane &p, uint32_t y, uint32_t x0, uint32_t n, float offset,
                float *out) {
    if (p.bitDepth == 8)
        dsp.centre8(static_cast<const uint8_t *>(p.data) + static_cast<size_t>(y) * p.stride + x0,
                    static_cast<int>(n), offset, out);
    else
        dsp.centre16(static_cast<const uint16_t *>(p.data) + static_cast<size_t>(y) * p.stride + x0,
                     static_cast<int>(n), offset, out);
}

// Asks the cache for n bytes from p.
void prefetch(const void *p, size_t n) {
    const char *c = static_cast<const char *>(p);
    for (size_t i = 0; i < n; i += 64) __builtin_prefetch(c + i);
    if (n) __builtin_prefetch(c + n - 1);
}

// One float plane of the MS-SSIM pyramid, rows w apart.
struct Level {
    int w = 0, h = 0;
    float *v = nullptr;
};

// 2 x 2 means of two rows keeping every second column; the last column repeats for an odd w.
// out may be r0 itself (each output lies at or before the inputs it is formed from).
void halveRows(const float *r0, const float *r1, int w, float *out) {
    const int pairs = w / 2;
    for (int x = 0; x < pairs; ++x)
        out[x] = ((r0[2 * x] + r0[2 * x + 1]) + (r1[2 * x] + r1[2 * x + 1])) * 0.25f;
    if (w % 2) out[pairs] = ((r0[w - 1] + r0[w - 1]) + (r1[w - 1] + r1[w - 1])) * 0.25f;
}

// The next pyramid level, in place; the last row repeats for an odd height. Output row y starts
// at or before input row 2y, so the rows still to be read are never overwritten.
void halve(Level &l) {
    const int w = (l.w + 1) / 2, h = (l.h + 1) / 2;
    for (int y = 0; y < h; ++y) {
        const float *r0 = l.v + static_cast<size_t>(2 * y) * l.w;
        halveRows(r0, 2 * y + 1 < l.h ? r0 + l.w : r0, l.w, l.v + static_cast<size_t>(y) * w);
    }
    l.w = w;
    l.h = h;
}

// The first halving straight from the samples (the same operations as on the centred plane)
// into out, which holds (width + 1) / 2 x (height + 1) / 2 floats.
Level halveSamples(const StdDsp &dsp, const KxPlane &p, float offset, float *out, float *r0, float *r1) {
    Level l{static_cast<int>((p.width + 1) / 2), static_cast<int>((p.height + 1) / 2), out};
    for (int y = 0; y < l.h; ++y) {
        const uint32_t y0 = 2 * static_cast<uint32_t>(y), y1 = y0 + 1 < p.height ? y0 + 1 : y0;
        centredRow(dsp, p, y0, 0, p.width, offset, r0);
        centredRow(dsp, p, y1, 0, p.width, offset, r1);
        halveRows(r0, r1, static_cast<int>(p.width), out + static_cast<size_t>(y) * l.w);
    }
    return l;
}

// The map sums of two planes of samples.
void sampleSums(const StdDsp &dsp, const KxPlane &ref, const KxPlane &test, const MapConstants &k, int terms,
                MapSums &sums) {
    const bool eight = ref.bitDepth == 8;
    const size_t bytes = eight ? 1 : 2;
    auto row = [&](const KxPlane &p, int y, int x0) {
        return static_cast<const char *>(p.data) + (static_cast<size_t>(y) * p.stride + x0) * bytes;
    };
    mapSums(
        dsp, static_cast<int>(ref.width), static_cast<int>(ref.height), bytes,
        [&](int y, int x0, int n, float *out) {
            if (eight)
                dsp.rowWindows8(reinterpret_cast<const uint8_t *>(row(ref, y, x0)),
                                reinterpret_cast<const uint8_t *>(row(test, y, x0)), k.offset, n, out);
            else
                dsp.rowWindows16(reinterpret_cast<const uint16_t *>(row(ref, y, x0)),
                                 reinterpret_cast<const uint16_t *>(row(test, y, x0)), k.offset, n, out);
        },
        [&](int y, int x0, int n) {
            prefetch(row(ref, y, x0), n * bytes);
            prefetch(row(test, y, x0), n * bytes);
        },
        k, terms, sums);
}

} // namespace

int32_t ssimPlane(const StdDsp &dsp, const KxPlane &ref, const KxPlane &test, double *score) {
    *score = NAN;
    if (ref.width < kTaps || ref.height < kTaps) return KX_STD_TOO_SMALL;
    const MapConstants k = constantsFor(ref.bitDepth);
    MapSums sums;
    sampleSums(dsp, ref, test, k, kTermSsim, sums);
    const double positions = static_cast<double>(ref.width - (kTaps - 1)) * (ref.height - (kTaps - 1));
    *score = total(sums.ssim) / positions;
    return KX_STD_OK;
}

int32_t msssimPlane(const StdDsp &dsp, const KxPlane &ref, const KxPlane &test, double *score, double *ssim) {
    *score = NAN;
    if (ssim) *ssim = NAN;
    constexpr int kScales = 5;
    uint32_t w = ref.width, h = ref.height;
    for (int i = 0; i < kScales; ++i) {
        if (w < kTaps || h < kTaps) {
            if (ssim) ssimPlane(dsp, ref, test, ssim); // SSIM may still fit
            return KX_STD_TOO_SMALL;
        }
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    const MapConstants k = constantsFor(ref.bitDepth);
    // One block for the two pyramids (halved in place) and two rows of centred samples.
    const size_t levelSize = static_cast<size_t>((ref.width + 1) / 2) * ((ref.height + 1) / 2);
    const std::unique_ptr<float[]> store(new float[2 * levelSize + 2 * static_cast<size_t>(ref.width)]);
    float *rowA = store.get() + 2 * levelSize, *rowB = rowA + ref.width;
    Level a, b;
    double product = 1.0;
    for (int i = 0; i < kScales; ++i) {
        MapSums sums;
        if (i == 0) {
            sampleSums(dsp, ref, test, k, ssim ? kTermSsim | kTermCs : kTermCs, sums);
            const double positions =
                static_cast<double>(ref.width - (kTaps - 1)) * (ref.height - (kTaps - 1));
            product *= std::pow(std::max(0.0, total(sums.cs) / positions), kMsssimWeights[0]);
            if (ssim) *ssim = total(sums.ssim) / positions; // scale 1 is the full-resolution SSIM
            a = halveSamples(dsp, ref, k.offset, store.get(), rowA, rowB);
            b = halveSamples(dsp, test, k.offset, store.get() + levelSize, rowA, rowB);
            continue;
        }
        if (i > 1) {
            halve(a);
            halve(b);
        }
        mapSums(
            dsp, a.w, a.h, sizeof(float),
            [&](int y, int x0, int n, float *out) {
                dsp.rowWindows(a.v + static_cast<size_t>(y) * a.w + x0,
                               b.v + static_cast<size_t>(y) * b.w + x0, n, out);
            },
            [&](int y, int x0, int n) {
                prefetch(a.v + static_cast<size_t>(y) * a.w + x0, n * sizeof(float));
                prefetch(b.v + static_cast<size_t>(y) * b.w + x0, n * sizeof(float));
            },
            k, i == kScales - 1 ? kTermSsim : kTermCs, sums);
        const double positions = static_cast<double>(a.w - (kTaps - 1)) * (a.h - (kTaps - 1));
        const double mean = (i == kScales - 1 ? total(sums.ssim) : total(sums.cs)) / positions;
        product *= std::pow(mean > 0.0 ? mean : 0.0, kMsssimWeights[i]);
    }
    *score = product;
    return KX_STD_OK;
}

} // namespace kxv::metrics::std_
