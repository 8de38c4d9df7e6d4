#include "qc/qc_verdicts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kxv::qc {

// Limits of the verdict rules (shares, or differences in units of the largest code).
constexpr double kMostlyLevel = 0.8;          // near-black or near-white share of a picture judged as such
constexpr double kRepeatRange = 0.05;         // a repeated line must have at least this luma range
constexpr double kDropoutLevel = 0.85;        // near-black or near-white share of a dropout line
constexpr double kDropoutStep = 0.08;         // mean step to the neighbouring lines of a dropout
constexpr double kLineErrorLevel = 0.35;      // dark or bright share that makes a line plain or not
constexpr double kSpikeStep = 0.07;           // line mean off the neighbours' mean: a spike
constexpr double kLineDefectStep = 0.22;      // ... a dropout (dark or bright) or a luma line error
constexpr double kLineErrorStep = 0.12;       // ... a luma line error on a plain line
constexpr double kChromaLineStep = 0.1;       // chroma off the neighbours' mean: a chroma line error
constexpr double kChromaLineLumaStep = 0.05;  // ... while luma stays within this
constexpr double kChromaLineVariance = 0.025; // ... on a line of at most this chroma variance
constexpr double kBandRowRoughness = 0.16;    // rows rougher than this are not banding
constexpr double kBandRowGain = 1.0 / 0.06;
constexpr double kBandColumnSecond = 0.006; // column profile second difference of smooth banding
constexpr double kBandColumnGain = 250.0;
constexpr double kBorderShare = 0.98;          // near-black share of a border row or column
constexpr double kLegalRangeShare = 0.001;     // luma outside black..white: more fails
constexpr double kLegalRangeGain = 1000.0;     // score: the share in units of the limit
constexpr double kSoftnessGain = 1.0 / 0.12;   // mean gradient of a picture judged fully sharp: 0.12
constexpr double kGridRatio = 1.35;            // 8 x 8 grid against interior gradient: onset
constexpr double kGridRatioGain = 1.0 / 0.65;  // ... reaching 1 at 2.0
constexpr double kGridExcess = 0.01;           // ... and the grid at least this above the interior
constexpr double kEdgeRatio = 1.25;            // 16-pixel grid edges against edges between: onset
constexpr double kEdgeExcess = 0.0015;         // ... and at least this share above them
constexpr uint64_t kRingingHits = 16;          // ringing needs this many edges that ring
constexpr double kProgressiveInterline = 0.02; // interline difference of a progressive picture
constexpr double kProgressiveScore = 0.75;     // progressive score that decides the field order
constexpr double kStillFactor = 1.5;           // times the frozen-frame threshold: unchanged
constexpr double kStaticFloor = 0.003;         // least limit of an unchanged field
constexpr double kBlockActivity = 0.01;        // a stuck block has at least this texture
constexpr double kMovingFactor = 4.0;          // times the frozen-frame threshold: changing
constexpr double kStuckShareCeiling = 0.7;     // stuck share above which the picture is still
constexpr double kDisplacementLow = 0.004;     // frame change where displacement counts in
constexpr double kDisplacementHigh = 0.08;     // ... and from where it counts out
// The gains stand for the reciprocals the rules are written with; these are their exact doubles.
static_assert(kBandRowGain == 16.666666666666668 && kSoftnessGain == 8.333333333333334 &&
              kGridRatioGain == 1.5384615384615383);

double clamp01(double x) {
    return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0;
}

namespace {

constexpr uint64_t kCountMax = std::numeric_limits<uint32_t>::max();

uint32_t saturate(uint64_t v) {
    return static_cast<uint32_t>(std::min(v, kCountMax));
}

// a x b + c, held at 2^32 - 1.
uint32_t saturatingCount(uint64_t a, uint64_t b, uint64_t c) {
    if (a != 0 && b > kCountMax / a) return static_cast<uint32_t>(kCountMax);
    return saturate(std::min(a * b, kCountMax) + std::min(c, kCountMax));
}

// a / b, 0 when b is 0.
double ratioOf(uint64_t a, uint64_t b) {
    return b ? static_cast<double>(a) / static_cast<double>(b) : 0.0;
}

// value / threshold for the scores, 0 when the threshold is not above 0.
double perThreshold(double value, double threshold) {
    return threshold > 0.0 ? value / threshold : 0.0;
}

void writeChannel(QcChannelStats &c, const QcComponentStats &b, double M) {
    c.fullScale = 1.0;
    if (b.count == 0) {
        c.max = c.min = 0.0;
        return;
    }
    const double n = static_cast<double>(b.count);
    c.max = b.max / M;
    c.min = b.min / M;
    c.mean = static_cast<double>(b.sum) / (n * M);
    c.aboveTolerance = b.aboveCeiling / n;
    c.aboveHigh = b.aboveHigh / n;
    c.belowLow = b.belowLow / n;
    c.belowTolerance = b.belowFloor / n;
}

constexpr double kFixedOne = 1.0 / 1048576.0; // 2^-20

void writeRgb(double &max, double &min, double &mean, const QcRgbStats &b) {
    if (b.count == 0) {
        max = min = mean = 0.0;
        return;
    }
    max = b.max * kFixedOne;
    min = b.min * kFixedOne;
    mean = static_cast<double>(b.sum) * kFixedOne / static_cast<double>(b.count);
}

void writeCount(QcCountCheck &c, uint64_t count, double ratio, double value, double threshold, bool detected,
                double score) {
    c.count = saturate(count);
    c.ratio = ratio;
    c.value = value;
    c.threshold = threshold;
    c.status = detected ? KX_QC_DETECTED : KX_QC_PASS;
    c.score = clamp01(score);
}

// Count checks judged on ratio alone.
void ratioCheck(QcCountCheck &c, uint64_t count, double ratio, double threshold) {
    writeCount(c, count, ratio, ratio, threshold, ratio >= threshold, perThreshold(ratio, threshold));
}

// Count checks that also fail on a minimum number of events (`events` counts as one full score).
void eventCheck(QcCountCheck &c, uint64_t count, double ratio, double threshold, uint64_t events) {
    const bool detected = count >= events || ratio >= threshold;
    writeCount(
        c, count, ratio, ratio, threshold, detected,
        std::max(static_cast<double>(count) / static_cast<double>(events), perThreshold(ratio, threshold)));
}

// Per-line profile row, in the order of the lines that have samples.
struct ProfileRow {
    double mean, range, black, white;
    double cb, cr, chromaVar;
    bool chroma;
};

} // namespace

QcRoughness profileRoughness(const std::vector<double> &v, double M) {
    QcRoughness r;
    const size_t n = v.size();
    if (n < 4 || M <= 0) return r;
    // Least-squares line a + b i over i = 0..n-1.
    double si = 0, sv = 0, sii = 0, siv = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        si += x;
        sv += v[i];
        sii += x * x;
        siv += x * v[i];
    }
    const double dn = static_cast<double>(n);
    const double den = dn * sii - si * si;
    const double b = den != 0.0 ? (dn * siv - si * sv) / den : 0.0;
    const double a = (sv - b * si) / dn;
    std::vector<double> res(n);
    double sq = 0, ab = 0;
    for (size_t i = 0; i < n; ++i) {
        res[i] = v[i] - (a + b * static_cast<double>(i));
        sq += res[i] * res[i];
        ab += std::fabs(res[i]);
    }
    double second = 0;
    for (size_t i = 1; i + 1 < n; ++i) second += std::fabs(res[i] - (res[i - 1] + res[i + 1]) / 2.0);
    r.rms = std::sqrt(sq / dn) / M;
    r.meanAbs = ab / dn / M;
    r.second = second / static_cast<double>(n - 2) / M;
    return r;
}

QcRowEvents qcRowProfile(const QcScanTotals &t, const QcScanJob &job, bool banding, double bandThreshold) {
    QcRowEvents ev;
    const uint64_t N = t.luma.count;
    if (N == 0) return ev;
    const double M = job.maxCode;
    const bool mostlyBlackOrWhite =
        ratioOf(t.nearBlackCount, N) > kMostlyLevel || ratioOf(t.nearWhiteCount, N) > kMostlyLevel;

    std::vector<ProfileRow> rows;
    const size_t lines = t.rowLumaCount.size();
    rows.reserve(std::min<size_t>(lines, job.endRow));
    for (size_t y = 0; y < lines; ++y) {
        const uint32_t n = t.rowLumaCount[y];
        if (n == 0) continue;
        ProfileRow p{};
        const double dn = n;
        p.mean = static_cast<double>(t.rowLumaSum[y]) / dn;
        p.range = static_cast<double>(t.rowLumaMax[y]) - static_cast<double>(t.rowLumaMin[y]);
        p.black = t.rowDark[y] / dn;
        p.white = t.rowBright[y] / dn;
        const uint32_t c = t.rowChromaCount[y];
        if (c > 0) {
            const double dc = c;
            p.cb = static_cast<double>(t.rowCbSum[y]) / dc;
            p.cr = static_cast<double>(t.rowCrSum[y]) / dc;
            p.chromaVar = std::max(static_cast<double>(t.rowCbSq[y]) / dc - p.cb * p.cb, 0.0) +
                          std::max(static_cast<double>(t.rowCrSq[y]) / dc - p.cr * p.cr, 0.0);
            p.chroma = true;
        } else {
            p.cb = p.cr = M * 0.5;
        }
        rows.push_back(p);
    }

    const size_t L = rows.size();
    const size_t margin = L < 25 ? 1 : L / 12;
    auto inBand = [&](size_t r) { return r >= margin && r + margin < L; };
    const bool hashesMatch = job.rowHashOn && t.rowHashes.size() == L;

    for (size_t r = 0; r < L; ++r) {
        if (!inBand(r)) continue;
        const ProfileRow &p = rows[r];
        if (hashesMatch && r > 0 && p.range / M > kRepeatRange && p.black < kDropoutLevel &&
            p.white < kDropoutLevel) {
            ev.repeats += t.rowHashes[r] == t.rowHashes[r - 1];
            if (r >= 2) ev.alternateRepeats += t.rowHashes[r] == t.rowHashes[r - 2];
        }
        if (!mostlyBlackOrWhite && (p.black > kDropoutLevel || p.white > kDropoutLevel)) {
            const bool stepAbove = r == 0 || std::fabs(p.mean - rows[r - 1].mean) / M >= kDropoutStep;
            const bool stepBelow = r + 1 == L || std::fabs(p.mean - rows[r + 1].mean) / M >= kDropoutStep;
            if (stepAbove && stepBelow) ++ev.dropouts;
        }
    }

    if (!mostlyBlackOrWhite) {
        for (size_t r = 1; r + 1 < L; ++r) {
            if (!inBand(r)) continue;
            const ProfileRow &p = rows[r], &up = rows[r - 1], &down = rows[r + 1];
            const double d2 = std::fabs(p.mean - (up.mean + down.mean) / 2.0) / M;
            const bool darkOrBright = p.black > kLineErrorLevel || p.white > kLineErrorLevel;
            const bool plain = p.black < kLineErrorLevel && p.white < kLineErrorLevel;
            // A line stands out only when it lies above both neighbour lines or below both: the
            // lines beside a defect line, or on either side of a horizontal edge of the picture,
            // differ from one neighbour only.
            const bool standsOut =
                (p.mean > up.mean && p.mean > down.mean) || (p.mean < up.mean && p.mean < down.mean);
            if (standsOut) {
                if (d2 > kSpikeStep) ++ev.spikes;
                if (d2 > kLineDefectStep) {
                    if (darkOrBright) ++ev.dropouts;
                    if (plain) ++ev.lumaLineErrors;
                } else if (d2 > kLineErrorStep && plain) {
                    ++ev.lumaLineErrors;
                }
            }
            if (p.chroma && up.chroma && down.chroma) {
                const double dCb = p.cb - (up.cb + down.cb) / 2.0;
                const double dCr = p.cr - (up.cr + down.cr) / 2.0;
                const double e = std::sqrt(dCb * dCb + dCr * dCr) / M;
                if (e > kChromaLineStep && d2 < kChromaLineLumaStep &&
                    p.chromaVar / (M * M) < kChromaLineVariance)
                    ++ev.chromaLineErrors;
            }
        }
    }

    if (banding && !mostlyBlackOrWhite) {
        std::vector<double> rowMeans(L), colMeans;
        for (size_t r = 0; r < L; ++r) rowMeans[r] = rows[r].mean;
        if (job.columnProfileOn) {
            for (size_t x = 0; x < t.columnCount.size(); ++x)
                if (t.columnCount[x] > 0)
                    colMeans.push_back(static_cast<double>(t.columnLumaSum[x]) / t.columnCount[x]);
        }
        const QcRoughness row = profileRoughness(rowMeans, M), col = profileRoughness(colMeans, M);
        const double ratio = col.rms / (row.rms + 0.001);
        const double f1 = clamp01((kBandRowRoughness - row.rms) * kBandRowGain);
        const double f2 = clamp01(2.5 * ratio - 2.5);
        const double f3 = 0.5 * clamp01((kBandColumnSecond - col.second) * kBandColumnGain) + 0.5;
        ev.bandScore = f3 * col.rms * f1 * f2;
        ev.bandCount = ev.bandScore >= bandThreshold ? static_cast<uint32_t>(col.meanAbs * M + 0.5) : 0;
    }
    return ev;
}

void qcHashRepeats(const std::vector<uint64_t> &h, QcRowEvents &ev) {
    ev.repeats = ev.alternateRepeats = 0;
    for (size_t r = 1; r < h.size(); ++r) {
        ev.repeats += h[r] == h[r - 1];
        if (r >= 2) ev.alternateRepeats += h[r] == h[r - 2];
    }
}

QcBorderCounts qcFindBorders(const QcScanTotals &t, const QcRegion &roi) {
    QcBorderCounts b;
    // A line is border when at least 98 % of its samples are near-black. Lines the sampling did
    // not visit carry no samples; they belong to the border when the visited lines on both sides
    // of them do, so a sampled picture reports its borders in picture lines as well.
    auto isBorder = [](uint32_t nearBlack, uint32_t samples) {
        return samples > 0 && static_cast<double>(nearBlack) / samples >= kBorderShare;
    };
    auto scan = [&](const std::vector<uint32_t> &nb, const std::vector<uint32_t> &samples, uint32_t first,
                    uint32_t end, bool forward) -> uint32_t {
        if (end <= first || samples.size() < end || nb.size() < end) return 0;
        const uint32_t span = end - first;
        uint32_t count = 0;
        for (uint32_t k = 0; k < span; ++k) {
            const uint32_t i = forward ? first + k : end - 1 - k;
            if (samples[i] == 0) continue;
            if (!isBorder(nb[i], samples[i])) return k;
            count = k + 1;
        }
        return count == 0 ? 0 : span; // every visited line is border
    };
    b.top = scan(t.rowNearBlack, t.rowSamples, roi.y0, roi.y1, true);
    b.bottom = scan(t.rowNearBlack, t.rowSamples, roi.y0, roi.y1, false);
    b.left = scan(t.columnNearBlack, t.columnSamples, roi.x0, roi.x1, true);
    b.right = scan(t.columnNearBlack, t.columnSamples, roi.x0, roi.x1, false);
    return b;
}

void qcClassifyBlocks(const QcBlockMap &map, uint32_t bw, uint32_t firstRow, uint32_t endRow, double M,
                      double ft, std::vector<uint8_t> &classes) {
    const size_t end = std::min({static_cast<size_t>(endRow) * bw, map.samples.size(), classes.size()});
    for (size_t i = static_cast<size_t>(firstRow) * bw; i < end; ++i) {
        const uint32_t n = map.samples[i];
        uint8_t c = 0;
        if (n != 0) {
            const double diff = static_cast<double>(map.difference[i]) / (M * n);
            const double act = static_cast<double>(map.activity[i]) / (2.0 * M * n);
            if (diff <= kStillFactor * ft && act >= kBlockActivity) c |= kQcBlockStill;
            if (diff >= kMovingFactor * ft) c |= kQcBlockMoving;
        }
        classes[i] = c;
    }
}

namespace {

// One call of the verdicts: the inputs, what several steps share, and the steps in the order they
// run (the field-order step reads the combing ratio the count step wrote).
struct Verdicts {
    QCRECORD &r;
    const QcSettings &s;
    const QcMeasures &in;
    const QcScanJob &job;
    const QcScanTotals &t;
    const QcFlashCounts noFlashes{};
    const QcFlashCounts &fc;
    const QcRowEvents &ev;
    const double M;
    const uint64_t N;
    const double R1; // sampled lines less one, at least 1: the per-line rate of line events
    const QcRegion roi;
    // The frame change: also what the frozen, scene, displacement, cadence and stuck-block
    // verdicts judge.
    const double d;
    double blockScore = 0.0; // from detail(), judged by counts()

    Verdicts(QCRECORD &record, const QcSettings &settings, const QcMeasures &measures)
        : r(record), s(settings), in(measures), job(*measures.job), t(*measures.scan),
          fc(measures.flash ? *measures.flash : noFlashes), ev(measures.events), M(job.maxCode),
          N(t.luma.count),
          R1(std::max<double>(static_cast<double>(record.rowsAnalysed) - 1.0, 1.0)), roi{job.x0, job.x1,
                                                                                         job.y0, job.y1},
          d(t.diffLumaCount ? static_cast<double>(t.diffLumaSum) / (t.diffLumaCount * job.maxCode) : 0.0) {}

    // Channel statistics, RGB, range violations, hue and the repeated-line count.
    void channels() {
        if (!r.luma.disable) writeChannel(r.luma, t.luma, M);
        if (!r.cb.disable) writeChannel(r.cb, t.cb, M);
        if (!r.cr.disable) writeChannel(r.cr, t.cr, M);
        if (!r.saturation.disable) writeChannel(r.saturation, t.saturation, M);

        // RGB.
        if (!r.rgb.disable) {
            writeRgb(r.rgb.redMax, r.rgb.redMin, r.rgb.redMean, t.red);
            writeRgb(r.rgb.greenMax, r.rgb.greenMin, r.rgb.greenMean, t.green);
            writeRgb(r.rgb.blueMax, r.rgb.blueMin, r.rgb.blueMean, t.blue);
        }
        if (!r.rgbAll.disable) writeRgb(r.rgbAll.max, r.rgbAll.min, r.rgbAll.mean, t.rgbAll);

        if (!r.rangeViolations.disable) r.rangeViolations.percent = 100.0 * ratioOf(t.outOfRange, N);
        if (!r.hue.disable) r.hue.meanHue = t.hueCount ? t.hueSum / static_cast<double>(t.hueCount) : 0.0;
        if (!r.repeatedLines.disable) r.repeatedLines.count = ev.repeats;
    }

    // Change statistics, written whenever a difference was measured.
    void change() {
        auto psnr = [](double mse) { return mse > 0.0 ? 10.0 * std::log10(1.0 / mse) : 100.0; };
        if (t.diffLumaCount) {
            const double mse = t.diffLumaSq / (t.diffLumaCount * M * M);
            r.lumaChange.meanAbsDiff = d;
            r.changeMse.luma = mse;
            r.changePsnr.luma = psnr(mse);
        }
        if (t.diffChromaCount) {
            const double n = static_cast<double>(t.diffChromaCount);
            const double mseCb = t.diffCbSq / (n * M * M), mseCr = t.diffCrSq / (n * M * M);
            r.cbChange.meanAbsDiff = static_cast<double>(t.diffCbSum) / (n * M);
            r.crChange.meanAbsDiff = static_cast<double>(t.diffCrSum) / (n * M);
            r.changeMse.cb = mseCb;
            r.changeMse.cr = mseCr;
            r.changePsnr.cb = psnr(mseCb);
            r.changePsnr.cr = psnr(mseCr);
        }
    }

    // Black and white pictures; luma outside black..white.
    void levels() {
        auto levelFrame = [&](QcLevelFrame &f, uint64_t hits, double threshold) {
            f.ratio = ratioOf(hits, N);
            f.threshold = threshold;
            f.status = f.ratio >= threshold ? KX_QC_DETECTED : KX_QC_PASS;
            f.score = clamp01(perThreshold(f.ratio, threshold));
        };
        if (!r.blackFrame.disable) levelFrame(r.blackFrame, t.nearBlackCount, s.blackFrame);
        if (!r.whiteFrame.disable) levelFrame(r.whiteFrame, t.nearWhiteCount, s.whiteFrame);

        // Luma outside black..white.
        if (!r.lumaLegalRange.disable) {
            if (N == 0) {
                r.lumaLegalRange.status = KX_QC_PASS;
                r.lumaLegalRange.score = 1.0;
            } else {
                const double q = ratioOf(t.outsideLegal, N);
                const bool fail = q > kLegalRangeShare;
                r.lumaLegalRange.status = fail ? KX_QC_DETECTED : KX_QC_PASS;
                r.lumaLegalRange.score =
                    fail ? std::min(q * kLegalRangeGain, 1.0) : 1.0 - clamp01(q * kLegalRangeGain);
            }
        }
    }

    // Flashes and patterns.
    void flash() {
        if (!r.flash.disable) {
            QcFlashCheck &f = r.flash;
            if (in.previous) {
                f.lumaFlashArea = ratioOf(fc.lumaFlashes, fc.flashSamples);
                f.redFlashArea = ratioOf(fc.redFlashes, fc.flashSamples);
                f.maxLumaStep = fc.maxStep / M;
                f.flashStep = s.flashStep;
                f.flashAreaLimit = s.flashAreaLimit;
                f.lumaFlashStatus = f.lumaFlashArea > s.flashAreaLimit ? KX_QC_DETECTED : KX_QC_PASS;
                f.redFlashStatus = f.redFlashArea > s.flashAreaLimit ? KX_QC_DETECTED : KX_QC_PASS;
                f.flashScore =
                    clamp01(perThreshold(std::max(f.lumaFlashArea, f.redFlashArea), s.flashAreaLimit));
            }
            f.patternArea = ratioOf(fc.patternHits, fc.patternSamples);
            f.patternStatus = f.patternArea >= s.patternAreaLimit ? KX_QC_DETECTED : KX_QC_PASS;
            f.patternAreaLimit = s.patternAreaLimit;
            f.patternScore = clamp01(perThreshold(f.patternArea, s.patternAreaLimit));
        }
    }

    // Borders and the active area.
    void borders() {
        if (job.borderProfileOn) {
            const QcBorderCounts b = qcFindBorders(t, roi);
            if (!r.borders.disable) {
                r.borders.top = b.top;
                r.borders.left = b.left;
                r.borders.bottom = b.bottom;
                r.borders.right = b.right;
            }
            if (!r.activeArea.disable) {
                QcActiveArea &a = r.activeArea;
                const int64_t w = static_cast<int64_t>(roi.x1 - roi.x0) - b.left - b.right;
                const int64_t h = static_cast<int64_t>(roi.y1 - roi.y0) - b.top - b.bottom;
                a.left = roi.x0 + b.left;
                a.top = roi.y0 + b.top;
                a.width = w > 0 ? static_cast<uint32_t>(w) : 0;
                a.height = h > 0 ? static_cast<uint32_t>(h) : 0;
                a.topBorder = b.top;
                a.leftBorder = b.left;
                a.bottomBorder = b.bottom;
                a.rightBorder = b.right;
                const bool any = b.top || b.left || b.bottom || b.right;
                a.status = any ? KX_QC_DETECTED : KX_QC_PASS;
                a.score = any ? 1.0 : 0.0;
            }
        }
    }

    // Detail, sharpness and the coding-block score.
    void detail() {
        double meanGradient = 0.0;
        if (job.gradientOn && t.gradientCount > 0) {
            const double n = static_cast<double>(t.gradientCount);
            const double edgeFraction = t.gradientOver / n;
            meanGradient = static_cast<double>(t.gradientSum) / (2.0 * n * M);
            if (!r.detail.disable) {
                r.detail.edgeFraction = edgeFraction;
                r.detail.meanGradient = meanGradient;
                r.detail.score = clamp01((edgeFraction + meanGradient) / 2.0);
            }
        }
        if (!r.sharpness.disable) {
            r.sharpness.meanGradient = meanGradient;
            r.sharpness.softness = 1.0 - clamp01(kSoftnessGain * meanGradient);
            r.sharpness.verticalGradient =
                t.verticalCount ? static_cast<double>(t.verticalSum) / (t.verticalCount * M) : 0.0;
            r.sharpness.alternateLineRepeats = ev.alternateRepeats;
        }

        // Coding-block score: 8 x 8 grid gradients against interior gradients, and 16-pixel grid
        // edges against edges between the grid lines.
        double blockA = 0.0, blockB = 0.0;
        if (t.gridCount > 0 && t.interiorCount > 0) {
            const double b = static_cast<double>(t.gridSum) / t.gridCount;
            const double i = static_cast<double>(t.interiorSum) / t.interiorCount;
            blockA = clamp01(clamp01((b / (i + 1.0) - kGridRatio) * kGridRatioGain) *
                             clamp01((b - i - kGridExcess * M) * 50.0 / M));
        }
        if (t.gridPositions > 0 && t.offGridPositions > 0) {
            const double h = static_cast<double>(t.gridEdgeHits) / t.gridPositions;
            const double k = static_cast<double>(t.offGridEdgeHits) / t.offGridPositions;
            blockB = clamp01(clamp01(2.0 * (h / (k + 1e-9) - kEdgeRatio)) *
                             clamp01((h - k - kEdgeExcess) * 250.0));
        }
        blockScore = std::max(blockA, blockB);
        if (!r.blockinessLevel.disable || !r.blockiness.disable) {
            r.sharpness.blockScore = blockScore;
            if (!r.blockinessLevel.disable) r.blockinessLevel.score = blockScore;
        }
    }

    // Count checks of the line events, combing and impulses.
    void counts() {
        if (!r.repeatedLineCheck.disable)
            ratioCheck(r.repeatedLineCheck, ev.repeats, ev.repeats / R1, s.repeatedLineCheck);
        if (!r.combing.disable)
            ratioCheck(r.combing, t.combHits, ratioOf(t.combHits, t.combCount), s.combing);
        if (!r.lineDropouts.disable)
            eventCheck(r.lineDropouts, ev.dropouts, ev.dropouts / R1, s.lineDropouts, 2);
        if (!r.rowSpikes.disable) eventCheck(r.rowSpikes, ev.spikes, ev.spikes / R1, s.rowSpikes, 2);
        if (!r.lumaLineErrors.disable)
            eventCheck(r.lumaLineErrors, ev.lumaLineErrors, ev.lumaLineErrors / R1, s.lumaLineErrors, 1);
        if (!r.chromaLineErrors.disable)
            eventCheck(r.chromaLineErrors, ev.chromaLineErrors, ev.chromaLineErrors / R1, s.chromaLineErrors,
                       1);
        if (!r.lumaImpulses.disable) {
            const uint64_t P = r.pixelsPerRow ? r.pixelsPerRow : 1;
            const uint32_t count = saturatingCount(
                P, static_cast<uint64_t>(ev.lumaLineErrors) + ev.chromaLineErrors, t.impulseHits);
            eventCheck(r.lumaImpulses, count, ratioOf(count, N ? N : t.impulseCount), s.lumaImpulses, 4);
        }
        if (!r.chromaImpulses.disable) {
            const uint64_t P2 = r.pixelsPerRow ? r.pixelsPerRow : 2;
            const uint32_t count = saturatingCount(P2 / 2, ev.chromaLineErrors, t.spotHits);
            eventCheck(r.chromaImpulses, count, ratioOf(count, t.spotCount ? t.spotCount : N / 2),
                       s.chromaImpulses, 4);
        }
        if (!r.columnBanding.disable)
            ratioCheck(r.columnBanding, ev.bandCount, ev.bandScore, s.columnBanding);
    }

    // Count checks of the detectors: ringing, stuck and dark pixels, noise, blockiness.
    void detectorCounts() {
        if (!r.ringing.disable) {
            const double ratio = ratioOf(t.ringHits, t.ringEdges);
            writeCount(
                r.ringing, t.ringHits, ratio, ratio, s.ringing,
                t.ringHits >= kRingingHits && ratio >= s.ringing,
                std::max(t.ringHits / static_cast<double>(kRingingHits), perThreshold(ratio, s.ringing)));
        }
        if (!r.stuckPixels.disable || !r.stuckPixelCount.disable) {
            if (!r.stuckPixelCount.disable) r.stuckPixelCount.count = saturate(t.stuckHits);
            if (!r.stuckPixels.disable)
                eventCheck(r.stuckPixels, t.stuckHits, ratioOf(t.stuckHits, N), s.stuckPixels, 3);
        }
        if (!r.darkSpots.disable) ratioCheck(r.darkSpots, t.darkHits, ratioOf(t.darkHits, N), s.darkSpots);
        if (!r.noise.disable) {
            const uint64_t enough = std::max<uint64_t>(N / 20, 64);
            const double c = ratioOf(t.textureHits, t.textureCount);
            const double e = ratioOf(t.chromaEdgeHits, t.chromaEdgeCount);
            const double fine = t.fineCount >= enough ? ratioOf(t.fineHits, t.fineCount) : 0.0;
            const double a =
                t.chromaOnFlatCount >= enough
                    ? clamp01(static_cast<double>(t.chromaOnFlatSum) / (2.0 * M * t.chromaOnFlatCount) * 30.0)
                    : 0.0;
            const double value = std::max({c, e, fine, a});
            const double flatHits = static_cast<double>(t.chromaOnFlatCount) * a + 0.5;
            const uint64_t flatCount =
                flatHits >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(flatHits);
            const uint64_t count = std::max({flatCount, t.textureHits, t.chromaEdgeHits, t.fineHits});
            writeCount(r.noise, count, value, value, s.noise, value >= s.noise, perThreshold(value, s.noise));
        }
        if (!r.blockiness.disable) {
            writeCount(r.blockiness, 0, blockScore, blockScore, s.blockiness, blockScore >= s.blockiness,
                       perThreshold(blockScore, s.blockiness));
        }
    }

    // The field sums were measured against a picture that differs.
    bool haveFields() const { return in.previous && t.diffLumaCount > 0 && in.field; }
    // Mean difference of one field sum in units of maxCode (1 without samples).
    double fieldMean(uint64_t sum, uint64_t count) const {
        return count ? static_cast<double>(sum) / (static_cast<double>(count) * M) : 1.0;
    }

    // Field order from the field sums: progressive, even field first or odd field first.
    void fieldOrder() {
        if (!haveFields() || r.fieldOrder.disable) return;
        const QcFieldSums &fs = *in.field;
        const double evenCross = fieldMean(fs.evenCrossSum, fs.evenCrossCount);
        const double oddCross = fieldMean(fs.oddCrossSum, fs.oddCrossCount);
        const double interline = fieldMean(fs.interlineSum, fs.interlineCount);
        const double evenLead = clamp01((oddCross - evenCross) / (oddCross + evenCross + 1e-9));
        const double oddLead = clamp01((evenCross - oddCross) / (oddCross + evenCross + 1e-9));
        const double progressive = clamp01((kProgressiveInterline - interline) * 50.0);
        QcFieldOrderCheck &f = r.fieldOrder;
        f.evenLeadScore = evenLead;
        f.oddLeadScore = oddLead;
        f.progressiveScore = progressive;
        f.threshold = s.fieldOrder;
        uint32_t decision = KX_QC_FIELD_ORDER_UNDECIDED;
        double confidence = 0.0;
        if (progressive >= kProgressiveScore && r.combing.ratio < s.combing) {
            decision = KX_QC_FIELD_ORDER_PROGRESSIVE;
            confidence = progressive;
        } else if (evenLead >= oddLead && evenLead >= s.fieldOrder) {
            decision = KX_QC_FIELD_ORDER_EVEN_FIRST;
            confidence = evenLead;
        } else if (oddLead >= s.fieldOrder) {
            decision = KX_QC_FIELD_ORDER_ODD_FIRST;
            confidence = oddLead;
        }
        f.fieldOrder = decision;
        f.confidence = confidence;
        f.status = decision != KX_QC_FIELD_ORDER_UNDECIDED ? KX_QC_DETECTED : KX_QC_PASS;
        if (s.expectedFieldOrder != 0 && decision != KX_QC_FIELD_ORDER_UNDECIDED)
            f.mismatch = decision != s.expectedFieldOrder ? KX_QC_MISMATCH : KX_QC_MATCH;
    }

    // Cadence: a field (or both, a frame) unchanged from the previous picture; the change-spike
    // difference with it.
    void cadence() {
        if (!haveFields()) return;
        const QcFieldSums &fs = *in.field;
        const double evenTemporal = fieldMean(fs.evenTemporalSum, fs.evenTemporalCount);
        const double oddTemporal = fieldMean(fs.oddTemporalSum, fs.oddTemporalCount);
        const double staticLimit = std::max(kStillFactor * s.frozenFrame, kStaticFloor);
        const uint32_t fieldRepeat =
            (staticLimit >= evenTemporal ? 1u : 0u) + (staticLimit >= oddTemporal ? 2u : 0u);
        if (!r.cadence.disable) {
            QcCadenceCheck &c = r.cadence;
            c.fieldRepeat = fieldRepeat;
            c.difference = d;
            c.staticLimit = staticLimit;
            c.status = KX_QC_PASS; // evaluated, nothing repeated
            if (fieldRepeat == 3 && d <= kStillFactor * s.frozenFrame) {
                c.cadence = KX_QC_CADENCE_REPEATED_FRAMES;
                c.status = KX_QC_DETECTED;
                c.confidence = c.score = 1.0;
            } else if (fieldRepeat == 1 || fieldRepeat == 2) {
                c.cadence = KX_QC_CADENCE_REPEATED_FIELDS;
                c.status = KX_QC_DETECTED;
                c.confidence = c.score = 0.5;
            }
        }
        if (!r.changeSpike.disable) r.changeSpike.difference = d;
    }

    // Stuck blocks: unchanged blocks with texture next to blocks that change.
    void stuckBlocks() {
        if (!r.stuckBlocks.disable && in.blocks && job.blocksAcross > 0 && job.blocksDown > 0 &&
            in.blocks->samples.size() >= static_cast<size_t>(job.blocksAcross) * job.blocksDown) {
            const QcBlockMap &map = *in.blocks;
            const uint32_t bw = job.blocksAcross, bh = job.blocksDown;
            const size_t blocks = static_cast<size_t>(bw) * bh;
            const double ft = s.frozenFrame;
            std::vector<uint8_t> own;
            const std::vector<uint8_t> *classes = in.blockClasses;
            if (!classes || classes->size() < blocks) {
                own.assign(blocks, 0);
                qcClassifyBlocks(map, bw, 0, bh, M, ft, own);
                classes = &own;
            }
            const uint8_t *c = classes->data();
            auto moving = [c](size_t i) { return (c[i] & kQcBlockMoving) != 0; };
            uint64_t flagged = 0, flaggedPixels = 0, allPixels = 0;
            for (uint32_t by = 0; by < bh; ++by) {
                for (uint32_t bx = 0; bx < bw; ++bx) {
                    const size_t i = static_cast<size_t>(by) * bw + bx;
                    allPixels += map.samples[i];
                    if (!(c[i] & kQcBlockStill)) continue;
                    const bool nextToMoving = (bx > 0 && moving(i - 1)) || (bx + 1 < bw && moving(i + 1)) ||
                                              (by > 0 && moving(i - bw)) || (by + 1 < bh && moving(i + bw));
                    if (nextToMoving) {
                        ++flagged;
                        flaggedPixels += map.samples[i];
                    }
                }
            }
            if (allPixels > 0) {
                const double ratio = ratioOf(flaggedPixels, allPixels);
                const double change =
                    t.diffLumaCount ? d
                                    : (map.totalSamples
                                           ? static_cast<double>(map.totalDifference) / (map.totalSamples * M)
                                           : 0.0);
                const double value = ratio * clamp01((change - kMovingFactor * ft) * 50.0) *
                                     (1.0 - clamp01((ratio - kStuckShareCeiling) * 5.0));
                writeCount(r.stuckBlocks, flagged, ratio, value, s.stuckBlocks, value >= s.stuckBlocks,
                           perThreshold(value, s.stuckBlocks));
            }
        }
    }

    // Verdicts against the previous picture.
    void windows() {
        if (in.previous && t.diffLumaCount > 0 && job.previousOn) {
            if (!r.frozenFrame.disable) {
                QcWindowCheck &f = r.frozenFrame;
                f.value = d;
                f.threshold = s.frozenFrame;
                f.status = s.frozenFrame >= d ? KX_QC_DETECTED : KX_QC_PASS;
                f.score = clamp01(1.0 - perThreshold(d, s.frozenFrame));
            }
            if (!r.sceneChange.disable) {
                QcWindowCheck &c = r.sceneChange;
                c.value = 100.0 * d;
                c.threshold = s.sceneChange;
                c.status = c.value >= s.sceneChange ? KX_QC_DETECTED : KX_QC_PASS;
                c.score = clamp01(perThreshold(c.value, s.sceneChange));
            }
            if (!r.displacement.disable) {
                QcWindowCheck &m = r.displacement;
                const double n = t.motionCount ? static_cast<double>(t.motionSum) / (t.motionCount * M) : d;
                const double f = d > 0.0 ? clamp01((d - n) / d) : 0.0;
                m.value = f * clamp01((d - kDisplacementLow) * 25.0) *
                          (1.0 - clamp01((d - kDisplacementHigh) * 25.0));
                m.threshold = s.displacement;
                m.status = m.value >= s.displacement ? KX_QC_DETECTED : KX_QC_PASS;
                m.score = clamp01(perThreshold(m.value, s.displacement));
                r.sharpness.stability = 1.0 - m.score;
            }
            if (!r.changePercent.disable) r.changePercent.value = 100.0 * d;
        }
    }

    // Display light, always (zero when it was not measured).
    void light() {
        r.lightLevel.brightPixels = t.lightCount;
        r.lightLevel.luminanceSum = t.lightSum;
        r.lightLevel.meanLuminance = t.lightCount ? t.lightSum / static_cast<double>(t.lightCount) : 0.0;
        r.lightLevel.maxLuminance = t.lightMax;
    }
};

using VerdictStep = void (Verdicts::*)();
constexpr VerdictStep kVerdictSteps[] = {
    &Verdicts::channels,   &Verdicts::change,  &Verdicts::levels,      &Verdicts::flash,
    &Verdicts::borders,    &Verdicts::detail,  &Verdicts::counts,      &Verdicts::detectorCounts,
    &Verdicts::fieldOrder, &Verdicts::cadence, &Verdicts::stuckBlocks, &Verdicts::windows,
    &Verdicts::light};

} // namespace

void qcVerdicts(QCRECORD &r, const QcSettings &s, const QcMeasures &in) {
    Verdicts v(r, s, in);
    for (VerdictStep step : kVerdictSteps) (v.*step)();
}

} // namespace kxv::qc
