// Pixel processing on 1920 x 1080 pictures, one core: SDR-to-HDR conversions (full and luma
// only, both layouts, both kernels of the full conversion's fast path) and deinterlacing.
//
// Every full-conversion benchmark first checks that its output equals the formula evaluated
// pixel by pixel, and fails otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kxvideo/host.h"
#include "kxvideo/pixel.h"
#include "pixel/sdr_hdr.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Packed pictures and their lines (the test support library is not linked here).
namespace kxvtest {

struct YccLine {
    std::vector<uint16_t> y, cb, cr;
};

struct PackedPicture {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bytes;
    uint8_t *line(int y) { return bytes.data() + static_cast<size_t>(y) * stride; }
    const uint8_t *line(int y) const { return bytes.data() + static_cast<size_t>(y) * stride; }
};

PackedPicture make(int width, int height, int lineBytes) {
    PackedPicture p;
    p.width = width;
    p.height = height;
    p.stride = lineBytes;
    p.bytes.assign(static_cast<size_t>(lineBytes) * height, 0);
    return p;
}
PackedPicture makeUyvy(int width, int height) {
    return make(width, height, (width + 1) / 2 * 4);
}
PackedPicture makeV210(int width, int height) {
    return make(width, height, (width + 5) / 6 * 16);
}
PackedPicture makeBgra(int width, int height) {
    return make(width, height, width * 4);
}

void writeUyvyLine(uint8_t *dst, const YccLine &l) {
    for (size_t j = 0; j < l.cb.size(); ++j) {
        dst[4 * j] = static_cast<uint8_t>(l.cb[j]);
        dst[4 * j + 1] = static_cast<uint8_t>(l.y[2 * j]);
        dst[4 * j + 2] = static_cast<uint8_t>(l.cr[j]);
        dst[4 * j + 3] = static_cast<uint8_t>(l.y[2 * j + 1]);
    }
}

void writeV210Line(uint8_t *dst, const YccLine &l) {
    for (size_t g = 0; g < l.y.size() / 6; ++g) {
        const uint16_t *y = &l.y[6 * g], *cb = &l.cb[3 * g], *cr = &l.cr[3 * g];
        const uint32_t w[4] = {cb[0] | (uint32_t(y[0]) << 10) | (uint32_t(cr[0]) << 20),
                               y[1] | (uint32_t(cb[1]) << 10) | (uint32_t(y[2]) << 20),
                               cr[1] | (uint32_t(y[3]) << 10) | (uint32_t(cb[2]) << 20),
                               y[4] | (uint32_t(cr[2]) << 10) | (uint32_t(y[5]) << 20)};
        std::memcpy(dst + 16 * g, w, 16); // x86-64: little-endian
    }
}

} // namespace kxvtest

// A camera-like test picture: smooth luma and chroma gradients, a few saturated patches and
// mild noise; `random` gives uniformly random legal codes instead (the worst case for caches
// and for the fast path's boundary checks).
kxvtest::PackedPicture testPicture(bool v210, bool random) {
    kxvtest::PackedPicture p = v210 ? kxvtest::makeV210(kWidth, kHeight) : kxvtest::makeUyvy(kWidth, kHeight);
    std::mt19937 rng(42);
    const int shift = v210 ? 2 : 0;
    for (int y = 0; y < kHeight; ++y) {
        kxvtest::YccLine l;
        for (int x = 0; x < kWidth; ++x) {
            int Y;
            if (random)
                Y = 16 + static_cast<int>(rng() % 220);
            else {
                Y = 126 + static_cast<int>(90 * std::sin(x * 0.004) * std::cos(y * 0.006)) +
                    static_cast<int>(rng() % 7) - 3;
                if ((x / 240 + y / 270) % 5 == 0) Y = 60 + (x % 240) / 2;
            }
            l.y.push_back(static_cast<uint16_t>(std::clamp(Y, 16, 235) << shift));
        }
        for (int j = 0; j < kWidth / 2; ++j) {
            int cb, cr;
            if (random) {
                cb = 16 + static_cast<int>(rng() % 225);
                cr = 16 + static_cast<int>(rng() % 225);
            } else {
                cb = 128 + static_cast<int>(70 * std::sin(j * 0.006 + y * 0.002)) +
                     static_cast<int>(rng() % 3) - 1;
                cr = 128 + static_cast<int>(70 * std::cos(j * 0.003 - y * 0.004)) +
                     static_cast<int>(rng() % 3) - 1;
                if ((j / 120 + y / 270) % 5 == 0) cr = 220;
            }
            l.cb.push_back(static_cast<uint16_t>(std::clamp(cb, 16, 240) << shift));
            l.cr.push_back(static_cast<uint16_t>(std::clamp(cr, 16, 240) << shift));
        }
        v210 ? kxvtest::writeV210Line(p.line(y), l) : kxvtest::writeUyvyLine(p.line(y), l);
    }
    return p;
}

using ConvertFn = int32_t (*)(const uint8_t *, int32_t, uint8_t *, int32_t, int32_t, int32_t, float, float);

struct CpuMask {
    explicit CpuMask(uint32_t mask) { kxSetCPUFeatureMask(mask); }
    ~CpuMask() { kxSetCPUFeatureMask(0xFFFFFFFFu); }
};
constexpr uint32_t kAll = 0xFFFFFFFFu, kNoAvx2 = ~KX_CPU_AVX2;

void framesPerSecond(benchmark::State &state) {
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void fullConversion(benchmark::State &state, ConvertFn fn, bool v210, bool pq, bool random, uint32_t mask) {
    const CpuMask m(mask);
    const kxvtest::PackedPicture src = testPicture(v210, random);
    kxvtest::PackedPicture dst = src, formula = src;
    fn(src.bytes.data(), src.stride, dst.bytes.data(), dst.stride, kWidth, kHeight, 100, 203);
    namespace px = kxv::pixel;
    px::convertFullExact(
        {src.bytes.data(), src.stride, formula.bytes.data(), formula.stride, kWidth, kHeight},
        v210 ? px::HdrLayout::V210 : px::HdrLayout::Uyvy8,
        px::makeParams(pq ? px::Curve::Pq : px::Curve::Hlg, 100, 203));
    if (dst.bytes != formula.bytes) {
        state.SkipWithError("output differs from the formula");
        return;
    }
    for (auto _ : state) {
        fn(src.bytes.data(), src.stride, dst.bytes.data(), dst.stride, kWidth, kHeight, 100, 203);
        benchmark::DoNotOptimize(dst.bytes.data());
    }
    framesPerSecond(state);
}

void formulaOnly(benchmark::State &state, bool pq) {
    const kxvtest::PackedPicture src = testPicture(false, false);
    kxvtest::PackedPicture dst = src;
    namespace px = kxv::pixel;
    for (auto _ : state) {
        px::convertFullExact({src.bytes.data(), src.stride, dst.bytes.data(), dst.stride, kWidth, kHeight},
                             px::HdrLayout::Uyvy8,
                             px::makeParams(pq ? px::Curve::Pq : px::Curve::Hlg, 100, 203));
        benchmark::DoNotOptimize(dst.bytes.data());
    }
    framesPerSecond(state);
}

void lumaOnly(benchmark::State &state, ConvertFn fn, bool v210, uint32_t mask) {
    const CpuMask m(mask);
    const kxvtest::PackedPicture src = testPicture(v210, false);
    kxvtest::PackedPicture dst = src;
    for (auto _ : state) {
        fn(src.bytes.data(), src.stride, dst.bytes.data(), dst.stride, kWidth, kHeight, 100, 203);
        benchmark::DoNotOptimize(dst.bytes.data());
    }
    framesPerSecond(state);
}

#define FULL(name, fn, v210, pq)                                                                             \
    BENCHMARK_CAPTURE(fullConversion, name##_avx2, fn, v210, pq, false, kAll)                                \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(fullConversion, name##_sse2, fn, v210, pq, false, kNoAvx2)                             \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(fullConversion, name##_random_avx2, fn, v210, pq, true, kAll)                          \
        ->Unit(benchmark::kMillisecond);

FULL(uyvy8_hlg, ConvertUYVY8_SDR709_to_UYVY8_HLG2020, false, false)
FULL(uyvy8_pq, ConvertUYVY8_SDR709_to_UYVY8_HDR10_PQ2020, false, true)
FULL(v210_hlg, ConvertV210_SDR709_to_V210_HLG2020, true, false)
FULL(v210_pq, ConvertV210_SDR709_to_V210_HDR10_PQ2020, true, true)
BENCHMARK_CAPTURE(formulaOnly, uyvy8_hlg_formula, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(formulaOnly, uyvy8_pq_formula, true)->Unit(benchmark::kMillisecond);

#define LUMA(name, fn, v210)                                                                                 \
    BENCHMARK_CAPTURE(lumaOnly, name##_table, fn, v210, kAll)->Unit(benchmark::kMillisecond);                \
    BENCHMARK_CAPTURE(lumaOnly, name##_portable, fn, v210, kNoAvx2)->Unit(benchmark::kMillisecond);

LUMA(uyvy8_hlg, ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HLG, false)
LUMA(uyvy8_pq, ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HDR10_PQ, false)
LUMA(v210_hlg, ConvertV210_SDR709_LumaOnly_to_V210_HLG, true)
LUMA(v210_pq, ConvertV210_SDR709_LumaOnly_to_V210_HDR10_PQ, true)

// ---- deinterlacing -------------------------------------------------------------------------

// Three consecutive 32-bit frames of a moving, textured picture.
std::vector<kxvtest::PackedPicture> bgraSequence(int frames) {
    std::vector<kxvtest::PackedPicture> seq;
    std::mt19937 rng(7);
    for (int t = 0; t < frames; ++t) {
        kxvtest::PackedPicture p = kxvtest::makeBgra(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int xs = x + 4 * t + (y & 1) * 2;
                for (int ch = 0; ch < 4; ++ch)
                    p.line(y)[4 * x + ch] = static_cast<uint8_t>(
                        128 + 100 * std::sin(xs * (0.01 + 0.003 * ch)) * std::cos(y * 0.013) + (rng() % 9));
            }
        seq.push_back(std::move(p));
    }
    return seq;
}

void adaptiveBgra(benchmark::State &state, uint32_t mask) {
    const CpuMask m(mask);
    const auto seq = bgraSequence(3);
    kxvtest::PackedPicture dst = seq[1];
    for (auto _ : state) {
        kxDeInterlaceY_BGRA32(dst.bytes.data(), dst.stride, seq[1].bytes.data(), seq[1].stride,
                              seq[0].bytes.data(), seq[2].bytes.data(), kWidth, kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.bytes.data());
    }
    framesPerSecond(state);
}
BENCHMARK_CAPTURE(adaptiveBgra, bgra32_avx2, kAll)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adaptiveBgra, bgra32_sse2, kNoAvx2)->Unit(benchmark::kMillisecond);

void historyBgra(benchmark::State &state) {
    const auto seq = bgraSequence(4);
    kxvtest::PackedPicture dst = seq[0];
    size_t i = 0;
    for (auto _ : state) {
        const auto &src = seq[i++ % seq.size()];
        kxDeInterlace(dst.bytes.data(), dst.stride, src.bytes.data(), src.stride, kWidth, kHeight, 0, 8);
        benchmark::DoNotOptimize(dst.bytes.data());
    }
    framesPerSecond(state);
}
BENCHMARK(historyBgra)->Name("kxDeInterlace_method8_bgra32")->Unit(benchmark::kMillisecond);

void adaptive422(benchmark::State &state, bool v210, uint32_t mask) {
    const CpuMask m(mask);
    const kxvtest::PackedPicture c = testPicture(v210, false);
    kxvtest::PackedPicture p = c, n = c, dst = c;
    // Neighbours shifted by a few bytes: the picture moves.
    std::memmove(p.bytes.data(), p.bytes.data() + 16, p.bytes.size() - 16);
    std::memmove(n.bytes.data() + 16, n.bytes.data(), n.bytes.size() - 16);
    const auto fn = v210 ? kxDeInterlaceY_v210 : kxDeInterlaceY_UYVY;
    for (auto _ : state) {
        fn(dst.bytes.data(), dst.stride, c.bytes.data(), c.stride, p.bytes.data(), n.bytes.data(), kWidth,
           kHeight, 0, 0, 1);
        benchmark::DoNotOptimize(dst.bytes.data());
    }
    framesPerSecond(state);
}
BENCHMARK_CAPTURE(adaptive422, uyvy8_avx2, false, kAll)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adaptive422, uyvy8_sse2, false, kNoAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adaptive422, v210_avx2, true, kAll)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adaptive422, v210_sse2, true, kNoAvx2)->Unit(benchmark::kMillisecond);

} // namespace
