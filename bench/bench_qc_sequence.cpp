// Sequence quality control on 1920 x 1080 pictures: kxqcThreadedVideoFrame with a previous picture
// and every check on, layouts 11 and 14, on all cores and on one; the window update alone; and the
// colour-bar recogniser that closes every per-picture call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kxvideo/qc.h"
#include "platform/textdraw/textdraw.h"
#include "qc/qc_bars.h"
#include "qc/qc_driver.h"
#include "qc/qc_sequence.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

// A picture of a moving scene: a luma ramp with texture, moved by `shift` columns; owns its
// buffer and surface.
struct Picture {
    std::vector<uint8_t> bytes;
    kxv::DrawPtr surface;

    Picture(uint32_t layout, uint32_t shift) {
        const uint32_t pitch = kxv::surfaceMinRowBytes(layout, kWidth);
        const bool ten = layout == KX_SURFACE_V210;
        bytes.assign(static_cast<size_t>(pitch) * kHeight, 0);
        auto luma = [&](uint32_t x, uint32_t y) {
            const uint32_t v = 40 + ((x + shift) * 150) / kWidth + ((x / 8 + y / 8 + shift) % 3) * 6;
            return ten ? v * 4 : v;
        };
        const uint32_t cb = ten ? 440 : 110, cr = ten ? 480 : 120;
        for (uint32_t y = 0; y < kHeight; ++y) {
            uint8_t *row = bytes.data() + static_cast<size_t>(y) * pitch;
            if (!ten) {
                for (uint32_t x = 0; x < kWidth; x += 2) {
                    row[2 * x] = static_cast<uint8_t>(cb);
                    row[2 * x + 1] = static_cast<uint8_t>(luma(x, y));
                    row[2 * x + 2] = static_cast<uint8_t>(cr);
                    row[2 * x + 3] = static_cast<uint8_t>(luma(x + 1, y));
                }
                continue;
            }
            for (uint32_t x = 0; x < kWidth; x += 6) {
                uint32_t Y[6];
                for (uint32_t i = 0; i < 6; ++i) Y[i] = luma(x + i, y);
                const uint32_t words[4] = {cb | Y[0] << 10 | cr << 20, Y[1] | cb << 10 | Y[2] << 20,
                                           cr | Y[3] << 10 | cb << 20, Y[4] | cr << 10 | Y[5] << 20};
                std::memcpy(row + (x / 6) * 16, words, 16);
            }
        }
        surface.reset(kxv::GetDraw(layout, kWidth, kHeight, pitch, bytes.data()));
    }
    KXDraw *draw() { return surface.get(); }
};

QCRECORD zeroRecord() {
    QCRECORD r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// layout, workers (0: as the export chooses, 1: one).
void ThreadedVideoFrame(benchmark::State &state) {
    const uint32_t layout = static_cast<uint32_t>(state.range(0));
    const uint32_t workers = static_cast<uint32_t>(state.range(1));
    Picture a(layout, 0), b(layout, 4);
    kxqcThreaded *ctx = kxqcThreadedOpen();
    QCRECORD r = zeroRecord();
    kxqcThreadedVideoFrame(ctx, a.draw(), nullptr, &r, 0, 0);
    bool odd = false;
    for (auto _ : state) {
        Picture &cur = odd ? a : b, &prev = odd ? b : a;
        if (workers == 0) {
            benchmark::DoNotOptimize(kxqcThreadedVideoFrame(ctx, cur.draw(), prev.draw(), &r, 0, 0));
        } else {
            // The export's two steps with the scan held to one worker.
            benchmark::DoNotOptimize(kxv::qc::qcAnalyseFrame(cur.draw(), prev.draw(), &r, workers));
            kxv::qc::qcSequenceUpdate(*ctx, false, r);
        }
        odd = !odd;
    }
    kxqcThreadedClose(ctx);
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ThreadedVideoFrame)
    ->ArgNames({"layout", "workers"})
    ->Args({11, 0})
    ->Args({11, 1})
    ->Args({14, 0})
    ->Args({14, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The windows alone, on a record with a flash, a frozen run and field repeats.
void SequenceUpdate(benchmark::State &state) {
    kxqcThreaded *ctx = kxqcThreadedOpen();
    QCRECORD r = zeroRecord();
    kxv::qc::qcSequenceUpdate(*ctx, true, r);
    uint32_t n = 0;
    for (auto _ : state) {
        r.flash.lumaFlashStatus = (n % 7) == 0 ? 2 : 1;
        r.frozenFrame.status = (n % 5) == 0 ? 2 : 1;
        r.cadence.fieldRepeat = n % 4;
        r.changeSpike.difference = 0.01 + 0.001 * (n % 9);
        kxv::qc::qcSequenceUpdate(*ctx, false, r);
        benchmark::DoNotOptimize(r.changeSpike.status);
        ++n;
    }
    kxqcThreadedClose(ctx);
}
BENCHMARK(SequenceUpdate);

// The recogniser on a picture of bars and on a picture without them (every path runs to the
// coarse score).
void DetectColourBars(benchmark::State &state) {
    const bool bars = state.range(0) != 0;
    static const uint8_t kBars[7][3] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {133, 63, 52},
                                        {63, 193, 204},  {51, 109, 212}, {28, 212, 120}};
    std::vector<uint8_t> bytes(static_cast<size_t>(kWidth) * 2 * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; x += 2) {
            const uint8_t *c = bars ? kBars[(x * 7) / kWidth] : kBars[0];
            uint8_t *p = bytes.data() + (static_cast<size_t>(y) * kWidth + x) * 2;
            p[0] = bars ? c[1] : 128;
            p[1] = bars ? c[0] : 128;
            p[2] = bars ? c[2] : 128;
            p[3] = bars ? c[0] : 128;
        }
    kxv::DrawPtr f(kxv::GetDraw(KX_SURFACE_UYVY, kWidth, kHeight, kWidth * 2, bytes.data()));
    QcBarsResult result;
    for (auto _ : state) {
        kxv::qc::qcDetectColourBars(f.get(), kxv::qc::QcRegion{0, kWidth, 0, kHeight}, 255, result);
        benchmark::DoNotOptimize(result.status);
    }
}
BENCHMARK(DetectColourBars)->ArgNames({"bars"})->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
