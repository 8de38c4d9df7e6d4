// Frame scan speed on 1920 x 1080 UYVY (layout 11) and v210 (layout 14) frames: one job on one
// core, and the frame split into one band per pool thread. "levels" is first-order work without
// RGB (the direct scans at their fastest), "basic" adds the RGB statistics, "all" is every detector
// the scan performs, with a previous frame. "read" is a plain pass that loads every byte of the
// frame once, the yardstick of the direct scans. "levels_black" is the layout-11 levels case on a
// black frame, where no block of samples can skip the level classes. Each case runs with the vector kernels
// ("avx2", when the processor has them) and with the processor mask without AVX2 ("scalar").
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/sysutil/sysutil.h"
#include "platform/textdraw/textdraw.h"
#include "qc/measure/qc_pool.h"
#include "qc/measure/qc_scan.h"
#include "qc/measure/qc_tables.h"

namespace {

using namespace kxv::qc;

constexpr uint32_t kWidth = 1920, kHeight = 1080;

// A natural-looking frame: smooth luma and chroma gradients, a little noise, sharp bars every 96
// columns and a few isolated defects, so that every detector has work but the content is not noise.
// Seed 0 is a black frame instead (every sample of the layout-11 byte kernel near a level).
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
                double cb = 100 + 60.0 * x / kWidth, cr = 150 - 50.0 * y / kHeight;
                if (seed == 0) luma = 16, cb = cr = 128;
                surface->writePixel10(x, y, static_cast<uint32_t>(luma * 4), static_cast<uint32_t>(cb * 4),
                                      static_cast<uint32_t>(cr * 4));
            }
    }
};

const Frame &frame(uint32_t layout, uint32_t seed) {
    static Frame f11a(KX_SURFACE_UYVY, 1), f11b(KX_SURFACE_UYVY, 2);
    static Frame f14a(KX_SURFACE_V210, 1), f14b(KX_SURFACE_V210, 2);
    if (seed == 0) {
        static Frame f11black(KX_SURFACE_UYVY, 0);
        return f11black;
    }
    if (layout == KX_SURFACE_V210) return seed == 1 ? f14a : f14b;
    return seed == 1 ? f11a : f11b;
}

enum class Work { levels, levelsOnBlack, basic, all };

// Sets the processor mask for one benchmark and restores the full mask afterwards.
struct CpuMask {
    explicit CpuMask(bool vector) { kxv::setCPUFeatureMask(vector ? ~0u : ~kxv::kCpuAvx2); }
    ~CpuMask() { kxv::setCPUFeatureMask(~0u); }
};

struct Setup {
    QcScanJob job;
    QcRgbTables rgb;

    Setup(uint32_t layout, Work work) {
        const bool all = work == Work::all;
        const Frame &cur = frame(layout, work == Work::levelsOnBlack ? 0 : 1);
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
        job.rgbStatsOn = job.rgbAllOn = work == Work::basic || work == Work::all;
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

void scanOneJob(benchmark::State &state, uint32_t layout, Work work, bool vector) {
    const CpuMask mask(vector);
    Setup s(layout, work);
    QcScanTotals totals;
    for (auto _ : state) {
        qcScanRows(s.job, totals);
        benchmark::DoNotOptimize(totals.luma.sum);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void scanOnPool(benchmark::State &state, uint32_t layout, Work work, bool vector) {
    const CpuMask mask(vector);
    Setup s(layout, work);
    QcWorkerPool &pool = qcWorkerPool();
    const uint32_t n = std::min(pool.threadCount(), 32u);
    std::vector<QcScanJob> jobs(n, s.job);
    std::vector<QcScanTotals> totals(n);
    std::vector<std::function<void()>> tasks(n);
    for (uint32_t i = 0; i < n; ++i) {
        jobs[i].firstRow = i * kHeight / n;
        jobs[i].endRow = (i + 1) * kHeight / n;
        tasks[i] = [&jobs, &totals, i] { qcScanRows(jobs[i], totals[i]); };
    }
    for (auto _ : state) {
        qcRunJobs(pool, tasks.data(), tasks.size());
        benchmark::DoNotOptimize(totals[0].luma.sum);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["jobs"] = n;
}

// A plain read pass: every 64-bit word of the frame loaded and summed, line by line.
void readPass(benchmark::State &state, uint32_t layout) {
    const Frame &f = frame(layout, 1);
    const size_t words = kxv::surfaceMinRowBytes(layout, kWidth) / 8;
    const uint32_t pitch = f.surface->rowBytes;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t y = 0; y < kHeight; ++y) {
            const uint8_t *row = f.bytes.data() + static_cast<size_t>(y) * pitch;
            for (size_t i = 0; i < words; ++i) {
                uint64_t w;
                std::memcpy(&w, row + i * 8, 8);
                sum += w;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(readPass, uyvy, KX_SURFACE_UYVY)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readPass, v210, KX_SURFACE_V210)->Unit(benchmark::kMillisecond);

#define KXV_SCAN_CASES(fn, layoutName, layout)                                                               \
    BENCHMARK_CAPTURE(fn, layoutName##_levels_avx2, layout, Work::levels, true)->Apply(unit);                \
    BENCHMARK_CAPTURE(fn, layoutName##_levels_scalar, layout, Work::levels, false)->Apply(unit);             \
    BENCHMARK_CAPTURE(fn, layoutName##_basic_avx2, layout, Work::basic, true)->Apply(unit);                  \
    BENCHMARK_CAPTURE(fn, layoutName##_basic_scalar, layout, Work::basic, false)->Apply(unit);               \
    BENCHMARK_CAPTURE(fn, layoutName##_all_avx2, layout, Work::all, true)->Apply(unit);                      \
    BENCHMARK_CAPTURE(fn, layoutName##_all_scalar, layout, Work::all, false)->Apply(unit);

void oneCore(benchmark::internal::Benchmark *b) {
    b->Unit(benchmark::kMillisecond);
}
void allCores(benchmark::internal::Benchmark *b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

#define unit oneCore
KXV_SCAN_CASES(scanOneJob, uyvy, KX_SURFACE_UYVY)
BENCHMARK_CAPTURE(scanOneJob, uyvy_levels_black_avx2, KX_SURFACE_UYVY, Work::levelsOnBlack, true)
    ->Apply(unit);
BENCHMARK_CAPTURE(scanOneJob, uyvy_levels_black_scalar, KX_SURFACE_UYVY, Work::levelsOnBlack, false)
    ->Apply(unit);
KXV_SCAN_CASES(scanOneJob, v210, KX_SURFACE_V210)
#undef unit
#define unit allCores
KXV_SCAN_CASES(scanOnPool, uyvy, KX_SURFACE_UYVY)
KXV_SCAN_CASES(scanOnPool, v210, KX_SURFACE_V210)
#undef unit

} // namespace
