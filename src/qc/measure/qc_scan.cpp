// The frame scan: first-order statistics of every sampled pixel and the local detectors
// (ringing, change from the previous frame, gradient and block grids, texture and colour edges,
// impulses, colour spots, combing, stuck and dark pixels, display light). This is the scalar
// reference: the AVX2 kernels of qc_kernels.h take over parts of it at step 1 and must give
// exactly these counts; the rules here do everything the kernels leave.
#include "qc/measure/qc_scan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/sysutil/sysutil.h"
#include "qc/measure/qc_kernels.h"

namespace kxv::qc {

bool qcVectorKernels() {
    return (CPUFeatureFlags() & kCpuAvx2) != 0;
}

namespace {

inline int32_t absDiff(uint32_t a, uint32_t b) {
    return a > b ? static_cast<int32_t>(a - b) : static_cast<int32_t>(b - a);
}
// Of two signed differences, the one with the larger magnitude (the second on a tie).
inline int32_t larger(int32_t a, int32_t b) {
    return std::abs(a) > std::abs(b) ? a : b;
}

#define KXV_HOT inline __attribute__((always_inline))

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

// The lookup tables a job may use. A table is taken only when it covers every code the frame's
// layout can deliver, so a job whose code range does not match its frame cannot read past one.
struct Tables {
    const double *light = nullptr;
    const uint16_t *saturation = nullptr;
    const double *hue = nullptr;
    uint32_t stride = 0;
    const int32_t *rgb[5] = {};
    bool rgbTables = false;

    explicit Tables(const QcScanJob &job) {
        const uint32_t layoutMax = job.frame && job.frame->format == KX_SURFACE_V210 ? 1023u : 255u;
        const bool covers = job.maxCode >= static_cast<int32_t>(layoutMax);
        if (!covers) return;
        light = job.lightTable;
        if (job.tableStride > layoutMax) {
            saturation = job.saturationTable;
            hue = job.hueTable;
            stride = job.tableStride;
        }
        rgbTables = true;
        for (int i = 0; i < 5; ++i) {
            rgb[i] = job.rgbTables[i];
            rgbTables = rgbTables && rgb[i];
        }
    }
};

inline int32_t fixed20(double v) {
    return static_cast<int32_t>(std::round(v * 1048576.0));
}

// R', G', B' of a pixel in units of 2^-20: table terms when all five tables are there, else the
// same coefficients in floating point with one rounding per value. Not clamped.
KXV_HOT void rgbOf(const QcScanJob &job, const Tables &tb, uint32_t Y, uint32_t Cb, uint32_t Cr, int32_t &r,
                   int32_t &g, int32_t &b) {
    if (tb.rgbTables) {
        const int32_t ly = tb.rgb[0][Y];
        r = ly + tb.rgb[3][Cr];
        g = ly + tb.rgb[2][Cb] + tb.rgb[4][Cr];
        b = ly + tb.rgb[1][Cb];
    } else {
        const double *k = job.colour;
        const double ly = Y * k[0] + k[1];
        const double c = (Cb - k[2]) * k[3];
        const double rr = (Cr - k[2]) * k[3];
        r = fixed20(ly + rr * k[4]);
        g = fixed20(ly - c * k[6] - rr * k[7]);
        b = fixed20(ly + c * k[5]);
    }
}

// Saturation about the integer centre M / 2 rounded down.
KXV_HOT int32_t saturationOf(const QcScanJob &job, const Tables &tb, uint32_t Cb, uint32_t Cr) {
    if (tb.saturation) return tb.saturation[Cb * tb.stride + Cr];
    const double h = job.maxCode / 2; // 127 or 511
    const double db = static_cast<double>(Cb) - h, dr = static_cast<double>(Cr) - h;
    return static_cast<int32_t>(std::round(std::sqrt(dr * dr + db * db)));
}

// Hue in degrees 0..360 about the exact centre M / 2.
KXV_HOT double hueOf(const QcScanJob &job, const Tables &tb, uint32_t Cb, uint32_t Cr) {
    if (tb.hue) return tb.hue[Cb * tb.stride + Cr];
    const double half = job.maxCode / 2.0; // 127.5 or 511.5
    const double h = std::atan2(Cr - half, Cb - half) * 57.29577951308232;
    return h < 0.0 ? h + 360.0 : h;
}

KXV_HOT bool inRange(const QcScanJob &job, int32_t y, int32_t cb, int32_t cr) {
    return y >= job.lumaFloor && y <= job.lumaCeiling && cb >= job.chromaFloor && cb <= job.chromaCeiling &&
           cr >= job.chromaFloor && cr <= job.chromaCeiling;
}

void addRgbPixel(const QcScanJob &job, const Tables &tb, QcScanCounts &t, uint32_t Y, uint32_t Cb,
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

// First-order work of one pixel, rule by rule: luma, RGB, chroma with saturation and hue (even x),
// out of range, near black/white, outside legal. The scans get the same totals from
// FirstOrderSums below.
void addFirstOrder(const QcScanJob &job, const Tables &tb, QcScanCounts &t, uint32_t Y, uint32_t Cb,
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

// The first-order statistics of a job's pixels. What depends on one component alone is kept as a
// histogram of its codes and read off at the end: the same totals as addFirstOrder pixel by pixel,
// with one memory update per sample instead of about ten. RGB values keep sums and extremes.
class FirstOrderSums {
  public:
    static constexpr uint32_t kCodes = 1024; // every code a layout can deliver

    FirstOrderSums(const QcScanJob &job, const Tables &tb)
        : job_(job), tb_(tb), rgb_(job.rgbStatsOn || job.rgbAllOn), chroma_(job.chromaStatsOn),
          saturation_(job.saturationOn), hue_(job.hueOn), range_(job.outOfRangeOn), hist_(4 * kCodes, 0) {}

    KXV_HOT void add(uint32_t Y, uint32_t Cb, uint32_t Cr, bool even) {
        ++hist_[Y];
        if (rgb_) {
            int32_t r, g, b;
            rgbOf(job_, tb_, Y, Cb, Cr, r, g, b);
            rSum_ += r;
            gSum_ += g;
            bSum_ += b;
            rMin_ = std::min(rMin_, r);
            rMax_ = std::max(rMax_, r);
            gMin_ = std::min(gMin_, g);
            gMax_ = std::max(gMax_, g);
            bMin_ = std::min(bMin_, b);
            bMax_ = std::max(bMax_, b);
        }
        if (chroma_ && even) {
            ++hist_[kCodes + Cb];
            ++hist_[2 * kCodes + Cr];
            if (saturation_) {
                const int32_t s = saturationOf(job_, tb_, Cb, Cr);
                ++hist_[3 * kCodes + static_cast<uint32_t>(std::min<int32_t>(s, kCodes - 1))];
            }
            if (hue_) hueSum_ += hueOf(job_, tb_, Cb, Cr);
        }
        if (range_)
            outOfRange_ +=
                !inRange(job_, static_cast<int32_t>(Y), static_cast<int32_t>(Cb), static_cast<int32_t>(Cr));
    }

    // The saturation histogram (one count per saturation value, capped at the last code).
    uint64_t *saturationCounts() { return &hist_[3 * kCodes]; }

    // Writes the statistics into counters that hold their reset values.
    void finish(QcScanCounts &t) const {
        const QcScanJob &j = job_;
        fold(&hist_[0], t.luma, j.high90, j.low10, j.lumaCeiling, j.lumaFloor);
        fold(&hist_[kCodes], t.cb, j.high90, j.low10, j.chromaCeiling, j.chromaFloor);
        fold(&hist_[2 * kCodes], t.cr, j.high90, j.low10, j.chromaCeiling, j.chromaFloor);
        fold(&hist_[3 * kCodes], t.saturation, j.high90, j.low10, j.maxCode, 0);
        for (uint32_t v = 0; v < kCodes; ++v) {
            const uint64_t n = hist_[v];
            if (j.nearBlackOn && v <= j.nearBlack) t.nearBlackCount += n;
            if (j.nearWhiteOn && v >= j.nearWhite) t.nearWhiteCount += n;
            if (j.outsideLegalOn && (static_cast<int32_t>(v) < j.black || static_cast<int32_t>(v) > j.white))
                t.outsideLegal += n;
        }
        if (hue_) {
            t.hueCount = t.cb.count;
            t.hueSum = hueSum_;
        }
        t.outOfRange = outOfRange_;
        const uint64_t n = t.luma.count;
        if (rgb_ && n > 0) {
            if (j.rgbStatsOn) {
                t.red = {n, rSum_, rMin_, rMax_};
                t.green = {n, gSum_, gMin_, gMax_};
                t.blue = {n, bSum_, bMin_, bMax_};
            }
            if (j.rgbAllOn)
                t.rgbAll = {3 * n, rSum_ + gSum_ + bSum_, std::min({rMin_, gMin_, bMin_}),
                            std::max({rMax_, gMax_, bMax_})};
        }
    }

    // Luma samples above a level, and the largest light of any sample (display light).
    uint64_t lumaAbove(uint32_t level) const {
        uint64_t n = 0;
        for (uint32_t v = level + 1; v < kCodes; ++v) n += hist_[v];
        return n;
    }
    double largestLight(const double *table) const {
        double top = 0.0;
        if (table)
            for (uint32_t v = 0; v <= static_cast<uint32_t>(job_.maxCode) && v < kCodes; ++v)
                if (hist_[v]) top = std::max(top, table[v]);
        return top;
    }

  private:
    static void fold(const uint64_t *h, QcComponentStats &s, int32_t high, int32_t low, int32_t ceiling,
                     int32_t floor) {
        for (uint32_t v = 0; v < kCodes; ++v) {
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

    const QcScanJob &job_;
    const Tables &tb_;
    const bool rgb_, chroma_, saturation_, hue_, range_;
    std::vector<uint64_t> hist_; // luma, Cb, Cr, saturation
    int64_t rSum_ = 0, gSum_ = 0, bSum_ = 0;
    int32_t rMin_ = INT32_MAX, rMax_ = INT32_MIN, gMin_ = INT32_MAX, gMax_ = INT32_MIN, bMin_ = INT32_MAX,
            bMax_ = INT32_MIN;
    uint64_t outOfRange_ = 0;
    double hueSum_ = 0.0;
};

// One line in component form.
struct Line {
    std::vector<uint32_t> y, cb, cr;
};

inline void readLine(const KXPixel *s, uint32_t line, uint32_t count, Line &out) {
    qcReadComponentRow(s, line, count, out.y, out.cb, out.cr);
}

// Ringing after a strong step at x: the five samples after the step oscillate around the level
// that follows. Needs x - 3 .. x + 7 on the line.
KXV_HOT void ringing(const QcScanJob &job, QcScanCounts &t, const uint32_t *Y, uint32_t x) {
    const int32_t s = absDiff(Y[x], Y[x - 1]);
    if (s < job.ringStep) return;
    const int32_t pre = larger(static_cast<int32_t>(Y[x - 1]) - static_cast<int32_t>(Y[x - 2]),
                               static_cast<int32_t>(Y[x - 2]) - static_cast<int32_t>(Y[x - 3]));
    const int32_t ref = static_cast<int32_t>((Y[x + 5] + Y[x + 6] + Y[x + 7]) / 3);
    const int32_t tol = std::max(s / 5, job.ringDeviation);
    const int32_t swing = std::max(2 * tol / 3, job.ringSwing);
    int32_t sum = 0, largest = 0, lastSign = 0, swings = 0;
    for (uint32_t k = 2; k <= 6; ++k) {
        const int32_t d = static_cast<int32_t>(Y[x + k]) - ref;
        const int32_t a = std::abs(d);
        sum += a;
        largest = std::max(largest, a);
        if (a >= swing) {
            const int32_t sign = d > 0 ? 1 : -1;
            if (lastSign != 0 && sign != lastSign) ++swings;
            lastSign = sign;
        }
    }
    ++t.ringEdges;
    if (std::abs(pre) <= s / 3 && largest >= tol && sum >= 2 * tol && swings > 0) ++t.ringHits;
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

// Adds the sums of a first-order kernel to totals that already hold the scalar part's.
void addKernelComponent(QcComponentStats &s, const avx2::LevelSums &v, int i) {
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

void addKernelRgb(QcRgbStats &s, uint64_t count, int64_t sum, int32_t min, int32_t max) {
    if (count == 0) return;
    s.min = s.count ? std::min(s.min, min) : min;
    s.max = s.count ? std::max(s.max, max) : max;
    s.count += count;
    s.sum += sum;
}

void addKernelLevels(const QcScanJob &job, QcScanCounts &t, const avx2::LevelSums &v) {
    addKernelComponent(t.luma, v, 0);
    addKernelComponent(t.cb, v, 1);
    addKernelComponent(t.cr, v, 2);
    t.nearBlackCount += v.nearBlack;
    t.nearWhiteCount += v.nearWhite;
    t.outsideLegal += v.outsideLegal;
    t.outOfRange += v.outOfRange;
    const uint64_t n = v.rgbCount;
    if (job.rgbStatsOn) {
        addKernelRgb(t.red, n, v.rgbSum[0], v.rgbMin[0], v.rgbMax[0]);
        addKernelRgb(t.green, n, v.rgbSum[1], v.rgbMin[1], v.rgbMax[1]);
        addKernelRgb(t.blue, n, v.rgbSum[2], v.rgbMin[2], v.rgbMax[2]);
    }
    if (job.rgbAllOn)
        addKernelRgb(t.rgbAll, 3 * n, v.rgbSum[0] + v.rgbSum[1] + v.rgbSum[2],
                     std::min({v.rgbMin[0], v.rgbMin[1], v.rgbMin[2]}),
                     std::max({v.rgbMax[0], v.rgbMax[1], v.rgbMax[2]}));
}

// What the step-1 line path sums in pixel order, carried from line to line, and the luma codes
// seen (for the largest display light).
struct OrderedSums {
    uint64_t hash = kQcRowHashSeed;
    double lightSum = 0.0;
    uint64_t lightCount = 0;
    double hueSum = 0.0;
    uint64_t hueCount = 0;
    uint8_t seen[FirstOrderSums::kCodes] = {};
    uint64_t saturation[2][FirstOrderSums::kCodes] = {};
};

// The largest display light of the codes seen, as FirstOrderSums::largestLight finds it.
double largestLight(const QcScanJob &job, const double *table, const uint8_t *seen) {
    double top = 0.0;
    if (table)
        for (uint32_t v = 0; v <= static_cast<uint32_t>(job.maxCode) && v < FirstOrderSums::kCodes; ++v)
            if (seen[v]) top = std::max(top, table[v]);
    return top;
}

// The pixel-order work of columns x0 .. xEnd of one line: line hash, display light, and hue and
// saturation at the even columns (with `polar`). One loop, kept apart from the scan's large body
// so that the dependency chains of the three sums stay in registers and overlap. A pixel at or
// below near black adds 0.0 times its light, which leaves the light sum as it is.
__attribute__((noinline)) void orderedLine(const QcScanJob &job, const Tables &tb, const uint32_t *Y,
                                           const uint32_t *Cb, const uint32_t *Cr, uint32_t x0, uint32_t xEnd,
                                           bool polar, OrderedSums &out) {
    const bool hashOn = job.rowHashOn, lightOn = job.lightLevelOn;
    const bool saturationOn = polar && job.saturationOn, hueOn = polar && job.hueOn;
    const double *light = tb.light;
    const uint32_t nearBlack = job.nearBlack;
    uint64_t hash = out.hash, lightCount = out.lightCount, hueCount = out.hueCount;
    double lightSum = out.lightSum, hueSum = out.hueSum;
    uint8_t *seen = out.seen;
    auto lumaWork = [&](uint32_t Yv) {
        if (hashOn) hash = (hash ^ static_cast<uint32_t>(Yv + 0x9E3779B9u)) * 0x100000001B3ull;
        if (lightOn) {
            const uint32_t above = Yv > nearBlack;
            lightCount += above;
            if (light) lightSum += light[Yv] * above;
            seen[Yv & (FirstOrderSums::kCodes - 1)] = 1;
        }
    };
    // Saturation counts alternate between two histograms so that equal neighbours do not wait on
    // each other's count.
    auto chromaWork = [&](uint32_t p) {
        const uint32_t b = Cb[p], r = Cr[p];
        if (saturationOn)
            ++out.saturation[p & 1][static_cast<uint32_t>(
                std::min<int32_t>(saturationOf(job, tb, b, r), FirstOrderSums::kCodes - 1))];
        if (hueOn) {
            hueSum += hueOf(job, tb, b, r);
            ++hueCount;
        }
    };
    uint32_t x = x0;
    if (x < xEnd && (x & 1)) lumaWork(Y[x++]); // lone first pixel: no chroma sample
    for (; x + 1 < xEnd; x += 2) {
        lumaWork(Y[x]);
        chromaWork(x / 2);
        lumaWork(Y[x + 1]);
    }
    if (x < xEnd) {
        lumaWork(Y[x]);
        chromaWork(x / 2);
    }
    out.hash = hash;
    out.lightCount = lightCount;
    out.hueCount = hueCount;
    out.lightSum = lightSum;
    out.hueSum = hueSum;
}

// The full rule set, for every layout and every combination of flags. Counters accumulate in a
// local copy (c) and per-line sums in locals, written back once; counters of examined pixels
// that depend only on the position grow per line by the column classes.
void generalScan(const QcScanJob &job, QcScanTotals &t) {
    const KXPixel *frame = job.frame;
    const KXPixel *prevFrame = job.previousOn ? job.previous : nullptr;
    const Tables tb(job);
    const uint32_t step = std::max(job.step, 1u);
    const uint32_t W = frame->width;
    const uint32_t xEnd = std::min({job.x1, job.width, W});
    const uint32_t yEnd = std::min({job.y1, job.height, frame->height});
    auto frameLine = [&](uint64_t i) { return i * step + job.y0; };
    if (frameLine(job.firstRow) >= yEnd) return;

    const bool prevOn = prevFrame != nullptr;
    const bool keepAbove = job.gradientOn || job.stuckPixelsOn || job.darkSpotsOn || job.textureOn ||
                           job.impulsesOn || job.chromaSpotsOn || job.combingOn;
    const bool keepAbove2 = job.combingOn && step == 1;
    const bool keepPrevAbove = prevOn && job.motionOn && step == 1;
    const bool stuckOrDark = job.stuckPixelsOn || job.darkSpotsOn;
    const bool rowProfile = job.rowProfileOn, columnProfile = job.rowProfileOn && job.columnProfileOn;
    const bool border = job.borderProfileOn, borderNearBlack = job.borderProfileOn && job.nearBlackOn;
    const bool gridEdges = job.gradientOn && job.gridEdgesOn;
    const ColumnClasses cols(job.x0, xEnd, step, (static_cast<size_t>(W) + 1) / 2);

    // At step 1 with AVX2 every line goes through the line kernels (first-order work, previous
    // frame, profiles, detectors) and short loops for what must run in pixel order (hue, display
    // light, line hash, ringing); the pixel rules do only the detector columns the kernels leave.
    const bool lineKernels = step == 1 && xEnd > job.x0 && qcVectorKernels();
    const bool nearFamily = job.gradientOn || job.textureOn || job.combingOn;
    const bool chromaFamily = job.textureOn || job.chromaSpotsOn;
    const bool innerFamily = (job.impulsesOn || stuckOrDark) && xEnd > job.x0 + 2;
    const bool polar = job.chromaStatsOn && (job.saturationOn || job.hueOn);
    const int32_t *const *rgbTables = tb.rgbTables ? tb.rgb : nullptr;
    avx2::DetectorSums vectorSums = {};
    avx2::LevelSums vectorLevels = {};
    avx2::PreviousSums vectorPrevious = {};
    const std::unique_ptr<OrderedSums> ordered = lineKernels ? std::make_unique<OrderedSums>() : nullptr;

    Line cur, above, above2, prev, prevAbove;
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

    FirstOrderSums first(job, tb);
    QcScanCounts c = t;
    // Squared differences are integers: summed exactly, then held as doubles.
    uint64_t diffLumaSq = 0, diffCbSq = 0, diffCrSq = 0;
    uint32_t *columnNearBlack = t.columnNearBlack.data();
    uint64_t *columnLumaSum = t.columnLumaSum.data();
    const uint32_t x0 = job.x0;
    const uint32_t M = static_cast<uint32_t>(std::max(job.maxCode, 0));
    for (uint64_t i = job.firstRow; i < job.endRow; ++i) {
        const uint64_t L64 = frameLine(i);
        if (L64 >= yEnd) break;
        const uint32_t L = static_cast<uint32_t>(L64);
        readLine(frame, L, W, cur);
        if (prevOn) readLine(prevFrame, L, W, prev);
        const uint32_t *Y = cur.y.data(), *CB = cur.cb.data(), *CR = cur.cr.data();
        const uint32_t *A = haveAbove ? above.y.data() : nullptr;
        const uint32_t *AB = haveAbove ? above.cb.data() : nullptr;
        const uint32_t *AR = haveAbove ? above.cr.data() : nullptr;
        const uint32_t *A2 = haveAbove2 ? above2.y.data() : nullptr;
        const uint32_t *P = prevOn ? prev.y.data() : nullptr;
        const uint32_t *PB = prevOn ? prev.cb.data() : nullptr;
        const uint32_t *PR = prevOn ? prev.cr.data() : nullptr;
        const uint32_t *PA = havePrevAbove ? prevAbove.y.data() : nullptr;
        const size_t chromaEntries = cur.cb.size();
        const bool gridLine = L % 8 == 0;

        // Examined pixels of this line.
        if (prevOn) {
            if (job.frameDifferenceOn) c.diffLumaCount += cols.visited;
            if (job.motionOn) c.motionCount += cols.visited;
            if (job.chromaDifferenceOn) c.diffChromaCount += cols.even;
        }
        if (A) {
            if (job.gradientOn) {
                c.gradientCount += cols.notFirst;
                c.verticalCount += cols.notFirst;
                c.gridCount += gridLine ? cols.notFirst : cols.gridColumns;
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
            if (job.combingOn && A2) c.combCount += cols.visited;
        }

        // Sums of this line for the line profile and the border profile.
        uint64_t lumaSum = 0, lumaSq = 0, cbSum = 0, crSum = 0, cbSq = 0, crSq = 0;
        uint32_t dark = 0, bright = 0, lumaMin = M, lumaMax = 0, cbMin = M, cbMax = 0, crMin = M, crMax = 0;
        uint32_t lineNearBlack = 0;
        uint64_t hash = kQcRowHashSeed;

        // First-order work, profiles, ringing, line hash, previous frame and display light of one
        // pixel.
        auto pixelWork = [&](uint32_t x) __attribute__((always_inline)) {
            const uint32_t Yv = Y[x], p = x / 2, Cb = CB[p], Cr = CR[p];
            const bool even = (x & 1) == 0;
            const int32_t y = static_cast<int32_t>(Yv);

            first.add(Yv, Cb, Cr, even);
            if (borderNearBlack && Yv <= job.nearBlack) {
                ++lineNearBlack;
                ++columnNearBlack[x];
            }
            if (rowProfile) {
                lumaSum += Yv;
                lumaSq += static_cast<uint64_t>(Yv) * Yv;
                if (columnProfile) columnLumaSum[x] += Yv;
                if (even) {
                    cbSum += Cb;
                    crSum += Cr;
                    cbSq += static_cast<uint64_t>(Cb) * Cb;
                    crSq += static_cast<uint64_t>(Cr) * Cr;
                    cbMin = std::min(cbMin, Cb);
                    cbMax = std::max(cbMax, Cb);
                    crMin = std::min(crMin, Cr);
                    crMax = std::max(crMax, Cr);
                }
                dark += Yv <= job.nearBlack;
                bright += Yv >= job.nearWhite;
                lumaMin = std::min(lumaMin, Yv);
                lumaMax = std::max(lumaMax, Yv);
            }
            if (job.ringingOn && x >= x0 + 3 && x + 8 < xEnd) ringing(job, c, Y, x);
            if (job.rowHashOn) hash = (hash ^ static_cast<uint32_t>(Yv + 0x9E3779B9u)) * 0x100000001B3ull;

            // Change from the previous frame.
            if (prevOn) {
                if (job.frameDifferenceOn) {
                    const int32_t d = y - static_cast<int32_t>(P[x]);
                    c.diffLumaSum += static_cast<uint32_t>(std::abs(d));
                    diffLumaSq += static_cast<uint64_t>(static_cast<int64_t>(d) * d);
                }
                if (job.motionOn) {
                    int32_t m = absDiff(Yv, P[x]);
                    if (x > x0) m = std::min(m, absDiff(Yv, P[x - 1]));
                    if (x + 1 < xEnd) m = std::min(m, absDiff(Yv, P[x + 1]));
                    if (PA) m = std::min(m, absDiff(Yv, PA[x]));
                    c.motionSum += static_cast<uint32_t>(m);
                }
                if (job.chromaDifferenceOn && even) {
                    const int32_t b = static_cast<int32_t>(Cb) - static_cast<int32_t>(PB[p]);
                    const int32_t r = static_cast<int32_t>(Cr) - static_cast<int32_t>(PR[p]);
                    c.diffCbSum += static_cast<uint32_t>(std::abs(b));
                    c.diffCrSum += static_cast<uint32_t>(std::abs(r));
                    diffCbSq += static_cast<uint64_t>(static_cast<int64_t>(b) * b);
                    diffCrSq += static_cast<uint64_t>(static_cast<int64_t>(r) * r);
                }
            }
            if (job.lightLevelOn && tb.light && Yv > job.nearBlack) c.lightSum += tb.light[Yv];
        };

        // The detectors of one pixel that need the line above; a family whose columns a line
        // kernel did (`nearSpan`, `chromaSpan`, `innerSpan`) is left out there.
        avx2::ColumnSpan nearSpan = {0, 0}, chromaSpan = {0, 0}, innerSpan = {0, 0};
        // `Spans` is false for the pixel loop of the scalar rules, where no kernel ran.
        auto detectors = [&]<bool Spans>(uint32_t x) __attribute__((always_inline)) {
            auto outside = [x](const avx2::ColumnSpan &span) {
                return !Spans || x < span.lo || x >= span.hi;
            };
            const uint32_t Yv = Y[x], p = x / 2, Cb = CB[p], Cr = CR[p];
            const bool even = (x & 1) == 0;
            const int32_t y = static_cast<int32_t>(Yv);

            const int32_t v = absDiff(Yv, A[x]);
            // The neighbour that differs most from the pixel, left or above (colour edges, spots).
            auto flatNeighbour = [&]() { return absDiff(Y[x - 1], Yv) > v ? Y[x - 1] : A[x]; };
            if (x > x0 && outside(nearSpan)) {
                const int32_t h = absDiff(Yv, Y[x - 1]);
                if (job.gradientOn) {
                    const uint32_t g = static_cast<uint32_t>(h + v);
                    c.gradientSum += g;
                    c.gradientOver += static_cast<int32_t>(g) > job.gradientLimit;
                    if (gridLine || x % 8 == 0) c.gridSum += g; // the interior takes the rest
                    c.verticalSum += static_cast<uint32_t>(v);
                    if (gridEdges && x0 + 1 < x && x + 1 < xEnd) {
                        const int32_t m =
                            larger(static_cast<int32_t>(Y[x - 1]) - static_cast<int32_t>(Y[x - 2]),
                                   static_cast<int32_t>(Y[x + 1]) - y);
                        const bool edge = h >= job.blockEdgeStep && std::abs(m) <= h / 2 &&
                                          std::abs(m) <= job.blockEdgeStep / 2;
                        const uint32_t phase = x % 16;
                        if (phase == 0)
                            c.gridEdgeHits += edge;
                        else if (phase >= 2 && phase <= 14)
                            c.offGridEdgeHits += edge;
                    }
                }
                if (job.textureOn) {
                    c.textureHits += h + v >= job.textureSum && std::min(h, v) >= job.textureMin;
                    if (std::max(h, v) <= job.flatLimit) {
                        ++c.fineCount;
                        c.fineHits += h + v >= job.fineSum;
                    }
                }
            }
            if (job.textureOn && even && p > 0 && outside(chromaSpan)) {
                const int32_t cb = static_cast<int32_t>(Cb), cr = static_cast<int32_t>(Cr);
                const int32_t ch = std::abs(
                    larger(cb - static_cast<int32_t>(CB[p - 1]), cr - static_cast<int32_t>(CR[p - 1])));
                const int32_t cv =
                    std::abs(larger(cb - static_cast<int32_t>(AB[p]), cr - static_cast<int32_t>(AR[p])));
                c.chromaEdgeHits += ch + cv >= job.chromaEdgeSum && std::min(ch, cv) >= job.chromaEdgeMin;
                if (absDiff(flatNeighbour(), Yv) <= job.flatLimit) {
                    c.chromaOnFlatSum += static_cast<uint32_t>(ch + cv);
                    ++c.chromaOnFlatCount;
                }
            }
            const bool inner = x > x0 && x + 1 < xEnd;
            if (inner && (job.impulsesOn || stuckOrDark) && outside(innerSpan)) {
                const uint32_t n[5] = {Y[x - 1], Y[x + 1], A[x], A[x - 1], A[x + 1]};
                const uint32_t lo = std::min({n[0], n[1], n[2], n[3], n[4]});
                const uint32_t hi = std::max({n[0], n[1], n[2], n[3], n[4]});
                const int32_t mean5 = static_cast<int32_t>((n[0] + n[1] + n[2] + n[3] + n[4]) / 5);
                const int32_t range5 = static_cast<int32_t>(hi - lo);
                const int32_t motion = prevOn ? absDiff(Yv, P[x]) : 0;
                if (job.impulsesOn)
                    c.impulseHits += std::abs(mean5 - y) >= job.impulseDeviation &&
                                     range5 <= job.impulseRange && (!prevOn || motion >= job.impulseMotion);
                if (job.stuckPixelsOn) {
                    const bool still = !prevOn || motion <= job.stuckMotion;
                    const bool blackStuck = Yv <= job.stuckBlack && mean5 >= job.black + job.stuckContrast;
                    const bool whiteStuck = Yv >= job.stuckWhite && mean5 <= job.white - job.stuckContrast;
                    c.stuckHits += still && range5 <= job.spotRange && (blackStuck || whiteStuck);
                }
                if (job.darkSpotsOn) {
                    const bool still = !prevOn || motion <= job.darkMotion;
                    const bool dip = y + job.darkDip < mean5 &&
                                     mean5 > static_cast<int32_t>(job.nearBlack) + job.darkLift &&
                                     std::abs(mean5 - y) < job.darkMaxDip;
                    c.darkHits += still && range5 <= job.spotRange && dip;
                }
            }
            if (job.chromaSpotsOn && even && p > 0 && p + 1 < chromaEntries && outside(chromaSpan)) {
                const int32_t cb = static_cast<int32_t>(Cb), cr = static_cast<int32_t>(Cr);
                const int32_t b0 = static_cast<int32_t>(CB[p - 1]), b1 = static_cast<int32_t>(CB[p + 1]),
                              b2 = static_cast<int32_t>(AB[p]);
                const int32_t r0 = static_cast<int32_t>(CR[p - 1]), r1 = static_cast<int32_t>(CR[p + 1]),
                              r2 = static_cast<int32_t>(AR[p]);
                const int32_t mb = (b0 + b1 + b2) / 3, mr = (r0 + r1 + r2) / 3;
                const int32_t spreadB = std::max({b0, b1, b2}) - std::min({b0, b1, b2});
                const int32_t spreadR = std::max({r0, r1, r2}) - std::min({r0, r1, r2});
                const int32_t dev = std::abs(larger(cb - mb, cr - mr));
                const int32_t lumaStep = absDiff(flatNeighbour(), Yv);
                const bool isNew =
                    !prevOn || std::abs(larger(cb - static_cast<int32_t>(PB[p]),
                                               cr - static_cast<int32_t>(PR[p]))) >= job.spotMotion;
                c.spotHits += dev >= job.spotDeviation && lumaStep <= job.spotLuma &&
                              spreadB <= job.spotSpread && spreadR <= job.spotSpread && isNew;
            }
            if (job.combingOn && A2 && outside(nearSpan)) {
                const int32_t c1 = v, c2 = absDiff(Yv, A2[x]);
                c.combHits += c1 >= job.combLine && c2 <= job.combField && c1 >= 2 * c2;
            }
        };

        if (!lineKernels) {
            for (uint32_t x = x0; x < xEnd; x += step) {
                pixelWork(x);
                if (A) detectors.template operator()<false>(x);
            }
        } else {
            avx2::lineLevels(job, rgbTables, Y, CB, CR, x0, xEnd, vectorLevels);
            if (job.rowHashOn || job.lightLevelOn || polar) {
                ordered->hash = kQcRowHashSeed;
                orderedLine(job, tb, Y, CB, CR, x0, xEnd, polar, *ordered);
                hash = ordered->hash;
            }
            if (borderNearBlack) lineNearBlack = avx2::borderLine(job, Y, x0, xEnd, columnNearBlack);
            if (rowProfile) {
                avx2::LineProfile lp;
                avx2::lineProfile(job, Y, CB, CR, x0, xEnd, lp);
                lumaSum = lp.lumaSum;
                lumaSq = lp.lumaSq;
                cbSum = lp.cbSum;
                crSum = lp.crSum;
                cbSq = lp.cbSq;
                crSq = lp.crSq;
                dark = lp.dark;
                bright = lp.bright;
                lumaMin = lp.lumaMin;
                lumaMax = lp.lumaMax;
                cbMin = lp.cbMin;
                cbMax = lp.cbMax;
                crMin = lp.crMin;
                crMax = lp.crMax;
                if (columnProfile) avx2::columnLine(Y, x0, xEnd, columnLumaSum);
            }
            if (job.ringingOn)
                for (uint32_t x = x0 + 3; x + 8 < xEnd; ++x) ringing(job, c, Y, x);
            if (prevOn) avx2::previousLine(job, Y, CB, CR, P, PB, PR, PA, x0, xEnd, vectorPrevious);
            if (A) {
                const avx2::DetectorLines lines = {
                    Y, CB, CR, A, AB, AR, A2, P, PB, PR, W, static_cast<uint32_t>(chromaEntries), L};
                // Columns every kernel of an active family did.
                uint32_t lo = x0, hi = xEnd;
                auto cover = [&](const avx2::ColumnSpan &span) {
                    lo = std::max(lo, span.lo);
                    hi = std::min(hi, span.hi);
                };
                if (nearFamily && (job.gradientOn || job.textureOn || A2)) {
                    nearSpan = avx2::neighbourhoodLine(job, lines, x0, xEnd, vectorSums);
                    cover(nearSpan);
                }
                if (chromaFamily) {
                    chromaSpan = avx2::chromaLine(job, lines, x0, xEnd, vectorSums);
                    cover(chromaSpan);
                }
                if (innerFamily) {
                    innerSpan = avx2::innerLine(job, lines, x0, xEnd, vectorSums);
                    cover(innerSpan);
                }
                if (hi <= lo) lo = hi = xEnd;
                for (uint32_t x = x0; x < lo; ++x) detectors.template operator()<true>(x);
                for (uint32_t x = hi; x < xEnd; ++x) detectors.template operator()<true>(x);
            }
        }

        if (job.rowHashOn) t.rowHashes.push_back(hash);
        if (rowProfile) {
            t.rowLumaSum[L] += lumaSum;
            t.rowLumaSq[L] += lumaSq;
            t.rowCbSum[L] += cbSum;
            t.rowCrSum[L] += crSum;
            t.rowCbSq[L] += cbSq;
            t.rowCrSq[L] += crSq;
            t.rowDark[L] += dark;
            t.rowBright[L] += bright;
            t.rowLumaCount[L] += cols.visited;
            t.rowChromaCount[L] += cols.even;
            t.rowCbMin[L] = std::min(t.rowCbMin[L], cbMin);
            t.rowCbMax[L] = std::max(t.rowCbMax[L], cbMax);
            t.rowCrMin[L] = std::min(t.rowCrMin[L], crMin);
            t.rowCrMax[L] = std::max(t.rowCrMax[L], crMax);
            t.rowLumaMin[L] = std::min(t.rowLumaMin[L], lumaMin);
            t.rowLumaMax[L] = std::max(t.rowLumaMax[L], lumaMax);
        }
        if (border) {
            t.rowNearBlack[L] += lineNearBlack;
            t.rowSamples[L] += cols.visited;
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

    // What the line kernels found, then the position-only results of the whole job.
    c.gradientSum += vectorSums.gradientSum;
    c.gradientOver += vectorSums.gradientOver;
    c.gridSum += vectorSums.gridSum;
    c.verticalSum += vectorSums.verticalSum;
    c.gridEdgeHits += vectorSums.gridEdgeHits;
    c.offGridEdgeHits += vectorSums.offGridEdgeHits;
    c.textureHits += vectorSums.textureHits;
    c.fineHits += vectorSums.fineHits;
    c.fineCount += vectorSums.fineCount;
    c.combHits += vectorSums.combHits;
    c.chromaEdgeHits += vectorSums.chromaEdgeHits;
    c.chromaOnFlatSum += vectorSums.chromaOnFlatSum;
    c.chromaOnFlatCount += vectorSums.chromaOnFlatCount;
    c.spotHits += vectorSums.spotHits;
    c.impulseHits += vectorSums.impulseHits;
    c.stuckHits += vectorSums.stuckHits;
    c.darkHits += vectorSums.darkHits;
    c.interiorSum = c.gradientSum - c.gridSum;
    c.interiorCount = c.gradientCount - c.gridCount;
    c.diffLumaSum += vectorPrevious.lumaSum;
    c.diffCbSum += vectorPrevious.cbSum;
    c.diffCrSum += vectorPrevious.crSum;
    c.motionSum += vectorPrevious.motionSum;
    diffLumaSq += vectorPrevious.lumaSq;
    diffCbSq += vectorPrevious.cbSq;
    diffCrSq += vectorPrevious.crSq;
    c.diffLumaSq = static_cast<double>(diffLumaSq);
    c.diffCbSq = static_cast<double>(diffCbSq);
    c.diffCrSq = static_cast<double>(diffCrSq);
    if (job.lightLevelOn) {
        c.lightCount = lineKernels ? ordered->lightCount : first.lumaAbove(job.nearBlack);
        c.lightMax = lineKernels ? largestLight(job, tb.light, ordered->seen) : first.largestLight(tb.light);
        if (lineKernels) c.lightSum = ordered->lightSum;
    }
    if (lineKernels && polar && job.saturationOn) {
        uint64_t *counts = first.saturationCounts();
        for (uint32_t v = 0; v < FirstOrderSums::kCodes; ++v)
            counts[v] += ordered->saturation[0][v] + ordered->saturation[1][v];
    }
    first.finish(c);
    if (lineKernels && job.hueOn && job.chromaStatsOn) {
        c.hueSum = ordered->hueSum;
        c.hueCount = ordered->hueCount;
    }
    addKernelLevels(job, c, vectorLevels);
    static_cast<QcScanCounts &>(t) = c;
    for (uint32_t x = x0; x < xEnd; x += step) {
        if (border) t.columnSamples[x] += t.rowsDone;
        if (columnProfile) t.columnCount[x] += t.rowsDone;
    }
}

// The frame lines a step-1 basic scan visits.
avx2::BasicSpan basicLines(const QcScanJob &job, uint32_t yEnd) {
    const uint64_t first = uint64_t{job.firstRow} + job.y0, end = uint64_t{job.endRow} + job.y0;
    avx2::BasicSpan span = {};
    span.firstLine = static_cast<uint32_t>(std::min<uint64_t>(first, yEnd));
    span.endLine = static_cast<uint32_t>(std::min<uint64_t>(end, yEnd));
    if (span.endLine < span.firstLine) span.endLine = span.firstLine;
    return span;
}

// Columns from x0 rounded up to even, in whole blocks of `block` pixels before xEnd.
void basicColumns(avx2::BasicSpan &span, uint32_t x0, uint32_t xEnd, uint32_t block) {
    span.xs = span.xv = x0 + (x0 & 1);
    if (xEnd > span.xs) span.xv = span.xs + (xEnd - span.xs) / block * block;
}

// The byte kernel of layout 11 compares bytes: every level "v > t" must be at least 0 and every
// level "v < t" at most 255 (levels of any code range are; out-of-range levels run scalar).
bool uyvyLevelsAreBytes(const QcScanJob &job) {
    const int64_t above[] = {job.high90, job.lumaCeiling, job.chromaCeiling, int64_t{job.nearWhite} - 1,
                             job.white};
    const int64_t below[] = {job.low10, job.lumaFloor, job.chromaFloor, int64_t{job.nearBlack} + 1,
                             job.black};
    for (int64_t t : above)
        if (t < 0) return false;
    for (int64_t t : below)
        if (t > 255) return false;
    return true;
}

// Layout 11 with first-order work only: pixels straight from the frame bytes. At step 1 without
// RGB the AVX2 kernel takes the even-aligned blocks of sixteen pixels of every line.
void basicScanUyvy(const QcScanJob &job, QcScanTotals &t) {
    const KXPixel *frame = job.frame;
    const Tables tb(job);
    const uint32_t step = std::max(job.step, 1u);
    const uint32_t xEnd = std::min({job.x1, job.width, frame->width});
    const uint32_t yEnd = std::min({job.y1, job.height, frame->height});
    const bool vector =
        step == 1 && !job.rgbStatsOn && !job.rgbAllOn && qcVectorKernels() && uyvyLevelsAreBytes(job);
    avx2::BasicSpan span = basicLines(job, yEnd);
    basicColumns(span, job.x0, xEnd, 16);
    if (!vector) span.xv = span.xs;
    FirstOrderSums first(job, tb);
    for (uint64_t i = job.firstRow; i < job.endRow; ++i) {
        const uint64_t L = i * step + job.y0;
        if (L >= yEnd) break;
        const uint8_t *row = frame->row(static_cast<uint32_t>(L));
        uint32_t visited = 0;
        uint32_t x = job.x0;
        if (step == 1) {
            if (x < xEnd && (x & 1)) { // lone first pixel: the second of its pair
                const uint8_t *q = row + (x - 1) * 2;
                first.add(q[3], q[0], q[2], false);
                ++visited;
                ++x;
            }
            if (x == span.xs && span.xv > x) { // the kernel's columns
                visited += span.xv - x;
                x = span.xv;
            }
            for (; x + 1 < xEnd; x += 2) {
                const uint8_t *q = row + x * 2;
                first.add(q[1], q[0], q[2], true);
                first.add(q[3], q[0], q[2], false);
                visited += 2;
            }
            if (x < xEnd) { // lone last pixel: the first of its pair
                const uint8_t *q = row + x * 2;
                first.add(q[1], q[0], q[2], true);
                ++visited;
            }
        } else {
            for (; x < xEnd; x += step) {
                const uint8_t *q = row + (x & ~1u) * 2;
                first.add(q[(x & 1) ? 3 : 1], q[0], q[2], (x & 1) == 0);
                ++visited;
            }
        }
        if (t.rowsDone == 0) t.firstRowSamples = visited;
        ++t.rowsDone;
    }
    first.finish(t);
    if (span.xv > span.xs && span.endLine > span.firstLine) {
        avx2::LevelSums sums = {};
        avx2::basicUyvy(job, span, sums);
        addKernelLevels(job, t, sums);
    }
}

// Layout 14 with first-order work only: each sampled pixel's six-pixel group unpacked in place.
// At step 1 the AVX2 kernel takes the even-aligned blocks of 32 pixels of every line.
void basicScanV210(const QcScanJob &job, QcScanTotals &t) {
    const KXPixel *frame = job.frame;
    const Tables tb(job);
    const uint32_t step = std::max(job.step, 1u);
    const uint32_t xEnd = std::min({job.x1, job.width, frame->width});
    const uint32_t yEnd = std::min({job.y1, job.height, frame->height});
    avx2::BasicSpan span = basicLines(job, yEnd);
    basicColumns(span, job.x0, xEnd, 32);
    if (step != 1 || !qcVectorKernels()) span.xv = span.xs;
    FirstOrderSums first(job, tb);
    for (uint64_t i = job.firstRow; i < job.endRow; ++i) {
        const uint64_t L = i * step + job.y0;
        if (L >= yEnd) break;
        const uint8_t *row = frame->row(static_cast<uint32_t>(L));
        uint32_t visited = 0;
        uint32_t group = UINT32_MAX;
        uint32_t ys[6] = {}, cbs[3] = {}, crs[3] = {};
        for (uint32_t x = job.x0; x < xEnd; x += step) {
            if (x == span.xs && span.xv > x) { // the kernel's columns
                visited += span.xv - x;
                x = span.xv;
                if (x >= xEnd) break;
            }
            if (x / 6 != group) {
                group = x / 6;
                uint32_t w[4];
                std::memcpy(w, row + static_cast<size_t>(group) * 16, 16);
                cbs[0] = w[0] & 0x3FF;
                ys[0] = (w[0] >> 10) & 0x3FF;
                crs[0] = (w[0] >> 20) & 0x3FF;
                ys[1] = w[1] & 0x3FF;
                cbs[1] = (w[1] >> 10) & 0x3FF;
                ys[2] = (w[1] >> 20) & 0x3FF;
                crs[1] = w[2] & 0x3FF;
                ys[3] = (w[2] >> 10) & 0x3FF;
                cbs[2] = (w[2] >> 20) & 0x3FF;
                ys[4] = w[3] & 0x3FF;
                crs[2] = (w[3] >> 10) & 0x3FF;
                ys[5] = (w[3] >> 20) & 0x3FF;
            }
            const uint32_t k = x % 6;
            first.add(ys[k], cbs[k / 2], crs[k / 2], (x & 1) == 0);
            ++visited;
        }
        if (t.rowsDone == 0) t.firstRowSamples = visited;
        ++t.rowsDone;
    }
    first.finish(t);
    if (span.xv > span.xs && span.endLine > span.firstLine) {
        std::vector<uint16_t> scratch(3 * static_cast<size_t>(span.xv - span.xs) + 64);
        avx2::LevelSums sums = {};
        avx2::basicV210(job, span, tb.rgbTables ? tb.rgb : nullptr, scratch.data(), sums);
        addKernelLevels(job, t, sums);
    }
}

} // namespace

bool qcBasicOnly(const QcScanJob &job) {
    return !(job.previousOn || job.gradientOn || job.rowHashOn || job.hueOn || job.saturationOn ||
             job.lightLevelOn || job.borderProfileOn || job.rowProfileOn || job.columnProfileOn ||
             job.stuckPixelsOn || job.darkSpotsOn || job.textureOn || job.ringingOn || job.impulsesOn ||
             job.chromaSpotsOn || job.combingOn || job.patternOn || job.fieldParityOn);
}

static_assert(sizeof(QcScanTotals) == 1512, "QcScanTotals changed: update the lists qcResetTotals empties");

void qcResetTotals(QcScanTotals &totals, const QcScanJob &job) {
    // Counters back to zero; the lists are emptied but keep their storage, so that a totals
    // record reused for the next frame does not allocate again.
    static_cast<QcScanCounts &>(totals) = QcScanCounts{};
    for (auto *v : {&totals.rowNearBlack, &totals.rowSamples, &totals.columnNearBlack, &totals.columnSamples,
                    &totals.rowDark, &totals.rowBright, &totals.rowLumaCount, &totals.rowChromaCount,
                    &totals.rowCbMin, &totals.rowCbMax, &totals.rowCrMin, &totals.rowCrMax, &totals.columnCount,
                    &totals.rowLumaMin, &totals.rowLumaMax, &totals.blockSamples})
        v->clear();
    for (auto *v : {&totals.rowLumaSum, &totals.rowLumaSq, &totals.rowCbSum, &totals.rowCrSum, &totals.rowCbSq,
                    &totals.rowCrSq, &totals.columnLumaSum, &totals.rowHashes, &totals.blockDifference,
                    &totals.blockActivity})
        v->clear();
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
    if (job.rowHashOn && job.endRow > job.firstRow)
        totals.rowHashes.reserve(std::min<size_t>(job.endRow - job.firstRow, h));
    if (job.borderProfileOn) {
        totals.rowNearBlack.assign(h, 0);
        totals.rowSamples.assign(h, 0);
        totals.columnNearBlack.assign(w, 0);
        totals.columnSamples.assign(w, 0);
    }
    if (job.rowProfileOn) {
        for (auto *v : {&totals.rowLumaSum, &totals.rowLumaSq, &totals.rowCbSum, &totals.rowCrSum,
                        &totals.rowCbSq, &totals.rowCrSq})
            v->assign(h, 0);
        for (auto *v : {&totals.rowDark, &totals.rowBright, &totals.rowLumaCount, &totals.rowChromaCount,
                        &totals.rowCbMax, &totals.rowCrMax, &totals.rowLumaMax})
            v->assign(h, 0);
        for (auto *v : {&totals.rowCbMin, &totals.rowCrMin, &totals.rowLumaMin}) v->assign(h, m);
    }
    if (job.columnProfileOn) {
        totals.columnLumaSum.assign(w, 0);
        totals.columnCount.assign(w, 0);
    }
}

void qcAddPixel(const QcScanJob &job, QcScanTotals &totals, uint32_t Y, uint32_t Cb, uint32_t Cr,
                uint32_t x) {
    addFirstOrder(job, Tables(job), totals, Y, Cb, Cr, (x & 1) == 0);
}

void qcAddPixelRgb(const QcScanJob &job, QcScanTotals &totals, uint32_t Y, uint32_t Cb, uint32_t Cr) {
    addRgbPixel(job, Tables(job), totals, Y, Cb, Cr);
}

void qcScanRows(const QcScanJob &job, QcScanTotals &totals) {
    qcResetTotals(totals, job);
    if (!job.frame || job.firstRow >= job.endRow) return;
    // With RGB the byte kernel of layout 11 does not apply; at step 1 the general scan's line
    // kernels then add the same totals faster than the byte loop.
    const bool uyvyRgbLines = job.step == 1 && (job.rgbStatsOn || job.rgbAllOn) && qcVectorKernels();
    if (job.frame->format == KX_SURFACE_UYVY && qcBasicOnly(job) && !uyvyRgbLines)
        basicScanUyvy(job, totals);
    else if (job.frame->format == KX_SURFACE_V210 && qcBasicOnly(job))
        basicScanV210(job, totals);
    else
        generalScan(job, totals);
}

} // namespace kxv::qc
