// The SSIM engine: sample conversion, decimation, the windowed statistics and the SSIM core,
// and the plane-level SSIM and MS-SSIM built on them.
//
// This header is compiled three times: by ssim_c.cpp for baseline x86-64, by ssim_avx2.cpp with
// AVX2 and by ssim_avx512.cpp with AVX-512. Every build runs exactly the same scalar IEEE
// operations per output value (single products, double sums in kernel order, explicit fused
// operations where asked for); the vector width only decides how many neighbouring outputs are
// formed at once, so all give the same bits. Everything here has internal linkage, so that no
// function compiled for a vector unit can be picked by the linker for portable code; only
// compiler built-ins are called for maths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "metrics/numeric.h"
#include "metrics/ssim.h"
#include "metrics/ssim_lanes.h"
#include "platform/sysutil/sysutil.h"

#ifndef KXV_SSIM_LANE_GROUPS
#error "define KXV_SSIM_LANE_GROUPS (groups of kLanes outputs formed together) before including ssim_impl.h"
#endif

namespace kxv::metrics {
namespace {

constexpr int kGroups = KXV_SSIM_LANE_GROUPS;
constexpr int kStep = kLanes * kGroups;
constexpr float kInfinity = __builtin_inff();
constexpr uint32_t kMaxSide = 1u << 30; // larger planes cannot be indexed and count as out of memory

// A block from KXAlloc, freed on scope exit; empty when the allocation failed.
template <typename T>
class Buffer {
  public:
    explicit Buffer(size_t count)
        : p_(count <= SIZE_MAX / sizeof(T) ? static_cast<T *>(KXAlloc(count ? count * sizeof(T) : sizeof(T)))
                                           : nullptr) {}
    ~Buffer() { KXFree(p_); }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    T *get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T *p_;
};

inline int boundaryOf(const FilterKernel &k, int x, int n) {
    return static_cast<unsigned>(x) < static_cast<unsigned>(n) ? x : k.boundary(x, n);
}

inline int floorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// ---- weighted sums over tap rows ----

// out[x] = single(scale x sum over t of single(taps[t][x] x weights[t])), the sum in double in
// tap order, for x = 0..n-1. out must not overlap the taps.
void weightedRow(const float *const *taps, const float *weights, int count, int n, double scale, float *out) {
    auto block = [&](int x) {
        Doubles acc[kGroups];
        for (int t = 0; t < count; ++t) {
            const Floats w = splat(weights[t]);
            const float *p = taps[t] + x;
            for (int g = 0; g < kGroups; ++g) acc[g].add(times(loadFloats(p + kLanes * g), w));
        }
        for (int g = 0; g < kGroups; ++g) storeFloats(out + x + kLanes * g, acc[g].rounded(scale));
    };
    int x = 0;
    for (; x + kStep <= n; x += kStep) block(x);
    if (x == n) return;
    if (n >= kStep) { // the last block overlaps the one before; each output is formed alone
        block(n - kStep);
        return;
    }
    for (; x < n; ++x) {
        double sum = 0.0;
        for (int t = 0; t < count; ++t) sum += static_cast<double>(taps[t][x] * weights[t]);
        out[x] = static_cast<float>(sum * scale);
    }
}

// ---- convolution, filtering, decimation ----

[[maybe_unused]] bool convolveImpl(const float *src, int w, int h, const FilterKernel &k, float *dst,
                                   int *outW, int *outH) {
    const int ow = w - k.kw + 1, oh = h - k.kh + 1;
    if (outW) *outW = ow;
    if (outH) *outH = oh;
    if (ow < 1 || oh < 1) return true;
    const int count = k.kw * k.kh;
    Buffer<const float *> taps(static_cast<size_t>(count));
    Buffer<float> row(static_cast<size_t>(ow));
    if (!taps || !row) return false;
    const double scale = kernelScale(k);
    for (int y = 0; y < oh; ++y) {
        for (int j = 0; j < k.kh; ++j)
            for (int i = 0; i < k.kw; ++i)
                taps.get()[j * k.kw + i] = src + static_cast<size_t>(y + j) * w + i;
        weightedRow(taps.get(), k.weights, count, ow, scale, row.get());
        // Output row y ends before input row y + 1 starts, so in place is safe row by row.
        __builtin_memcpy(dst + static_cast<size_t>(y) * ow, row.get(),
                         static_cast<size_t>(ow) * sizeof(float));
    }
    return true;
}

[[maybe_unused]] float filterPixelImpl(const float *src, int w, int h, int x, int y, const FilterKernel &k,
                                       double scale) {
    const int uc = kernelCentre(k.kw), vc = kernelCentre(k.kh);
    const bool border = x < uc || y < vc || x >= w - uc || y >= h - vc;
    double sum = 0.0;
    for (int j = 0; j < k.kh; ++j) {
        const int yy = border ? boundaryOf(k, y + j - vc, h) : y + j - vc;
        for (int i = 0; i < k.kw; ++i) {
            const int xx = border ? boundaryOf(k, x + i - uc, w) : x + i - uc;
            sum += static_cast<double>(src[static_cast<size_t>(yy) * w + xx] * k.weights[j * k.kw + i]);
        }
    }
    return static_cast<float>(sum * scale);
}

// Decimation: output (x, y) is the filtered pixel at (x f, y f) with scale 1. Each input row is
// first split into f column phases (phase p holds columns f k + p, the boundary applied), so
// that every tap reads consecutive memory for consecutive outputs.
bool decimateImpl(const float *src, int w, int h, int f, const FilterKernel &k, float *dst, int *outW,
                  int *outH) {
    const int sw = decimatedSize(w, f), sh = decimatedSize(h, f);
    *outW = sw;
    *outH = sh;
    if (sw < 1 || sh < 1) return true;
    const int kw = k.kw, kh = k.kh, uc = kernelCentre(kw), vc = kernelCentre(kh);
    const int qMin = floorDiv(-uc, f), qMax = floorDiv(kw - 1 - uc, f);
    const size_t span = static_cast<size_t>(sw) + static_cast<size_t>(qMax - qMin);
    Buffer<float> phases(static_cast<size_t>(h) * static_cast<size_t>(f) * span);
    Buffer<const float *> taps(static_cast<size_t>(kw) * kh);
    Buffer<size_t> tapOffset(static_cast<size_t>(kw));
    if (!phases || !taps || !tapOffset) return false;
    for (int r = 0; r < h; ++r) {
        const float *row = src + static_cast<size_t>(r) * w;
        for (int p = 0; p < f; ++p) {
            float *out = phases.get() + (static_cast<size_t>(r) * f + p) * span;
            for (size_t i = 0; i < span; ++i)
                out[i] = row[boundaryOf(k, f * (static_cast<int>(i) + qMin) + p, w)];
        }
    }
    for (int i = 0; i < kw; ++i) {
        const int d = i - uc, q = floorDiv(d, f), p = d - q * f;
        tapOffset.get()[i] = static_cast<size_t>(p) * span + static_cast<size_t>(q - qMin);
    }
    // All reads of src are done: dst may be src.
    for (int oy = 0; oy < sh; ++oy) {
        for (int j = 0; j < kh; ++j) {
            const int r = boundaryOf(k, f * oy + j - vc, h);
            const float *base = phases.get() + static_cast<size_t>(r) * f * span;
            for (int i = 0; i < kw; ++i) taps.get()[j * kw + i] = base + tapOffset.get()[i];
        }
        weightedRow(taps.get(), k.weights, kw * kh, sw, 1.0, dst + static_cast<size_t>(oy) * sw);
    }
    return true;
}

// ---- samples ----

template <typename Sample>
void toFloat(const Sample *src, int w, int h, size_t stride, float *dst) {
    for (int y = 0; y < h; ++y) {
        const Sample *row = src + static_cast<size_t>(y) * stride;
        float *out = dst + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) out[x] = static_cast<float>(row[x]);
    }
}

// Decimation by a power of two f (2..64) with the f x f kernel of weights 1 / f^2, straight from
// the samples: every product is exact and so is their double sum, which is therefore the integer
// sum of the f x f samples times 1 / f^2, whatever the order. boxSumSamples forms those integer
// sums: per output row, column sums of the f rows, laid out with the edge mirroring as f sw
// consecutive columns, then halved log2(f) times by adding neighbours. Sums fit 16 bits for
// 8-bit samples up to f = 16.
template <typename Sample, typename Sum>
bool boxSumSamples(const Sample *src, int w, int h, size_t stride, int f, Sum *dst) {
    const int sw = decimatedSize(w, f), sh = decimatedSize(h, f), half = f / 2;
    const size_t span = static_cast<size_t>(f) * sw; // columns -half .. f sw - half - 1
    Buffer<Sum> col(static_cast<size_t>(w)), wide(span), halves(span / 2 + 1);
    Buffer<int> source(span);
    if (!col || !wide || !halves || !source) return false;
    for (size_t i = 0; i < span; ++i) source.get()[i] = symmetricBoundary(static_cast<int>(i) - half, w);
    Sum *__restrict c = col.get();
    Sum *__restrict v = wide.get();
    const int *__restrict from = source.get();
    for (int oy = 0; oy < sh; ++oy) {
        for (int j = 0; j < f; ++j) {
            const Sample *__restrict row =
                src + static_cast<size_t>(symmetricBoundary(f * oy + j - half, h)) * stride;
            if (j == 0)
                for (int x = 0; x < w; ++x) c[x] = row[x];
            else
                for (int x = 0; x < w; ++x) c[x] = static_cast<Sum>(c[x] + row[x]);
        }
        // v[i] is column i - half: columns 0 .. w - 1 are a straight copy, the mirrored ones at
        // either end go through the index table.
        const size_t lead = static_cast<size_t>(half) < span ? static_cast<size_t>(half) : span;
        const size_t inside = static_cast<size_t>(w) < span - lead ? static_cast<size_t>(w) : span - lead;
        for (size_t i = 0; i < lead; ++i) v[i] = c[from[i]];
        for (size_t i = 0; i < inside; ++i) v[lead + i] = c[i];
        for (size_t i = lead + inside; i < span; ++i) v[i] = c[from[i]];
        // Halving between two buffers (in place would keep the loop from running side by side),
        // the last step straight into the output row.
        Sum *__restrict out = dst + static_cast<size_t>(oy) * sw;
        Sum *a = v, *b = halves.get();
        for (size_t n = span; n > static_cast<size_t>(sw); n /= 2) {
            Sum *__restrict to = n / 2 == static_cast<size_t>(sw) ? out : b;
            const Sum *__restrict in = a;
            for (size_t i = 0; i < n / 2; ++i) to[i] = static_cast<Sum>(in[2 * i] + in[2 * i + 1]);
            b = a;
            a = to;
        }
    }
    return true;
}

template <typename Sample, typename Sum>
bool boxDecimateSamplesAs(const Sample *src, int w, int h, size_t stride, int f, float *dst) {
    const size_t n = static_cast<size_t>(decimatedSize(w, f)) * decimatedSize(h, f);
    Buffer<Sum> sums(n);
    if (!sums || !boxSumSamples(src, w, h, stride, f, sums.get())) return false;
    const double inv = 1.0 / (static_cast<double>(f) * f);
    const Sum *__restrict in = sums.get();
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<float>(static_cast<double>(in[i]) * inv);
    return true;
}

template <typename Sample>
bool boxDecimateSamples(const Sample *src, int w, int h, size_t stride, int f, float *dst) {
    if (sizeof(Sample) == 1 && f <= 16)
        return boxDecimateSamplesAs<Sample, uint16_t>(src, w, h, stride, f, dst);
    return boxDecimateSamplesAs<Sample, uint32_t>(src, w, h, stride, f, dst);
}

// ---- windowed statistics ----

enum Stat { kMeanRef, kMeanTest, kRefSq, kTestSq, kCross, kStatCount };

// The per-sample products of the statistics (ref^2, test^2, ref x test) of the last kh plane
// rows in a ring, each formed once rather than once for every tap that reads it (the same
// single-precision products, so the sums keep their bits).
class ProductRows {
  public:
    ProductRows(const float *ref, const float *test, int w, int kh)
        : ref_(ref), test_(test), w_(static_cast<size_t>(w)), kh_(kh),
          ring_(3 * static_cast<size_t>(kh) * w_) {}
    explicit operator bool() const { return static_cast<bool>(ring_); }

    // Makes rows y .. y + kh - 1 present, for output rows taken in order from 0.
    void advance(int y) {
        if (y == 0)
            for (int j = 0; j < kh_; ++j) form(j);
        else
            form(y + kh_ - 1); // into the slot of row y - 1, which has left the window
    }
    // Product s (0: ref^2, 1: test^2, 2: ref x test) of plane row y.
    const float *row(int s, int y) const {
        return ring_.get() + (static_cast<size_t>(y % kh_) * 3 + static_cast<size_t>(s)) * w_;
    }

  private:
    void form(int y) {
        const float *__restrict r = ref_ + static_cast<size_t>(y) * w_;
        const float *__restrict t = test_ + static_cast<size_t>(y) * w_;
        float *__restrict rr = ring_.get() + static_cast<size_t>(y % kh_) * 3 * w_;
        float *__restrict tt = rr + w_;
        float *__restrict rt = tt + w_;
        for (size_t x = 0; x < w_; ++x) {
            rr[x] = r[x] * r[x];
            tt[x] = t[x] * t[x];
            rt[x] = r[x] * t[x];
        }
    }

    const float *ref_, *test_;
    size_t w_;
    int kh_;
    Buffer<float> ring_;
};

// The five statistics of output row y, tap by tap in kernel order (products of row y's window
// present in `products`).
void statsRowDirect(const float *ref, const float *test, const ProductRows &products, int w, int y, int ow,
                    const FilterKernel &k, double scale, float *const out[kStatCount]) {
    const int kw = k.kw, kh = k.kh;
    auto block = [&](int x) {
        Doubles s0[kGroups], s1[kGroups], s2[kGroups], s3[kGroups], s4[kGroups];
        for (int j = 0; j < kh; ++j) {
            const float *rr = ref + static_cast<size_t>(y + j) * w + x;
            const float *tr = test + static_cast<size_t>(y + j) * w + x;
            const float *q0 = products.row(0, y + j) + x, *q1 = products.row(1, y + j) + x,
                        *q2 = products.row(2, y + j) + x;
            const float *wr = k.weights + j * kw;
            for (int i = 0; i < kw; ++i) {
                const Floats wt = splat(wr[i]);
                for (int g = 0; g < kGroups; ++g) {
                    const int o = i + kLanes * g;
                    s0[g].add(times(loadFloats(rr + o), wt));
                    s1[g].add(times(loadFloats(tr + o), wt));
                    s2[g].add(times(loadFloats(q0 + o), wt));
                    s3[g].add(times(loadFloats(q1 + o), wt));
                    s4[g].add(times(loadFloats(q2 + o), wt));
                }
            }
        }
        for (int g = 0; g < kGroups; ++g) {
            const int o = x + kLanes * g;
            storeFloats(out[kMeanRef] + o, s0[g].rounded(scale));
            storeFloats(out[kMeanTest] + o, s1[g].rounded(scale));
            storeFloats(out[kRefSq] + o, s2[g].rounded(scale));
            storeFloats(out[kTestSq] + o, s3[g].rounded(scale));
            storeFloats(out[kCross] + o, s4[g].rounded(scale));
        }
    };
    int x = 0;
    for (; x + kStep <= ow; x += kStep) block(x);
    if (x == ow) return;
    if (ow >= kStep) {
        block(ow - kStep);
        return;
    }
    for (; x < ow; ++x) {
        double s[kStatCount] = {};
        for (int j = 0; j < kh; ++j) {
            const float *rr = ref + static_cast<size_t>(y + j) * w + x;
            const float *tr = test + static_cast<size_t>(y + j) * w + x;
            const float *q0 = products.row(0, y + j) + x, *q1 = products.row(1, y + j) + x,
                        *q2 = products.row(2, y + j) + x;
            for (int i = 0; i < kw; ++i) {
                const float wt = k.weights[j * kw + i];
                s[kMeanRef] += static_cast<double>(rr[i] * wt);
                s[kMeanTest] += static_cast<double>(tr[i] * wt);
                s[kRefSq] += static_cast<double>(q0[i] * wt);
                s[kTestSq] += static_cast<double>(q1[i] * wt);
                s[kCross] += static_cast<double>(q2[i] * wt);
            }
        }
        for (int i = 0; i < kStatCount; ++i) out[i][x] = static_cast<float>(s[i] * scale);
    }
}

// A window whose weights are all one power of two: each product is an exact scaling.
bool isBoxWindow(const FilterKernel &k) {
    int e = 0;
    if (__builtin_frexpf(k.weights[0], &e) != 0.5f) return false;
    for (int i = 1; i < k.kw * k.kh; ++i)
        if (k.weights[i] != k.weights[0]) return false;
    return true;
}

// Window sums for planes whose every sum is exact in double (SumOrder::ExactBox): then no order of
// the additions can change a bit. Each plane row gets its horizontal window sums of the five
// per-sample values (for 8 columns as a tree of pairs, quads and octets); the vertical window
// sum runs over the last kh of them, kept in a ring.
class BoxSums {
  public:
    BoxSums(const float *ref, const float *test, int w, const FilterKernel &k)
        : ref_(ref), test_(test), w_(w), ow_(w - k.kw + 1), kw_(k.kw), kh_(k.kh), weight_(k.weights[0]),
          ring_(static_cast<size_t>(k.kh) * kStatCount * (ow_ > 0 ? ow_ : 1)),
          vertical_(static_cast<size_t>(kStatCount) * (ow_ > 0 ? ow_ : 1)), pairs_(static_cast<size_t>(w)),
          quads_(static_cast<size_t>(w)) {}
    explicit operator bool() const { return ring_ && vertical_ && pairs_ && quads_; }

    void row(int y, int, double scale, float *const out[kStatCount]) {
        const size_t n = static_cast<size_t>(kStatCount) * ow_;
        double *__restrict v = vertical_.get();
        if (y == 0) {
            for (size_t i = 0; i < n; ++i) v[i] = 0.0;
            for (int j = 0; j < kh_; ++j) {
                double *slot = slotOf(j);
                horizontal(j, slot);
                for (size_t i = 0; i < n; ++i) v[i] += slot[i];
            }
        } else {
            // Row y - 1 leaves the window and row y + kh - 1 enters it, in the same slot.
            double *__restrict slot = slotOf(y + kh_ - 1);
            for (size_t i = 0; i < n; ++i) v[i] -= slot[i];
            horizontal(y + kh_ - 1, slot);
            for (size_t i = 0; i < n; ++i) v[i] += slot[i];
        }
        for (int s = 0; s < kStatCount; ++s) {
            const double *__restrict vs = v + static_cast<size_t>(s) * ow_;
            float *__restrict o = out[s];
            for (int x = 0; x < ow_; ++x) o[x] = static_cast<float>((vs[x] * weight_) * scale);
        }
    }

  private:
    double *slotOf(int y) { return ring_.get() + static_cast<size_t>(y % kh_) * kStatCount * ow_; }

    // The horizontal window sums of plane row y into dst (five rows of ow values).
    void horizontal(int y, double *dst) {
        const float *__restrict r = ref_ + static_cast<size_t>(y) * w_;
        const float *__restrict t = test_ + static_cast<size_t>(y) * w_;
        for (int s = 0; s < kStatCount; ++s) {
            double *__restrict o = dst + static_cast<size_t>(s) * ow_;
            // The per-sample value of statistic s, formed in single precision as the direct sums do.
            auto value = [&](int x) -> double {
                switch (s) {
                case kMeanRef:
                    return r[x];
                case kMeanTest:
                    return t[x];
                case kRefSq:
                    return r[x] * r[x];
                case kTestSq:
                    return t[x] * t[x];
                default:
                    return r[x] * t[x];
                }
            };
            if (kw_ == 8) {
                double *__restrict p = pairs_.get(), *__restrict q = quads_.get();
                switch (s) { // one loop per statistic, so that each one is a plain vector loop
                case kMeanRef:
                    for (int x = 0; x + 1 < w_; ++x) p[x] = static_cast<double>(r[x]) + r[x + 1];
                    break;
                case kMeanTest:
                    for (int x = 0; x + 1 < w_; ++x) p[x] = static_cast<double>(t[x]) + t[x + 1];
                    break;
                case kRefSq:
                    for (int x = 0; x + 1 < w_; ++x)
                        p[x] = static_cast<double>(r[x] * r[x]) + static_cast<double>(r[x + 1] * r[x + 1]);
                    break;
                case kTestSq:
                    for (int x = 0; x + 1 < w_; ++x)
                        p[x] = static_cast<double>(t[x] * t[x]) + static_cast<double>(t[x + 1] * t[x + 1]);
                    break;
                default:
                    for (int x = 0; x + 1 < w_; ++x)
                        p[x] = static_cast<double>(r[x] * t[x]) + static_cast<double>(r[x + 1] * t[x + 1]);
                    break;
                }
                for (int x = 0; x + 3 < w_; ++x) q[x] = p[x] + p[x + 2];
                for (int x = 0; x < ow_; ++x) o[x] = q[x] + q[x + 4];
                continue;
            }
            for (int x = 0; x < ow_; ++x) {
                double sum = 0.0;
                for (int i = 0; i < kw_; ++i) sum += value(x + i);
                o[x] = sum;
            }
        }
    }

    const float *ref_, *test_;
    int w_, ow_, kw_, kh_;
    float weight_;
    Buffer<double> ring_, vertical_, pairs_, quads_;
};

// Calls sink(y, rows) for every valid output row with the five statistics of that row.
template <typename Sink>
bool forEachStatsRow(const float *ref, const float *test, int w, int h, const FilterKernel &k, SumOrder order,
                     Sink &&sink) {
    const int ow = w - k.kw + 1, oh = h - k.kh + 1;
    if (ow < 1 || oh < 1) return false;
    Buffer<float> stats(static_cast<size_t>(kStatCount) * ow);
    if (!stats) return false;
    float *rows[kStatCount];
    for (int s = 0; s < kStatCount; ++s) rows[s] = stats.get() + static_cast<size_t>(s) * ow;
    const double scale = kernelScale(k);
    if (order == SumOrder::ExactBox && isBoxWindow(k)) {
        BoxSums box(ref, test, w, k);
        if (!box) return false;
        for (int y = 0; y < oh; ++y) {
            box.row(y, ow, scale, rows);
            if (!sink(y, rows)) return false;
        }
        return true;
    }
    ProductRows products(ref, test, w, k.kh);
    if (!products) return false;
    for (int y = 0; y < oh; ++y) {
        products.advance(y);
        statsRowDirect(ref, test, products, w, y, ow, k, scale, rows);
        if (!sink(y, rows)) return false;
    }
    return true;
}

// ---- the SSIM core ----

struct Constants {
    float C1, C2, C3;
};

// Closed form of one row added to sum: numerator factors in double, denominator in single. The
// per-position terms are formed first (independent, so they can be formed side by side), then
// added in position order.
double closedRow(float *const s[kStatCount], int n, const Constants &k, double *terms, double sum) {
    const double c1 = k.C1, c2 = k.C2;
    const float *__restrict m0 = s[kMeanRef], *__restrict m1 = s[kMeanTest], *__restrict q0 = s[kRefSq],
                            *__restrict q1 = s[kTestSq], *__restrict q2 = s[kCross];
    double *__restrict t = terms;
    for (int x = 0; x < n; ++x) {
        const float mr = m0[x], mt = m1[x];
        const float vr = __builtin_fmaf(-mr, mr, q0[x]);
        const float vt = __builtin_fmaf(-mt, mt, q1[x]);
        const float cov = __builtin_fmaf(-mr, mt, q2[x]);
        const double num = (2.0 * mr * mt + c1) * (2.0 * cov + c2);
        const float den = (mr * mr + mt * mt + k.C1) * (vr + vt + k.C2);
        t[x] = num / static_cast<double>(den);
    }
    for (int x = 0; x < n; ++x) sum += t[x];
    return sum;
}

// sign(v) x |v|^e, keeping a NaN.
inline double signedPow(double v, double e) {
    if (v == 0.0) return 0.0;
    return __builtin_copysign(__builtin_pow(__builtin_fabs(v), e), v);
}

struct Exponents {
    float alpha, beta, gamma;
};

// The luminance, contrast and structure terms of position x of one row.
inline void componentTerms(float *const st[kStatCount], int x, const Constants &k, double &l, double &c,
                           double &s) {
    const float mr = st[kMeanRef][x], mt = st[kMeanTest][x];
    float vr = __builtin_fmaf(-mr, mr, st[kRefSq][x]);
    float vt = __builtin_fmaf(-mt, mt, st[kTestSq][x]);
    const float cov = __builtin_fmaf(-mr, mt, st[kCross][x]);
    if (vr < 0.0f) vr = 0.0f;
    if (vt < 0.0f) vt = 0.0f;
    const double root = __builtin_sqrt(static_cast<double>(vr * vt));
    if (k.C1 == 0.0f && mr == 0.0f && mt == 0.0f)
        l = 1.0;
    else
        l = (2.0 * mr * mt + k.C1) / (static_cast<double>(mr) * mr + static_cast<double>(mt) * mt + k.C1);
    if (k.C2 == 0.0f && vr + vt == 0.0f)
        c = 1.0;
    else
        c = (2.0 * root + k.C2) / (static_cast<double>(vr) + static_cast<double>(vt) + k.C2);
    // The single-precision moments cancel: in flat areas their rounding can leave |cov| above
    // sqrt(vr vt) (and the rounded product vr vt above vr = vt), which no exact moments allow.
    // Both terms are held at their bounds, so neither can exceed 1; values within the bounds
    // keep their bits.
    if (c > 1.0) c = 1.0;
    double cv = cov;
    if (cv > root) cv = root;
    if (cv < -root) cv = -root;
    if (k.C3 == 0.0f && root == 0.0 && (vr == 0.0f || vt == 0.0f))
        s = vr == 0.0f && vt == 0.0f ? 1.0 : 0.0;
    else
        s = (cv + k.C3) / (root + k.C3);
}

#if defined(__AVX512F__)
// componentTerms of positions 0, 1, ... eight at a time, lane by lane the same IEEE operations
// (both branches formed, then chosen); returns the first position not formed.
int componentTerms8(float *const st[kStatCount], int n, const Constants &k, double *l, double *c, double *s) {
    const __m256 zf = _mm256_setzero_ps();
    const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0), two = _mm512_set1_pd(2.0);
    const __m512d sign = _mm512_set1_pd(-0.0);
    const __m512d c1 = _mm512_set1_pd(k.C1), c2 = _mm512_set1_pd(k.C2), c3 = _mm512_set1_pd(k.C3);
    const __mmask8 all = 0xFF;
    const __mmask8 noC1 = k.C1 == 0.0f ? all : 0, noC2 = k.C2 == 0.0f ? all : 0,
                   noC3 = k.C3 == 0.0f ? all : 0;
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256 mr = _mm256_loadu_ps(st[kMeanRef] + x), mt = _mm256_loadu_ps(st[kMeanTest] + x);
        __m256 vr = _mm256_fnmadd_ps(mr, mr, _mm256_loadu_ps(st[kRefSq] + x));
        __m256 vt = _mm256_fnmadd_ps(mt, mt, _mm256_loadu_ps(st[kTestSq] + x));
        const __m256 cov = _mm256_fnmadd_ps(mr, mt, _mm256_loadu_ps(st[kCross] + x));
        vr = _mm256_mask_mov_ps(vr, _mm256_cmp_ps_mask(vr, zf, _CMP_LT_OQ), zf);
        vt = _mm256_mask_mov_ps(vt, _mm256_cmp_ps_mask(vt, zf, _CMP_LT_OQ), zf);
        const __m512d root = _mm512_sqrt_pd(_mm512_cvtps_pd(_mm256_mul_ps(vr, vt)));
        const __m512d dr = _mm512_cvtps_pd(mr), dt = _mm512_cvtps_pd(mt);
        const __m512d dvr = _mm512_cvtps_pd(vr), dvt = _mm512_cvtps_pd(vt);
        const __mmask8 vrZero = _mm256_cmp_ps_mask(vr, zf, _CMP_EQ_OQ),
                       vtZero = _mm256_cmp_ps_mask(vt, zf, _CMP_EQ_OQ);

        __m512d lv =
            _mm512_div_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_mul_pd(two, dr), dt), c1),
                          _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dr, dr), _mm512_mul_pd(dt, dt)), c1));
        const __mmask8 flat =
            noC1 & _mm256_cmp_ps_mask(mr, zf, _CMP_EQ_OQ) & _mm256_cmp_ps_mask(mt, zf, _CMP_EQ_OQ);
        lv = _mm512_mask_mov_pd(lv, flat, one);

        __m512d cv = _mm512_div_pd(_mm512_add_pd(_mm512_mul_pd(two, root), c2),
                                   _mm512_add_pd(_mm512_add_pd(dvr, dvt), c2));
        const __mmask8 still = noC2 & _mm256_cmp_ps_mask(_mm256_add_ps(vr, vt), zf, _CMP_EQ_OQ);
        cv = _mm512_mask_mov_pd(cv, still, one);
        cv = _mm512_mask_mov_pd(cv, _mm512_cmp_pd_mask(cv, one, _CMP_GT_OQ), one);

        __m512d co = _mm512_cvtps_pd(cov);
        co = _mm512_mask_mov_pd(co, _mm512_cmp_pd_mask(co, root, _CMP_GT_OQ), root);
        const __m512d negRoot = _mm512_xor_pd(root, sign);
        co = _mm512_mask_mov_pd(co, _mm512_cmp_pd_mask(co, negRoot, _CMP_LT_OQ), negRoot);
        __m512d sv = _mm512_div_pd(_mm512_add_pd(co, c3), _mm512_add_pd(root, c3));
        const __mmask8 none = noC3 & _mm512_cmp_pd_mask(root, zero, _CMP_EQ_OQ) & (vrZero | vtZero);
        sv = _mm512_mask_mov_pd(sv, none, _mm512_mask_mov_pd(zero, vrZero & vtZero, one));

        _mm512_storeu_pd(l + x, lv);
        _mm512_storeu_pd(c + x, cv);
        _mm512_storeu_pd(s + x, sv);
    }
    return x;
}
#endif

// Component form of one row: each position's (l, c, s) goes to the accumulator, in position
// order. terms holds 3 n doubles: the terms are formed first (side by side where the unit has
// AVX-512), then raised to their exponents and handed on.
bool componentRow(float *const st[kStatCount], int n, const Constants &k, const Exponents &e,
                  const SsimAccumulator &acc, double *terms) {
    double *l = terms, *c = terms + n, *s = terms + 2 * static_cast<size_t>(n);
    int x = 0;
#if defined(__AVX512F__)
    x = componentTerms8(st, n, k, l, c, s);
#endif
    for (; x < n; ++x) componentTerms(st, x, k, l[x], c[x], s[x]);
    for (x = 0; x < n; ++x) {
        double lx = l[x], cx = c[x], sx = s[x];
        if (e.alpha != 1.0f) lx = signedPow(lx, e.alpha);
        if (e.beta != 1.0f) cx = signedPow(cx, e.beta);
        if (e.gamma != 1.0f) sx = signedPow(sx, e.gamma);
        if (acc.add(acc.context, lx, cx, sx) != 0) return false;
    }
    return true;
}

float coreImpl(const float *ref, const float *test, int w, int h, const FilterKernel &window,
               const SsimAccumulator *acc, const SsimParams *params, SumOrder order) {
    if (params && !acc) return kInfinity;
    Exponents e{1.0f, 1.0f, 1.0f};
    int L = 255;
    float K1 = 0.01f, K2 = 0.03f;
    if (params) {
        e = {params->alpha, params->beta, params->gamma};
        L = params->L;
        K1 = params->K1;
        K2 = params->K2;
    }
    const float k1l = K1 * static_cast<float>(L), k2l = K2 * static_cast<float>(L);
    const Constants k{k1l * k1l, k2l * k2l, (k2l * k2l) / 2.0f};
    double sum = 0.0;
    const int validWidth = w - window.kw + 1;
    Buffer<double> terms(validWidth > 0 ? 3 * static_cast<size_t>(validWidth) : 1); // closedRow uses n
    if (!terms) return kInfinity;
    const bool ok = forEachStatsRow(ref, test, w, h, window, order, [&](int, float *const rows[kStatCount]) {
        if (!acc) {
            sum = closedRow(rows, validWidth, k, terms.get(), sum);
            return true;
        }
        return componentRow(rows, validWidth, k, e, *acc, terms.get());
    });
    if (!ok) return kInfinity;
    const int ow = w - window.kw + 1, oh = h - window.kh + 1;
    if (!acc) return static_cast<float>(sum / (static_cast<double>(ow) * static_cast<double>(oh)));
    return acc->finish(acc->context, ow, oh);
}

[[maybe_unused]] bool statisticsImpl(const float *ref, const float *test, int w, int h, const FilterKernel &k,
                                     SumOrder order, float *const planes[kStatCount]) {
    const int ow = w - k.kw + 1;
    return forEachStatsRow(ref, test, w, h, k, order, [&](int y, float *const rows[kStatCount]) {
        for (int s = 0; s < kStatCount; ++s)
            __builtin_memcpy(planes[s] + static_cast<size_t>(y) * ow, rows[s],
                             static_cast<size_t>(ow) * sizeof(float));
        return true;
    });
}

// ---- accumulators ----

// 16-bit SSIM: the mean of c x l x s, each product added with a fused multiply-add.
struct ProductSum {
    double sum;
};
int addProduct(void *context, double l, double c, double s) {
    auto *p = static_cast<ProductSum *>(context);
    p->sum = __builtin_fma(c * l, s, p->sum);
    return 0;
}
float finishProduct(void *context, int w, int h) {
    return static_cast<float>(static_cast<ProductSum *>(context)->sum / (static_cast<double>(w) * h));
}

// One MS-SSIM scale: sums of l, c and s, then the product of their means raised to the scale's
// exponents.
struct ScaleSums {
    double l, c, s;
    MsssimExponents e;
};
int addTerms(void *context, double l, double c, double s) {
    auto *p = static_cast<ScaleSums *>(context);
    p->l += l;
    p->c += c;
    p->s += s;
    return 0;
}
float finishScale(void *context, int w, int h) {
    const auto *p = static_cast<const ScaleSums *>(context);
    const double inv = 1.0 / (static_cast<double>(w) * h);
    return static_cast<float>(__builtin_pow(p->l * inv, p->e.alpha) * __builtin_pow(p->c * inv, p->e.beta) *
                              __builtin_pow(__builtin_fabs(p->s * inv), p->e.gamma));
}

// ---- 8-bit SSIM in integers ----

// 8-bit samples, square window, decimation by f = 1, 2 or 4: every decimated value is k / f^2
// with an integer k below 2^12, so every value, square and cross product the core sums is an
// integer times a power of two, exact in single precision, and every window sum is exact: the
// integer window sums of k, k^2 and kr kt (all below 2^31), scaled by that power of two, give the
// very statistics of the direct sums. Horizontal window sums per row as a tree of pairs, quads
// and octets; vertical sums running over a ring of the last eight rows.
float intBoxSsim8(const uint8_t *ref, const uint8_t *test, int w, int h, size_t stride, int f) {
    constexpr int kWin = 8;
    const int sw = f > 1 ? decimatedSize(w, f) : w, sh = f > 1 ? decimatedSize(h, f) : h;
    const int ow = sw - kWin + 1, oh = sh - kWin + 1;
    if (ow < 1 || oh < 1) return kInfinity;
    const size_t plane = static_cast<size_t>(sw) * sh, orow = static_cast<size_t>(ow);
    Buffer<uint16_t> kr(plane), kt(plane);
    Buffer<int32_t> ring(static_cast<size_t>(kWin) * kStatCount * orow), vertical(kStatCount * orow),
        pairs(static_cast<size_t>(sw)), quads(static_cast<size_t>(sw));
    Buffer<float> stats(kStatCount * orow);
    Buffer<double> terms(orow);
    if (!kr || !kt || !ring || !vertical || !pairs || !quads || !stats || !terms) return kInfinity;
    if (f == 1) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                kr.get()[static_cast<size_t>(y) * w + x] = ref[static_cast<size_t>(y) * stride + x];
                kt.get()[static_cast<size_t>(y) * w + x] = test[static_cast<size_t>(y) * stride + x];
            }
    } else if (!boxSumSamples(ref, w, h, stride, f, kr.get()) ||
               !boxSumSamples(test, w, h, stride, f, kt.get())) {
        return kInfinity;
    }
    // Window weight 2^-6 times 1 / f^2 per value, 1 / f^4 per square.
    const float meanScale = 0.015625f / static_cast<float>(f * f);
    const float squareScale = meanScale / static_cast<float>(f * f);

    // Horizontal window sums of row y of statistic s into out.
    auto horizontal = [&](int y, int s, int32_t *__restrict out) {
        const uint16_t *__restrict a = kr.get() + static_cast<size_t>(y) * sw;
        const uint16_t *__restrict b = kt.get() + static_cast<size_t>(y) * sw;
        int32_t *__restrict p = pairs.get(), *__restrict q = quads.get();
        switch (s) {
        case kMeanRef:
            for (int x = 0; x + 1 < sw; ++x) p[x] = a[x] + a[x + 1];
            break;
        case kMeanTest:
            for (int x = 0; x + 1 < sw; ++x) p[x] = b[x] + b[x + 1];
            break;
        case kRefSq:
            for (int x = 0; x + 1 < sw; ++x) p[x] = a[x] * a[x] + a[x + 1] * a[x + 1];
            break;
        case kTestSq:
            for (int x = 0; x + 1 < sw; ++x) p[x] = b[x] * b[x] + b[x + 1] * b[x + 1];
            break;
        default:
            for (int x = 0; x + 1 < sw; ++x) p[x] = a[x] * b[x] + a[x + 1] * b[x + 1];
            break;
        }
        for (int x = 0; x + 3 < sw; ++x) q[x] = p[x] + p[x + 2];
        for (int x = 0; x < ow; ++x) out[x] = q[x] + q[x + 4];
    };
    auto slot = [&](int y, int s) {
        return ring.get() + (static_cast<size_t>(y % kWin) * kStatCount + s) * orow;
    };

    const float k1l = 0.01f * 255.0f, k2l = 0.03f * 255.0f;
    const Constants k{k1l * k1l, k2l * k2l, (k2l * k2l) / 2.0f};
    float *rows[kStatCount];
    for (int s = 0; s < kStatCount; ++s) rows[s] = stats.get() + s * orow;
    double sum = 0.0;
    for (int y = 0; y < oh; ++y) {
        for (int s = 0; s < kStatCount; ++s) {
            int32_t *__restrict v = vertical.get() + s * orow;
            if (y == 0) {
                for (size_t x = 0; x < orow; ++x) v[x] = 0;
                for (int j = 0; j < kWin; ++j) {
                    int32_t *__restrict in = slot(j, s);
                    horizontal(j, s, in);
                    for (size_t x = 0; x < orow; ++x) v[x] += in[x];
                }
            } else {
                // Row y - 1 leaves the window and row y + 7 enters it, in the same slot.
                int32_t *__restrict in = slot(y + kWin - 1, s);
                for (size_t x = 0; x < orow; ++x) v[x] -= in[x];
                horizontal(y + kWin - 1, s, in);
                for (size_t x = 0; x < orow; ++x) v[x] += in[x];
            }
            const float scale = s <= kMeanTest ? meanScale : squareScale;
            float *__restrict o = rows[s];
            for (size_t x = 0; x < orow; ++x) o[x] = static_cast<float>(v[x]) * scale;
        }
        sum = closedRow(rows, ow, k, terms.get(), sum);
    }
    return static_cast<float>(sum / (static_cast<double>(ow) * static_cast<double>(oh)));
}

// ---- plane-level metrics ----

template <typename Sample>
float ssimSamples(const Sample *ref, const Sample *test, uint32_t width, uint32_t height, uint32_t stride,
                  bool gaussian, int factor, SsimPath path) {
    if (width > kMaxSide || height > kMaxSide) return kInfinity;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const int f = factor > 0 ? factor : ssimDecimationFactor(width, height);
    const bool fast = path == SsimPath::Fast;
    if constexpr (sizeof(Sample) == 1)
        if (fast && !gaussian && (f == 1 || f == 2 || f == 4)) return intBoxSsim8(ref, test, w, h, stride, f);
    const bool powerOfTwo = (f & (f - 1)) == 0;
    int pw = w, ph = h;
    const bool boxDecimation = fast && f > 1 && powerOfTwo && f <= 64;
    const size_t planeSize = boxDecimation ? static_cast<size_t>(decimatedSize(w, f)) * decimatedSize(h, f)
                                           : static_cast<size_t>(w) * h;
    Buffer<float> r(planeSize), t(planeSize);
    if (!r || !t) return kInfinity;
    if (boxDecimation) {
        if (!boxDecimateSamples(ref, w, h, stride, f, r.get()) ||
            !boxDecimateSamples(test, w, h, stride, f, t.get()))
            return kInfinity;
        pw = decimatedSize(w, f);
        ph = decimatedSize(h, f);
    } else {
        toFloat(ref, w, h, stride, r.get());
        toFloat(test, w, h, stride, t.get());
        if (f > 1) {
            const size_t taps = static_cast<size_t>(f) * static_cast<size_t>(f);
            Buffer<float> weights(taps);
            if (!weights) return kInfinity;
            const float wt = 1.0f / static_cast<float>(taps);
            for (size_t i = 0; i < taps; ++i) weights.get()[i] = wt;
            const FilterKernel k{weights.get(), f, f, false, symmetricBoundary, 0.0f};
            if (!decimateImpl(r.get(), w, h, f, k, r.get(), &pw, &ph) ||
                !decimateImpl(t.get(), w, h, f, k, t.get(), &pw, &ph))
                return kInfinity;
        }
    }
    const FilterKernel &window = gaussian ? gaussianWindow() : squareWindow();
    const SumOrder order =
        fast && !gaussian && (f == 1 || f == 2 || f == 4 || f == 8) ? SumOrder::ExactBox : SumOrder::Direct;
    if constexpr (sizeof(Sample) == 1) {
        return coreImpl(r.get(), t.get(), pw, ph, window, nullptr, nullptr, order);
    } else {
        ProductSum sum{0.0};
        const SsimAccumulator acc{addProduct, finishProduct, &sum};
        const SsimParams params{1.0f, 1.0f, 1.0f, 65535, 0.01f, 0.03f, 0};
        return coreImpl(r.get(), t.get(), pw, ph, window, &acc, &params, order);
    }
}

template <typename Sample>
float msssimSamples(const Sample *ref, const Sample *test, uint32_t width, uint32_t height, uint32_t stride) {
    constexpr int kScales = 5;
    uint32_t cw = width, ch = height;
    for (int i = 0; i < kScales; ++i) {
        if (cw < 11 || ch < 11) return kInfinity;
        cw /= 2;
        ch /= 2;
    }
    if (width > kMaxSide || height > kMaxSide) return kInfinity;
    int lw[kScales], lh[kScales];
    size_t offset[kScales + 1] = {0};
    lw[0] = static_cast<int>(width);
    lh[0] = static_cast<int>(height);
    for (int i = 0; i < kScales; ++i) {
        if (i > 0) {
            lw[i] = decimatedSize(lw[i - 1], 2);
            lh[i] = decimatedSize(lh[i - 1], 2);
        }
        offset[i + 1] = offset[i] + static_cast<size_t>(lw[i]) * lh[i];
    }
    // The ten level planes in one block: the reference's five, then the test's.
    Buffer<float> levels(2 * offset[kScales]);
    if (!levels) return kInfinity;
    float *refLevel[kScales], *testLevel[kScales];
    for (int i = 0; i < kScales; ++i) {
        refLevel[i] = levels.get() + offset[i];
        testLevel[i] = levels.get() + offset[kScales] + offset[i];
    }
    toFloat(ref, lw[0], lh[0], stride, refLevel[0]);
    toFloat(test, lw[0], lh[0], stride, testLevel[0]);
    const FilterKernel &down = msssimDownsampler();
    for (int i = 1; i < kScales; ++i) {
        int ow = 0, oh = 0;
        if (!decimateImpl(refLevel[i - 1], lw[i - 1], lh[i - 1], 2, down, refLevel[i], &ow, &oh) ||
            !decimateImpl(testLevel[i - 1], lw[i - 1], lh[i - 1], 2, down, testLevel[i], &ow, &oh))
            return kInfinity;
    }
    const SsimParams params{1.0f, 1.0f, 1.0f, sizeof(Sample) == 1 ? 255 : 65535, 0.0f, 0.0f, 0};
    float product = 1.0f;
    for (int i = 0; i < kScales; ++i) {
        ScaleSums sums{0.0, 0.0, 0.0, kMsssimExponents[i]};
        const SsimAccumulator acc{addTerms, finishScale, &sums};
        product *= coreImpl(refLevel[i], testLevel[i], lw[i], lh[i], gaussianWindow(), &acc, &params,
                            SumOrder::Direct);
        if (!__builtin_isfinite(product)) break;
    }
    return product;
}

} // namespace
} // namespace kxv::metrics
