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

void addPart(QcFieldPart &a, const QcFieldPart &o) {
    for (int k = 0; k < 2; ++k) {
        a.cross[k] += o.cross[k];
        a.temporal[k] += o.temporal[k];
        a.crossCount[k] += o.crossCount[k];
        a.temporalCount[k] += o.temporalCount[k];
    }
    a.interline += o.interline;
    a.interlineCount += o.interlineCount;
    a.diffSum += o.diffSum;
    a.diffCount += o.diffCount;
}

// Luma of one line at columns x0, x0 + c, ... below x1 (and below the surface width), read
// sample by sample: the field sums use a quarter of the columns or fewer.
void sampleLine(const KXPixel *s, uint32_t line, uint32_t x0, uint32_t x1, uint32_t c,
                std::vector<uint32_t> &out) {
    qcReadLumaColumns(s, line, x0, x1, c, out);
}

// Layout 11 in both pictures, of one width: the luma bytes read in place, every c-th pixel.
void fieldBandUyvy(const KXPixel *a, const KXPixel *b, const QcRegion &roi, uint32_t c, uint32_t first,
                   uint32_t end, QcFieldPart &sums) {
    const uint64_t n = (static_cast<uint64_t>(roi.x1 - roi.x0) + c - 1) / c;
    const size_t stride = 2 * static_cast<size_t>(c), start = 2 * static_cast<size_t>(roi.x0) + 1;
    for (uint32_t L = first; L < end; ++L) {
        const uint8_t *pa = a->row(L) + start, *pb = b->row(L) + start;
        const int parity = L & 1;
        uint64_t diff = 0, cross = 0, interline = 0;
        if (L > roi.y0) {
            const uint8_t *ua = a->row(L - 1) + start, *ub = b->row(L - 1) + start;
            for (uint64_t i = 0; i < n; ++i) {
                const uint32_t v = pa[i * stride];
                diff += absDiff(v, pb[i * stride]);
                cross += absDiff(v, ub[i * stride]);
                interline += absDiff(v, ua[i * stride]);
            }
            sums.crossCount[parity] += n;
            sums.interlineCount += n;
        } else {
            for (uint64_t i = 0; i < n; ++i) diff += absDiff(pa[i * stride], pb[i * stride]);
        }
        sums.diffSum += diff;
        sums.temporal[parity] += diff;
        sums.cross[parity] += cross;
        sums.interline += interline;
        sums.diffCount += n;
        sums.temporalCount[parity] += n;
    }
}

void fieldBand(const KXPixel *a, const KXPixel *b, const QcRegion &roi, uint32_t c, uint32_t first,
               uint32_t end, QcFieldPart &sums) {
    if (a->format == KX_SURFACE_UYVY && b->format == KX_SURFACE_UYVY && a->width == b->width &&
        roi.x1 <= a->width) {
        fieldBandUyvy(a, b, roi, c, first, end, sums);
        return;
    }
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
        // Plain loops over local sums, which the compiler turns into vector code.
        const uint32_t *a = curA.data(), *b = curB.data(), *ua = upA.data(), *ub = upB.data();
        uint64_t diff = 0, cross = 0, interline = 0;
        for (size_t i = 0; i < n; ++i) diff += absDiff(a[i], b[i]);
        for (size_t i = 0; i < nUp; ++i) {
            cross += absDiff(a[i], ub[i]);
            interline += absDiff(a[i], ua[i]);
        }
        sums.diffSum += diff;
        sums.temporal[parity] += diff;
        sums.cross[parity] += cross;
        sums.interline += interline;
        sums.diffCount += n;
        sums.temporalCount[parity] += n;
        sums.crossCount[parity] += nUp;
        sums.interlineCount += nUp;
        std::swap(upA, curA);
        std::swap(upB, curB);
        haveUp = true;
    }
}

// Layout 11 in both pictures: the block map of blockBand with the luma bytes read in place.
void blockBandUyvy(const KXPixel *a, const KXPixel *b, const QcRegion &roi, uint32_t s, uint32_t blocksAcross,
                   uint32_t firstRow, uint32_t endRow, uint32_t *samples, uint64_t *difference,
                   uint64_t *activity, uint64_t &totalDifferenceOut, uint64_t &totalSamplesOut) {
    uint64_t totalDifference = 0, totalSamples = 0;
    const uint32_t x1 = std::min({roi.x1, a->width, b->width});
    // Luma of pixel x of a line: byte 2x + 1.
    const uint8_t *up = nullptr;
    if (firstRow > 0) up = a->row(roi.y0 + 16 * (firstRow - 1) + (15 / s) * s) + 1;
    for (uint32_t by = firstRow; by < endRow; ++by) {
        const uint32_t top = roi.y0 + 16 * by;
        const uint32_t bottom = std::min(top + 16, roi.y1);
        for (uint32_t y = top; y < bottom; y += s) {
            const uint8_t *ca = a->row(y) + 1, *cb = b->row(y) + 1;
            const size_t rowBase = static_cast<size_t>(by) * blocksAcross;
            for (uint32_t bx = 0; bx < blocksAcross; ++bx) {
                const uint32_t left = roi.x0 + 16 * bx;
                if (left >= x1) break;
                const uint32_t right = std::min(left + 16, x1);
                uint32_t n = 0;
                uint64_t diff = 0, act = 0;
                for (uint32_t x = left; x < right; x += s) {
                    const uint32_t v = ca[2 * static_cast<size_t>(x)];
                    diff += absDiff(v, cb[2 * static_cast<size_t>(x)]);
                    uint32_t activityHere = x > roi.x0 ? absDiff(v, ca[2 * static_cast<size_t>(x) - 2]) : 0;
                    if (up) activityHere += absDiff(v, up[2 * static_cast<size_t>(x)]);
                    act += activityHere;
                    ++n;
                }
                samples[rowBase + bx] += n;
                difference[rowBase + bx] += diff;
                activity[rowBase + bx] += act;
                totalDifference += diff;
                totalSamples += n;
            }
            up = ca;
        }
    }
    totalDifferenceOut = totalDifference;
    totalSamplesOut = totalSamples;
}

void blockBand(const KXPixel *a, const KXPixel *b, const QcRegion &roi, uint32_t s, uint32_t blocksAcross,
               uint32_t firstRow, uint32_t endRow, uint32_t *samples, uint64_t *difference,
               uint64_t *activity, uint64_t &totalDifferenceOut, uint64_t &totalSamplesOut) {
    if (a->format == KX_SURFACE_UYVY && b->format == KX_SURFACE_UYVY) {
        blockBandUyvy(a, b, roi, s, blocksAcross, firstRow, endRow, samples, difference, activity,
                      totalDifferenceOut, totalSamplesOut);
        return;
    }
    // Totals in locals, written once: the bands' totals sit side by side in memory.
    uint64_t totalDifference = 0, totalSamples = 0;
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
                totalDifference += diff;
                totalSamples += n;
            }
            std::swap(upA, curA);
            haveUp = true;
        }
    }
    totalDifferenceOut = totalDifference;
    totalSamplesOut = totalSamples;
}

// The region the field pass measures: the region of interest within both pictures.
bool fieldRegion(const KXPixel *current, const KXPixel *previous, const QcRegion &roi, QcRegion &r) {
    if (!current || !previous) return false;
    r = roi;
    r.x1 = std::min(r.x1, current->width);
    r.y1 = std::min({r.y1, current->height, previous->height});
    return r.x1 > r.x0 && r.y1 > r.y0;
}

uint32_t fieldColumnStep(const QcRegion &r, uint32_t step) {
    return step < 2 ? (r.x1 - r.x0 < 3840 ? 4 : 8) : step;
}

} // namespace

uint64_t qcFieldSamples(const KXPixel *current, const KXPixel *previous, const QcRegion &roi, uint32_t step) {
    QcRegion r;
    if (!fieldRegion(current, previous, roi, r)) return 0;
    const uint32_t c = fieldColumnStep(r, step);
    return (static_cast<uint64_t>(r.x1 - r.x0) + c - 1) / c * (r.y1 - r.y0);
}

uint32_t qcFieldPrepare(const KXPixel *current, const KXPixel *previous, const QcRegion &roi, uint32_t step,
                        uint32_t bands, QcFieldPass &pass) {
    pass.parts.clear();
    QcRegion r;
    if (!fieldRegion(current, previous, roi, r)) return 0;
    pass.current = current;
    pass.previous = previous;
    pass.region = r;
    pass.columnStep = fieldColumnStep(r, step);
    pass.parts.assign(std::max(1u, std::min(bands, r.y1 - r.y0)), QcFieldPart{});
    return static_cast<uint32_t>(pass.parts.size());
}

void qcFieldBand(QcFieldPass &pass, uint32_t i) {
    const QcRegion &r = pass.region;
    const uint32_t lines = r.y1 - r.y0, n = static_cast<uint32_t>(pass.parts.size());
    const uint32_t first = r.y0 + static_cast<uint32_t>(static_cast<uint64_t>(i) * lines / n);
    const uint32_t end = r.y0 + static_cast<uint32_t>(static_cast<uint64_t>(i + 1) * lines / n);
    // Summed in a local record: the bands' records sit side by side in memory.
    QcFieldPart sums;
    fieldBand(pass.current, pass.previous, r, pass.columnStep, first, end, sums);
    pass.parts[i] = sums;
}

void qcFieldTotals(const QcFieldPass &pass, QcFieldSums &totals) {
    totals = QcFieldSums{};
    QcFieldPart all;
    for (const QcFieldPart &p : pass.parts) addPart(all, p);
    totals.differenceSum = all.diffSum;
    totals.differenceCount = all.diffCount;
    totals.evenCrossSum = all.cross[0];
    totals.oddCrossSum = all.cross[1];
    totals.evenTemporalSum = all.temporal[0];
    totals.oddTemporalSum = all.temporal[1];
    totals.interlineSum = all.interline;
    totals.evenCrossCount = all.crossCount[0];
    totals.oddCrossCount = all.crossCount[1];
    totals.evenTemporalCount = all.temporalCount[0];
    totals.oddTemporalCount = all.temporalCount[1];
    totals.interlineCount = all.interlineCount;
}

void qcFieldDifferences(const KXPixel *current, const KXPixel *previous, const QcRegion &roi, uint32_t step,
                        uint32_t threads, QcFieldSums &totals) {
    QcFieldPass pass;
    QcWorkerPool &pool = qcWorkerPool();
    const bool inline_ = qcFieldSamples(current, previous, roi, step) < kInlineSamples;
    const uint32_t n =
        qcFieldPrepare(current, previous, roi, step,
                       inline_ ? 1 : std::min(std::max(threads, 1u), pool.threadCount() + 1), pass);
    std::vector<std::function<void()>> jobs(n);
    for (uint32_t i = 0; i < n; ++i) jobs[i] = [&pass, i] { qcFieldBand(pass, i); };
    qcRunJobs(pool, jobs.data(), jobs.size());
    qcFieldTotals(pass, totals);
}

uint32_t qcBlockPrepare(const KXPixel *current, const KXPixel *previous, const QcRegion &roi, uint32_t step,
                        uint32_t blocksAcross, uint32_t blocksDown, uint32_t bands, QcBlockMap &map,
                        QcBlockPass &pass) {
    const size_t blocks = static_cast<size_t>(blocksAcross) * blocksDown;
    map.totalDifference = map.totalSamples = 0;
    pass.map = &map;
    pass.difference.clear();
    pass.samples.clear();
    QcRegion r = roi;
    r.y1 = std::min({r.y1, current ? current->height : 0, previous ? previous->height : 0});
    if (!current || !previous || blocks == 0 || r.x1 <= r.x0 || r.y1 <= r.y0) {
        map.samples.assign(blocks, 0);
        map.difference.assign(blocks, 0);
        map.activity.assign(blocks, 0);
        return 0;
    }
    // Each band zeroes its own block rows; the rows below the region are zeroed here.
    map.samples.resize(blocks);
    map.difference.resize(blocks);
    map.activity.resize(blocks);
    pass.current = current;
    pass.previous = previous;
    pass.region = r;
    pass.sampleStep = std::clamp(step, 4u, 16u);
    pass.blocksAcross = blocksAcross;
    // Block rows that hold lines of the region.
    pass.blockRows = std::min<uint32_t>(blocksDown, (r.y1 - r.y0 + 15) / 16);
    const uint32_t n = std::max(1u, std::min(bands, pass.blockRows));
    const size_t below = static_cast<size_t>(pass.blockRows) * blocksAcross;
    std::fill(map.samples.begin() + below, map.samples.end(), 0u);
    std::fill(map.difference.begin() + below, map.difference.end(), 0u);
    std::fill(map.activity.begin() + below, map.activity.end(), 0u);
    pass.difference.assign(n, 0);
    pass.samples.assign(n, 0);
    return n;
}

void qcBlockBand(QcBlockPass &pass, uint32_t i) {
    const uint32_t n = static_cast<uint32_t>(pass.samples.size()), rows = pass.blockRows;
    const uint32_t first = static_cast<uint32_t>(static_cast<uint64_t>(i) * rows / n);
    const uint32_t end = static_cast<uint32_t>(static_cast<uint64_t>(i + 1) * rows / n);
    QcBlockMap &m = *pass.map;
    const size_t lo = static_cast<size_t>(first) * pass.blocksAcross,
                 hi = static_cast<size_t>(end) * pass.blocksAcross;
    std::fill(m.samples.begin() + lo, m.samples.begin() + hi, 0u);
    std::fill(m.difference.begin() + lo, m.difference.begin() + hi, 0u);
    std::fill(m.activity.begin() + lo, m.activity.begin() + hi, 0u);
    blockBand(pass.current, pass.previous, pass.region, pass.sampleStep, pass.blocksAcross, first, end,
              m.samples.data(), m.difference.data(), m.activity.data(), pass.difference[i], pass.samples[i]);
}

void qcBlockTotals(QcBlockPass &pass) {
    QcBlockMap &m = *pass.map;
    m.totalDifference = m.totalSamples = 0;
    for (size_t i = 0; i < pass.samples.size(); ++i) {
        m.totalDifference += pass.difference[i];
        m.totalSamples += pass.samples[i];
    }
}

void qcBlockDifferences(const KXPixel *current, const KXPixel *previous, const QcRegion &roi, uint32_t step,
                        uint32_t blocksAcross, uint32_t blocksDown, uint32_t threads, QcBlockMap &map) {
    // Small maps run on the calling thread; at most four bands below 262,144 samples.
    const uint64_t s = std::clamp(step, 4u, 16u);
    const uint64_t q = (16 + s - 1) / s;
    const uint64_t total = q * q * blocksAcross * blocksDown;
    QcWorkerPool &pool = qcWorkerPool();
    uint32_t t = 1;
    if (total >= kInlineSamples) {
        t = std::max(threads, 1u);
        if (total < 262144 && t >= 5) t = 4;
        t = std::max(1u, std::min(t, pool.threadCount() + 1));
    }
    QcBlockPass pass;
    const uint32_t n = qcBlockPrepare(current, previous, roi, step, blocksAcross, blocksDown, t, map, pass);
    std::vector<std::function<void()>> jobs(n);
    for (uint32_t i = 0; i < n; ++i) jobs[i] = [&pass, i] { qcBlockBand(pass, i); };
    qcRunJobs(pool, jobs.data(), jobs.size());
    qcBlockTotals(pass);
}

} // namespace kxv::qc
