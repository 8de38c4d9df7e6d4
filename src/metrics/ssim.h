// Structural similarity: the filter kernel record, the windows, the SSIM core with its
// parameters and accumulator, and the plane-level SSIM and MS-SSIM of the portable and the
// AVX2 builds (which run the same code and give the same results).
#pragma once

#include <cstddef>
#include <cstdint>

#include "metrics/numeric.h"

namespace kxv::metrics {

// Maps a coordinate outside 0..n-1 back into the plane.
using BoundaryFn = int (*)(int x, int n);

// Symmetric boundary: -1 reads 0, -2 reads 1, n reads n-1, n+1 reads n-2 (mirrored again for
// coordinates further out, so that any coordinate lands inside the plane).
int symmetricBoundary(int x, int n);

struct FilterKernel {
    const float *weights; // kw x kh, row-major
    int kw;
    int kh;
    bool normalized; // the weights are used as they are (scale 1)
    BoundaryFn boundary;
    float boundaryConstant; // for constant boundaries; the symmetric one ignores it
};

// 1 for a normalized kernel, else 1 / (sum of the weights in double), or 1 when that is 0.
double kernelScale(const FilterKernel &kernel);

namespace { // internal to each unit: the vector units include this header too
// Taps of a kernel dimension run from -size/2 to size/2 (odd size) or size/2 - 1 (even size).
inline int kernelCentre(int size) {
    return size / 2;
}

// Output size of a decimation: n / factor, plus one for an odd n (the parity of the input, not
// the remainder, adds the extra sample).
inline int decimatedSize(int n, int factor) {
    return n / factor + n % 2;
}

// SSIM decimation factor of a plane: max(1, round(min(w, h) / 256)), the product in single
// precision (1920 x 1080: 4, 720 x 576: 2, 512 x 384: 2, 352 x 288: 1).
inline int ssimDecimationFactor(uint32_t w, uint32_t h) {
    const int f = roundPositiveHalfUp(static_cast<float>(w < h ? w : h) * 0.00390625f);
    return f < 1 ? 1 : f;
}
} // namespace

const FilterKernel &squareWindow();      // 8 x 8, every weight 1/64
const FilterKernel &gaussianWindow();    // 11 x 11, sigma 1.5, weights rounded to six decimals
const FilterKernel &msssimDownsampler(); // 9 x 9 low-pass kernel of the MS-SSIM pyramid

// Exponent parameters and dynamic range of the component form.
struct SsimParams {
    float alpha; // luminance exponent
    float beta;  // contrast exponent
    float gamma; // structure exponent
    int L;       // dynamic range (255, 65535)
    float K1;
    float K2;
    int scaleOverride; // 0: none (the core does not read it)
};

// Receives the luminance, contrast and structure terms of every position (in rows from the
// top, left to right); a non-zero reply stops the computation. `finish` turns the valid size
// into the score.
struct SsimAccumulator {
    int (*add)(void *context, double l, double c, double s);
    float (*finish)(void *context, int validWidth, int validHeight);
    void *context;
};

// How the core forms the windowed sums. Direct: tap by tap in kernel order, as every kernel
// needs. Exact box: running sums, for the square window over planes whose sums are exact in
// double (decimated by 1, 2, 4 or 8 from 8-bit or 16-bit samples), where order cannot matter.
enum class SumOrder { Direct, ExactBox };

// ---- portable build of the shared machinery (also what the tests reach) ----

// Valid-region convolution: (w - kw + 1) x (h - kh + 1) values, rows packed. dst may be src.
// Returns false when a temporary row cannot be allocated.
bool convolve(const float *src, int w, int h, const FilterKernel &kernel, float *dst, int *outW, int *outH);

// One filtered pixel at (x, y), through the boundary function near the edges.
float filterPixel(const float *src, int w, int h, int x, int y, const FilterKernel &kernel, double scale);

// Filters at every factor-th position with scale 1; decimatedSize() outputs per dimension.
// dst may be src. Returns false when memory runs out.
bool decimate(const float *src, int w, int h, int factor, const FilterKernel &kernel, float *dst, int *outW,
              int *outH);

// The SSIM core: closed form without parameters, component form through the accumulator with
// them. +infinity when memory runs out, when parameters come without an accumulator, or when the
// plane is smaller than the window.
float ssimCore(const float *ref, const float *test, int w, int h, const FilterKernel &window,
               const SsimAccumulator *accumulator, const SsimParams *params,
               SumOrder order = SumOrder::Direct);

// The five windowed statistics planes of the core (mean ref, mean test, ref^2, test^2,
// ref x test), each (w - kw + 1) x (h - kh + 1). For tests of the two sum orders.
bool ssimStatistics(const float *ref, const float *test, int w, int h, const FilterKernel &window,
                    SumOrder order, float *const planes[5]);

// How a plane-level SSIM may form its values. Fast: integer box decimation and exact running
// sums where they give the same bits as the direct way; Direct: float copy, kernel decimation
// and tap-by-tap sums throughout (the reference the fast paths are tested against).
enum class SsimPath { Fast, Direct };

// Plane SSIM with automatic decimation (factor 0) or a forced factor.
float ssimPlane8_c(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride,
                   bool gaussian, int factor = 0, SsimPath path = SsimPath::Fast);
float ssimPlane16_c(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride,
                    bool gaussian, int factor = 0, SsimPath path = SsimPath::Fast);
float ssimPlane8_avx2(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride,
                      bool gaussian);
float ssimPlane16_avx2(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride,
                       bool gaussian);

float msssimPlane8_c(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride);
float msssimPlane16_c(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride);
float msssimPlane8_avx2(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride);
float msssimPlane16_avx2(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride);
// The same on AVX-512 (eight outputs per register, the same bits).
float ssimPlane8_avx512(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride,
                        bool gaussian);
float ssimPlane16_avx512(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride,
                         bool gaussian);
float msssimPlane8_avx512(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride);
float msssimPlane16_avx512(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h,
                           uint32_t stride);

// Dispatching forms: the entries of the metrics kernel table (metrics_dsp.h) for this call.
float ssimPlane8(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride,
                 bool gaussian);
float ssimPlane16(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride,
                  bool gaussian);
float msssimPlane8(const uint8_t *ref, const uint8_t *test, uint32_t w, uint32_t h, uint32_t stride);
float msssimPlane16(const uint16_t *ref, const uint16_t *test, uint32_t w, uint32_t h, uint32_t stride);

// MS-SSIM exponents of the five scales.
struct MsssimExponents {
    double alpha, beta, gamma;
};
extern const MsssimExponents kMsssimExponents[5];

} // namespace kxv::metrics
