#include "qc/qc_bars.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kxv::qc {

namespace {

constexpr double kMatchLimit = 0.1;      // template error that counts as bars
constexpr double kSdrPreference = 0.005; // an SDR template this close to a better HDR one wins
constexpr double kFixedLimit = 0.035;    // error limit of the fixed-code check
constexpr double kCoarseScore = 0.4;     // coarse bar score that counts as bars...
constexpr double kCoarseLimit = 0.2;     // ...when the best template is at least this close

// One bar of a template: R, G, B as multiples of the amplitude, or a fixed grey level.
struct BarColour {
    double r, g, b;
    bool grey; // a level that does not scale with the amplitude
};

constexpr BarColour kWhite{1, 1, 1, false}, kYellow{1, 1, 0, false}, kCyan{0, 1, 1, false},
    kGreen{0, 1, 0, false}, kMagenta{1, 0, 1, false}, kRed{1, 0, 0, false}, kBlue{0, 0, 1, false},
    kBlack{0, 0, 0, false}, kGrey50{0.5, 0.5, 0.5, true}, kGrey40{0.4, 0.4, 0.4, true};

constexpr BarColour kVariants[4][7] = {
    {kWhite, kYellow, kCyan, kGreen, kMagenta, kRed, kBlue},
    {kWhite, kYellow, kCyan, kGreen, kRed, kBlue, kBlack},
    {kGrey50, kYellow, kCyan, kGreen, kRed, kBlue, kGrey50},
    {kGrey40, kYellow, kCyan, kGreen, kRed, kBlue, kGrey40},
};

// Luma weights Kr, Kg, Kb by matrix code, in search order.
struct Matrix {
    uint32_t code;
    double kr, kg, kb;
};
constexpr Matrix kMatrices[3] = {
    {1, 0.299, 0.587, 0.114},
    {3, 0.2627, 0.678, 0.0593},
    {2, 0.2126, 0.7152, 0.0722},
};
constexpr double kAmplitudes[2] = {0.75, 1.0};

// 10-bit Y, Cb, Cr of the fixed-code check (narrow-range BT.2020 HLG bars).
constexpr double kFixedCodes[7][3] = {
    {215, 631, 653}, {635, 344, 464}, {552, 382, 282}, {321, 702, 736},
    {263, 543, 680}, {142, 569, 507}, {215, 631, 653},
};

double clamp01(double v) {
    return std::min(std::max(v, 0.0), 1.0);
}

// Signal value after the transfer function: 1 as is, 2 the HLG OETF, 3 the PQ inverse EOTF with
// 1.0 standing for 1000 cd/m2.
double transfer(double e, uint32_t t) {
    e = clamp01(e);
    if (t == 2) {
        if (e <= 1.0 / 12.0) return std::sqrt(3.0 * e);
        return 0.17883277 * std::log(12.0 * e - 0.28466892) + 0.559910729529562;
    }
    if (t == 3) {
        constexpr double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
        const double p = std::pow(0.1 * e, m1);
        return std::pow((c1 + c2 * p) / (1.0 + c3 * p), m2);
    }
    return e;
}

// Per-line and per-bar sums of one measurement.
struct BarSums {
    double y = 0, cb = 0, cr = 0;
    uint64_t lumaCount = 0, chromaCount = 0;
};

} // namespace

QcBarTemplate qcBarTemplate(uint32_t index) {
    QcBarTemplate t;
    t.transfer = 1 + index % 3;
    index /= 3;
    t.matrix = kMatrices[index % 3].code;
    index /= 3;
    t.amplitude = kAmplitudes[index % 2];
    index /= 2;
    t.range = 1 + index % 2;
    index /= 2;
    t.variant = index % 4;
    return t;
}

void qcBarTemplateCodes(const QcBarTemplate &t, int32_t maxCode, double codes[7][3]) {
    const Matrix *m = &kMatrices[0];
    for (const Matrix &c : kMatrices)
        if (c.code == t.matrix) m = &c;
    const double M = maxCode;
    const bool wide = maxCode > 255;
    for (int b = 0; b < 7; ++b) {
        const BarColour &c = kVariants[t.variant % 4][b];
        const double scale = c.grey ? 1.0 : t.amplitude;
        const double r = transfer(c.r * scale, t.transfer), g = transfer(c.g * scale, t.transfer),
                     bl = transfer(c.b * scale, t.transfer);
        const double y = m->kr * r + m->kg * g + m->kb * bl;
        const double cb = (bl - y) * 0.5 / (1.0 - m->kb);
        const double cr = (r - y) * 0.5 / (1.0 - m->kr);
        if (t.range == 1) {
            codes[b][0] = wide ? 64.0 + 876.0 * y : 16.0 + 219.0 * y;
            codes[b][1] = wide ? 512.0 + 896.0 * cb : 128.0 + 224.0 * cb;
            codes[b][2] = wide ? 512.0 + 896.0 * cr : 128.0 + 224.0 * cr;
        } else {
            codes[b][0] = std::clamp(M * y, 0.0, M);
            codes[b][1] = std::clamp(M * (cb + 0.5), 0.0, M);
            codes[b][2] = std::clamp(M * (cr + 0.5), 0.0, M);
        }
    }
}

double qcBarError(const double means[7][3], const double codes[7][3], int32_t maxCode) {
    double sum = 0.0;
    for (int b = 0; b < 7; ++b)
        for (int c = 0; c < 3; ++c) sum += std::fabs(means[b][c] - codes[b][c]);
    return sum / (21.0 * maxCode);
}

bool qcMeasureBars(const KXPixel *surface, const QcRegion &roi, QcBarMeans &means) {
    if (!surface || roi.x1 <= roi.x0 || roi.x1 - roi.x0 <= 14 || roi.y1 <= roi.y0) return false;
    if (roi.x1 > surface->width || roi.y1 > surface->height) return false;
    const uint32_t W = roi.x1 - roi.x0, H = roi.y1 - roi.y0;
    std::vector<uint32_t> Y, Cb, Cr;
    BarSums lines[5][7], all[7];
    for (uint32_t k = 0; k < 5; ++k) {
        const uint32_t line = roi.y0 + static_cast<uint32_t>(static_cast<uint64_t>(H) * (k + 1) / 6);
        qcReadComponentRow(surface, line, surface->width, Y, Cb, Cr);
        for (uint32_t b = 0; b < 7; ++b) {
            const uint32_t start = roi.x0 + static_cast<uint32_t>(static_cast<uint64_t>(W) * b / 7);
            const uint32_t end = roi.x0 + static_cast<uint32_t>(static_cast<uint64_t>(W) * (b + 1) / 7);
            const uint32_t margin = (end - start) / 4;
            BarSums &s = lines[k][b];
            for (uint32_t x = start + margin; x < end - margin; ++x) {
                s.y += Y[x];
                ++s.lumaCount;
                if ((x & 1) == 0) {
                    s.cb += Cb[x / 2];
                    s.cr += Cr[x / 2];
                    ++s.chromaCount;
                }
            }
            all[b].y += s.y;
            all[b].cb += s.cb;
            all[b].cr += s.cr;
            all[b].lumaCount += s.lumaCount;
            all[b].chromaCount += s.chromaCount;
        }
    }
    auto mean = [](const BarSums &s, double out[3]) {
        if (s.lumaCount == 0 || s.chromaCount == 0) return false;
        out[0] = s.y / static_cast<double>(s.lumaCount);
        out[1] = s.cb / static_cast<double>(s.chromaCount);
        out[2] = s.cr / static_cast<double>(s.chromaCount);
        return true;
    };
    for (uint32_t k = 0; k < 5; ++k)
        for (uint32_t b = 0; b < 7; ++b)
            if (!mean(lines[k][b], means.line[k][b])) return false;
    for (uint32_t b = 0; b < 7; ++b)
        if (!mean(all[b], means.all[b])) return false;
    return true;
}

namespace {

// The codes of every template at one code range.
struct TemplateCodes {
    double codes[kQcBarTemplateCount][7][3];
    explicit TemplateCodes(int32_t maxCode) {
        for (uint32_t i = 0; i < kQcBarTemplateCount; ++i)
            qcBarTemplateCodes(qcBarTemplate(i), maxCode, codes[i]);
    }
};

// The templates of the 8-bit and 10-bit code ranges, worked out once (each takes transfer
// functions of every bar); null for another range.
const TemplateCodes *cachedTemplateCodes(int32_t maxCode) {
    if (maxCode == 255) {
        static const TemplateCodes eight(255);
        return &eight;
    }
    if (maxCode == 1023) {
        static const TemplateCodes ten(1023);
        return &ten;
    }
    return nullptr;
}

} // namespace

void qcDetectColourBars(const KXPixel *surface, const QcRegion &roi, int32_t maxCode, QcBarsResult &result) {
    result.status = KX_QC_PASS;
    for (uint32_t &v : result.barInfo) v = 0;
    result.confidence = 0.0;
    result.fitError = 1.0;
    if (maxCode <= 0) return;

    QcBarMeans means;
    if (!qcMeasureBars(surface, roi, means)) return;

    // Best template overall and best among the templates without a transfer function.
    const TemplateCodes *cached = cachedTemplateCodes(maxCode);
    double codes[7][3];
    double best = 0.0, bestSdr = 0.0;
    uint32_t bestIndex = kQcBarTemplateCount, bestSdrIndex = kQcBarTemplateCount;
    for (uint32_t i = 0; i < kQcBarTemplateCount; ++i) {
        const QcBarTemplate t = qcBarTemplate(i);
        if (!cached) qcBarTemplateCodes(t, maxCode, codes);
        const double e = qcBarError(means.all, cached ? cached->codes[i] : codes, maxCode);
        if (bestIndex == kQcBarTemplateCount || e < best) {
            best = e;
            bestIndex = i;
        }
        if (t.transfer == 1 && (bestSdrIndex == kQcBarTemplateCount || e < bestSdr)) {
            bestSdr = e;
            bestSdrIndex = i;
        }
    }
    if (qcBarTemplate(bestIndex).transfer != 1 && bestSdr <= best + kSdrPreference) {
        best = bestSdr;
        bestIndex = bestSdrIndex;
    }
    result.fitError = best;
    result.confidence = clamp01(1.0 - 10.0 * best);
    if (best <= kMatchLimit) {
        const QcBarTemplate t = qcBarTemplate(bestIndex);
        result.status = KX_QC_DETECTED;
        result.barInfo[0] = t.amplitude == 1.0 ? 2 : 1;
        result.barInfo[1] = t.range;
        result.barInfo[2] = t.matrix;
        result.barInfo[3] = t.transfer;
        return;
    }

    // Fixed codes, line by line.
    for (int b = 0; b < 7; ++b)
        for (int c = 0; c < 3; ++c) codes[b][c] = kFixedCodes[b][c] * maxCode / 1023.0;
    double fixed = 0.0;
    for (int k = 0; k < 5; ++k) {
        const double e = qcBarError(means.line[k], codes, maxCode);
        if (k == 0 || e < fixed) fixed = e;
    }
    if (fixed <= kFixedLimit) {
        result.status = KX_QC_DETECTED;
        result.barInfo[1] = 1;
        result.barInfo[2] = 3;
        result.barInfo[3] = 2;
        result.fitError = fixed;
        result.confidence = clamp01(1.0 - fixed / kFixedLimit);
        return;
    }

    // Coarse score: distinct neighbouring bars and the spread of the bar means.
    const double M = maxCode;
    uint32_t distinct = 0;
    double lo[3], hi[3];
    for (int c = 0; c < 3; ++c) lo[c] = hi[c] = means.all[0][c];
    for (int b = 1; b < 7; ++b) {
        double step = 0.0;
        for (int c = 0; c < 3; ++c) {
            step += std::fabs(means.all[b][c] - means.all[b - 1][c]);
            lo[c] = std::min(lo[c], means.all[b][c]);
            hi[c] = std::max(hi[c], means.all[b][c]);
        }
        if (step / (3.0 * M) > 0.08) ++distinct;
    }
    const double score = clamp01(0.5 * std::min(1.0, 0.2 * distinct) + 0.2 * (hi[0] - lo[0]) / M +
                                 (0.15 / M) * ((hi[1] - lo[1]) + (hi[2] - lo[2])));
    if (score >= kCoarseScore && best <= kCoarseLimit) {
        result.status = KX_QC_DETECTED;
        result.confidence = score;
    }
}

bool qcColourBarsWanted(const QcScanJob &job, const QCRECORD &record) {
    if (record.colourBars.disable != 0 || !job.frame) return false;
    const uint32_t layout = job.frame->format;
    return layout == KX_SURFACE_UYVY || layout == KX_SURFACE_V210;
}

void qcColourBarStep(const QcScanJob &job, QCRECORD &record, const QcBarsResult *measured) {
    if (!qcColourBarsWanted(job, record)) return;
    // Written field by field: the record's padding keeps the zeros of the reset.
    QcBarsResult &bars = record.colourBars.result;
    if (measured) {
        bars.status = measured->status;
        for (size_t i = 0; i < 4; ++i) bars.barInfo[i] = measured->barInfo[i];
        bars.confidence = measured->confidence;
        bars.fitError = measured->fitError;
    } else {
        qcDetectColourBars(job.frame, QcRegion{job.x0, job.x1, job.y0, job.y1}, job.maxCode, bars);
    }
    if (record.colourBars.status != KX_QC_DETECTED) return;
    for (QcCountCheck *c : {&record.columnBanding, &record.ringing}) {
        if (c->disable != 0) continue;
        c->status = KX_QC_PASS;
        c->score = 0.0;
    }
}

} // namespace kxv::qc
