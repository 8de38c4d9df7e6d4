// Filter kernel records: the symmetric boundary, kernel scale, the two SSIM windows and the
// MS-SSIM down-sampling kernel, and the MS-SSIM exponents.
#include <array>

#include "metrics/ssim.h"

namespace kxv::metrics {
namespace {

// Expands the quadrant q[dy][dx] (distances 0..N-1 from the centre) of a kernel symmetric in
// both axes into its (2N - 1) x (2N - 1) weights.
template <size_t N>
constexpr std::array<float, (2 * N - 1) * (2 * N - 1)> mirrored(const float (&q)[N][N]) {
    constexpr int size = 2 * N - 1;
    std::array<float, (2 * N - 1) * (2 * N - 1)> w{};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int dy = y < int(N) ? int(N) - 1 - y : y - int(N) + 1;
            const int dx = x < int(N) ? int(N) - 1 - x : x - int(N) + 1;
            w[static_cast<size_t>(y * size + x)] = q[dy][dx];
        }
    return w;
}

// exp(-(dx^2 + dy^2) / (2 * 1.5^2)) over the 121 positions, divided by their sum and rounded to
// six decimals; rows dy = 0..5, columns dx = 0..5 from the centre.
constexpr float kGaussianQuadrant[6][6] = {
    {0.070762f, 0.056662f, 0.029091f, 0.009577f, 0.002021f, 0.000274f},
    {0.056662f, 0.045371f, 0.023294f, 0.007668f, 0.001619f, 0.000219f},
    {0.029091f, 0.023294f, 0.011960f, 0.003937f, 0.000831f, 0.000112f},
    {0.009577f, 0.007668f, 0.003937f, 0.001296f, 0.000274f, 0.000037f},
    {0.002021f, 0.001619f, 0.000831f, 0.000274f, 0.000058f, 0.000008f},
    {0.000274f, 0.000219f, 0.000112f, 0.000037f, 0.000008f, 0.000001f},
};

// MS-SSIM pyramid low-pass kernel, distances 0..4 from the centre (sum of the 81 weights
// 1.000005).
constexpr float kDownsamplerQuadrant[5][5] = {
    {0.363505f, 0.160885f, -0.047149f, -0.010146f, 0.016114f},
    {0.160885f, 0.071207f, -0.020867f, -0.004490f, 0.007132f},
    {-0.047149f, -0.020867f, 0.006115f, 0.001316f, -0.002090f},
    {-0.010146f, -0.004490f, 0.001316f, 0.000283f, -0.000450f},
    {0.016114f, 0.007132f, -0.002090f, -0.000450f, 0.000714f},
};

constexpr auto kGaussianWeights = mirrored(kGaussianQuadrant);
constexpr auto kDownsamplerWeights = mirrored(kDownsamplerQuadrant);

constexpr std::array<float, 64> squareWeights() {
    std::array<float, 64> w{};
    for (float &v : w) v = 0.015625f;
    return w;
}
constexpr auto kSquareWeights = squareWeights();

const FilterKernel kSquare{kSquareWeights.data(), 8, 8, true, symmetricBoundary, 0.0f};
const FilterKernel kGaussian{kGaussianWeights.data(), 11, 11, true, symmetricBoundary, 0.0f};
const FilterKernel kDownsampler{kDownsamplerWeights.data(), 9, 9, true, symmetricBoundary, 0.0f};

} // namespace

const MsssimExponents kMsssimExponents[5] = {
    {0.0, 0.0448, 0.0448}, {0.0, 0.2856, 0.2856},    {0.0, 0.3001, 0.3001},
    {0.0, 0.2363, 0.2363}, {0.1333, 0.1333, 0.1333},
};

int symmetricBoundary(int x, int n) {
    if (x >= 0 && x < n) return x;
    if (n <= 0) return 0;
    // Mirror images repeat every 2n samples: fold into one period, then reflect its upper half.
    const long long period = 2LL * n;
    long long m = static_cast<long long>(x) % period;
    if (m < 0) m += period;
    return static_cast<int>(m < n ? m : period - 1 - m);
}

double kernelScale(const FilterKernel &kernel) {
    if (kernel.normalized) return 1.0;
    double sum = 0.0;
    for (int i = 0; i < kernel.kw * kernel.kh; ++i) sum += kernel.weights[i];
    return sum == 0.0 ? 1.0 : 1.0 / sum;
}

const FilterKernel &squareWindow() {
    return kSquare;
}
const FilterKernel &gaussianWindow() {
    return kGaussian;
}
const FilterKernel &msssimDownsampler() {
    return kDownsampler;
}

} // namespace kxv::metrics
