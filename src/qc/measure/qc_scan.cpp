// The frame scan: one loop over the sampled lines of a job calling the row functions of the
// kernel table (qc_scan_dsp.h) for every family of rules the job's flags ask for, then the sums
// folded into the job's totals. Counters of examined pixels depend only on the position and grow
// per line by the column classes.
#include "qc/measure/qc_scan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/sysutil/sysutil.h"
#include "qc/measure/qc_scan_dsp.h"
#include "qc/measure/qc_scan_rules.h"

namespace kxv::qc {

namespace {

KXV_HOT void addComponent(QcComponentStats &s, int32_t v, int32_t high, int32_t low, int32_t ceiling,
                          int32_t floor) {
    ++s.count;
    s.sum += static_cast<uint32_t>(v);
    if (v < s.min) s.min = v;
    if (v > s.max) s.max = v;
    s.aboveHigh += v > high;
    s.belowLow += v < low;
    s.aboveCeiling += v > ceiling;
    s.belowFloor += v < floor;
}

KXV_HOT void addRgb(QcRgbStats &s, int32_t v) {
    ++s.count;
    s.sum += v;
    if (v < s.min) s.min = v;
    if (v > s.max) s.max = v;
}

void addRgbPixel(const QcScanJob &job, const QcScanTables &tb, QcScanCounts &t, uint32_t Y, uint32_t Cb,
                 uint32_t Cr) {
    int32_t r, g, b;
    rgbOf(job, tb, Y, Cb, Cr, r, g, b);
    if (job.rgbStatsOn) {
        addRgb(t.red, r);
        addRgb(t.green, g);
        addRgb(t.blue, b);
    }
    if (job.rgbAllOn) {
        addRgb(t.rgbAll, r);
        addRgb(t.rgbAll, g);
        addRgb(t.rgbAll, b);
    }
}

// First-order work of one pixel straight into the totals, rule by rule: luma, RGB, chroma with
// saturation and hue (even x), out of range, near black/white, outside legal.
void addFirstOrder(const QcScanJob &job, const QcScanTables &tb, QcScanCounts &t, uint32_t Y, uint32_t Cb,
                   uint32_t Cr, bool even) {
    const int32_t y = static_cast<int32_t>(Y), cb = static_cast<int32_t>(Cb), cr = static_cast<int32_t>(Cr);
    addComponent(t.luma, y, job.high90, job.low10, job.lumaCeiling, job.lumaFloor);
    if (job.rgbStatsOn || job.rgbAllOn) addRgbPixel(job, tb, t, Y, Cb, Cr);
    if (job.chromaStatsOn && even) {
        addComponent(t.cb, cb, job.high90, job.low10, job.chromaCeiling, job.chromaFloor);
        addComponent(t.cr, cr, job.high90, job.low10, job.chromaCeiling, job.chromaFloor);
        if (job.saturationOn)
            addComponent(t.saturation, saturationOf(job, tb, Cb, Cr), job.high90, job.low10, job.maxCode, 0);
        if (job.hueOn) {
            t.hueSum += hueOf(job, tb, Cb, Cr);
            ++t.hueCount;
        }
    }
    if (job.outOfRangeOn && !inRange(job, y, cb, cr)) ++t.outOfRange;
    if (job.nearBlackOn && Y <= job.nearBlack) ++t.nearBlackCount;
    if (job.nearWhiteOn && Y >= job.nearWhite) ++t.nearWhiteCount;
    if (job.outsideLegalOn && (y < job.black || y > job.white)) ++t.outsideLegal;
}

// One component's histogram into counters that hold their reset values.
void foldHistogram(const uint64_t *h, QcComponentStats &s, int32_t high, int32_t low, int32_t ceiling,
                   int32_t floor) {
    for (uint32_t v = 0; v < kQcCodes; ++v) {
        const uint64_t n = h[v];
        if (n == 0) continue;
        const int32_t c = static_cast<int32_t>(v);
        if (s.count == 0 || c < s.min) s.min = c;
        if (s.count == 0 || c > s.max) s.max = c;
        s.count += n;
        s.sum += n * v;
        if (c > high) s.aboveHigh += n;
        if (c < low) s.belowLow += n;
        if (c > ceiling) s.aboveCeiling += n;
        if (c < floor) s.belowFloor += n;
    }
}

// Adds the sums of the vector entries to totals that already hold the portable part's.
void addVectorComponent(QcComponentStats &s, const QcVectorLevels &v, int i) {
    if (v.count[i] == 0) return;
    s.min = s.count ? std::min(s.min, v.min[i]) : v.min[i];
    s.max = s.count ? std::max(s.max, v.max[i]) : v.max[i];
    s.count += v.count[i];
    s.sum += v.sum[i];
    s.aboveHigh += v.aboveHigh[i];
    s.belowLow += v.belowLow[i];
    s.aboveCeiling += v.aboveCeiling[i];
    s.belowFloor += v.belowFloor[i];
}

void addVectorRgb(QcRgbStats &s, uint64_t count, int64_t sum, int32_t min, int32_t max) {
    if (count == 0) return;
    s.min = s.count ? std::min(s.min, min) : min;
    s.max = s.count ? std::max(s.max, max) : max;
    s.count += count;
    s.sum += sum;
}

// How many of the columns a line visits fall in each position class of the detectors; the same
// for every line of a job, so the detectors' examined-pixel counters grow by these per line.
struct ColumnClasses {
    uint32_t visited = 0;     // every visited column
    uint32_t even = 0;        // even columns (chroma samples)
    uint32_t notFirst = 0;    // x > x0 (left neighbour in the region)
    uint32_t gridColumns = 0; // x > x0 and x mod 8 = 0
    uint32_t inner = 0;       // x0 < x and x + 1 < x1 (five-neighbour set)
    uint32_t chromaLeft = 0;  // even, p > 0
    uint32_t chromaBoth = 0;  // even, p > 0, p + 1 within the chroma line
    uint32_t grid16 = 0;      // x0 + 1 < x, x + 1 < x1, x mod 16 = 0
    uint32_t offGrid16 = 0;   // the same with x mod 16 in 2..14

    ColumnClasses(uint32_t x0, uint32_t xEnd, uint32_t step, size_t chromaEntries) {
        for (uint32_t x = x0; x < xEnd; x += step) {
            const bool isEven = (x & 1) == 0;
            const uint32_t p = x / 2, phase = x % 16;
            ++visited;
            even += isEven;
            notFirst += x > x0;
            gridColumns += x > x0 && x % 8 == 0;
            inner += x > x0 && x + 1 < xEnd;
            chromaLeft += isEven && p > 0;
            chromaBoth += isEven && p > 0 && p + 1 < chromaEntries;
            const bool edgeRange = x0 + 1 < x && x + 1 < xEnd;
            grid16 += edgeRange && phase == 0;
            offGrid16 += edgeRange && phase >= 2 && phase <= 14;
        }
    }
};

// The largest display light of the codes seen.
double largestLight(const QcScanJob &job, const double *table, const uint8_t *seen) {
    double top = 0.0;
    if (table)
        for (uint32_t v = 0; v <= static_cast<uint32_t>(job.maxCode) && v < kQcCodes; ++v)
            if (seen[v]) top = std::max(top, table[v]);
    return top;
}

// One line in component form.
struct Line {
    std::vector<uint32_t> y, cb, cr;
};

inline void readLine(const KXPixel *s, uint32_t line, uint32_t count, Line &out) {
    qcReadComponentRow(s, line, count, out.y, out.cb, out.cr);
}

} // namespace

struct QcScanWorkspace {
    Line cur, above, above2, prev, prevAbove;
    QcOrderedSums order;
    QcLevelAccum levels;
    std::vector<uint16_t> scratch;
    std::vector<uint8_t> pending;
    std::vector<uint32_t> gridAbove, gridLine, gridLuma;
};

namespace {

// Every family of rules the job's flags ask for, line by line through the table.
void generalScan(const QcScanJob &job, const QcScanDsp &dsp, const QcScanTables &tb, QcLevelAccum &levels,
                 QcScanWorkspace &ws, QcScanTotals &t) {
    const KXPixel *frame = job.frame;
    const KXPixel *prevFrame = job.previousOn ? job.previous : nullptr;
    const uint32_t step = std::max(job.step, 1u);
    const uint32_t W = frame->width;
    const uint32_t xEnd = std::min({job.x1, job.width, W});
    const uint32_t yEnd = std::min({job.y1, job.height, frame->height});
    auto frameLine = [&](uint64_t i) { return i * step + job.y0; };
    if (frameLine(job.firstRow) >= yEnd) return;

    const bool prevOn = prevFrame != nullptr;
    const bool fullFlash = job.fullFlashOn && prevOn && step == 1,
               fullPattern = job.fullPatternOn && step == 1;
    const uint32_t g = job.gridStep;
    const bool gridFlash = job.gridFlashOn && prevOn && step == 1 && g > 1,
               gridPattern = job.gridPatternOn && step == 1 && g > 1;
    const bool keepAbove = job.gradientOn || job.stuckPixelsOn || job.darkSpotsOn || job.textureOn ||
                           job.impulsesOn || job.chromaSpotsOn || job.combingOn || fullPattern || gridPattern;
    const bool keepAbove2 = job.combingOn && step == 1;
    const bool keepPrevAbove = prevOn && job.motionOn && step == 1;
    const bool rowProfile = job.rowProfileOn, columnProfile = job.rowProfileOn && job.columnProfileOn;
    const bool border = job.borderProfileOn, borderNearBlack = job.borderProfileOn && job.nearBlackOn;
    const bool gridEdges = job.gradientOn && job.gridEdgesOn;
    const bool polar = job.chromaStatsOn && (job.saturationOn || job.hueOn);
    const bool ordered = job.rowHashOn || job.lightLevelOn || polar;
    const bool innerOn = job.impulsesOn || job.stuckPixelsOn || job.darkSpotsOn;
    const bool chromaOn = job.textureOn || job.chromaSpotsOn;
    const ColumnClasses cols(job.x0, xEnd, step, (static_cast<size_t>(W) + 1) / 2);

    Line &cur = ws.cur, &above = ws.above, &above2 = ws.above2, &prev = ws.prev, &prevAbove = ws.prevAbove;
    bool haveAbove = false, haveAbove2 = false, havePrevAbove = false;
    if (keepAbove && job.firstRow > 0) {
        readLine(frame, static_cast<uint32_t>(frameLine(job.firstRow - 1)), W, above);
        haveAbove = true;
    }
    if (keepAbove2 && job.firstRow > 1) {
        readLine(frame, static_cast<uint32_t>(frameLine(job.firstRow - 2)), W, above2);
        haveAbove2 = true;
    }
    if (keepPrevAbove && job.firstRow > 0) {
        readLine(prevFrame, static_cast<uint32_t>(frameLine(job.firstRow - 1)), W, prevAbove);
        havePrevAbove = true;
    }

    QcDetectorSums detected = {};
    QcPreviousSums change = {};
    QcFlashSums flashSums = {};
    // The grid measurement: grid lines y0, y0 + g, ... and grid columns x0, x0 + g, ...; a grid
    // line's pattern test waits for the line below it (the next line of the scan), and a job
    // starts from the luma of the grid line above its first one.
    QcFlashSums gridSums = {};
    uint64_t gridFlashSamples = 0, gridPatternSamples = 0;
    const uint32_t gridColumns = g > 1 && xEnd > job.x0 ? (xEnd - job.x0 + g - 1) / g : 0;
    std::vector<uint32_t> &gridAbove = ws.gridAbove, &gridLine = ws.gridLine;
    gridAbove.assign(gridPattern ? gridColumns : 0, 0);
    gridLine.assign(gridAbove.size(), 0);
    bool haveGridAbove = false, gridPending = false;
    QcScanLine gridLn = {};
    auto isGridLine = [&](uint64_t L) { return (L - job.y0) % g == 0; };
    if (gridPattern && frameLine(job.firstRow) > job.y0) {
        const uint32_t L0 = static_cast<uint32_t>(frameLine(job.firstRow));
        const uint32_t above = job.y0 + (L0 - 1 - job.y0) / g * g;
        std::vector<uint32_t> &luma = ws.gridLuma;
        qcReadLumaRow(frame, above, W, luma);
        uint32_t j = 0;
        for (uint32_t x = job.x0; x < xEnd; x += g) gridAbove[j++] = luma[x];
        haveGridAbove = true;
    }
    std::vector<uint8_t> &pending = ws.pending; // the pattern test of the line before
    pending.assign(fullPattern ? W : 0, 0);
    QcOrderedSums *const pixelOrder = &ws.order;
    *pixelOrder = QcOrderedSums{};
    QcScanCounts c = t;
    // Per-line and per-column lists go where the job says (its own totals by default).
    QcScanTotals &rt = job.lineTotals ? *job.lineTotals : t, &ct = job.columnTotals ? *job.columnTotals : t;
    uint32_t *columnNearBlack = ct.columnNearBlack.data();
    uint64_t *columnLumaSum = ct.columnLumaSum.data();
    const uint32_t x0 = job.x0;
    const uint32_t M = static_cast<uint32_t>(std::max(job.maxCode, 0));
    QcScanLine ln = {};
    ln.job = &job;
    ln.tables = &tb;
    ln.width = W;
    ln.x0 = x0;
    ln.xEnd = xEnd;
    ln.step = step;
    gridLn = ln;
    gridLn.step = g > 1 ? g : 1;
    // The pattern test of grid line Y with the line below B (null: none).
    auto gridPatternOf = [&](const uint32_t *Y, const uint32_t *B) {
        gridPatternSamples += portable::gridPattern(gridLn, Y, B, haveGridAbove ? gridAbove.data() : nullptr,
                                                    gridLine.data(), gridSums);
        std::swap(gridAbove, gridLine);
        haveGridAbove = true;
    };
    for (uint64_t i = job.firstRow; i < job.endRow; ++i) {
        const uint64_t L64 = frameLine(i);
        if (L64 >= yEnd) break;
        const uint32_t L = static_cast<uint32_t>(L64);
        readLine(frame, L, W, cur);
        if (prevOn) readLine(prevFrame, L, W, prev);
        ln.Y = cur.y.data();
        ln.Cb = cur.cb.data();
        ln.Cr = cur.cr.data();
        ln.A = haveAbove ? above.y.data() : nullptr;
        ln.Ab = haveAbove ? above.cb.data() : nullptr;
        ln.Ar = haveAbove ? above.cr.data() : nullptr;
        ln.A2 = haveAbove2 ? above2.y.data() : nullptr;
        ln.P = prevOn ? prev.y.data() : nullptr;
        ln.Pb = prevOn ? prev.cb.data() : nullptr;
        ln.Pr = prevOn ? prev.cr.data() : nullptr;
        ln.PA = havePrevAbove ? prevAbove.y.data() : nullptr;
        ln.chromaEntries = static_cast<uint32_t>(cur.cb.size());
        ln.line = L;

        // Examined pixels of this line.
        if (prevOn) {
            if (job.frameDifferenceOn) c.diffLumaCount += cols.visited;
            if (job.motionOn) c.motionCount += cols.visited;
            if (job.chromaDifferenceOn) c.diffChromaCount += cols.even;
        }
        if (ln.A) {
            if (job.gradientOn) {
                c.gradientCount += cols.notFirst;
                c.verticalCount += cols.notFirst;
                c.gridCount += L % 8 == 0 ? cols.notFirst : cols.gridColumns;
                if (gridEdges) {
                    c.gridPositions += cols.grid16;
                    c.offGridPositions += cols.offGrid16;
                }
            }
            if (job.textureOn) {
                c.textureCount += cols.notFirst;
                c.chromaEdgeCount += cols.chromaLeft;
            }
            if (job.impulsesOn) c.impulseCount += cols.inner;
            if (job.chromaSpotsOn) c.spotCount += cols.chromaBoth;
            if (job.combingOn && ln.A2) c.combCount += cols.visited;
        }

        dsp.levels(ln, x0, xEnd, levels);
        if (ordered) {
            qcStartLineHash(*pixelOrder);
            pixelOrder->hueSum = pixelOrder->lightSum = 0.0;
            dsp.ordered(ln, x0, xEnd, *pixelOrder);
            if (polar && job.hueOn) t.rowHueSums.push_back(pixelOrder->hueSum);
            if (job.lightLevelOn) t.rowLightSums.push_back(pixelOrder->lightSum);
        }
        const uint32_t lineNearBlack = borderNearBlack ? dsp.border(ln, x0, xEnd, columnNearBlack) : 0;
        if (rowProfile) {
            QcLineProfile lp = {};
            lp.lumaMin = lp.cbMin = lp.crMin = M;
            dsp.profile(ln, x0, xEnd, lp);
            if (columnProfile) dsp.columns(ln, x0, xEnd, columnLumaSum);
            rt.rowLumaSum[L] += lp.lumaSum;
            rt.rowLumaSq[L] += lp.lumaSq;
            rt.rowCbSum[L] += lp.cbSum;
            rt.rowCrSum[L] += lp.crSum;
            rt.rowCbSq[L] += lp.cbSq;
            rt.rowCrSq[L] += lp.crSq;
            rt.rowDark[L] += lp.dark;
            rt.rowBright[L] += lp.bright;
            rt.rowLumaCount[L] += cols.visited;
            rt.rowChromaCount[L] += cols.even;
            rt.rowCbMin[L] = std::min(rt.rowCbMin[L], lp.cbMin);
            rt.rowCbMax[L] = std::max(rt.rowCbMax[L], lp.cbMax);
            rt.rowCrMin[L] = std::min(rt.rowCrMin[L], lp.crMin);
            rt.rowCrMax[L] = std::max(rt.rowCrMax[L], lp.crMax);
            rt.rowLumaMin[L] = std::min(rt.rowLumaMin[L], lp.lumaMin);
            rt.rowLumaMax[L] = std::max(rt.rowLumaMax[L], lp.lumaMax);
        }
        if (fullFlash) {
            c.fullFlashSamples += cols.visited;
            dsp.flash(ln, x0, xEnd, flashSums);
        }
        if (fullPattern) {
            c.fullPatternSamples += cols.visited;
            dsp.pattern(ln, x0, xEnd, pending.data(), i > job.firstRow, flashSums);
        }
        if (gridPattern && gridPending) {
            gridPatternOf(ln.A, ln.Y); // the grid line above, with this line below it
            gridPending = false;
        }
        if ((gridFlash || gridPattern) && isGridLine(L)) {
            if (gridFlash) {
                gridLn.Y = ln.Y;
                gridLn.Cb = ln.Cb;
                gridLn.Cr = ln.Cr;
                gridLn.P = ln.P;
                gridLn.Pb = ln.Pb;
                gridLn.Pr = ln.Pr;
                portable::flash(gridLn, x0, xEnd, gridSums);
                gridFlashSamples += gridColumns;
            }
            if (gridPattern) {
                if (L + 1 < yEnd)
                    gridPending = true;
                else
                    gridPatternOf(ln.Y, nullptr);
            }
        }
        if (job.ringingOn) dsp.ringing(ln, x0, xEnd, detected);
        if (prevOn) dsp.previous(ln, x0, xEnd, change);
        if (ln.A) {
            if (job.gradientOn || job.textureOn || (job.combingOn && ln.A2))
                dsp.neighbourhood(ln, x0, xEnd, detected);
            if (chromaOn) dsp.chroma(ln, x0, xEnd, detected);
            if (innerOn) dsp.inner(ln, x0, xEnd, detected);
        }

        if (job.rowHashOn) t.rowHashes.push_back(qcLineHash(*pixelOrder));
        if (border) {
            rt.rowNearBlack[L] += lineNearBlack;
            rt.rowSamples[L] += cols.visited;
        }
        if (keepAbove2) {
            std::swap(above2, above);
            haveAbove2 = haveAbove;
        }
        if (keepAbove) {
            std::swap(above, cur);
            haveAbove = true;
        }
        if (keepPrevAbove) {
            std::swap(prevAbove, prev);
            havePrevAbove = true;
        }
        if (t.rowsDone == 0) t.firstRowSamples = cols.visited;
        ++t.rowsDone;
    }

    // The pattern test of the job's last line takes the step to the line below it.
    if (fullPattern && t.rowsDone > 0) {
        const uint64_t below = frameLine(job.firstRow + t.rowsDone);
        if (below < yEnd) {
            readLine(frame, static_cast<uint32_t>(below), W, cur);
            ln.Y = cur.y.data();
            ln.A = above.y.data();
            dsp.pattern(ln, x0, xEnd, pending.data(), true, flashSums);
        } else {
            for (uint32_t x = x0; x < xEnd; ++x) flashSums.patternHits += pending[x];
        }
    }
    // A grid line at the end of the job takes the line below it from the frame.
    if (gridPending) {
        readLine(frame, static_cast<uint32_t>(frameLine(job.firstRow + t.rowsDone)), W, cur);
        gridPatternOf(above.y.data(), cur.y.data());
    }
    c.gridFlashSamples += gridFlashSamples;
    c.gridPatternSamples += gridPatternSamples;
    c.gridLumaFlashes += gridSums.lumaFlashes;
    c.gridRedFlashes += gridSums.redFlashes;
    c.gridPatternHits += gridSums.patternHits;
    c.gridMaxStep = std::max(c.gridMaxStep, static_cast<int32_t>(gridSums.maxStep));
    c.fullLumaFlashes += flashSums.lumaFlashes;
    c.fullRedFlashes += flashSums.redFlashes;
    c.fullPatternHits += flashSums.patternHits;
    c.fullMaxStep = std::max(c.fullMaxStep, static_cast<int32_t>(flashSums.maxStep));

    // What the line entries found, then the position-only results of the whole job.
    c.gradientSum += detected.gradientSum;
    c.gradientOver += detected.gradientOver;
    c.gridSum += detected.gridSum;
    c.verticalSum += detected.verticalSum;
    c.gridEdgeHits += detected.gridEdgeHits;
    c.offGridEdgeHits += detected.offGridEdgeHits;
    c.textureHits += detected.textureHits;
    c.fineHits += detected.fineHits;
    c.fineCount += detected.fineCount;
    c.combHits += detected.combHits;
    c.chromaEdgeHits += detected.chromaEdgeHits;
    c.chromaOnFlatSum += detected.chromaOnFlatSum;
    c.chromaOnFlatCount += detected.chromaOnFlatCount;
    c.spotHits += detected.spotHits;
    c.impulseHits += detected.impulseHits;
    c.stuckHits += detected.stuckHits;
    c.darkHits += detected.darkHits;
    c.ringHits += detected.ringHits;
    c.ringEdges += detected.ringEdges;
    c.interiorSum = c.gradientSum - c.gridSum;
    c.interiorCount = c.gradientCount - c.gridCount;
    c.diffLumaSum += change.lumaSum;
    c.diffCbSum += change.cbSum;
    c.diffCrSum += change.crSum;
    c.motionSum += change.motionSum;
    // Squared differences are integers: summed exactly, then held as doubles.
    c.diffLumaSq = static_cast<double>(change.lumaSq);
    c.diffCbSq = static_cast<double>(change.cbSq);
    c.diffCrSq = static_cast<double>(change.crSq);
    if (job.lightLevelOn) {
        c.lightCount = pixelOrder->lightCount;
        c.lightMax = largestLight(job, tb.light, pixelOrder->seen);
        c.lightSum = 0.0; // from the line sums (qcOrderedSums)
    }
    if (polar && job.saturationOn)
        for (uint32_t v = 0; v < kQcCodes; ++v)
            levels.portable.codes[3][v] += pixelOrder->saturation[0][v] + pixelOrder->saturation[1][v] +
                                           pixelOrder->saturation[2][v] + pixelOrder->saturation[3][v];
    if (polar && job.hueOn) {
        c.hueSum = 0.0; // from the line sums (qcOrderedSums)
        c.hueCount = pixelOrder->hueCount;
    }
    qcFoldLevels(job, levels, c);
    if (polar && job.saturationOn && pixelOrder->satCount > 0) {
        // The vector entry's saturation sums (no value is below 0, the floor).
        const QcOrderedSums &o = *pixelOrder;
        QcComponentStats &s = c.saturation;
        s.min = s.count ? std::min(s.min, o.satMin) : o.satMin;
        s.max = s.count ? std::max(s.max, o.satMax) : o.satMax;
        s.count += o.satCount;
        s.sum += o.satSum;
        s.aboveHigh += o.satHigh;
        s.belowLow += o.satLow;
        s.aboveCeiling += o.satCeiling;
    }
    static_cast<QcScanCounts &>(t) = c;
    for (uint32_t x = x0; x < xEnd; x += step) {
        if (border) ct.columnSamples[x] += t.rowsDone;
        if (columnProfile) ct.columnCount[x] += t.rowsDone;
    }
}

// Layout 11 or 14 with first-order work only: pixels straight from the frame bytes.
void basicScan(const QcScanJob &job, QcBasicRows rows, const QcScanTables &tb, QcLevelAccum &levels,
               QcScanTotals &t) {
    const uint32_t step = std::max(job.step, 1u);
    const uint32_t xEnd = std::min({job.x1, job.width, job.frame->width});
    rows(job, tb, job.x0, xEnd, levels);
    uint32_t first, end;
    portable::basicLines(job, first, end);
    uint32_t visited = 0;
    for (uint32_t x = job.x0; x < xEnd; x += step) ++visited;
    t.rowsDone = end - first;
    t.firstRowSamples = end > first ? visited : 0;
    qcFoldLevels(job, levels, t);
}

} // namespace

void QcScanWorkspaceDeleter::operator()(QcScanWorkspace *w) const {
    delete w;
}

QcScanWorkspacePtr qcNewScanWorkspace() {
    return QcScanWorkspacePtr(new QcScanWorkspace());
}

void qcSizeScanWorkspace(QcScanWorkspace &w, const QcScanJob &job) {
    if (!job.frame) return;
    const size_t W = job.frame->width, C = (W + 1) / 2;
    for (Line *l : {&w.cur, &w.above, &w.above2, &w.prev, &w.prevAbove}) {
        l->y.reserve(W);
        l->cb.reserve(C);
        l->cr.reserve(C);
    }
    w.scratch.reserve(3 * W + 64);
    for (std::vector<uint32_t> *v : {&w.gridAbove, &w.gridLine, &w.gridLuma}) v->reserve(W);
    w.pending.reserve(W);
}

void qcFoldLevels(const QcScanJob &j, const QcLevelAccum &a, QcScanCounts &t) {
    const QcLevelHistogram &h = a.portable;
    foldHistogram(h.codes[0], t.luma, j.high90, j.low10, j.lumaCeiling, j.lumaFloor);
    foldHistogram(h.codes[1], t.cb, j.high90, j.low10, j.chromaCeiling, j.chromaFloor);
    foldHistogram(h.codes[2], t.cr, j.high90, j.low10, j.chromaCeiling, j.chromaFloor);
    foldHistogram(h.codes[3], t.saturation, j.high90, j.low10, j.maxCode, 0);
    for (uint32_t v = 0; v < kQcCodes; ++v) {
        const uint64_t n = h.codes[0][v];
        if (j.nearBlackOn && v <= j.nearBlack) t.nearBlackCount += n;
        if (j.nearWhiteOn && v >= j.nearWhite) t.nearWhiteCount += n;
        if (j.outsideLegalOn && (static_cast<int32_t>(v) < j.black || static_cast<int32_t>(v) > j.white))
            t.outsideLegal += n;
    }
    t.outOfRange = h.outOfRange;
    const uint64_t n = t.luma.count;
    if ((j.rgbStatsOn || j.rgbAllOn) && n > 0) {
        if (j.rgbStatsOn) {
            t.red = {n, h.rgbSum[0], h.rgbMin[0], h.rgbMax[0]};
            t.green = {n, h.rgbSum[1], h.rgbMin[1], h.rgbMax[1]};
            t.blue = {n, h.rgbSum[2], h.rgbMin[2], h.rgbMax[2]};
        }
        if (j.rgbAllOn)
            t.rgbAll = {3 * n, h.rgbSum[0] + h.rgbSum[1] + h.rgbSum[2],
                        std::min({h.rgbMin[0], h.rgbMin[1], h.rgbMin[2]}),
                        std::max({h.rgbMax[0], h.rgbMax[1], h.rgbMax[2]})};
    }

    const QcVectorLevels &v = a.vector;
    addVectorComponent(t.luma, v, 0);
    addVectorComponent(t.cb, v, 1);
    addVectorComponent(t.cr, v, 2);
    t.nearBlackCount += v.nearBlack;
    t.nearWhiteCount += v.nearWhite;
    t.outsideLegal += v.outsideLegal;
    t.outOfRange += v.outOfRange;
    const uint64_t m = v.rgbCount;
    if (j.rgbStatsOn) {
        addVectorRgb(t.red, m, v.rgbSum[0], v.rgbMin[0], v.rgbMax[0]);
        addVectorRgb(t.green, m, v.rgbSum[1], v.rgbMin[1], v.rgbMax[1]);
        addVectorRgb(t.blue, m, v.rgbSum[2], v.rgbMin[2], v.rgbMax[2]);
    }
    if (j.rgbAllOn)
        addVectorRgb(t.rgbAll, 3 * m, v.rgbSum[0] + v.rgbSum[1] + v.rgbSum[2],
                     std::min({v.rgbMin[0], v.rgbMin[1], v.rgbMin[2]}),
                     std::max({v.rgbMax[0], v.rgbMax[1], v.rgbMax[2]}));
}

bool qcBasicOnly(const QcScanJob &job) {
    return !(job.previousOn || job.gradientOn || job.rowHashOn || job.hueOn || job.saturationOn ||
             job.lightLevelOn || job.borderProfileOn || job.rowProfileOn || job.columnProfileOn ||
             job.stuckPixelsOn || job.darkSpotsOn || job.textureOn || job.ringingOn || job.impulsesOn ||
             job.chromaSpotsOn || job.combingOn || job.patternOn || job.fieldParityOn || job.fullFlashOn ||
             job.fullPatternOn);
}

void qcResetTotals(QcScanTotals &totals, const QcScanJob &job, bool keepLines) {
    // Counters back to zero; the lists are emptied but keep their storage, so that a totals
    // record reused for the next frame does not allocate again.
    static_cast<QcScanCounts &>(totals) = QcScanCounts{};
#define KXV_QC_CLEAR_LIST(type, name, combine) totals.name.clear();
    KXV_QC_SCAN_COLUMN_LISTS(KXV_QC_CLEAR_LIST)
    KXV_QC_SCAN_ORDER_LISTS(KXV_QC_CLEAR_LIST)
    if (!keepLines) {
        KXV_QC_SCAN_ROW_LISTS(KXV_QC_CLEAR_LIST)
    }
#undef KXV_QC_CLEAR_LIST
    totals.rowsDone = 0;
    totals.firstRowSamples = 0;
    const int32_t M = job.maxCode;
    for (QcComponentStats *c : {&totals.luma, &totals.cb, &totals.cr, &totals.saturation}) {
        c->min = M;
        c->max = 0;
    }
    for (QcRgbStats *c : {&totals.red, &totals.green, &totals.blue, &totals.rgbAll}) {
        c->min = INT32_MAX;
        c->max = INT32_MIN;
    }
    const size_t h = job.height, w = job.width;
    const uint32_t m = static_cast<uint32_t>(std::max(M, 0));
    // A per-line list: sized and filled with its starting value, or with keepLines sized only
    // (or emptied when the flags do not need it or the lines go to other totals).
    auto lines = [&](auto &v, bool needed, auto start) {
        if (!needed || job.lineTotals)
            v.clear();
        else if (keepLines)
            v.resize(h);
        else
            v.assign(h, start);
    };
    if (job.rowHashOn && job.endRow > job.firstRow)
        totals.rowHashes.reserve(std::min<size_t>(job.endRow - job.firstRow, h));
    const bool border = job.borderProfileOn != 0, profile = job.rowProfileOn != 0;
    // Per-column lists: zeroed here, or in the totals they are added to when those hold none yet.
    QcScanTotals &columns = job.columnTotals ? *job.columnTotals : totals;
    auto column = [&](auto &v) {
        if (&columns == &totals || v.empty()) v.assign(w, 0);
    };
    lines(totals.rowNearBlack, border, 0u);
    lines(totals.rowSamples, border, 0u);
    if (border) {
        column(columns.columnNearBlack);
        column(columns.columnSamples);
    }
    for (auto *v : {&totals.rowLumaSum, &totals.rowLumaSq, &totals.rowCbSum, &totals.rowCrSum,
                    &totals.rowCbSq, &totals.rowCrSq})
        lines(*v, profile, uint64_t{0});
    for (auto *v : {&totals.rowDark, &totals.rowBright, &totals.rowLumaCount, &totals.rowChromaCount,
                    &totals.rowCbMax, &totals.rowCrMax, &totals.rowLumaMax})
        lines(*v, profile, 0u);
    for (auto *v : {&totals.rowCbMin, &totals.rowCrMin, &totals.rowLumaMin}) lines(*v, profile, m);
    if (job.columnProfileOn) {
        column(columns.columnLumaSum);
        column(columns.columnCount);
    }
}

void qcResetLines(QcScanTotals &t, uint32_t firstLine, uint32_t endLine, uint32_t minStart) {
    auto reset = [firstLine, endLine]<QcCombine C, typename T>(std::vector<T> &v, uint32_t minimum) {
        const size_t end = std::min<size_t>(endLine, v.size());
        if (firstLine < end)
            std::fill(v.begin() + firstLine, v.begin() + end, C == QcCombine::Min ? T(minimum) : T(0));
    };
#define KXV_QC_RESET_LINES(type, name, combine)                                                              \
    reset.template operator()<QcCombine::combine>(t.name, minStart);
    KXV_QC_SCAN_ROW_LISTS(KXV_QC_RESET_LINES)
#undef KXV_QC_RESET_LINES
}

void qcOrderedSums(QcScanTotals &totals) {
    auto sum = [](const std::vector<double> &lines, double &out) {
        if (lines.empty()) return;
        double s = 0.0;
        for (double v : lines) s += v;
        out = s;
    };
    sum(totals.rowHueSums, totals.hueSum);
    sum(totals.rowLightSums, totals.lightSum);
}

void qcAddPixel(const QcScanJob &job, QcScanTotals &totals, uint32_t Y, uint32_t Cb, uint32_t Cr,
                uint32_t x) {
    addFirstOrder(job, qcScanTables(job), totals, Y, Cb, Cr, (x & 1) == 0);
}

void qcAddPixelRgb(const QcScanJob &job, QcScanTotals &totals, uint32_t Y, uint32_t Cb, uint32_t Cr) {
    addRgbPixel(job, qcScanTables(job), totals, Y, Cb, Cr);
}

void qcScanRows(const QcScanJob &job, QcScanTotals &totals) {
    qcResetTotals(totals, job);
    if (job.lineTotals) {
        // The lines this job covers, from its first sampled line to the next job's, start over.
        const uint64_t step = std::max(job.step, 1u);
        auto cover = [&](uint64_t row) {
            return static_cast<uint32_t>(std::min<uint64_t>(row * step + job.y0, job.height));
        };
        qcResetLines(*job.lineTotals, cover(job.firstRow), cover(job.endRow),
                     static_cast<uint32_t>(std::max(job.maxCode, 0)));
    }
    if (!job.frame || job.firstRow >= job.endRow) return;
    QcScanDsp dsp;
    qcScanDspInit(dsp, CPUFeatureFlags(), std::max(job.step, 1u));
    const QcScanTables tb = qcScanTables(job);
    const bool v210 = job.frame->format == KX_SURFACE_V210;
    QcScanWorkspacePtr own;
    if (!job.workspace) own = qcNewScanWorkspace();
    QcScanWorkspace &ws = job.workspace ? *job.workspace : *own;
    ws.scratch.resize(v210 ? 3 * static_cast<size_t>(job.frame->width) + 64 : 0);
    QcLevelAccum *const levels = &ws.levels;
    levels->scratch = ws.scratch.data();
    qcResetLevelAccum(*levels);
    // With RGB the byte kernel of layout 11 does not apply; with the vector entries the general
    // scan's line kernels then add the same totals faster than the byte loop.
    const bool uyvyRgbLines = dsp.vector && (job.rgbStatsOn || job.rgbAllOn);
    if (job.frame->format == KX_SURFACE_UYVY && qcBasicOnly(job) && !uyvyRgbLines)
        basicScan(job, dsp.basicUyvy, tb, *levels, totals);
    else if (v210 && qcBasicOnly(job))
        basicScan(job, dsp.basicV210, tb, *levels, totals);
    else
        generalScan(job, dsp, tb, *levels, ws, totals);
    qcOrderedSums(totals);
}

} // namespace kxv::qc
