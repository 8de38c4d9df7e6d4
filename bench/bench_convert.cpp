// Conversion pipeline throughput on 1920 x 1080 frames, one core: v210 to 32-bit RGB (decoder
// stage), 2vuy to v210 (direct transcoder), 32-bit RGB 1920 x 1080 to 1280 x 720 (scale stage)
// and v210 1920 x 1080 to v210 1280 x 720 (decoder, scaler and encoder).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "kxvideo.h"

namespace {

KQMVIDEO format(uint32_t code, int32_t w, int32_t h, uint16_t bits) {
    KQMVIDEO f;
    std::memset(&f, 0, sizeof f);
    f.biSize = 40;
    f.biWidth = w;
    f.biHeight = h;
    f.biPlanes = 1;
    f.biBitCount = bits;
    f.biCompression = code;
    f.codecFourcc = code;
    f.rate = 25;
    f.rateScale = 1;
    return f;
}

size_t pictureBytes(uint32_t code, uint32_t w, uint32_t h) {
    if (code == KX_FOURCC('v', '2', '1', '0')) return size_t((w + 47) / 48) * 128 * h;
    if (code == KX_FOURCC('2', 'v', 'u', 'y')) return size_t(w) * 2 * h;
    return size_t(w) * 4 * h;
}

void run(benchmark::State &state, KQMVIDEO s, KQMVIDEO t) {
    uint32_t size = 0;
    VidConversion *plan = vidSetConversion(&s, &t, 0, &size);
    if (!plan) {
        state.SkipWithError("no plan");
        return;
    }
    const size_t inBytes = pictureBytes(s.biCompression, uint32_t(s.biWidth), uint32_t(std::abs(s.biHeight)));
    DFRAME *in = kxAllocFrame(size), *out = kxAllocFrame(size);
    std::mt19937 rng(1);
    for (size_t i = 0; i < inBytes; ++i) in->data[i] = uint8_t(rng());
    if (s.biCompression == KX_FOURCC('v', '2', '1', '0')) // keep the v210 padding bits clear
        for (size_t i = 3; i < inBytes; i += 4) in->data[i] &= 0x3F;
    in->dataSize = uint32_t(inBytes);
    for (auto _ : state) {
        if (vidConvert(plan, in, out, 0) != 0) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out->data);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(inBytes));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    kxFreeFrame(in);
    kxFreeFrame(out);
    vidFreeConversion(plan);
}

void BM_V210ToRgb_1080(benchmark::State &state) {
    run(state, format(KX_FOURCC('v', '2', '1', '0'), 1920, 1080, 20), format(0, 1920, 1080, 32));
}
void BM_2vuyToV210_1080(benchmark::State &state) {
    run(state, format(KX_FOURCC('2', 'v', 'u', 'y'), 1920, 1080, 16),
        format(KX_FOURCC('v', '2', '1', '0'), 1920, 1080, 20));
}
void BM_ScaleRgb_1080To720(benchmark::State &state) {
    run(state, format(0, 1920, 1080, 32), format(0, 1280, 720, 32));
}
void BM_V210Scale_1080To720(benchmark::State &state) {
    run(state, format(KX_FOURCC('v', '2', '1', '0'), 1920, 1080, 20),
        format(KX_FOURCC('v', '2', '1', '0'), 1280, 720, 20));
}

BENCHMARK(BM_V210ToRgb_1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_2vuyToV210_1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScaleRgb_1080To720)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_V210Scale_1080To720)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
