// Frame fill against a plain memset of the same size: vidBlack of a 1920 x 1080 "v210" frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kxvideo/format.h"

namespace {

constexpr uint32_t kV210Bytes = 5120 * 1080; // 1920 pixels per line, 1080 lines

void BM_vidBlack_v210_1080(benchmark::State &state) {
    std::vector<uint8_t> buf(kV210Bytes);
    auto frame = std::make_unique<DFRAME>();
    std::memset(frame.get(), 0, sizeof(DFRAME));
    frame->data = buf.data();
    frame->capacity = kV210Bytes;
    for (auto _ : state) {
        vidBlack(frame.get(), 0x76323130, kV210Bytes);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kV210Bytes);
}
BENCHMARK(BM_vidBlack_v210_1080);

void BM_memset_same_size(benchmark::State &state) {
    std::vector<uint8_t> buf(kV210Bytes);
    for (auto _ : state) {
        std::memset(buf.data(), 0x10, kV210Bytes);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kV210Bytes);
}
BENCHMARK(BM_memset_same_size);

void BM_vidBlack_2vuy_1080(benchmark::State &state) {
    const uint32_t bytes = 1920 * 1080 * 2;
    std::vector<uint8_t> buf(bytes);
    auto frame = std::make_unique<DFRAME>();
    std::memset(frame.get(), 0, sizeof(DFRAME));
    frame->data = buf.data();
    for (auto _ : state) {
        vidBlack(frame.get(), 0x32767579, bytes);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_vidBlack_2vuy_1080);

} // namespace
