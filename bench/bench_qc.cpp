// kxqcVideoFrame on 1920 x 1080 pictures with a previous picture and every check on: layout 11
// (UYVY) and layout 14 (v210), every pixel and samplingPercent 25, on all cores and on one.
//
// With KXV_QC_FILE set (a raw file of 1920 x 1080 frames, KXV_QC_LAYOUT 11 or 14, default 11), the
// benchmark QcFile analyses those frames in order, each against the one before; this is what
// bench/compare/qc.sh runs beside ffmpeg.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kxvideo/qc.h"
#include "platform/textdraw/textdraw.h"
#include "qc/qc_driver.h"

namespace {

// Measures the quality-control analysis of a 1080p frame together with the frame before it.
// BM_QcFrame analyses a painted Pair again and again through qcAnalyseFrame, with layout, sampling
// and worker count as arguments. BM_QcFile instead loads a raw file into memory and walks through
// its frames with kxqcVideoFrame. It is registered during static initialisation, and only when the
// environment names a file. Both report frames per second in the fps counter.
constexpr uint32_t kWidth = 1920, kHeight = 1080;

// The one source of the row pitch, so that painting, the surfaces and the frame size assumed for
// the file agree.
uint32_t rowBytesOf(uint32_t layout) {
    return kxv::surfaceMinRowBytes(layout, kWidth);
}

// A moving picture with texture and edges: diagonal waves, a few bars, a little noise.
void paint(uint32_t layout, uint32_t t, std::vector<uint8_t> &bytes) {
    const uint32_t pitch = rowBytesOf(layout);
    bytes.assign(static_cast<size_t>(pitch) * kHeight, 0);
    uint32_t seed = 977u * (t + 1);
    const bool ten = layout == KX_SURFACE_V210;
    auto sample = [&](uint32_t x, uint32_t y, uint32_t &Y, uint32_t &Cb, uint32_t &Cr) {
        // The generator advances once per call, so the noise depends on call order. Both layouts
        // sample each pixel once, left to right and top to bottom, and so get the same noise for
        // the same t. The top bits are used because the low bits of such a generator repeat
        // quickly.
        seed = seed * 1664525u + 1013904223u;
        double v = 126 + 70 * std::sin((x + 4.0 * t) / 37.0 + y / 53.0) + ((seed >> 28) & 7);
        // Four dark bars, each 240 pixels wide, below row 800. They do not depend on t, so they
        // stand still while the waves move 4 pixels per step.
        if ((x / 240) % 2 == 0 && y > 800) v = 40;
        Y = static_cast<uint32_t>(std::lround(std::min(std::max(v, 16.0), 235.0) * (ten ? 4 : 1)));
        Cb = (100 + (x * 56) / kWidth) * (ten ? 4 : 1);
        Cr = (110 + (y * 40) / kHeight) * (ten ? 4 : 1);
    };
    for (uint32_t y = 0; y < kHeight; ++y) {
        uint8_t *row = bytes.data() + static_cast<size_t>(y) * pitch;
        if (!ten) {
            for (uint32_t x = 0; x < kWidth; x += 2) {
                uint32_t Y0, Y1, Cb, Cr, c2, r2;
                sample(x, y, Y0, Cb, Cr);
                // Called for Y1 only: the pair keeps the chroma of its even pixel, and c2 and r2
                // are discarded.
                sample(x + 1, y, Y1, c2, r2);
                row[2 * x] = static_cast<uint8_t>(Cb);
                row[2 * x + 1] = static_cast<uint8_t>(Y0);
                row[2 * x + 2] = static_cast<uint8_t>(Cr);
                row[2 * x + 3] = static_cast<uint8_t>(Y1);
            }
        } else {
            for (uint32_t x = 0; x < kWidth; x += 6) {
                uint32_t Y[6], Cb[3], Cr[3], c, r;
                // Pixels 0, 2 and 4 supply the three chroma pairs, while odd pixels write theirs
                // to the throwaway c and r.
                for (uint32_t i = 0; i < 6; ++i)
                    sample(x + i, y, Y[i], (i % 2) ? c : Cb[i / 2], (i % 2) ? r : Cr[i / 2]);
                const uint32_t words[4] = {Cb[0] | Y[0] << 10 | Cr[0] << 20, Y[1] | Cb[1] << 10 | Y[2] << 20,
                                           Cr[1] | Y[3] << 10 | Cb[2] << 20, Y[4] | Cr[2] << 10 | Y[5] << 20};
                std::memcpy(row + (x / 6) * 16, words, 16);
            }
        }
    }
}

struct Pair {
    std::vector<uint8_t> current, previous;
    // The surfaces come after the buffers they were created over, so they are destroyed before
    // them.
    kxv::DrawPtr frame, before;
    explicit Pair(uint32_t layout) {
        paint(layout, 1, current);
        paint(layout, 0, previous);
        frame.reset(kxv::GetDraw(layout, kWidth, kHeight, rowBytesOf(layout), current.data()));
        before.reset(kxv::GetDraw(layout, kWidth, kHeight, rowBytesOf(layout), previous.data()));
    }
};

// layout, samplingPercent, workers (0: all cores, 1: one).
void BM_QcFrame(benchmark::State &state) {
    const uint32_t layout = static_cast<uint32_t>(state.range(0));
    // Static, so both pairs are painted once, on the first call, and reused by every later case
    // and repetition.
    static Pair uyvy(KX_SURFACE_UYVY), v210(KX_SURFACE_V210);
    Pair &p = layout == KX_SURFACE_V210 ? v210 : uyvy;
    QCRECORD record;
    std::memset(&record, 0, sizeof record);
    record.samplingPercent = static_cast<uint32_t>(state.range(1));
    for (auto _ : state) {
        if (kxv::qc::qcAnalyseFrame(p.frame.get(), p.before.get(), &record,
                                    static_cast<uint32_t>(state.range(2))) != 0)
            state.SkipWithError("analysis failed");
        benchmark::DoNotOptimize(record);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The product gives 2 x 2 x 2 = 8 runs. The lists must stay in the order in which the function
// reads range(0), range(1) and range(2).
BENCHMARK(BM_QcFrame)
    ->ArgNames({"layout", "sampling", "workers"})
    ->ArgsProduct({{KX_SURFACE_UYVY, KX_SURFACE_V210}, {0, 25}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The frames of KXV_QC_FILE, each against the one before (the first against itself).
void BM_QcFile(benchmark::State &state, std::string path, uint32_t layout) {
    std::ifstream in(path, std::ios::binary);
    // The whole file is read before timing starts, so disk speed does not count. A file that
    // cannot be opened gives no data and ends in the skip below.
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frameBytes = static_cast<size_t>(rowBytesOf(layout)) * kHeight;
    // Whole frames only: with 4147200-byte frames, a file of 10000000 bytes counts as 2 and the
    // rest is ignored.
    const size_t frames = frameBytes ? data.size() / frameBytes : 0;
    if (frames < 2) {
        state.SkipWithError("KXV_QC_FILE holds fewer than two frames");
        return;
    }
    std::vector<kxv::DrawPtr> surfaces;
    for (size_t i = 0; i < frames; ++i)
        surfaces.emplace_back(kxv::GetDraw(layout, kWidth, kHeight, rowBytesOf(layout),
                                           const_cast<uint8_t *>(data.data() + i * frameBytes)));
    QCRECORD record;
    std::memset(&record, 0, sizeof record);
    size_t analysed = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < frames; ++i) {
            kxqcVideoFrame(surfaces[i].get(), surfaces[i ? i - 1 : 0].get(), &record, 0, 0);
            benchmark::DoNotOptimize(record);
        }
        // One iteration is a pass over the whole file, so frames are counted instead of
        // iterations: 3 passes over 10 frames make 30.
        analysed += frames;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(analysed), benchmark::Counter::kIsRate);
}

// Exists for the side effect of its initialiser, which registers the benchmark before main starts.
// Any layout value other than 14, including none or text that is not a number, selects UYVY.
const bool kFileRegistered = [] {
    const char *path = std::getenv("KXV_QC_FILE");
    if (!path || !*path) return false;
    const char *layout = std::getenv("KXV_QC_LAYOUT");
    const uint32_t code = layout && std::atoi(layout) == 14 ? KX_SURFACE_V210 : KX_SURFACE_UYVY;
    benchmark::RegisterBenchmark("BM_QcFile", BM_QcFile, std::string(path), code)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
