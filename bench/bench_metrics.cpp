// Metric speed on 1920 x 1080 planes, one core: PSNR per variant against a read-only pass over
// the same two planes, SSIM and MS-SSIM per variant, and the standard metrics per kernel table
// (one plane, and the three planes of a 4:2:0 frame).
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kxvideo/metrics.h"
#include "metrics/ssim.h"
#include "metrics/std_metrics.h"
#include "platform/sysutil/cpu.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

struct PlanePair {
    std::vector<uint8_t> ref, test;
    std::vector<uint16_t> ref16, test16;
    PlanePair()
        : ref(kWidth * kHeight), test(kWidth * kHeight), ref16(kWidth * kHeight), test16(kWidth * kHeight) {
        std::mt19937 rng(1);
        for (size_t i = 0; i < ref.size(); ++i) {
            const uint32_t x = i % kWidth, y = static_cast<uint32_t>(i / kWidth);
            ref[i] = static_cast<uint8_t>((x * 3 + y * 5 + (x * y >> 7)) & 0xFF);
            test[i] = static_cast<uint8_t>(ref[i] + static_cast<int>(rng() % 7) - 3);
            ref16[i] = static_cast<uint16_t>(ref[i] << 8 | (rng() & 0xFF));
            test16[i] = static_cast<uint16_t>(test[i] << 8 | (rng() & 0xFF));
        }
    }
};

const PlanePair &planes() {
    static const PlanePair p;
    return p;
}

// The floor for any metric: every byte of both planes loaded once into vector registers.
__attribute__((target("avx2"))) uint64_t readPass(const uint8_t *a, const uint8_t *b, size_t n) {
    __m256i acc = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        acc = _mm256_add_epi64(
            acc, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i)), zero));
        acc = _mm256_add_epi64(
            acc, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i)), zero));
    }
    uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), acc);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

void BM_ReadPass8(benchmark::State &state) {
    const PlanePair &p = planes();
    for (auto _ : state) benchmark::DoNotOptimize(readPass(p.ref.data(), p.test.data(), p.ref.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kWidth * kHeight);
}
BENCHMARK(BM_ReadPass8)->Unit(benchmark::kMicrosecond);

template <int32_t (*F)(const uint8_t *, const uint8_t *, uint32_t, uint32_t, uint32_t, double *)>
void BM_Psnr8(benchmark::State &state) {
    const PlanePair &p = planes();
    double v = 0;
    for (auto _ : state) {
        F(p.ref.data(), p.test.data(), kWidth, kHeight, kWidth, &v);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kWidth * kHeight);
}
BENCHMARK(BM_Psnr8<kx_vqPSNR_8_c>)->Name("BM_Psnr8/c")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Psnr8<kx_vqPSNR_8_sse3>)->Name("BM_Psnr8/sse3")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Psnr8<kx_vqPSNR_8_avx2>)->Name("BM_Psnr8/avx2")->Unit(benchmark::kMicrosecond);

template <int32_t (*F)(const uint16_t *, const uint16_t *, uint32_t, uint32_t, uint32_t, double *)>
void BM_Psnr16(benchmark::State &state) {
    const PlanePair &p = planes();
    double v = 0;
    for (auto _ : state) {
        F(p.ref16.data(), p.test16.data(), kWidth, kHeight, kWidth, &v);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * kWidth * kHeight);
}
BENCHMARK(BM_Psnr16<kx_vqPSNR_16_c>)->Name("BM_Psnr16/c")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Psnr16<kx_vqPSNR_16_sse3>)->Name("BM_Psnr16/sse3")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Psnr16<kx_vqPSNR_16_avx2>)->Name("BM_Psnr16/avx2")->Unit(benchmark::kMicrosecond);

template <int32_t (*F)(const uint8_t *, const uint8_t *, uint32_t, uint32_t, uint32_t, double *)>
void BM_Plane8(benchmark::State &state) {
    const PlanePair &p = planes();
    double v = 0;
    for (auto _ : state) {
        F(p.ref.data(), p.test.data(), kWidth, kHeight, kWidth, &v);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kWidth * kHeight);
}
BENCHMARK(BM_Plane8<kx_vqSSIM_8_c>)->Name("BM_Ssim8/c")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plane8<kx_vqSSIM_8_avx2>)->Name("BM_Ssim8/avx2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plane8<kx_vqMSSSIM_8_c>)->Name("BM_Msssim8/c")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plane8<kx_vqMSSSIM_8_avx2>)->Name("BM_Msssim8/avx2")->Unit(benchmark::kMillisecond);

// The Gaussian window has no exact running-sum form: every tap is summed.
template <bool Avx2>
void BM_SsimGaussian8(benchmark::State &state) {
    const PlanePair &p = planes();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Avx2 ? kxv::metrics::ssimPlane8_avx2(p.ref.data(), p.test.data(), kWidth, kHeight, kWidth, true)
                 : kxv::metrics::ssimPlane8_c(p.ref.data(), p.test.data(), kWidth, kHeight, kWidth, true));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kWidth * kHeight);
}
BENCHMARK(BM_SsimGaussian8<false>)->Name("BM_SsimGaussian8/c")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SsimGaussian8<true>)->Name("BM_SsimGaussian8/avx2")->Unit(benchmark::kMillisecond);

// The library's own SSIM and MS-SSIM on AVX-512 (skipped where the processor lacks it).
template <float (*F)(const uint8_t *, const uint8_t *, uint32_t, uint32_t, uint32_t)>
void BM_OwnAvx512(benchmark::State &state) {
    constexpr uint32_t kFlags = (1u << 23) | (1u << 24);
    if ((kxv::detectedCPUFeatures() & kFlags) != kFlags) {
        state.SkipWithError("no AVX-512");
        return;
    }
    const PlanePair &p = planes();
    for (auto _ : state) benchmark::DoNotOptimize(F(p.ref.data(), p.test.data(), kWidth, kHeight, kWidth));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kWidth * kHeight);
}
float gaussianSsim8Avx512(const uint8_t *a, const uint8_t *b, uint32_t w, uint32_t h, uint32_t stride) {
    return kxv::metrics::ssimPlane8_avx512(a, b, w, h, stride, true);
}
BENCHMARK(BM_OwnAvx512<kxv::metrics::msssimPlane8_avx512>)
    ->Name("BM_Msssim8/avx512")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnAvx512<gaussianSsim8Avx512>)->Name("BM_SsimGaussian8/avx512")->Unit(benchmark::kMillisecond);

// ---- standard metrics: one 1080p plane, and the Y, Cb, Cr planes of a 1080p 4:2:0 frame ----

using StdPlaneFn = int32_t (*)(const kxv::metrics::std_::StdDsp &, const KxPlane &, const KxPlane &,
                               double *);

kxv::metrics::std_::StdDsp tableOf(bool avx2) {
    return avx2 ? kxv::metrics::std_::dspFor(1u << 23) : kxv::metrics::std_::portableDsp();
}

// The 4:2:0 chroma planes: every second sample of every second row of the luma planes.
struct Chroma420 {
    std::vector<uint8_t> ref, test;
    Chroma420() {
        const PlanePair &p = planes();
        for (uint32_t y = 0; y < kHeight; y += 2)
            for (uint32_t x = 0; x < kWidth; x += 2) {
                ref.push_back(p.ref[y * kWidth + x]);
                test.push_back(p.test[y * kWidth + x]);
            }
    }
};

template <StdPlaneFn F, bool Avx2, bool Frame>
void BM_Std(benchmark::State &state) {
    const PlanePair &p = planes();
    static const Chroma420 chroma;
    const auto dsp = tableOf(Avx2);
    const KxPlane y0{p.ref.data(), kWidth, kHeight, kWidth, 8}, y1{p.test.data(), kWidth, kHeight, kWidth, 8};
    const KxPlane c0{chroma.ref.data(), kWidth / 2, kHeight / 2, kWidth / 2, 8};
    const KxPlane c1{chroma.test.data(), kWidth / 2, kHeight / 2, kWidth / 2, 8};
    double v = 0;
    for (auto _ : state) {
        F(dsp, y0, y1, &v);
        if (Frame) {
            F(dsp, c0, c1, &v); // Cb and Cr: same size, same work
            F(dsp, c0, c1, &v);
        }
        benchmark::DoNotOptimize(v);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

int32_t blocks(const kxv::metrics::std_::StdDsp &dsp, const KxPlane &a, const KxPlane &b, double *v) {
    return kxv::metrics::std_::ssimBlocksPlane(dsp, a, b, v);
}

int32_t msssim(const kxv::metrics::std_::StdDsp &dsp, const KxPlane &a, const KxPlane &b, double *v) {
    return kxv::metrics::std_::msssimPlane(dsp, a, b, v);
}
using kxv::metrics::std_::ssimPlane;
BENCHMARK(BM_Std<ssimPlane, false, false>)->Name("BM_StdSsimPlane/c")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Std<ssimPlane, true, false>)->Name("BM_StdSsimPlane/avx2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Std<msssim, false, false>)->Name("BM_StdMsssimPlane/c")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Std<msssim, true, false>)->Name("BM_StdMsssimPlane/avx2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Std<ssimPlane, true, true>)->Name("BM_StdSsimFrame420/avx2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Std<msssim, true, true>)->Name("BM_StdMsssimFrame420/avx2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Std<blocks, true, true>)->Name("BM_StdSsim8x8Frame420")->Unit(benchmark::kMillisecond);

// The same on the AVX-512 window passes (skipped where the processor lacks them).
template <StdPlaneFn F, bool Frame>
void BM_StdAvx512(benchmark::State &state) {
    constexpr uint32_t kFlags = (1u << 23) | (1u << 24);
    if ((kxv::detectedCPUFeatures() & kFlags) != kFlags) {
        state.SkipWithError("no AVX-512");
        return;
    }
    const PlanePair &p = planes();
    static const Chroma420 chroma;
    const auto dsp = kxv::metrics::std_::dspFor(kFlags);
    const KxPlane y0{p.ref.data(), kWidth, kHeight, kWidth, 8}, y1{p.test.data(), kWidth, kHeight, kWidth, 8};
    const KxPlane c0{chroma.ref.data(), kWidth / 2, kHeight / 2, kWidth / 2, 8};
    const KxPlane c1{chroma.test.data(), kWidth / 2, kHeight / 2, kWidth / 2, 8};
    double v = 0;
    for (auto _ : state) {
        F(dsp, y0, y1, &v);
        if (Frame) {
            F(dsp, c0, c1, &v);
            F(dsp, c0, c1, &v);
        }
        benchmark::DoNotOptimize(v);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StdAvx512<ssimPlane, false>)->Name("BM_StdSsimPlane/avx512")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdAvx512<msssim, false>)->Name("BM_StdMsssimPlane/avx512")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdAvx512<ssimPlane, true>)->Name("BM_StdSsimFrame420/avx512")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdAvx512<msssim, true>)->Name("BM_StdMsssimFrame420/avx512")->Unit(benchmark::kMillisecond);

} // namespace
