// Each vector entry of the scan's kernel table against the portable entry of its family, on one
// line at a time: random lines and lines of values at the detectors' levels, every region width
// from 1 to 80 and odd region starts. A mismatch names the entry, the region and the first column
// whose inclusion makes the two differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/sysutil/sysutil.h"
#include "platform/textdraw/textdraw.h"
#include "qc/measure/qc_scan_dsp.h"
#include "qc/measure/qc_tables.h"

namespace kxv::qc::test {
namespace {

constexpr uint32_t kLine = 128; // entries of every test line (regions end by 3 + 80)

bool haveAvx2() {
    return (kxv::CPUFeatureFlags() & kxv::kCpuAvx2) != 0;
}

// A 10-bit job with every rule on; RGB from the term tables or in floating point.
struct DspJob {
    QcScanJob job;
    QcRgbTables rgb;
    QcScanTables tables = {};

    explicit DspJob(bool rgbTables) {
        job.width = kLine;
        job.height = 8;
        qcDeriveJobLevels(job, true, 0.1);
        qcDeriveColourFactors(job);
        if (rgbTables) {
            qcBuildRgbTables(job.maxCode, job.colour, rgb);
            rgb.assign(job.rgbTables);
        }
        for (uint8_t *f :
             {&job.nearBlackOn,   &job.nearWhiteOn,  &job.borderProfileOn,   &job.gradientOn,
              &job.gridEdgesOn,   &job.rowProfileOn, &job.columnProfileOn,   &job.stuckPixelsOn,
              &job.darkSpotsOn,   &job.textureOn,    &job.ringingOn,         &job.impulsesOn,
              &job.chromaSpotsOn, &job.combingOn,    &job.frameDifferenceOn, &job.chromaDifferenceOn,
              &job.chromaStatsOn, &job.outOfRangeOn, &job.outsideLegalOn,    &job.rgbStatsOn,
              &job.rgbAllOn,      &job.motionOn,     &job.previousOn,        &job.rowHashOn,
              &job.hueOn,         &job.saturationOn})
            *f = 1;
        const QcChromaPolarTable *polar = qcChromaPolarTable(job.maxCode);
        job.tableStride = polar->stride;
        job.saturationTable = polar->saturation.data();
        job.hueTable = polar->hue.data();
        tables = qcScanTables(job);
    }
};

// The eleven component lines one entry may read.
struct Lines {
    std::vector<uint32_t> v[11]; // Y Cb Cr A Ab Ar A2 P Pb Pr PA

    // kind 0: uniform random codes; kind 1: codes drawn from the job's levels and one either side,
    // so that every comparison meets its boundary; kind 2: spikes on flat lines.
    Lines(const QcScanJob &j, uint32_t seed, int kind) {
        std::mt19937 rng(seed);
        const std::vector<int64_t> levels = {0,
                                             j.maxCode,
                                             j.black,
                                             j.white,
                                             j.nearBlack,
                                             j.nearWhite,
                                             j.low10,
                                             j.high90,
                                             j.lumaFloor,
                                             j.lumaCeiling,
                                             j.chromaFloor,
                                             j.chromaCeiling,
                                             j.stuckBlack,
                                             j.stuckWhite,
                                             j.black + j.gradientLimit,
                                             j.black + j.ringStep,
                                             j.black + j.impulseDeviation};
        if (kind == 2) {
            // Flat lines with isolated spikes: impulses, stuck and dark pixels, colour spots,
            // combing and lone edges fire often.
            const uint32_t base = 200 + rng() % 600;
            const uint32_t spikes[] = {0, 1023, base + static_cast<uint32_t>(j.impulseDeviation) + 1,
                                       base - static_cast<uint32_t>(j.darkDip) - 1};
            for (int c = 0; c < 11; ++c) {
                v[c].assign(kLine, base);
                if (c == 3 || c == 4 || c == 5) continue; // the line above stays flat
                for (uint32_t &x : v[c])
                    if (rng() % 3 == 0) x = spikes[rng() % 4];
            }
            v[6] = v[0]; // two above like the line itself: combing
            return;
        }
        for (int c = 0; c < 11; ++c) {
            v[c].resize(kLine);
            for (uint32_t &x : v[c]) {
                if (kind == 0) {
                    x = rng() % 1024;
                } else {
                    const int64_t t = levels[rng() % levels.size()] + static_cast<int64_t>(rng() % 3) - 1;
                    x = static_cast<uint32_t>(std::clamp<int64_t>(t, 0, 1023));
                }
            }
        }
    }

    QcScanLine line(const DspJob &d, uint32_t x0, uint32_t xEnd, uint32_t frameLine) const {
        QcScanLine l = {};
        l.job = &d.job;
        l.tables = &d.tables;
        l.Y = v[0].data();
        l.Cb = v[1].data();
        l.Cr = v[2].data();
        l.A = v[3].data();
        l.Ab = v[4].data();
        l.Ar = v[5].data();
        l.A2 = v[6].data();
        l.P = v[7].data();
        l.Pb = v[8].data();
        l.Pr = v[9].data();
        l.PA = v[10].data();
        l.width = kLine;
        l.chromaEntries = (xEnd + 1) / 2; // the line ends with the region: chroma spots meet the end
        l.line = frameLine;
        l.x0 = x0;
        l.xEnd = xEnd;
        l.step = 1;
        return l;
    }
};

// Runs one family's entry over columns x0 .. hi of a region and returns its record as bytes.
using Run = std::function<std::vector<uint8_t>(bool vector, const QcScanLine &l, uint32_t hi)>;

template <typename Sums, typename Entry>
Run runOf(Entry portableEntry, Entry vectorEntry) {
    return [=](bool vector, const QcScanLine &l, uint32_t hi) {
        Sums s = {};
        (vector ? vectorEntry : portableEntry)(l, l.x0, hi, s);
        std::vector<uint8_t> bytes(sizeof s);
        std::memcpy(bytes.data(), &s, sizeof s);
        return bytes;
    };
}

// The first-order entry, folded into counters (its two entries split their work differently).
std::vector<uint8_t> levelsRecord(bool vector, const QcScanLine &l, uint32_t hi) {
    auto acc = std::make_unique<QcLevelAccum>();
    acc->scratch = nullptr;
    qcResetLevelAccum(*acc);
    (vector ? avx2::levels : portable::levels)(l, l.x0, hi, *acc);
    QcScanCounts c;
    std::memset(static_cast<void *>(&c), 0, sizeof c); // padding too: the record is compared as bytes
    const int32_t M = l.job->maxCode;
    for (QcComponentStats *s : {&c.luma, &c.cb, &c.cr, &c.saturation}) s->min = M;
    for (QcRgbStats *s : {&c.red, &c.green, &c.blue, &c.rgbAll}) {
        s->min = INT32_MAX;
        s->max = INT32_MIN;
    }
    qcFoldLevels(*l.job, *acc, c);
    std::vector<uint8_t> bytes(sizeof c);
    std::memcpy(bytes.data(), &c, sizeof c);
    return bytes;
}

// Profile with its minima started at maxCode; border and column profiles with their column lists.
std::vector<uint8_t> profileRecord(bool vector, const QcScanLine &l, uint32_t hi) {
    QcLineProfile p = {};
    p.lumaMin = p.cbMin = p.crMin = static_cast<uint32_t>(l.job->maxCode);
    (vector ? avx2::profile : portable::profile)(l, l.x0, hi, p);
    std::vector<uint8_t> bytes(sizeof p);
    std::memcpy(bytes.data(), &p, sizeof p);
    return bytes;
}
std::vector<uint8_t> borderRecord(bool vector, const QcScanLine &l, uint32_t hi) {
    std::vector<uint32_t> columns(kLine + 1, 7);
    columns[0] = (vector ? avx2::border : portable::border)(l, l.x0, hi, columns.data() + 1);
    std::vector<uint8_t> bytes(columns.size() * 4);
    std::memcpy(bytes.data(), columns.data(), bytes.size());
    return bytes;
}
std::vector<uint8_t> columnsRecord(bool vector, const QcScanLine &l, uint32_t hi) {
    std::vector<uint64_t> columns(kLine, 11);
    (vector ? avx2::columns : portable::columns)(l, l.x0, hi, columns.data());
    std::vector<uint8_t> bytes(columns.size() * 8);
    std::memcpy(bytes.data(), columns.data(), bytes.size());
    return bytes;
}

// The flash sums (their padding zeroed, the record is compared as bytes); the pattern sums with
// the pending line it leaves, from a pending line of ones and zeros, counted or not.
std::vector<uint8_t> flashRecord(bool vector, const QcScanLine &l, uint32_t hi) {
    QcFlashSums s;
    std::memset(static_cast<void *>(&s), 0, sizeof s);
    (vector ? avx2::flash : portable::flash)(l, l.x0, hi, s);
    std::vector<uint8_t> bytes(sizeof s);
    std::memcpy(bytes.data(), &s, sizeof s);
    return bytes;
}
std::vector<uint8_t> patternRecord(bool vector, const QcScanLine &l, uint32_t hi) {
    std::vector<uint8_t> bytes;
    for (const bool count : {true, false}) {
        std::vector<uint8_t> pending(kLine);
        for (uint32_t x = 0; x < kLine; ++x) pending[x] = (x * 7) % 3 == 0;
        QcFlashSums s;
        std::memset(static_cast<void *>(&s), 0, sizeof s);
        (vector ? avx2::pattern : portable::pattern)(l, l.x0, hi, pending.data(), count, s);
        const auto *p = reinterpret_cast<const uint8_t *>(&s);
        bytes.insert(bytes.end(), p, p + sizeof s);
        bytes.insert(bytes.end(), pending.begin(), pending.end());
    }
    return bytes;
}

// The pixel-order sums with saturation as first-order statistics: from the histograms (an entry
// may count in any of them) and the sums the vector entry keeps instead; the line hash folded as
// the scan does.
std::vector<uint8_t> orderedRecord(bool vector, const QcScanLine &l, uint32_t hi) {
    auto s = std::make_unique<QcOrderedSums>();
    qcStartLineHash(*s);
    (vector ? avx2::ordered : portable::ordered)(l, l.x0, hi, *s);
    const QcScanJob &j = *l.job;
    struct {
        uint64_t count, sum, high, low, ceiling;
        int64_t min, max;
    } sat = {0, 0, 0, 0, 0, INT64_MAX, INT64_MIN};
    auto add = [&](uint64_t n, uint64_t sum, uint64_t high, uint64_t low, uint64_t ceiling, int64_t mn,
                   int64_t mx) {
        if (n == 0) return;
        sat.count += n;
        sat.sum += sum;
        sat.high += high;
        sat.low += low;
        sat.ceiling += ceiling;
        sat.min = std::min(sat.min, mn);
        sat.max = std::max(sat.max, mx);
    };
    for (uint32_t v = 0; v < kQcCodes; ++v) {
        uint64_t n = 0;
        for (const auto &h : s->saturation) n += h[v];
        const int64_t c = v;
        add(n, n * v, c > j.high90 ? n : 0, c < j.low10 ? n : 0, c > j.maxCode ? n : 0, c, c);
    }
    add(s->satCount, s->satSum, s->satHigh, s->satLow, s->satCeiling, s->satMin, s->satMax);
    const uint64_t hash = qcLineHash(*s);
    std::vector<uint8_t> bytes(sizeof sat + 24);
    std::memcpy(bytes.data(), &sat, sizeof sat);
    std::memcpy(bytes.data() + sizeof sat, &hash, 8);
    std::memcpy(bytes.data() + sizeof sat + 8, &s->hueSum, 8);
    std::memcpy(bytes.data() + sizeof sat + 16, &s->hueCount, 8);
    return bytes;
}

struct Family {
    const char *name;
    Run run;
};

const std::vector<Family> &families() {
    static const std::vector<Family> all = {
        {"levels", levelsRecord},
        {"ordered", orderedRecord},
        {"previous", runOf<QcPreviousSums, QcPreviousRow>(portable::previous, avx2::previous)},
        {"neighbourhood", runOf<QcDetectorSums, QcDetectorRow>(portable::neighbourhood, avx2::neighbourhood)},
        {"chroma", runOf<QcDetectorSums, QcDetectorRow>(portable::chroma, avx2::chroma)},
        {"inner", runOf<QcDetectorSums, QcDetectorRow>(portable::inner, avx2::inner)},
        {"ringing", runOf<QcDetectorSums, QcDetectorRow>(portable::ringing, avx2::ringing)},
        {"flash", flashRecord},
        {"pattern", patternRecord},
        {"profile", profileRecord},
        {"border", borderRecord},
        {"columns", columnsRecord},
    };
    return all;
}

// The first column whose inclusion makes the entries differ (region and lines as given).
uint32_t firstDifference(const Family &f, const QcScanLine &l) {
    for (uint32_t hi = l.x0 + 1; hi <= l.xEnd; ++hi)
        if (f.run(true, l, hi) != f.run(false, l, hi)) return hi - 1;
    return l.xEnd;
}

TEST(QcScanDsp, EveryVectorEntryMatchesThePortableOneOnEveryWidthAndStart) {
    if (!haveAvx2()) GTEST_SKIP() << "the processor (or the mask) has no AVX2";
    for (bool rgbTables : {true, false}) {
        const DspJob d(rgbTables);
        for (int kind : {0, 1, 2})
            for (uint32_t seed : {1u, 2u}) {
                const Lines lines(d.job, seed * 7 + static_cast<uint32_t>(kind), kind);
                for (uint32_t start : {0u, 1u, 2u, 3u})
                    for (uint32_t width = 1; width <= 80; ++width) {
                        const QcScanLine l = lines.line(d, start, start + width, width % 16);
                        for (const Family &f : families()) {
                            if (f.run(true, l, l.xEnd) == f.run(false, l, l.xEnd)) continue;
                            ADD_FAILURE() << f.name << " differs: region " << start << ".." << start + width
                                          << ", lines kind " << kind << " seed " << seed << ", RGB tables "
                                          << rgbTables << ", first at column " << firstDifference(f, l);
                        }
                    }
            }
    }
}

// Without a line two above and without the previous frame's line above, the entries take the
// same branches.
TEST(QcScanDsp, VectorEntriesMatchWithoutTheOptionalLines) {
    if (!haveAvx2()) GTEST_SKIP() << "the processor (or the mask) has no AVX2";
    const DspJob d(true);
    const Lines lines(d.job, 5, 0);
    for (uint32_t width : {9u, 17u, 40u, 77u}) {
        QcScanLine l = lines.line(d, 1, 1 + width, 8);
        l.A2 = nullptr;
        l.PA = nullptr;
        for (const Family &f : families())
            EXPECT_EQ(f.run(true, l, l.xEnd), f.run(false, l, l.xEnd)) << f.name;
        l.P = l.Pb = l.Pr = nullptr; // no previous frame: only the families that do not need it
        for (const Family &f : families()) {
            if (std::string(f.name) == "previous" || std::string(f.name) == "flash") continue;
            EXPECT_EQ(f.run(true, l, l.xEnd), f.run(false, l, l.xEnd)) << f.name << " without P";
        }
        l.A = l.Ab = l.Ar = nullptr; // the top of the region: the pattern test has no line above
        EXPECT_EQ(patternRecord(true, l, l.xEnd), patternRecord(false, l, l.xEnd)) << "pattern without A";
    }
}

// The basic entries on frames of layouts 11 and 14: three lines of random pixels, every width and
// odd starts, folded into counters.
TEST(QcScanDsp, BasicEntriesMatchThePortableOnesOnEveryWidthAndStart) {
    if (!haveAvx2()) GTEST_SKIP() << "the processor (or the mask) has no AVX2";
    for (uint32_t layout : {uint32_t{KX_SURFACE_UYVY}, uint32_t{KX_SURFACE_V210}}) {
        const bool v210 = layout == KX_SURFACE_V210;
        constexpr uint32_t W = 96, H = 3;
        const uint32_t rowBytes = kxv::surfaceMinRowBytes(layout, W);
        std::vector<uint8_t> bytes(static_cast<size_t>(rowBytes) * H);
        kxv::DrawPtr surface(kxv::GetDraw(layout, W, H, rowBytes, bytes.data()));
        std::mt19937 rng(layout);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
                surface->writePixel10(x, y, rng() % 1024, rng() % 1024, rng() % 1024);
        for (bool rgb : {false, true}) {
            DspJob d(true);
            d.job.frame = surface.get();
            d.job.width = W;
            d.job.height = H;
            d.job.y1 = H;
            d.job.endRow = H;
            if (!v210) qcDeriveJobLevels(d.job, false, 0.1);
            qcDeriveColourFactors(d.job);
            d.job.rgbStatsOn = d.job.rgbAllOn = rgb;
            d.rgb = {};
            qcBuildRgbTables(d.job.maxCode, d.job.colour, d.rgb);
            d.rgb.assign(d.job.rgbTables);
            d.tables = qcScanTables(d.job);
            std::vector<uint16_t> scratch(3 * W + 64);
            for (uint32_t start : {0u, 1u, 2u, 3u, 5u})
                for (uint32_t width = 1; start + width <= W && width <= 80; ++width) {
                    d.job.x0 = start;
                    d.job.x1 = start + width;
                    std::vector<uint8_t> record[2];
                    for (int vector : {0, 1}) {
                        auto acc = std::make_unique<QcLevelAccum>();
                        acc->scratch = scratch.data();
                        qcResetLevelAccum(*acc);
                        const QcBasicRows entry = v210 ? (vector ? avx2::basicV210 : portable::basicV210)
                                                       : (vector ? avx2::basicUyvy : portable::basicUyvy);
                        entry(d.job, d.tables, start, start + width, *acc);
                        QcScanCounts c;
                        std::memset(static_cast<void *>(&c), 0, sizeof c);
                        for (QcComponentStats *s : {&c.luma, &c.cb, &c.cr, &c.saturation})
                            s->min = d.job.maxCode;
                        for (QcRgbStats *s : {&c.red, &c.green, &c.blue, &c.rgbAll}) {
                            s->min = INT32_MAX;
                            s->max = INT32_MIN;
                        }
                        qcFoldLevels(d.job, *acc, c);
                        record[vector].resize(sizeof c);
                        std::memcpy(record[vector].data(), &c, sizeof c);
                    }
                    EXPECT_EQ(record[0], record[1]) << (v210 ? "v210" : "uyvy") << " RGB " << rgb
                                                    << " region " << start << ".." << start + width;
                }
        }
    }
}

// The table takes vector entries only at step 1 with AVX2 in the feature word.
TEST(QcScanDsp, TableTakesVectorEntriesOnlyAtStepOneWithAvx2) {
    struct Case {
        uint32_t flags, step;
        bool vector;
    };
    for (const Case &c : {Case{kxv::kCpuAvx2, 1, true}, Case{kxv::kCpuAvx2, 2, false}, Case{0, 1, false},
                          Case{~kxv::kCpuAvx2, 1, false}}) {
        QcScanDsp dsp;
        qcScanDspInit(dsp, c.flags, c.step);
        EXPECT_EQ(dsp.vector, c.vector) << c.flags << " step " << c.step;
        EXPECT_EQ(dsp.levels == avx2::levels, c.vector);
        EXPECT_EQ(dsp.inner == avx2::inner, c.vector);
        EXPECT_EQ(dsp.basicV210 == avx2::basicV210, c.vector);
        EXPECT_EQ(dsp.ordered == avx2::ordered, c.vector);
    }
}

} // namespace
} // namespace kxv::qc::test
