// videoGen throughput: 75% bars into 1920 x 1080 frames, one call per frame on one thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kxvideo/gen.h"

namespace {

void bars75(benchmark::State &state, uint32_t code, uint16_t bits, size_t bytes, bool topDown) {
    KXBITMAPINFOHEADER desc{};
    desc.biSize = sizeof desc;
    desc.biWidth = 1920;
    desc.biHeight = topDown ? -1080 : 1080;
    desc.biPlanes = 1;
    desc.biBitCount = bits;
    desc.biCompression = code;
    std::vector<uint8_t> frame(bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(videoGen(&desc, frame.data(), 1920, 1080, 0, nullptr, 0, nullptr));
        benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

BENCHMARK_CAPTURE(bars75, v210, 0x76323130u, 20, 5120u * 1080, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bars75, uyvy, 0x59565955u, 16, 3840u * 1080, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bars75, rgb32, 0u, 32, 7680u * 1080, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bars75, uyvy_top_down, 0x59565955u, 16, 3840u * 1080, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bars75, v408, 0x76343038u, 32, 7680u * 1080, false)->Unit(benchmark::kMicrosecond);

} // namespace
