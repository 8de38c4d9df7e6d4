// Text overlay and scopes on 1920 x 1080 frames, one call per iteration on one core.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kxvideo/scopes.h"
#include "kxvideo/text.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

void BM_vidPrint_UYVY_40chars_scale2(benchmark::State &state) {
    std::vector<uint8_t> frame(kWidth * 2 * kHeight, 0x80);
    KQMVIDEO h;
    std::memset(&h, 0, sizeof h);
    h.biWidth = kWidth;
    h.biHeight = -static_cast<int32_t>(kHeight);
    h.biBitCount = 16;
    h.biCompression = 0x59565955u; // "UYVY"
    h.biSizeImage = static_cast<uint32_t>(frame.size());
    const char *text = "TC 10:00:00:00  REEL A001  CAM 1  25.00p"; // 40 characters
    for (auto _ : state) {
        vidPrint(&h, frame.data(), 64, 900, 2, text, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_vidPrint_UYVY_40chars_scale2);

// A 2vuy picture with a luma ramp across and chroma varying down the frame.
std::vector<uint8_t> rampSource() {
    std::vector<uint8_t> src(kWidth * 2 * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; x += 2) {
            uint8_t *p = &src[(y * kWidth + x) * 2];
            p[0] = static_cast<uint8_t>(16 + (y * 224) / kHeight);
            p[1] = static_cast<uint8_t>(16 + (x * 219) / kWidth);
            p[2] = static_cast<uint8_t>(240 - (y * 224) / kHeight);
            p[3] = p[1];
        }
    return src;
}

template <int32_t (*Scope)(const void *, void *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t)>
void BM_scope(benchmark::State &state) {
    const std::vector<uint8_t> src = rampSource();
    std::vector<uint8_t> dst(kWidth * 4 * kHeight, 0);
    for (auto _ : state) {
        Scope(src.data(), dst.data(), 0x32767579u, 0, kWidth, kHeight, 0, 0, KX_SCOPE_ALL_LINES);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * ((kHeight + 9) / 10));
}
BENCHMARK(BM_scope<vidtestWaveForm>)->Name("BM_vidtestWaveForm_2vuy_1080p");
BENCHMARK(BM_scope<vidtestVectorScope>)->Name("BM_vidtestVectorScope_2vuy_1080p");
BENCHMARK(BM_scope<vidtestHistogramEx>)->Name("BM_vidtestHistogramEx_2vuy_1080p");

} // namespace
