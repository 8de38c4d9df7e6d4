#include "qc/qc_flash.h"

#include "core/packing.h"
#include "qc/measure/qc_combine.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kxv::qc {

namespace {

// Y, Cb, Cr of pixel x of a line, with the chroma of the 4:2:2 pair holding x, exactly as the row
// readers give them: layouts 11 and 14 are read from memory, other layouts through the 8-bit
// reader, whose pair chroma is that of the pair's last pixel inside the picture.
struct Sample {
    uint32_t Y, Cb, Cr;
};

Sample readSample(const KXPixel &s, uint32_t x, uint32_t y) {
    if (s.format == KX_SURFACE_UYVY) {
        const uint8_t *p = s.row(y) + (x / 2) * 4;
        return {p[1 + 2 * (x & 1)], p[0], p[2]};
    }
    if (s.format == KX_SURFACE_V210 && (x / 6 + 1) * 6 <= s.width) {
        const uint8_t *g = s.row(y) + (x / kV210GroupPixels) * kV210GroupBytes;
        const uint32_t p = x % kV210GroupPixels;
        return {v210Sample(g, kV210Luma[p]), v210Sample(g, kV210Cb[p / 2]), v210Sample(g, kV210Cr[p / 2])};
    }
    if (s.format == KX_SURFACE_V210) {
        uint32_t Y, Cb, Cr, A;
        s.readPixel10(x, y, &Y, &Cb, &Cr, &A);
        return {Y, Cb, Cr};
    }
    uint8_t Y, Cb, Cr, A;
    s.readPixel8(x, y, &Y, &Cb, &Cr, &A);
    const uint32_t pairLast = std::min(x | 1u, s.width - 1);
    if (pairLast != x) {
        uint8_t y2;
        s.readPixel8(pairLast, y, &y2, &Cb, &Cr, &A);
    }
    return {Y, Cb, Cr};
}

uint32_t readLuma(const KXPixel &s, uint32_t x, uint32_t y) {
    uint32_t v = 0;
    qcReadLumaSample(&s, x, y, v);
    return v;
}

uint32_t absDiff(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

// The levels of the tests, as unsigned code values.
struct Levels {
    uint32_t flashDelta, flashDark, redDelta, redCr, redCb, strongEdge;
    explicit Levels(const QcScanJob &j)
        : flashDelta(static_cast<uint32_t>(std::max(j.flashDelta, 0))),
          flashDark(static_cast<uint32_t>(std::max(j.flashDark, 0))),
          redDelta(static_cast<uint32_t>(std::max(j.redDelta, 0))),
          redCr(static_cast<uint32_t>(std::max(j.redCr, 0))),
          redCb(static_cast<uint32_t>(std::max(j.redCb, 0))),
          strongEdge(static_cast<uint32_t>(std::max(j.strongEdge, 0))) {}
};

// The flash tests of one position: a luminance flash (a large step with one side dark) and a
// change into, out of or within saturated red. Counts go to local accumulators so that the loops
// keep them in registers.
struct Tally {
    uint64_t flashSamples = 0, lumaFlashes = 0, redFlashes = 0, patternHits = 0, patternSamples = 0;
    uint32_t maxStep = 0;
    void addTo(QcFlashCounts &c) const {
        c.flashSamples += flashSamples;
        c.lumaFlashes += lumaFlashes;
        c.redFlashes += redFlashes;
        c.patternHits += patternHits;
        c.patternSamples += patternSamples;
        c.maxStep = std::max(c.maxStep, static_cast<int32_t>(maxStep));
    }
};

inline void flashTests(const Levels &l, const Sample &now, const Sample &before, Tally &t) {
    const uint32_t jump = absDiff(now.Y, before.Y);
    const bool luma = (jump >= l.flashDelta) & ((now.Y < l.flashDark) | (before.Y < l.flashDark));
    t.lumaFlashes += luma;
    t.maxStep = std::max(t.maxStep, luma ? jump : 0u);
    const bool redNow = (now.Cr >= l.redCr) & (now.Cb <= l.redCb);
    const bool redBefore = (before.Cr >= l.redCr) & (before.Cb <= l.redCb);
    const bool change = (redNow != redBefore) | (absDiff(now.Cr, before.Cr) >= l.redDelta);
    t.redFlashes += change & (redNow | redBefore);
}

// Grid lines [first, end) of a measurement at one step, and the picture lines they span.
struct Band {
    uint32_t first, y0, y1;
    Band(const QcScanJob &job, uint32_t step, uint32_t firstLine, uint32_t endLine)
        : first(firstLine), y0(job.y0 + firstLine * step),
          y1(static_cast<uint32_t>(
              std::min<uint64_t>(job.y1, job.y0 + static_cast<uint64_t>(endLine) * step))) {}
};

// Measurement over whole lines fetched by the row readers (grid steps below 8).
template <bool Flash, bool Pattern>
void measureRows(const QcScanJob &job, uint32_t step, const Band &band, QcFlashCounts &counts) {
    const Levels l(job);
    Tally c;
    const uint32_t positions = (job.x1 - job.x0 + step - 1) / step;
    struct Line {
        std::vector<uint32_t> Y, Cb, Cr;
    } cur, next, prev;
    std::vector<uint32_t> belowLuma, above(positions), line(positions);
    bool haveAbove = false, nextRead = false;
    if (Pattern && band.first > 0) {
        // A later band starts with the grid line above it, as a single pass would have it.
        qcReadLumaRow(job.frame, band.y0 - step, job.x1, belowLuma);
        for (uint32_t x = job.x0, j = 0; x < job.x1; x += step, ++j) above[j] = belowLuma[x];
        haveAbove = true;
    }
    for (uint32_t y = band.y0; y < band.y1; y += step) {
        // At step 1 the line below is the next line to measure: it is read once, in full.
        if (nextRead)
            std::swap(cur, next);
        else
            qcReadComponentRow(job.frame, y, job.x1, cur.Y, cur.Cb, cur.Cr);
        nextRead = false;
        if constexpr (Flash) qcReadComponentRow(job.previous, y, job.x1, prev.Y, prev.Cb, prev.Cr);
        const bool hasBelow = Pattern && y + 1 < job.y1;
        const std::vector<uint32_t> *below = &belowLuma;
        if (hasBelow && step == 1) {
            qcReadComponentRow(job.frame, y + 1, job.x1, next.Y, next.Cb, next.Cr);
            below = &next.Y;
            nextRead = true;
        } else if (hasBelow) {
            qcReadLumaRow(job.frame, y + 1, job.x1, belowLuma);
        }
        const uint32_t *Y = cur.Y.data(), *Cb = cur.Cb.data(), *Cr = cur.Cr.data();
        [[maybe_unused]] const uint32_t *pY = prev.Y.data(), *pCb = prev.Cb.data(), *pCr = prev.Cr.data();
        [[maybe_unused]] const uint32_t *B = below->data();
        [[maybe_unused]] uint32_t *L = line.data();
        [[maybe_unused]] const uint32_t *A = above.data();
        uint32_t j = 0;
        for (uint32_t x = job.x0; x < job.x1; x += step, ++j) {
            const uint32_t v = Y[x];
            if constexpr (Flash) {
                ++c.flashSamples;
                flashTests(l, {v, Cb[x / 2], Cr[x / 2]}, {pY[x], pCb[x / 2], pCr[x / 2]}, c);
            }
            if constexpr (Pattern) {
                uint32_t m = x + 1 < job.x1 ? absDiff(v, Y[x + 1]) : 0;
                if (hasBelow) m = std::max(m, absDiff(v, B[x]));
                if (j > 0) m = std::max(m, absDiff(v, L[j - 1]));
                if (haveAbove) m = std::max(m, absDiff(v, A[j]));
                c.patternHits += m >= l.strongEdge;
                L[j] = v;
            }
        }
        if constexpr (Pattern) c.patternSamples += positions;
        std::swap(above, line);
        haveAbove = true;
    }
    c.addTo(counts);
}

// Measurement by single pixels through the sample readers (the sparse grid of large pictures).
void measurePixels(const QcScanJob &job, uint32_t step, const Band &band, bool flash, bool pattern,
                   QcFlashCounts &counts) {
    const Levels l(job);
    Tally c;
    const uint32_t positions = (job.x1 - job.x0 + step - 1) / step;
    std::vector<uint32_t> above(positions), line(positions);
    bool haveAbove = false;
    if (pattern && band.first > 0) {
        for (uint32_t x = job.x0, j = 0; x < job.x1; x += step, ++j)
            above[j] = readSample(*job.frame, x, band.y0 - step).Y;
        haveAbove = true;
    }
    for (uint32_t y = band.y0; y < band.y1; y += step) {
        uint32_t j = 0;
        for (uint32_t x = job.x0; x < job.x1; x += step, ++j) {
            const Sample s = readSample(*job.frame, x, y);
            if (flash) {
                ++c.flashSamples;
                flashTests(l, s, readSample(*job.previous, x, y), c);
            }
            if (pattern) {
                uint32_t m = 0;
                if (x + 1 < job.x1) m = absDiff(s.Y, readLuma(*job.frame, x + 1, y));
                if (y + 1 < job.y1) m = std::max(m, absDiff(s.Y, readLuma(*job.frame, x, y + 1)));
                if (j > 0) m = std::max(m, absDiff(s.Y, line[j - 1]));
                if (haveAbove) m = std::max(m, absDiff(s.Y, above[j]));
                ++c.patternSamples;
                c.patternHits += m >= l.strongEdge;
                line[j] = s.Y;
            }
        }
        std::swap(above, line);
        haveAbove = true;
    }
    c.addTo(counts);
}

} // namespace

uint32_t qcFlashGridStep(uint32_t w, uint32_t h) {
    if (w < 65 || h < 65) return 1;
    const uint64_t area = static_cast<uint64_t>(w) * h;
    if (w >= 3840 || h >= 2160 || area >= 8294400) return 8;
    if (w >= 1280 || h >= 720 || area >= 921600) return 4;
    return 2;
}

uint32_t qcFlashLines(const QcScanJob &job, uint32_t step) {
    return step == 0 || job.y1 <= job.y0 ? 0 : (job.y1 - job.y0 + step - 1) / step;
}

void qcFlashMeasureLines(const QcScanJob &job, uint32_t step, bool flash, bool pattern, uint32_t firstLine,
                         uint32_t endLine, QcFlashCounts &counts) {
    flash = flash && job.previous;
    endLine = std::min(endLine, qcFlashLines(job, step));
    if (!job.frame || (!flash && !pattern) || step == 0 || job.x1 <= job.x0 || firstLine >= endLine) return;
    const Band band(job, step, firstLine, endLine);
    if (step >= 8)
        measurePixels(job, step, band, flash, pattern, counts);
    else if (flash && pattern)
        measureRows<true, true>(job, step, band, counts);
    else if (flash)
        measureRows<true, false>(job, step, band, counts);
    else
        measureRows<false, true>(job, step, band, counts);
}

QcFlashCounts qcFlashMeasure(const QcScanJob &job, uint32_t step, bool flash, bool pattern) {
    QcFlashCounts c;
    qcFlashMeasureLines(job, step, flash, pattern, 0, qcFlashLines(job, step), c);
    return c;
}

void qcMergeFlashCounts(QcFlashCounts &a, const QcFlashCounts &b) {
#define KXV_QC_MERGE_FIELD(type, name, combine) qcCombineField<QcCombine::combine>(a.name, b.name);
    KXV_QC_FLASH_COUNTS(KXV_QC_MERGE_FIELD)
#undef KXV_QC_MERGE_FIELD
}

QcFlashPlan qcFlashPlan(const QcScanJob &job) {
    QcFlashPlan p;
    p.flash = job.flashOn && job.previous;
    p.pattern = job.patternOn != 0;
    if (!p.flash && !p.pattern) return p;
    const uint32_t w = job.x1 > job.x0 ? job.x1 - job.x0 : 0;
    const uint32_t h = job.y1 > job.y0 ? job.y1 - job.y0 : 0;
    p.grid = qcFlashGridStep(w, h);
    p.gridLines = qcFlashLines(job, p.grid);
    p.fullLines = qcFlashLines(job, 1);
    return p;
}

bool qcFlashNeedsFullPass(const QcScanJob &job, const QcFlashPlan &p, const QcFlashCounts &c) {
    if (p.grid <= 1) return false;
    const double S = static_cast<double>(c.flashSamples);
    const double lumaRatio = c.flashSamples ? c.lumaFlashes / S : 0.0;
    const double redRatio = c.flashSamples ? c.redFlashes / S : 0.0;
    const double patRatio = c.patternSamples ? static_cast<double>(c.patternHits) / c.patternSamples : 0.0;
    const bool nearFlash = p.flash && (lumaRatio >= 0.5 * job.flashArea || redRatio >= 0.5 * job.flashArea);
    const bool nearPattern = p.pattern && patRatio >= 0.5 * job.patternArea;
    return nearFlash || nearPattern;
}

void qcFlashPatternPass(const QcScanJob &job, QcFlashCounts &counts) {
    const QcFlashPlan p = qcFlashPlan(job);
    if (!p.flash && !p.pattern) return;
    QcFlashCounts c;
    qcFlashMeasureLines(job, p.grid, p.flash, p.pattern, 0, p.gridLines, c);
    if (qcFlashNeedsFullPass(job, p, c)) {
        c = QcFlashCounts{};
        qcFlashMeasureLines(job, 1, p.flash, p.pattern, 0, p.fullLines, c);
    }
    qcMergeFlashCounts(counts, c);
}

} // namespace kxv::qc
