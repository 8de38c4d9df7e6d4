#include "qc/qc_flash.h"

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

uint32_t v210Field(const uint8_t *group, uint32_t word, uint32_t shift) {
    const uint8_t *p = group + word * 4;
    const uint32_t w = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return (w >> shift) & 0x3FF;
}

Sample readSample(const KXPixel &s, uint32_t x, uint32_t y) {
    if (s.format == KX_SURFACE_UYVY) {
        const uint8_t *p = s.row(y) + (x / 2) * 4;
        return {p[1 + 2 * (x & 1)], p[0], p[2]};
    }
    if (s.format == KX_SURFACE_V210 && (x / 6 + 1) * 6 <= s.width) {
        static constexpr uint8_t kLuma[6][2] = {{0, 10}, {1, 0}, {1, 20}, {2, 10}, {3, 0}, {3, 20}};
        static constexpr uint8_t kCb[3][2] = {{0, 0}, {1, 10}, {2, 20}};
        static constexpr uint8_t kCr[3][2] = {{0, 20}, {2, 0}, {3, 10}};
        const uint8_t *g = s.row(y) + (x / 6) * 16;
        const uint32_t p = x % 6;
        return {v210Field(g, kLuma[p][0], kLuma[p][1]), v210Field(g, kCb[p / 2][0], kCb[p / 2][1]),
                v210Field(g, kCr[p / 2][0], kCr[p / 2][1])};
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

uint32_t absDiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// The lines of one sampled row: either whole lines fetched by the row readers or single pixels.
class RowFetch {
  public:
    RowFetch(const QcScanJob &job, uint32_t step, bool flash, bool pattern)
        : job_(job), perPixel_(step >= 8), flash_(flash), pattern_(pattern) {}

    void load(uint32_t y) {
        y_ = y;
        if (perPixel_) return;
        qcReadComponentRow(job_.frame, y, job_.x1, Y_, Cb_, Cr_);
        if (flash_) qcReadComponentRow(job_.previous, y, job_.x1, pY_, pCb_, pCr_);
        hasBelow_ = pattern_ && y + 1 < job_.y1;
        if (hasBelow_) qcReadLumaRow(job_.frame, y + 1, job_.x1, below_);
    }
    Sample current(uint32_t x) const { return perPixel_ ? readSample(*job_.frame, x, y_) : Sample{Y_[x], Cb_[x / 2], Cr_[x / 2]}; }
    Sample previous(uint32_t x) const {
        return perPixel_ ? readSample(*job_.previous, x, y_) : Sample{pY_[x], pCb_[x / 2], pCr_[x / 2]};
    }
    uint32_t right(uint32_t x) const { return perPixel_ ? readLuma(*job_.frame, x + 1, y_) : Y_[x + 1]; }
    uint32_t below(uint32_t x) const { return perPixel_ ? readLuma(*job_.frame, x, y_ + 1) : below_[x]; }

  private:
    const QcScanJob &job_;
    bool perPixel_, flash_, pattern_, hasBelow_ = false;
    uint32_t y_ = 0;
    std::vector<uint32_t> Y_, Cb_, Cr_, pY_, pCb_, pCr_, below_;
};

} // namespace

uint32_t qcFlashGridStep(uint32_t w, uint32_t h) {
    if (w < 65 || h < 65) return 1;
    const uint64_t area = static_cast<uint64_t>(w) * h;
    if (w >= 3840 || h >= 2160 || area >= 8294400) return 8;
    if (w >= 1280 || h >= 720 || area >= 921600) return 4;
    return 2;
}

QcFlashCounts qcFlashMeasure(const QcScanJob &job, uint32_t step, bool flash, bool pattern) {
    QcFlashCounts c;
    if (!job.frame || (!flash && !pattern) || job.x1 <= job.x0 || job.y1 <= job.y0) return c;
    if (flash && !job.previous) flash = false;
    const uint32_t positions = (job.x1 - job.x0 + step - 1) / step;
    std::vector<uint32_t> above(positions), line(positions);
    bool haveAbove = false;
    RowFetch rows(job, step, flash, pattern);

    for (uint32_t y = job.y0; y < job.y1; y += step) {
        rows.load(y);
        uint32_t j = 0;
        for (uint32_t x = job.x0; x < job.x1; x += step, ++j) {
            const Sample s = rows.current(x);
            if (flash) {
                const Sample p = rows.previous(x);
                ++c.flashSamples;
                const uint32_t jump = absDiff(s.Y, p.Y);
                if (jump >= static_cast<uint32_t>(job.flashDelta) &&
                    (s.Y < static_cast<uint32_t>(job.flashDark) || p.Y < static_cast<uint32_t>(job.flashDark))) {
                    ++c.lumaFlashes;
                    c.maxStep = std::max(c.maxStep, static_cast<int32_t>(jump));
                }
                const auto red = [&job](const Sample &v) {
                    return v.Cr >= static_cast<uint32_t>(job.redCr) && v.Cb <= static_cast<uint32_t>(job.redCb);
                };
                const bool redNow = red(s), redBefore = red(p);
                const bool change =
                    redNow != redBefore || absDiff(s.Cr, p.Cr) >= static_cast<uint32_t>(job.redDelta);
                if (change && (redNow || redBefore)) ++c.redFlashes;
            }
            if (pattern) {
                uint32_t m = 0;
                if (x + 1 < job.x1) m = absDiff(s.Y, rows.right(x));
                if (y + 1 < job.y1) m = std::max(m, absDiff(s.Y, rows.below(x)));
                if (j > 0) m = std::max(m, absDiff(s.Y, line[j - 1]));
                if (haveAbove) m = std::max(m, absDiff(s.Y, above[j]));
                ++c.patternSamples;
                if (m >= static_cast<uint32_t>(job.strongEdge)) ++c.patternHits;
                line[j] = s.Y;
            }
        }
        std::swap(above, line);
        haveAbove = true;
    }
    return c;
}

void qcFlashPatternPass(const QcScanJob &job, QcScanTotals &totals) {
    const bool flash = job.flashOn && job.previous;
    const bool pattern = job.patternOn != 0;
    if (!flash && !pattern) return;
    const uint32_t w = job.x1 > job.x0 ? job.x1 - job.x0 : 0;
    const uint32_t h = job.y1 > job.y0 ? job.y1 - job.y0 : 0;
    const uint32_t grid = qcFlashGridStep(w, h);
    QcFlashCounts c = qcFlashMeasure(job, grid, flash, pattern);
    if (grid > 1) {
        const double S = static_cast<double>(c.flashSamples);
        const double lumaRatio = c.flashSamples ? c.lumaFlashes / S : 0.0;
        const double redRatio = c.flashSamples ? c.redFlashes / S : 0.0;
        const double patRatio = c.patternSamples ? static_cast<double>(c.patternHits) / c.patternSamples : 0.0;
        const bool nearFlash = flash && (lumaRatio >= 0.5 * job.flashArea || redRatio >= 0.5 * job.flashArea);
        const bool nearPattern = pattern && patRatio >= 0.5 * job.patternArea;
        if (nearFlash || nearPattern) c = qcFlashMeasure(job, 1, flash, pattern);
    }
    totals.flashSamples += c.flashSamples;
    totals.lumaFlashes += c.lumaFlashes;
    totals.redFlashes += c.redFlashes;
    totals.patternHits += c.patternHits;
    totals.patternSamples += c.patternSamples;
    totals.maxStep = std::max(totals.maxStep, c.maxStep);
}

} // namespace kxv::qc
