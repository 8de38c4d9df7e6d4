// The SSIM engine: sample conversion, decimation, the windowed statistics and the SSIM core,
// and the plane-level SSIM and MS-SSIM built on them.
//
// This header is compiled twice: by ssim_c.cpp for baseline x86-64 and by ssim_avx2.cpp with
// AVX2. Both builds run exactly the same scalar IEEE operations per output value (single
// products, double sums in kernel order, explicit fused operations where asked for); the vector
// width only decides how many neighbouring outputs are formed at once, so the two give the same
// bits. Everything here has internal linkage, so that no function compiled for AVX2 can be
// picked by the linker for portable code; only compiler built-ins are called for maths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "metrics/numeric.h"
#include "metrics/ssim.h"
#include "platform/sysutil/sysutil.h"

#ifndef KXV_SSIM_LANE_GROUPS
#error "define KXV_SSIM_LANE_GROUPS (groups of four outputs formed together) before including ssim_impl.h"
#endif

namespace kxv::metrics {
namespace {

constexpr int kGroups = KXV_SSIM_LANE_GROUPS;
constexpr int kStep = 4 * kGroups;
constexpr float kInfinity = __builtin_inff();
constexpr uint32_t kMaxSide = 1u << 30; // larger planes cannot be indexed and count as out of memory

typedef float F4 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));

inline F4 load4(const float *p) {
    F4 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float *p, F4 v) { __builtin_memcpy(p, &v, sizeof v); }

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

inline int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// ---- weighted sums over tap rows ----

// out[x] = single(scale x sum over t of single(taps[t][x] x weights[t])), the sum in double in
// tap order, for x = 0..n-1. out must not overlap the taps.
void weightedRow(const float *const *taps, const float *weights, int count, int n, double scale, float *out) {
    auto block = [&](int x) {
        D4 acc[kGroups] = {};
        for (int t = 0; t < count; ++t) {
            const float w = weights[t];
            const float *p = taps[t] + x;
            for (int g = 0; g < kGroups; ++g) acc[g] += __builtin_convertvector(load4(p + 4 * g) * w, D4);
        }
        for (int g = 0; g < kGroups; ++g) store4(out + x + 4 * g, __builtin_convertvector(acc[g] * scale, F4));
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

[[maybe_unused]] bool convolveImpl(const float *src, int w, int h, const FilterKernel &k, float *dst, int *outW, int *outH) {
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
            for (int i = 0; i < k.kw; ++i) taps.get()[j * k.kw + i] = src + static_cast<size_t>(y + j) * w + i;
        weightedRow(taps.get(), k.weights, count, ow, scale, row.get());
        // Output row y ends before input row y + 1 starts, so in place is safe row by row.
        __builtin_memcpy(dst + static_cast<size_t>(y) * ow, row.get(), static_cast<size_t>(ow) * sizeof(float));
    }
    return true;
}

[[maybe_unused]] float filterPixelImpl(const float *src, int w, int h, int x, int y, const FilterKernel &k, double scale) {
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
bool decimateImpl(const float *src, int w, int h, int f, const FilterKernel &k, float *dst, int *outW, int *outH) {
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
// sum of the f x f samples times 1 / f^2, whatever the order.
template <typename Sample>
bool boxDecimateSamples(const Sample *src, int w, int h, size_t stride, int f, float *dst) {
    const int sw = decimatedSize(w, f), sh = decimatedSize(h, f), half = f / 2;
    Buffer<uint32_t> col(static_cast<size_t>(w));
    if (!col) return false;
    const double inv = 1.0 / (static_cast<double>(f) * f);
    uint32_t *c = col.get();
    for (int oy = 0; oy < sh; ++oy) {
        for (int x = 0; x < w; ++x) c[x] = 0;
        for (int j = 0; j < f; ++j) {
            const int r = symmetricBoundary(f * oy + j - half, h);
            const Sample *row = src + static_cast<size_t>(r) * stride;
            for (int x = 0; x < w; ++x) c[x] += row[x];
        }
        float *out = dst + static_cast<size_t>(oy) * sw;
        for (int ox = 0; ox < sw; ++ox) {
            const int c0 = f * ox - half;
            uint32_t sum = 0;
            if (c0 >= 0 && c0 + f <= w)
                for (int i = 0; i < f; ++i) sum += c[c0 + i];
            else
                for (int i = 0; i < f; ++i) sum += c[symmetricBoundary(c0 + i, w)];
            out[ox] = static_cast<float>(static_cast<double>(sum) * inv);
        }
    }
    return true;
}

// ---- windowed statistics ----

enum Stat { kMeanRef, kMeanTest, kRefSq, kTestSq, kCross, kStatCount };

// The five statistics of output row y, tap by tap in kernel order.
void statsRowDirect(const float *ref, const float *test, int w, int y, int ow, const FilterKernel &k, double scale,
                    float *const out[kStatCount]) {
    const int kw = k.kw, kh = k.kh;
    auto block = [&](int x) {
        D4 s0[kGroups] = {}, s1[kGroups] = {}, s2[kGroups] = {}, s3[kGroups] = {}, s4[kGroups] = {};
        for (int j = 0; j < kh; ++j) {
            const float *rr = ref + static_cast<size_t>(y + j) * w + x;
            const float *tr = test + static_cast<size_t>(y + j) * w + x;
            const float *wr = k.weights + j * kw;
            for (int i = 0; i < kw; ++i) {
                const float wt = wr[i];
                for (int g = 0; g < kGroups; ++g) {
                    const F4 r = load4(rr + i + 4 * g), t = load4(tr + i + 4 * g);
                    s0[g] += __builtin_convertvector(r * wt, D4);
                    s1[g] += __builtin_convertvector(t * wt, D4);
                    s2[g] += __builtin_convertvector((r * r) * wt, D4);
                    s3[g] += __builtin_convertvector((t * t) * wt, D4);
                    s4[g] += __builtin_convertvector((r * t) * wt, D4);
                }
            }
        }
        for (int g = 0; g < kGroups; ++g) {
            const int o = x + 4 * g;
            store4(out[kMeanRef] + o, __builtin_convertvector(s0[g] * scale, F4));
            store4(out[kMeanTest] + o, __builtin_convertvector(s1[g] * scale, F4));
            store4(out[kRefSq] + o, __builtin_convertvector(s2[g] * scale, F4));
            store4(out[kTestSq] + o, __builtin_convertvector(s3[g] * scale, F4));
            store4(out[kCross] + o, __builtin_convertvector(s4[g] * scale, F4));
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
            for (int i = 0; i < kw; ++i) {
                const float wt = k.weights[j * kw + i], r = rr[i], t = tr[i];
                s[kMeanRef] += static_cast<double>(r * wt);
                s[kMeanTest] += static_cast<double>(t * wt);
                s[kRefSq] += static_cast<double>((r * r) * wt);
                s[kTestSq] += static_cast<double>((t * t) * wt);
                s[kCross] += static_cast<double>((r * t) * wt);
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

// Running column sums (over kh rows) of the five per-sample values, and the sliding row sums
// over them. Valid only where every sum is exact in double (SumOrder::ExactBox).
class BoxSums {
  public:
    BoxSums(const float *ref, const float *test, int w, const FilterKernel &k)
        : ref_(ref), test_(test), w_(w), kw_(k.kw), kh_(k.kh), weight_(k.weights[0]),
          cols_(static_cast<size_t>(kStatCount) * w) {}
    explicit operator bool() const { return static_cast<bool>(cols_); }

    void row(int y, int ow, double scale, float *const out[kStatCount]) {
        if (y == 0) {
            for (size_t i = 0; i < static_cast<size_t>(kStatCount) * w_; ++i) cols_.get()[i] = 0.0;
            for (int j = 0; j < kh_; ++j) addRow(j, 1.0);
        } else {
            addRow(y + kh_ - 1, 1.0);
            addRow(y - 1, -1.0);
        }
        for (int s = 0; s < kStatCount; ++s) {
            const double *c = cols_.get() + static_cast<size_t>(s) * w_;
            float *o = out[s];
            double sum = 0.0;
            for (int i = 0; i < kw_; ++i) sum += c[i];
            o[0] = static_cast<float>((sum * weight_) * scale);
            for (int x = 1; x < ow; ++x) {
                sum = (sum + c[x + kw_ - 1]) - c[x - 1];
                o[x] = static_cast<float>((sum * weight_) * scale);
            }
        }
    }

  private:
    void addRow(int y, double sign) {
        const float *r = ref_ + static_cast<size_t>(y) * w_;
        const float *t = test_ + static_cast<size_t>(y) * w_;
        double *c = cols_.get();
        const size_t n = static_cast<size_t>(w_);
        for (size_t x = 0; x < n; ++x) {
            c[x] += sign * r[x];
            c[n + x] += sign * t[x];
            c[2 * n + x] += sign * static_cast<double>(r[x] * r[x]);
            c[3 * n + x] += sign * static_cast<double>(t[x] * t[x]);
            c[4 * n + x] += sign * static_cast<double>(r[x] * t[x]);
        }
    }

    const float *ref_, *test_;
    int w_, kw_, kh_;
    float weight_;
    Buffer<double> cols_;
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
    for (int y = 0; y < oh; ++y) {
        statsRowDirect(ref, test, w, y, ow, k, scale, rows);
        if (!sink(y, rows)) return false;
    }
    return true;
}

// ---- the SSIM core ----

struct Constants {
    float C1, C2, C3;
};

// Closed form of one row added to sum: numerator factors in double, denominator in single.
double closedRow(float *const s[kStatCount], int n, const Constants &k, double sum) {
    const double c1 = k.C1, c2 = k.C2;
    for (int x = 0; x < n; ++x) {
        const float mr = s[kMeanRef][x], mt = s[kMeanTest][x];
        const float vr = __builtin_fmaf(-mr, mr, s[kRefSq][x]);
        const float vt = __builtin_fmaf(-mt, mt, s[kTestSq][x]);
        const float cov = __builtin_fmaf(-mr, mt, s[kCross][x]);
        const double num = (2.0 * mr * mt + c1) * (2.0 * cov + c2);
        const float den = (mr * mr + mt * mt + k.C1) * (vr + vt + k.C2);
        sum += num / static_cast<double>(den);
    }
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

// Component form of one row: each position's (l, c, s) goes to the accumulator.
bool componentRow(float *const st[kStatCount], int n, const Constants &k, const Exponents &e,
                  const SsimAccumulator &acc) {
    for (int x = 0; x < n; ++x) {
        const float mr = st[kMeanRef][x], mt = st[kMeanTest][x];
        float vr = __builtin_fmaf(-mr, mr, st[kRefSq][x]);
        float vt = __builtin_fmaf(-mt, mt, st[kTestSq][x]);
        const float cov = __builtin_fmaf(-mr, mt, st[kCross][x]);
        if (vr < 0.0f) vr = 0.0f;
        if (vt < 0.0f) vt = 0.0f;
        const double root = __builtin_sqrt(static_cast<double>(vr * vt));
        double l, c, s;
        if (k.C1 == 0.0f && mr == 0.0f && mt == 0.0f)
            l = 1.0;
        else
            l = (2.0 * mr * mt + k.C1) / (static_cast<double>(mr) * mr + static_cast<double>(mt) * mt + k.C1);
        if (k.C2 == 0.0f && vr + vt == 0.0f)
            c = 1.0;
        else
            c = (2.0 * root + k.C2) / (static_cast<double>(vr) + static_cast<double>(vt) + k.C2);
        if (k.C3 == 0.0f && root == 0.0 && (vr == 0.0f || vt == 0.0f))
            s = vr == 0.0f && vt == 0.0f ? 1.0 : 0.0;
        else
            s = (static_cast<double>(cov) + k.C3) / (root + k.C3);
        if (e.alpha != 1.0f) l = signedPow(l, e.alpha);
        if (e.beta != 1.0f) c = signedPow(c, e.beta);
        if (e.gamma != 1.0f) s = signedPow(s, e.gamma);
        if (acc.add(acc.context, l, c, s) != 0) return false;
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
    const bool ok = forEachStatsRow(ref, test, w, h, window, order, [&](int, float *const rows[kStatCount]) {
        const int ow = w - window.kw + 1;
        if (!acc) {
            sum = closedRow(rows, ow, k, sum);
            return true;
        }
        return componentRow(rows, ow, k, e, *acc);
    });
    if (!ok) return kInfinity;
    const int ow = w - window.kw + 1, oh = h - window.kh + 1;
    if (!acc) return static_cast<float>(sum / (static_cast<double>(ow) * static_cast<double>(oh)));
    return acc->finish(acc->context, ow, oh);
}

[[maybe_unused]] bool statisticsImpl(const float *ref, const float *test, int w, int h, const FilterKernel &k, SumOrder order,
                    float *const planes[kStatCount]) {
    const int ow = w - k.kw + 1;
    return forEachStatsRow(ref, test, w, h, k, order, [&](int y, float *const rows[kStatCount]) {
        for (int s = 0; s < kStatCount; ++s)
            __builtin_memcpy(planes[s] + static_cast<size_t>(y) * ow, rows[s], static_cast<size_t>(ow) * sizeof(float));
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

// ---- plane-level metrics ----

template <typename Sample>
float ssimSamples(const Sample *ref, const Sample *test, uint32_t width, uint32_t height, uint32_t stride,
                  bool gaussian, int factor, SsimPath path) {
    if (width > kMaxSide || height > kMaxSide) return kInfinity;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const int f = factor > 0 ? factor : ssimDecimationFactor(width, height);
    const bool fast = path == SsimPath::Fast;
    const bool powerOfTwo = (f & (f - 1)) == 0;
    int pw = w, ph = h;
    const bool boxDecimation = fast && f > 1 && powerOfTwo && f <= 64;
    const size_t planeSize = boxDecimation ? static_cast<size_t>(decimatedSize(w, f)) * decimatedSize(h, f)
                                           : static_cast<size_t>(w) * h;
    Buffer<float> r(planeSize), t(planeSize);
    if (!r || !t) return kInfinity;
    if (boxDecimation) {
        if (!boxDecimateSamples(ref, w, h, stride, f, r.get()) || !boxDecimateSamples(test, w, h, stride, f, t.get()))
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
        product *= coreImpl(refLevel[i], testLevel[i], lw[i], lh[i], gaussianWindow(), &acc, &params, SumOrder::Direct);
        if (!__builtin_isfinite(product)) break;
    }
    return product;
}

} // namespace
} // namespace kxv::metrics
