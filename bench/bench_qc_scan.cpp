// Frame scan speed on 1920 x 1080 UYVY (layout 11) and v210 (layout 14) frames: one job on one
// core, and the frame split into one band per pool thread. "basic" is first-order work only (the
// direct scans); "all" is every detector the scan performs, with a previous frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/textdraw/textdraw.h"
#include "qc/measure/qc_pool.h"
#include "qc/measure/qc_scan.h"
#include "qc/measure/qc_tables.h"

namespace {

using namespace kxv::qc;

constexpr uint32_t kWidth = 1920, kHeight = 1080;

// A natural-looking frame: smooth luma and chroma gradients, a little noise, sharp bars every 96
// columns and a few isolated defects, so that every detector has work but the content is not noise.
struct Frame {
    uint32_t layout;
    std::vector<uint8_t> bytes;
    kxv::DrawPtr surface;

    Frame(uint32_t layout_, uint32_t seed) : layout(layout_) {
        const uint32_t rowBytes = kxv::surfaceMinRowBytes(layout, kWidth);
        bytes.assign(static_cast<size_t>(rowBytes) * kHeight, 0);
        surface.reset(kxv::GetDraw(layout, kWidth, kHeight, rowBytes, bytes.data()));
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (seed * 83492791u);
                h ^= h >> 13;
                h *= 0x5bd1e995u;
                h ^= h >> 15;
                // 8-bit design values, written at 10 bits.
                double luma = 40 + 150.0 * x / kWidth + 30.0 * y / kHeight + (h % 5) - 2.0 + seed;
                if ((x / 96) % 4 == 1 && (x % 96) < 12) luma = 200; // bars with sharp edges
                if (h % 50000 == 0) luma = 235;                     // rare single-pixel defects
                const double cb = 100 + 60.0 * x / kWidth, cr = 150 - 50.0 * y / kHeight;
                surface->writePixel10(x, y, static_cast<uint32_t>(luma * 4), static_cast<uint32_t>(cb * 4),
                                      static_cast<uint32_t>(cr * 4));
            }
    }
};

const Frame &frame(uint32_t layout, uint32_t seed) {
    static Frame f11a(KX_SURFACE_UYVY, 1), f11b(KX_SURFACE_UYVY, 2);
    static Frame f14a(KX_SURFACE_V210, 1), f14b(KX_SURFACE_V210, 2);
    if (layout == KX_SURFACE_V210) return seed == 1 ? f14a : f14b;
    return seed == 1 ? f11a : f11b;
}

struct Setup {
    QcScanJob job;
    QcRgbTables rgb;

    Setup(uint32_t layout, bool all) {
        const Frame &cur = frame(layout, 1);
        job.frame = cur.surface.get();
        job.previous = all ? frame(layout, 2).surface.get() : nullptr;
        job.x1 = job.width = kWidth;
        job.y1 = job.height = kHeight;
        job.step = 1;
        qcDeriveJobLevels(job, layout == KX_SURFACE_V210, 0.1);
        qcDeriveColourFactors(job);
        qcBuildRgbTables(job.maxCode, job.colour, rgb);
        rgb.assign(job.rgbTables);
        job.nearBlackOn = job.nearWhiteOn = job.chromaStatsOn = job.outOfRangeOn = job.outsideLegalOn = 1;
        job.rgbStatsOn = job.rgbAllOn = 1;
        if (all) {
            const QcChromaPolarTable *polar = qcChromaPolarTable(job.maxCode);
            job.saturationTable = polar->saturation.data();
            job.hueTable = polar->hue.data();
            job.tableStride = polar->stride;
            job.lightTable = qcPqLuminanceTable(job.maxCode);
            for (uint8_t *f : {&job.borderProfileOn,   &job.hueOn,
                               &job.lightLevelOn,      &job.gradientOn,
                               &job.gridEdgesOn,       &job.rowHashOn,
                               &job.rowProfileOn,      &job.columnProfileOn,
                               &job.stuckPixelsOn,     &job.darkSpotsOn,
                               &job.textureOn,         &job.ringingOn,
                               &job.impulsesOn,        &job.chromaSpotsOn,
                               &job.combingOn,         &job.previousOn,
                               &job.frameDifferenceOn, &job.chromaDifferenceOn,
                               &job.saturationOn,      &job.motionOn})
                *f = 1;
        }
        job.blocksAcross = (kWidth + 15) / 16;
        job.blocksDown = (kHeight + 15) / 16;
        job.firstRow = 0;
        job.endRow = kHeight;
    }
};

void scanOneJob(benchmark::State &state, uint32_t layout, bool all) {
    Setup s(layout, all);
    QcScanTotals totals;
    for (auto _ : state) {
        qcScanRows(s.job, totals);
        benchmark::DoNotOptimize(totals.luma.sum);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void scanOnPool(benchmark::State &state, uint32_t layout, bool all) {
    Setup s(layout, all);
    QcWorkerPool &pool = qcWorkerPool();
    const uint32_t n = std::min(pool.threadCount(), 32u);
    std::vector<QcScanJob> jobs(n, s.job);
    std::vector<QcScanTotals> totals(n);
    std::vector<std::function<void()>> work(n);
    for (uint32_t i = 0; i < n; ++i) {
        jobs[i].firstRow = i * kHeight / n;
        jobs[i].endRow = (i + 1) * kHeight / n;
        work[i] = [&jobs, &totals, i] { qcScanRows(jobs[i], totals[i]); };
    }
    for (auto _ : state) {
        qcRunJobs(pool, work.data(), work.size());
        benchmark::DoNotOptimize(totals[0].luma.sum);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["jobs"] = n;
}

BENCHMARK_CAPTURE(scanOneJob, uyvy_basic, KX_SURFACE_UYVY, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scanOneJob, uyvy_all, KX_SURFACE_UYVY, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scanOneJob, v210_basic, KX_SURFACE_V210, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scanOneJob, v210_all, KX_SURFACE_V210, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scanOnPool, uyvy_basic, KX_SURFACE_UYVY, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(scanOnPool, uyvy_all, KX_SURFACE_UYVY, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(scanOnPool, v210_basic, KX_SURFACE_V210, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(scanOnPool, v210_all, KX_SURFACE_V210, true)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
