// The portable row functions of the frame scan: every rule of the first-order statistics and the
// local detectors (ringing, change from the previous frame, gradient and block grids, texture and
// colour edges, impulses, colour spots, combing, stuck and dark pixels, display light), pixel by
// pixel over the visited columns of one line. These are the reference the vector entries match.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/packing.h"
#include "qc/measure/qc_scan_dsp.h"
#include "qc/measure/qc_scan_rules.h"

namespace kxv::qc {

namespace {

KXV_HOT int32_t absDiff(uint32_t a, uint32_t b) {
    return a > b ? static_cast<int32_t>(a - b) : static_cast<int32_t>(b - a);
}
// Of two signed differences, the one with the larger magnitude (the second on a tie).
KXV_HOT int32_t larger(int32_t a, int32_t b) {
    return std::abs(a) > std::abs(b) ? a : b;
}

// The first-order rule of one pixel into a histogram record; RGB sums and extremes in locals
// written back at the end. The flags are template arguments, so that each combination gets its
// own loop (withAdder).
template <bool Rgb, bool Chroma, bool Range>
class HistogramAdder {
  public:
    HistogramAdder(const QcScanJob &job, const QcScanTables &tb, QcLevelHistogram &h)
        : job_(job), tb_(tb), h_(h), luma_(h.codes[0]), cb_(h.codes[1]), cr_(h.codes[2]),
          lumaFloor_(job.lumaFloor), lumaCeiling_(job.lumaCeiling), chromaFloor_(job.chromaFloor),
          chromaCeiling_(job.chromaCeiling) {
        for (int i = 0; i < 3; ++i) {
            sum_[i] = h.rgbSum[i];
            min_[i] = h.rgbMin[i];
            max_[i] = h.rgbMax[i];
        }
    }
    ~HistogramAdder() {
        for (int i = 0; i < 3; ++i) {
            h_.rgbSum[i] = sum_[i];
            h_.rgbMin[i] = min_[i];
            h_.rgbMax[i] = max_[i];
        }
        h_.outOfRange += outOfRange_;
    }
    HistogramAdder(const HistogramAdder &) = delete;
    HistogramAdder &operator=(const HistogramAdder &) = delete;

    KXV_HOT void add(uint32_t Y, uint32_t Cb, uint32_t Cr, bool even) {
        ++luma_[Y];
        if constexpr (Rgb) {
            int32_t v[3];
            rgbOf(job_, tb_, Y, Cb, Cr, v[0], v[1], v[2]);
            for (int i = 0; i < 3; ++i) {
                sum_[i] += v[i];
                min_[i] = std::min(min_[i], v[i]);
                max_[i] = std::max(max_[i], v[i]);
            }
        }
        if (Chroma && even) {
            ++cb_[Cb];
            ++cr_[Cr];
        }
        if constexpr (Range) {
            const int32_t y = static_cast<int32_t>(Y), cb = static_cast<int32_t>(Cb),
                          cr = static_cast<int32_t>(Cr);
            outOfRange_ += !(y >= lumaFloor_ && y <= lumaCeiling_ && cb >= chromaFloor_ &&
                             cb <= chromaCeiling_ && cr >= chromaFloor_ && cr <= chromaCeiling_);
        }
    }

  private:
    const QcScanJob &job_;
    const QcScanTables &tb_;
    QcLevelHistogram &h_;
    uint64_t *const luma_, *const cb_, *const cr_;
    const int32_t lumaFloor_, lumaCeiling_, chromaFloor_, chromaCeiling_; // the code range, as inRange
    int64_t sum_[3];
    int32_t min_[3], max_[3];
    uint64_t outOfRange_ = 0;
};

// Calls body(adder) with the adder for the job's flags.
template <typename Body>
KXV_HOT void withAdder(const QcScanJob &job, const QcScanTables &tb, QcLevelHistogram &h, Body &&body) {
    const bool rgb = job.rgbStatsOn || job.rgbAllOn, chroma = job.chromaStatsOn, range = job.outOfRangeOn;
    auto run = [&]<bool R, bool C, bool O>() {
        HistogramAdder<R, C, O> first(job, tb, h);
        body(first);
    };
    if (rgb) {
        if (chroma)
            range ? run.template operator()<true, true, true>()
                  : run.template operator()<true, true, false>();
        else
            range ? run.template operator()<true, false, true>()
                  : run.template operator()<true, false, false>();
    } else {
        if (chroma)
            range ? run.template operator()<false, true, true>()
                  : run.template operator()<false, true, false>();
        else
            range ? run.template operator()<false, false, true>()
                  : run.template operator()<false, false, false>();
    }
}

} // namespace

QcScanTables qcScanTables(const QcScanJob &job) {
    QcScanTables tb = {};
    const uint32_t layoutMax = job.frame && job.frame->format == KX_SURFACE_V210 ? 1023u : 255u;
    if (job.maxCode < static_cast<int32_t>(layoutMax)) return tb;
    tb.light = job.lightTable;
    if (job.tableStride > layoutMax) {
        tb.saturation = job.saturationTable;
        tb.hue = job.hueTable;
        tb.stride = job.tableStride;
    }
    tb.rgbTables = true;
    for (int i = 0; i < 5; ++i) {
        tb.rgb[i] = job.rgbTables[i];
        tb.rgbTables = tb.rgbTables && tb.rgb[i];
    }
    return tb;
}

void qcResetLevelAccum(QcLevelAccum &a) {
    uint16_t *scratch = a.scratch;
    std::memset(&a, 0, sizeof a);
    a.scratch = scratch;
    for (int i = 0; i < 3; ++i) {
        a.portable.rgbMin[i] = INT32_MAX;
        a.portable.rgbMax[i] = INT32_MIN;
    }
}

namespace {
constexpr uint64_t kHashPrime = 0x100000001B3ull;
KXV_HOT uint64_t hashStep(uint64_t h, uint32_t Yv) {
    return (h ^ static_cast<uint32_t>(Yv + 0x9E3779B9u)) * kHashPrime;
}
} // namespace

void qcStartLineHash(QcOrderedSums &s) {
    for (uint64_t k = 0; k < 4; ++k) s.hash[k] = kQcRowHashSeed + k;
}

uint64_t qcLineHash(const QcOrderedSums &s) {
    uint64_t h = kQcRowHashSeed;
    for (uint64_t lane : s.hash) h = (h ^ lane) * kHashPrime;
    return h;
}

namespace portable {

void levels(const QcScanLine &l, uint32_t lo, uint32_t hi, QcLevelAccum &out) {
    withAdder(*l.job, *l.tables, out.portable, [&](auto &first) {
        for (uint32_t x = lo; x < hi; x += l.step) first.add(l.Y[x], l.Cb[x / 2], l.Cr[x / 2], (x & 1) == 0);
    });
}

// One loop, so that the dependency chains of the sums stay in registers and overlap. A pixel
// at or below near black adds 0.0 times its light, which leaves the light sum as it is.
void ordered(const QcScanLine &l, uint32_t lo, uint32_t hi, QcOrderedSums &out) {
    const QcScanJob &job = *l.job;
    const QcScanTables &tb = *l.tables;
    const bool polar = job.chromaStatsOn;
    const bool hashOn = job.rowHashOn, lightOn = job.lightLevelOn;
    const bool saturationOn = polar && job.saturationOn, hueOn = polar && job.hueOn;
    const double *light = tb.light;
    const uint32_t nearBlack = job.nearBlack;
    const uint32_t *Y = l.Y, *Cb = l.Cb, *Cr = l.Cr;
    uint64_t h0 = out.hash[0], h1 = out.hash[1], h2 = out.hash[2], h3 = out.hash[3];
    uint64_t lightCount = out.lightCount, hueCount = out.hueCount;
    double lightSum = out.lightSum, hueSum = out.hueSum;
    uint8_t *seen = out.seen;
    auto lightWork = [&](uint32_t Yv) __attribute__((always_inline)) {
        if (lightOn) {
            const uint32_t above = Yv > nearBlack;
            lightCount += above;
            if (light) lightSum += light[Yv] * above;
            seen[Yv & (kQcCodes - 1)] = 1;
        }
    };
    // The lane of column x.
    auto lumaWork = [&](uint32_t x) __attribute__((always_inline)) {
        const uint32_t Yv = Y[x];
        if (hashOn) {
            uint64_t &h = (x & 3) == 0 ? h0 : (x & 3) == 1 ? h1 : (x & 3) == 2 ? h2 : h3;
            h = hashStep(h, Yv);
        }
        lightWork(Yv);
    };
    // Saturation counts alternate between two histograms so that equal neighbours do not wait on
    // each other's count.
    auto chromaWork = [&](uint32_t p) __attribute__((always_inline)) {
        const uint32_t b = Cb[p], r = Cr[p];
        if (saturationOn)
            ++out.saturation[p & 1][static_cast<uint32_t>(
                std::min<int32_t>(saturationOf(job, tb, b, r), kQcCodes - 1))];
        if (hueOn) {
            hueSum += hueOf(job, tb, b, r);
            ++hueCount;
        }
    };
    uint32_t x = lo;
    if (l.step == 1) {
        if (x < hi && (x & 1)) lumaWork(x++); // lone first pixel: no chroma sample
        for (; (x & 3) != 0 && x + 1 < hi; x += 2) {
            lumaWork(x);
            chromaWork(x / 2);
            lumaWork(x + 1);
        }
        // Four columns from a multiple of four: one per lane.
        for (; x + 3 < hi; x += 4) {
            const uint32_t y0 = Y[x], y1 = Y[x + 1], y2 = Y[x + 2], y3 = Y[x + 3];
            if (hashOn) {
                h0 = hashStep(h0, y0);
                h1 = hashStep(h1, y1);
                h2 = hashStep(h2, y2);
                h3 = hashStep(h3, y3);
            }
            lightWork(y0);
            chromaWork(x / 2);
            lightWork(y1);
            lightWork(y2);
            chromaWork(x / 2 + 1);
            lightWork(y3);
        }
        for (; x + 1 < hi; x += 2) {
            lumaWork(x);
            chromaWork(x / 2);
            lumaWork(x + 1);
        }
        if (x < hi) {
            lumaWork(x);
            chromaWork(x / 2);
        }
    } else {
        for (; x < hi; x += l.step) {
            lumaWork(x);
            if ((x & 1) == 0) chromaWork(x / 2);
        }
    }
    out.hash[0] = h0;
    out.hash[1] = h1;
    out.hash[2] = h2;
    out.hash[3] = h3;
    out.lightCount = lightCount;
    out.hueCount = hueCount;
    out.lightSum = lightSum;
    out.hueSum = hueSum;
}

void previous(const QcScanLine &l, uint32_t lo, uint32_t hi, QcPreviousSums &out) {
    const QcScanJob &job = *l.job;
    const uint32_t *Y = l.Y, *P = l.P, *PA = l.PA;
    for (uint32_t x = lo; x < hi; x += l.step) {
        const uint32_t Yv = Y[x];
        if (job.frameDifferenceOn) {
            const uint64_t d = static_cast<uint64_t>(absDiff(Yv, P[x]));
            out.lumaSum += d;
            out.lumaSq += d * d;
        }
        if (job.motionOn) {
            // The smallest difference to the previous frame's pixel, its neighbours in the region
            // and the pixel above.
            int32_t m = absDiff(Yv, P[x]);
            if (x > l.x0) m = std::min(m, absDiff(Yv, P[x - 1]));
            if (x + 1 < l.xEnd) m = std::min(m, absDiff(Yv, P[x + 1]));
            if (PA) m = std::min(m, absDiff(Yv, PA[x]));
            out.motionSum += static_cast<uint32_t>(m);
        }
        if (job.chromaDifferenceOn && (x & 1) == 0) {
            const uint32_t p = x / 2;
            const uint64_t b = static_cast<uint64_t>(absDiff(l.Cb[p], l.Pb[p]));
            const uint64_t r = static_cast<uint64_t>(absDiff(l.Cr[p], l.Pr[p]));
            out.cbSum += b;
            out.crSum += r;
            out.cbSq += b * b;
            out.crSq += r * r;
        }
    }
}

void neighbourhood(const QcScanLine &l, uint32_t lo, uint32_t hi, QcDetectorSums &out) {
    const QcScanJob &job = *l.job;
    const uint32_t *Y = l.Y, *A = l.A, *A2 = job.combingOn ? l.A2 : nullptr;
    const bool gridLine = l.line % 8 == 0, gridEdges = job.gridEdgesOn;
    for (uint32_t x = lo; x < hi; x += l.step) {
        const uint32_t Yv = Y[x];
        const int32_t v = absDiff(Yv, A[x]);
        if (x > l.x0) {
            const int32_t h = absDiff(Yv, Y[x - 1]);
            if (job.gradientOn) {
                const uint32_t g = static_cast<uint32_t>(h + v);
                out.gradientSum += g;
                out.gradientOver += static_cast<int32_t>(g) > job.gradientLimit;
                if (gridLine || x % 8 == 0) out.gridSum += g; // the interior takes the rest
                out.verticalSum += static_cast<uint32_t>(v);
                if (gridEdges && l.x0 + 1 < x && x + 1 < l.xEnd) {
                    // Of the steps either side, the larger in size; an edge is a step that stands
                    // alone.
                    const int32_t m = larger(static_cast<int32_t>(Y[x - 1]) - static_cast<int32_t>(Y[x - 2]),
                                             static_cast<int32_t>(Y[x + 1]) - static_cast<int32_t>(Yv));
                    const bool edge = h >= job.blockEdgeStep && std::abs(m) <= h / 2 &&
                                      std::abs(m) <= job.blockEdgeStep / 2;
                    const uint32_t phase = x % 16;
                    if (phase == 0)
                        out.gridEdgeHits += edge;
                    else if (phase >= 2 && phase <= 14)
                        out.offGridEdgeHits += edge;
                }
            }
            if (job.textureOn) {
                out.textureHits += h + v >= job.textureSum && std::min(h, v) >= job.textureMin;
                if (std::max(h, v) <= job.flatLimit) {
                    ++out.fineCount;
                    out.fineHits += h + v >= job.fineSum;
                }
            }
        }
        if (A2) {
            const int32_t c2 = absDiff(Yv, A2[x]);
            out.combHits += v >= job.combLine && c2 <= job.combField && v >= 2 * c2;
        }
    }
}

void chroma(const QcScanLine &l, uint32_t lo, uint32_t hi, QcDetectorSums &out) {
    const QcScanJob &job = *l.job;
    const uint32_t *Y = l.Y, *A = l.A, *CB = l.Cb, *CR = l.Cr, *AB = l.Ab, *AR = l.Ar;
    const bool prevOn = l.P != nullptr;
    for (uint32_t x = lo; x < hi; x += l.step) {
        const uint32_t p = x / 2;
        if ((x & 1) || p == 0) continue;
        const uint32_t Yv = Y[x];
        const int32_t cb = static_cast<int32_t>(CB[p]), cr = static_cast<int32_t>(CR[p]);
        // The step to the neighbour (left or above) that differs most.
        const int32_t lumaStep = std::max(absDiff(Y[x - 1], Yv), absDiff(A[x], Yv));
        if (job.textureOn) {
            const int32_t ch =
                std::abs(larger(cb - static_cast<int32_t>(CB[p - 1]), cr - static_cast<int32_t>(CR[p - 1])));
            const int32_t cv =
                std::abs(larger(cb - static_cast<int32_t>(AB[p]), cr - static_cast<int32_t>(AR[p])));
            out.chromaEdgeHits += ch + cv >= job.chromaEdgeSum && std::min(ch, cv) >= job.chromaEdgeMin;
            if (lumaStep <= job.flatLimit) {
                out.chromaOnFlatSum += static_cast<uint32_t>(ch + cv);
                ++out.chromaOnFlatCount;
            }
        }
        if (job.chromaSpotsOn && p + 1 < l.chromaEntries) {
            const int32_t b0 = static_cast<int32_t>(CB[p - 1]), b1 = static_cast<int32_t>(CB[p + 1]),
                          b2 = static_cast<int32_t>(AB[p]);
            const int32_t r0 = static_cast<int32_t>(CR[p - 1]), r1 = static_cast<int32_t>(CR[p + 1]),
                          r2 = static_cast<int32_t>(AR[p]);
            const int32_t mb = (b0 + b1 + b2) / 3, mr = (r0 + r1 + r2) / 3;
            const int32_t spreadB = std::max({b0, b1, b2}) - std::min({b0, b1, b2});
            const int32_t spreadR = std::max({r0, r1, r2}) - std::min({r0, r1, r2});
            const int32_t dev = std::abs(larger(cb - mb, cr - mr));
            const bool isNew =
                !prevOn || std::abs(larger(cb - static_cast<int32_t>(l.Pb[p]),
                                           cr - static_cast<int32_t>(l.Pr[p]))) >= job.spotMotion;
            out.spotHits += dev >= job.spotDeviation && lumaStep <= job.spotLuma &&
                            spreadB <= job.spotSpread && spreadR <= job.spotSpread && isNew;
        }
    }
}

void inner(const QcScanLine &l, uint32_t lo, uint32_t hi, QcDetectorSums &out) {
    const QcScanJob &job = *l.job;
    const uint32_t *Y = l.Y, *A = l.A, *P = l.P;
    const bool prevOn = P != nullptr;
    for (uint32_t x = lo; x < hi; x += l.step) {
        if (x <= l.x0 || x + 1 >= l.xEnd) continue;
        const uint32_t Yv = Y[x];
        const int32_t y = static_cast<int32_t>(Yv);
        const uint32_t n[5] = {Y[x - 1], Y[x + 1], A[x], A[x - 1], A[x + 1]};
        const uint32_t nlo = std::min({n[0], n[1], n[2], n[3], n[4]});
        const uint32_t nhi = std::max({n[0], n[1], n[2], n[3], n[4]});
        const int32_t mean5 = static_cast<int32_t>((n[0] + n[1] + n[2] + n[3] + n[4]) / 5);
        const int32_t range5 = static_cast<int32_t>(nhi - nlo);
        const int32_t motion = prevOn ? absDiff(Yv, P[x]) : 0;
        if (job.impulsesOn)
            out.impulseHits += std::abs(mean5 - y) >= job.impulseDeviation && range5 <= job.impulseRange &&
                               (!prevOn || motion >= job.impulseMotion);
        if (job.stuckPixelsOn) {
            const bool still = !prevOn || motion <= job.stuckMotion;
            const bool blackStuck = Yv <= job.stuckBlack && mean5 >= job.black + job.stuckContrast;
            const bool whiteStuck = Yv >= job.stuckWhite && mean5 <= job.white - job.stuckContrast;
            out.stuckHits += still && range5 <= job.spotRange && (blackStuck || whiteStuck);
        }
        if (job.darkSpotsOn) {
            const bool still = !prevOn || motion <= job.darkMotion;
            const bool dip = y + job.darkDip < mean5 &&
                             mean5 > static_cast<int32_t>(job.nearBlack) + job.darkLift &&
                             std::abs(mean5 - y) < job.darkMaxDip;
            out.darkHits += still && range5 <= job.spotRange && dip;
        }
    }
}

// Ringing after a strong step at x: the five samples after the step oscillate around the level
// that follows. Needs x - 3 .. x + 7 on the line.
void ringing(const QcScanLine &l, uint32_t lo, uint32_t hi, QcDetectorSums &out) {
    const QcScanJob &job = *l.job;
    const uint32_t *Y = l.Y;
    for (uint32_t x = lo; x < hi; x += l.step) {
        if (x < l.x0 + 3 || x + 8 >= l.xEnd) continue;
        const int32_t s = absDiff(Y[x], Y[x - 1]);
        if (s < job.ringStep) continue;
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
        ++out.ringEdges;
        if (std::abs(pre) <= s / 3 && largest >= tol && sum >= 2 * tol && swings > 0) ++out.ringHits;
    }
}

void profile(const QcScanLine &l, uint32_t lo, uint32_t hi, QcLineProfile &out) {
    const QcScanJob &job = *l.job;
    QcLineProfile r = out;
    for (uint32_t x = lo; x < hi; x += l.step) {
        const uint32_t Yv = l.Y[x];
        r.lumaSum += Yv;
        r.lumaSq += static_cast<uint64_t>(Yv) * Yv;
        r.dark += Yv <= job.nearBlack;
        r.bright += Yv >= job.nearWhite;
        r.lumaMin = std::min(r.lumaMin, Yv);
        r.lumaMax = std::max(r.lumaMax, Yv);
        if ((x & 1) == 0) {
            const uint32_t Cb = l.Cb[x / 2], Cr = l.Cr[x / 2];
            r.cbSum += Cb;
            r.crSum += Cr;
            r.cbSq += static_cast<uint64_t>(Cb) * Cb;
            r.crSq += static_cast<uint64_t>(Cr) * Cr;
            r.cbMin = std::min(r.cbMin, Cb);
            r.cbMax = std::max(r.cbMax, Cb);
            r.crMin = std::min(r.crMin, Cr);
            r.crMax = std::max(r.crMax, Cr);
        }
    }
    out = r;
}

uint32_t border(const QcScanLine &l, uint32_t lo, uint32_t hi, uint32_t *columnNearBlack) {
    uint32_t n = 0;
    for (uint32_t x = lo; x < hi; x += l.step)
        if (l.Y[x] <= l.job->nearBlack) {
            ++n;
            ++columnNearBlack[x];
        }
    return n;
}

void columns(const QcScanLine &l, uint32_t lo, uint32_t hi, uint64_t *columnLumaSum) {
    for (uint32_t x = lo; x < hi; x += l.step) columnLumaSum[x] += l.Y[x];
}

// A luminance flash: a large step with one side dark; a red flash: a change into, out of or within
// saturated red.
void flash(const QcScanLine &l, uint32_t lo, uint32_t hi, QcFlashSums &out) {
    const QcScanJob &job = *l.job;
    const uint32_t delta = static_cast<uint32_t>(std::max(job.flashDelta, 0)),
                   dark = static_cast<uint32_t>(std::max(job.flashDark, 0)),
                   redDelta = static_cast<uint32_t>(std::max(job.redDelta, 0)),
                   redCr = static_cast<uint32_t>(std::max(job.redCr, 0)),
                   redCb = static_cast<uint32_t>(std::max(job.redCb, 0));
    for (uint32_t x = lo; x < hi; x += l.step) {
        const uint32_t y = l.Y[x], py = l.P[x], cb = l.Cb[x / 2], cr = l.Cr[x / 2], pcb = l.Pb[x / 2],
                       pcr = l.Pr[x / 2];
        const uint32_t jump = static_cast<uint32_t>(absDiff(y, py));
        const bool luma = jump >= delta && (y < dark || py < dark);
        out.lumaFlashes += luma;
        if (luma) out.maxStep = std::max(out.maxStep, jump);
        const bool redNow = cr >= redCr && cb <= redCb, redBefore = pcr >= redCr && pcb <= redCb;
        const bool change = redNow != redBefore || static_cast<uint32_t>(absDiff(cr, pcr)) >= redDelta;
        out.redFlashes += change && (redNow || redBefore);
    }
}

uint32_t gridPattern(const QcScanLine &l, const uint32_t *Y, const uint32_t *B, const uint32_t *A,
                     uint32_t *line, QcFlashSums &out) {
    const uint32_t edge = static_cast<uint32_t>(std::max(l.job->strongEdge, 0));
    uint32_t j = 0;
    for (uint32_t x = l.x0; x < l.xEnd; x += l.step, ++j) {
        const uint32_t v = Y[x];
        uint32_t m = x + 1 < l.xEnd ? static_cast<uint32_t>(absDiff(v, Y[x + 1])) : 0;
        if (B) m = std::max(m, static_cast<uint32_t>(absDiff(v, B[x])));
        if (j > 0) m = std::max(m, static_cast<uint32_t>(absDiff(v, line[j - 1])));
        if (A) m = std::max(m, static_cast<uint32_t>(absDiff(v, A[j])));
        out.patternHits += m >= edge;
        line[j] = v;
    }
    return j;
}

void pattern(const QcScanLine &l, uint32_t lo, uint32_t hi, uint8_t *pending, bool count, QcFlashSums &out) {
    const int32_t edge = std::max(l.job->strongEdge, 0);
    const uint32_t *Y = l.Y, *A = l.A;
    for (uint32_t x = lo; x < hi; x += l.step) {
        const uint32_t v = Y[x];
        const bool side =
            (x + 1 < l.xEnd && absDiff(v, Y[x + 1]) >= edge) || (x > l.x0 && absDiff(v, Y[x - 1]) >= edge);
        const bool above = A && absDiff(v, A[x]) >= edge;
        if (count) out.patternHits += pending[x] | above;
        pending[x] = side | above;
    }
}

void basicLines(const QcScanJob &job, uint32_t &first, uint32_t &end) {
    const uint32_t step = std::max(job.step, 1u);
    const uint32_t yEnd = std::min({job.y1, job.height, job.frame->height});
    const uint64_t onSurface = yEnd > job.y0 ? (uint64_t{yEnd} - job.y0 + step - 1) / step : 0;
    first = job.firstRow;
    end = static_cast<uint32_t>(std::min<uint64_t>(job.endRow, onSurface));
    if (end < first) end = first;
}

void basicUyvyRow(const QcScanJob &job, const QcScanTables &tb, const uint8_t *row, uint32_t lo, uint32_t hi,
                  uint32_t step, QcLevelHistogram &out) {
    withAdder(job, tb, out, [&](auto &first) {
        uint32_t x = lo;
        if (step == 1) {
            if (x < hi && (x & 1)) { // lone first pixel: the second of its pair
                const uint8_t *q = row + (x - 1) * 2;
                first.add(q[3], q[0], q[2], false);
                ++x;
            }
            for (; x + 1 < hi; x += 2) {
                const uint8_t *q = row + x * 2;
                first.add(q[1], q[0], q[2], true);
                first.add(q[3], q[0], q[2], false);
            }
            if (x < hi) { // lone last pixel: the first of its pair
                const uint8_t *q = row + x * 2;
                first.add(q[1], q[0], q[2], true);
            }
            return;
        }
        for (; x < hi; x += step) {
            const uint8_t *q = row + (x & ~1u) * 2;
            first.add(q[(x & 1) ? 3 : 1], q[0], q[2], (x & 1) == 0);
        }
    });
}

void basicV210Row(const QcScanJob &job, const QcScanTables &tb, const uint8_t *row, uint32_t lo, uint32_t hi,
                  uint32_t step, QcLevelHistogram &out) {
    withAdder(job, tb, out, [&](auto &first) {
        uint32_t group = UINT32_MAX;
        V210Group g = {};
        for (uint32_t x = lo; x < hi; x += step) {
            if (x / kV210GroupPixels != group) { // each sampled pixel's group unpacked in place
                group = x / kV210GroupPixels;
                unpackV210Group(row + static_cast<size_t>(group) * kV210GroupBytes, g);
            }
            const uint32_t k = x % kV210GroupPixels;
            first.add(g.y[k], g.cb[k / 2], g.cr[k / 2], (x & 1) == 0);
        }
    });
}

void basicUyvy(const QcScanJob &job, const QcScanTables &tb, uint32_t lo, uint32_t hi, QcLevelAccum &out) {
    const uint32_t step = std::max(job.step, 1u);
    uint32_t first, end;
    basicLines(job, first, end);
    for (uint32_t i = first; i < end; ++i)
        basicUyvyRow(job, tb, job.frame->row(i * step + job.y0), lo, hi, step, out.portable);
}

void basicV210(const QcScanJob &job, const QcScanTables &tb, uint32_t lo, uint32_t hi, QcLevelAccum &out) {
    const uint32_t step = std::max(job.step, 1u);
    uint32_t first, end;
    basicLines(job, first, end);
    for (uint32_t i = first; i < end; ++i)
        basicV210Row(job, tb, job.frame->row(i * step + job.y0), lo, hi, step, out.portable);
}

} // namespace portable

} // namespace kxv::qc
