#include "qc/measure/qc_differences.h"

#include <algorithm>
#include <functional>

#include "qc/measure/qc_pool.h"

namespace kxv::qc {

namespace {

// Below this many samples a kernel runs on the calling thread: the hand-off would cost more.
constexpr uint64_t kInlineSamples = 65536;

inline uint32_t absDiff(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

// The ten field sums of one band of lines, plus the frame difference.
struct FieldSums {
    uint64_t cross[2] = {}, temporal[2] = {}, interline = 0;
    uint64_t crossCount[2] = {}, temporalCount[2] = {}, interlineCount = 0;
    uint64_t diffSum = 0, diffCount = 0;

    void add(const FieldSums &o) {
        for (int k = 0; k < 2; ++k) {
            cross[k] += o.cross[k];
            temporal[k] += o.temporal[k];
            crossCount[k] += o.crossCount[k];
            temporalCount[k] += o.temporalCount[k];
        }
        interline += o.interline;
        interlineCount += o.interlineCount;
        diffSum += o.diffSum;
        diffCount += o.diffCount;
    }
};

// Luma of one line at columns x0, x0 + c, ... below x1 (and below the surface width), read
// sample by sample: the field sums use a quarter of the columns or fewer.
void sampleLine(const KXPixel *s, uint32_t line, uint32_t x0, uint32_t x1, uint32_t c,
                std::vector<uint32_t> &out) {
    qcReadLumaColumns(s, line, x0, x1, c, out);
}

void fieldBand(const KXPixel *a, const KXPixel *b, const QcRegion &roi, uint32_t c, uint32_t first,
               uint32_t end, FieldSums &sums) {
    std::vector<uint32_t> curA, curB, upA, upB;
    bool haveUp = false;
    if (first > roi.y0) {
        sampleLine(a, first - 1, roi.x0, roi.x1, c, upA);
        sampleLine(b, first - 1, roi.x0, roi.x1, c, upB);
        haveUp = true;
    }
    for (uint32_t L = first; L < end; ++L) {
        sampleLine(a, L, roi.x0, roi.x1, c, curA);
        sampleLine(b, L, roi.x0, roi.x1, c, curB);
        const int parity = L & 1;
        const size_t n = std::min(curA.size(), curB.size());
        const size_t nUp = haveUp ? std::min({n, upA.size(), upB.size()}) : 0;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t d = absDiff(curA[i], curB[i]);
            sums.diffSum += d;
            sums.temporal[parity] += d;
            if (i < nUp) {
                sums.cross[parity] += absDiff(curA[i], upB[i]);
                sums.interline += absDiff(curA[i], upA[i]);
            }
        }
        sums.diffCount += n;
        sums.temporalCount[parity] += n;
        sums.crossCount[parity] += nUp;
        sums.interlineCount += nUp;
        std::swap(upA, curA);
        std::swap(upB, curB);
        haveUp = true;
    }
}

// Accumulators of one band of block rows: the blocks of its own rows are written directly.
struct BlockSums {
    uint64_t difference = 0, samples = 0;
};

void blockBand(const KXPixel *a, const KXPixel *b, const QcRegion &roi, uint32_t s, uint32_t blocksAcross,
               uint32_t firstRow, uint32_t endRow, uint32_t *samples, uint64_t *difference,
               uint64_t *activity, BlockSums &sums) {
    const uint32_t W = a->width;
    const uint32_t x1 = std::min({roi.x1, W, b->width});
    std::vector<uint32_t> curA, curB, upA;
    bool haveUp = false;
    if (firstRow > 0) {
        // The previous line is the last sampled line of the block row above, as a single band would see it.
        const uint32_t top = roi.y0 + 16 * (firstRow - 1);
        qcReadLumaRow(a, top + (15 / s) * s, W, upA);
        haveUp = true;
    }
    for (uint32_t by = firstRow; by < endRow; ++by) {
        const uint32_t top = roi.y0 + 16 * by;
        const uint32_t bottom = std::min(top + 16, roi.y1);
        for (uint32_t y = top; y < bottom; y += s) {
            qcReadLumaRow(a, y, W, curA);
            qcReadLumaRow(b, y, W, curB);
            const size_t rowBase = static_cast<size_t>(by) * blocksAcross;
            for (uint32_t bx = 0; bx < blocksAcross; ++bx) {
                const uint32_t left = roi.x0 + 16 * bx;
                if (left >= x1) break;
                const uint32_t right = std::min(left + 16, x1);
                uint32_t n = 0;
                uint64_t diff = 0, act = 0;
                for (uint32_t x = left; x < right; x += s) {
                    diff += absDiff(curA[x], curB[x]);
                    uint32_t activityHere = x > roi.x0 ? absDiff(curA[x], curA[x - 1]) : 0;
                    if (haveUp) activityHere += absDiff(curA[x], upA[x]);
                    act += activityHere;
                    ++n;
                }
                samples[rowBase + bx] += n;
                difference[rowBase + bx] += diff;
                activity[rowBase + bx] += act;
                sums.difference += diff;
                sums.samples += n;
            }
            std::swap(upA, curA);
            haveUp = true;
        }
    }
}

} // namespace

void qcFieldDifferences(const KXPixel *current, const KXPixel *previous, const QcRegion &roi, uint32_t step,
                        uint32_t threads, QcFieldSums &totals) {
    totals = QcFieldSums{};
    if (!current || !previous) return;
    QcRegion r = roi;
    r.x1 = std::min(r.x1, current->width);
    r.y1 = std::min({r.y1, current->height, previous->height});
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
    const uint32_t width = r.x1 - r.x0;
    const uint32_t c = step < 2 ? (width < 3840 ? 4 : 8) : step;
    const uint32_t lines = r.y1 - r.y0;
    const uint64_t perLine = (static_cast<uint64_t>(width) + c - 1) / c;

    std::vector<FieldSums> parts;
    if (perLine * lines < kInlineSamples) {
        parts.resize(1);
        fieldBand(current, previous, r, c, r.y0, r.y1, parts[0]);
    } else {
        QcWorkerPool &pool = qcWorkerPool();
        const uint32_t n = std::max(1u, std::min({std::max(threads, 1u), lines, pool.threadCount()}));
        parts.resize(n);
        std::vector<std::function<void()>> jobs(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t first = r.y0 + static_cast<uint32_t>(static_cast<uint64_t>(i) * lines / n);
            const uint32_t end = r.y0 + static_cast<uint32_t>(static_cast<uint64_t>(i + 1) * lines / n);
            jobs[i] = [=, &parts] { fieldBand(current, previous, r, c, first, end, parts[i]); };
        }
        qcRunJobs(pool, jobs.data(), jobs.size());
    }
    FieldSums all;
    for (const FieldSums &p : parts) all.add(p);
    totals.differenceSum = all.diffSum;
    totals.differenceCount = all.diffCount;
    totals.evenCrossSum += all.cross[0];
    totals.oddCrossSum += all.cross[1];
    totals.evenTemporalSum += all.temporal[0];
    totals.oddTemporalSum += all.temporal[1];
    totals.interlineSum += all.interline;
    totals.evenCrossCount += all.crossCount[0];
    totals.oddCrossCount += all.crossCount[1];
    totals.evenTemporalCount += all.temporalCount[0];
    totals.oddTemporalCount += all.temporalCount[1];
    totals.interlineCount += all.interlineCount;
}

void qcBlockDifferences(const KXPixel *current, const KXPixel *previous, const QcRegion &roi, uint32_t step,
                        uint32_t blocksAcross, uint32_t blocksDown, uint32_t threads, QcBlockMap &map) {
    std::vector<uint32_t> &blockSamples = map.samples;
    std::vector<uint64_t> &blockDifference = map.difference, &blockActivity = map.activity;
    uint64_t &totalDifference = map.totalDifference, &totalSamples = map.totalSamples;
    const size_t blocks = static_cast<size_t>(blocksAcross) * blocksDown;
    blockSamples.assign(blocks, 0);
    blockDifference.assign(blocks, 0);
    blockActivity.assign(blocks, 0);
    totalDifference = totalSamples = 0;
    if (!current || !previous || blocks == 0) return;
    QcRegion r = roi;
    r.y1 = std::min({r.y1, current->height, previous->height});
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
    // Block rows that hold lines of the region.
    const uint32_t rows = std::min<uint32_t>(blocksDown, (r.y1 - r.y0 + 15) / 16);

    const uint32_t s = std::clamp(step, 4u, 16u);
    const uint64_t q = (16 + s - 1) / s;
    const uint64_t total = q * q * blocks;
    uint32_t t = 1;
    if (total >= kInlineSamples) {
        t = std::min(std::max(threads, 1u), rows);
        if (total < 262144 && t >= 5) t = 4;
    }
    std::vector<BlockSums> parts;
    if (t < 2) {
        parts.resize(1);
        blockBand(current, previous, r, s, blocksAcross, 0, rows, blockSamples.data(), blockDifference.data(),
                  blockActivity.data(), parts[0]);
    } else {
        QcWorkerPool &pool = qcWorkerPool();
        // Every block row belongs to one band even when the pool has fewer threads than asked for.
        t = std::max(1u, std::min(t, pool.threadCount()));
        parts.resize(t);
        std::vector<std::function<void()>> jobs(t);
        for (uint32_t i = 0; i < t; ++i) {
            const uint32_t first = static_cast<uint32_t>(static_cast<uint64_t>(i) * rows / t);
            const uint32_t end = static_cast<uint32_t>(static_cast<uint64_t>(i + 1) * rows / t);
            jobs[i] = [=, &parts, &blockSamples, &blockDifference, &blockActivity] {
                blockBand(current, previous, r, s, blocksAcross, first, end, blockSamples.data(),
                          blockDifference.data(), blockActivity.data(), parts[i]);
            };
        }
        qcRunJobs(pool, jobs.data(), jobs.size());
    }
    for (const BlockSums &p : parts) {
        totalDifference += p.difference;
        totalSamples += p.samples;
    }
}

} // namespace kxv::qc
