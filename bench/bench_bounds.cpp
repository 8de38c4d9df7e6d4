// Worst cases of cost that follow the caller's data: every figure here should be of the order
// of its "frame" twin, whatever the caller's rectangle or size field says.
//   gen_*         videoGen on a 37 x 23 frame: a rectangle of the frame's size ("frame") against
//                 one of 4294967295 x 4294967295, centred or far off to the lower left ("huge")
//   plan_*        vidSetConversion of a 64 x 32 "2vuy" picture with biSizeImage 0 against
//                 0xFFFFFFFF ("unknown"); the buffer size it reports is a counter
//   preview_*     Convert2Preview of that picture, the preview frame allocated as the plan says
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kxvideo.h"

namespace {

void gen(benchmark::State &state, uint32_t pattern, uint32_t rect, int centre) {
    struct {
        KXBITMAPINFOHEADER h;
        uint8_t palette[1024];
    } d{};
    d.h.biSize = 40;
    d.h.biWidth = 37;
    d.h.biHeight = 23;
    d.h.biBitCount = 32;
    std::vector<uint8_t> frame(37 * 23 * 4);
    for (auto _ : state) {
        int32_t offset[2] = {centre ? 0 : -2000000000, centre ? 0 : -2000000000};
        benchmark::DoNotOptimize(videoGen(&d.h, frame.data(), rect ? rect : 37, rect ? rect : 23, pattern, nullptr,
                                          centre, offset));
        benchmark::ClobberMemory();
    }
}

constexpr uint32_t kHuge = 0xFFFFFFFFu;
BENCHMARK_CAPTURE(gen, multiburst_frame, 20u, 0u, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gen, multiburst_huge_centred, 20u, kHuge, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gen, multiburst_huge_offset, 20u, kHuge, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gen, sweep_card_frame, 21u, 0u, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gen, sweep_card_huge_centred, 21u, kHuge, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gen, sweep_card_huge_offset, 21u, kHuge, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gen, packet_card_frame, 22u, 0u, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gen, packet_card_huge_centred, 22u, kHuge, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gen, packet_card_huge_offset, 22u, kHuge, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gen, pulse_ramp_huge_centred, 14u, kHuge, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gen, circle_huge_centred, 27u, kHuge, 1)->Unit(benchmark::kMicrosecond);

KQMVIDEO picture(uint32_t sizeImage) {
    KQMVIDEO f;
    std::memset(&f, 0, sizeof f);
    f.biSize = 40;
    f.biWidth = 64;
    f.biHeight = 32;
    f.biPlanes = 1;
    f.biBitCount = 16;
    f.biCompression = f.codecFourcc = 0x32767579;
    f.biSizeImage = sizeImage;
    f.rate = 25;
    f.rateScale = 1;
    return f;
}

void plan(benchmark::State &state, uint32_t sizeImage) {
    const KQMVIDEO s = picture(sizeImage);
    KQMVIDEO t = picture(sizeImage);
    t.biCompression = t.codecFourcc = 0;
    t.biBitCount = 32;
    uint32_t bytes = 0;
    for (auto _ : state) {
        VidConversion *p = vidSetConversion(&s, &t, 0, &bytes);
        vidFreeConversion(p);
    }
    state.counters["buffer_bytes"] = bytes;
}
BENCHMARK_CAPTURE(plan, known_size, 0u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plan, unknown_size, 0xFFFFFFFFu)->Unit(benchmark::kMicrosecond);

void preview(benchmark::State &state, uint32_t sizeImage) {
    const KQMVIDEO s = picture(sizeImage);
    uint32_t capacity = 0;
    for (auto _ : state) {
        DFRAME *f = kxAllocFrame(64 * 32 * 2);
        f->dataSize = 64 * 32 * 2;
        Convert2Preview(&f, &s);
        capacity = f->capacity;
        kxFreeFrame(f);
    }
    state.counters["preview_capacity"] = capacity;
}
BENCHMARK_CAPTURE(preview, known_size, 0u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(preview, unknown_size, 0xFFFFFFFFu)->Unit(benchmark::kMicrosecond);

} // namespace
