// Transfer curves and the per-pixel light kernel.
#include "pse/pse_light.h"

#include <algorithm>
#include <cmath>

#include "platform/sysutil/sysutil.h"

namespace kxv::pse {

// Turns Y'CbCr codes into display-linear light by table look-up and adds that light to per-cell
// sums. buildLightTables has to succeed first: it folds matrix, code range and transfer curve into
// integer terms and float curves, which the kernels only read. A sample's terms are added, shifted
// right by 4 and used as a curve index, either clamped or into the widened curve. For HLG the
// curve gives scene light, so the packed-line kernels go through sample arrays to have R, G and B
// together for the system factor. Kernels that sum add to what the cells hold, so the caller
// clears them.
double eotfBt1886(double v, double white, double black) {
    // ITU-R BT.1886 Annex 1: L = a max(V + b, 0)^2.4.
    const double w = std::pow(white, 1.0 / 2.4), k = std::pow(black, 1.0 / 2.4);
    // These make v = 1 give white and v = 0 give black: a (1 + b)^2.4 is (w - k)^2.4 (w / (w -
    // k))^2.4 = white. White must exceed black, or w - k is no usable divisor.
    const double a = std::pow(w - k, 2.4), b = k / (w - k);
    return a * std::pow(std::max(v + b, 0.0), 2.4);
}

// The two pieces meet at 0.04045, where both give about 0.0031. Negative v stays on the straight
// piece and never reaches pow.
double eotfSrgb(double v) {
    // IEC 61966-2-1.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double eotfPq(double v) {
    // ITU-R BT.2100 Table 4 (SMPTE ST 2084).
    const double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
    const double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    const double p = std::pow(std::max(v, 0.0), 1.0 / m2);
    // At v = 0, p is 0 and the max keeps the base from going negative, so the result is 0. At v =
    // 1, p is 1, numerator and divisor are both 0.1640625, and the result is 10000.
    return 10000.0 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
}

double hlgInverseOetf(double v) {
    // ITU-R BT.2100 Table 5.
    const double a = 0.17883277, b = 1.0 - 4.0 * a, c = 0.5 - a * std::log(4.0 * a);
    v = std::max(v, 0.0);
    // Both pieces give 1/12 at v = 0.5: 0.25 / 3 on the left, and on the right exp(log(4a)) + b =
    // 4a + 1 - 4a = 1, over 12.
    return v <= 0.5 ? v * v / 3.0 : (std::exp((v - c) / a) + b) / 12.0;
}

// A peak of 1000 gives 1.2, one of 2000 about 1.326. The peak must be positive for the logarithm.
double hlgGamma(double nominalPeak) {
    return 1.2 + 0.42 * std::log10(nominalPeak / 1000.0);
}

namespace {

struct Matrix {
    double kr, kb;
};

// An unknown code leaves m unset, so the result has to be checked before m is read.
bool matrixFor(uint32_t code, Matrix &m) {
    switch (code) {
    case KX_PSE_MATRIX_BT709:
        m = {0.2126, 0.0722};
        return true;
    case KX_PSE_MATRIX_BT601:
        m = {0.299, 0.114};
        return true;
    case KX_PSE_MATRIX_BT2020:
        m = {0.2627, 0.0593};
        return true;
    default:
        return false;
    }
}

// Takes a sum of terms in 1/16 steps to a valid index of curve. Sums outside the nominal range
// land on the end entries: 70000 >> 4 is 4375 and becomes 4095, a negative sum becomes 0.
inline int curveIndex(int32_t v) {
    const int32_t i = v >> 4;
    return i < 0 ? 0 : (i > kCurveSize - 1 ? kCurveSize - 1 : i);
}

} // namespace

// Both refusals come before the first write to t, so a failed call leaves the tables as they were.
// The later stages read the earlier ones: the widened curve needs the terms and curve, the 8-bit
// tables need all of these.
bool buildLightTables(const KXPseRules &rules, const KXPseCoding &coding, LightTables &t) {
    Matrix m;
    if (!matrixFor(coding.matrix, m)) return false;
    if (coding.transfer > KX_PSE_TRANSFER_HLG) return false;
    const double kg = 1.0 - m.kr - m.kb;
    t.wR = static_cast<float>(m.kr);
    t.wG = static_cast<float>(kg);
    t.wB = static_cast<float>(m.kb);
    t.relative = rules.relative != 0;

    // Y' and the colour differences from 10-bit codes; the curve index scale (and 16 fixed-point
    // steps per index) is folded in.
    const double scale = (kCurveSize - 1) * 16.0;
    // With limited range, Y' 64 gives term 8 and index 0, and Y' 940 gives 65520 + 8 and index
    // 4095. Codes beyond these are not clipped here; their terms run outside the curve and are
    // caught by the clamp or the widened curve.
    const double yOff = coding.fullRange ? 0.0 : 64.0, yRange = coding.fullRange ? 1023.0 : 876.0;
    const double cRange = coding.fullRange ? 1023.0 : 896.0;
    auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v)); };
    for (int v = 0; v < 1024; ++v) {
        const double yN = (v - yOff) / yRange, cN = (v - 512.0) / cRange;
        t.yTerm[v] = fixed(yN * scale + 8.0); // + half a step: the shift rounds to nearest
        t.crR[v] = fixed(2.0 * (1.0 - m.kr) * cN * scale);
        t.cbB[v] = fixed(2.0 * (1.0 - m.kb) * cN * scale);
        // Green follows from solving Y' = kr R' + kg G' + kb B' for G', hence the division by kg.
        // At code 512 all four colour terms are 0, so a neutral sample gets one index for R', G'
        // and B'.
        t.cbG[v] = fixed(-2.0 * m.kb * (1.0 - m.kb) / kg * cN * scale);
        t.crG[v] = fixed(-2.0 * m.kr * (1.0 - m.kr) / kg * cN * scale);
    }

    const double peak = coding.peak > 0 ? coding.peak : 1000.0;
    t.hlg = coding.transfer == KX_PSE_TRANSFER_HLG;
    for (int i = 0; i < kCurveSize; ++i) {
        const double v = static_cast<double>(i) / (kCurveSize - 1);
        double lin;
        switch (coding.transfer) {
        case KX_PSE_TRANSFER_PQ:
            lin = std::min(eotfPq(v) / peak, 1.0); // the display clips at its peak
            break;
        case KX_PSE_TRANSFER_HLG:
            lin = hlgInverseOetf(v);
            break;
        // SDR light is divided by its white, so the last entry is 1 and the first is sdrBlack /
        // sdrWhite. The sRGB curve is already relative and has no black term.
        default:
            lin = rules.sdrCurve == KX_PSE_CURVE_SRGB
                      ? eotfSrgb(v)
                      : eotfBt1886(v, rules.sdrWhite, rules.sdrBlack) / rules.sdrWhite;
            break;
        }
        t.curve[i] = static_cast<float>(lin);
    }
    if (t.hlg) {
        // BT.2100 HLG reference display with black 0: Fd = Lw Ys^(gamma - 1) E.
        const double g = hlgGamma(peak);
        t.ootf.resize(kOotfSize);
        for (int i = 0; i < kOotfSize; ++i) {
            const double ys = static_cast<double>(i) / (kOotfSize - 1);
            // Below a peak of about 334 the exponent is negative and a power of 0 would be
            // infinite; multiplied by black light that gives NaN. The fixed 0 keeps black at 0.
            t.ootf[i] = i == 0 ? 0.0f : static_cast<float>(std::pow(ys, g - 1.0));
        }
    }
    // Must match what the curve was divided by, since it turns normalised 1.0 back into cd/m2.
    t.peak = coding.transfer == KX_PSE_TRANSFER_SDR ? rules.sdrWhite : peak;
    {
        auto range = [](const int32_t *a) {
            const auto [lo, hi] = std::minmax_element(a, a + 1024);
            return std::pair<int64_t, int64_t>{*lo, *hi};
        };
        const auto y = range(t.yTerm), r = range(t.crR), b = range(t.cbB), gb = range(t.cbG),
                   gr = range(t.crG);
        // Sums of the separate extremes bound every index the codes can produce, even for
        // combinations that no picture holds. The shift rounds negative values down, just as in
        // the kernels, so the bound is exact at the low end too.
        const int64_t lo =
            std::min({y.first + r.first, y.first + b.first, y.first + gb.first + gr.first}) >> 4;
        const int64_t hi =
            std::max({y.second + r.second, y.second + b.second, y.second + gb.second + gr.second}) >> 4;
        // For limited-range BT.709 the lowest sum is Y' 0 with Cb 0: -4779 - 69474 = -74253, index
        // -4641. wideOffset is then 4641 and that sum reads entry 0.
        t.wideOffset = static_cast<int32_t>(-std::min<int64_t>(lo, 0));
        t.curveWide.resize(static_cast<size_t>(std::max<int64_t>(hi, kCurveSize - 1) + t.wideOffset + 1));
        // Index i stands for curve index i - wideOffset; the factor 16 is there because curveIndex
        // shifts it out again before clamping.
        for (size_t i = 0; i < t.curveWide.size(); ++i)
            t.curveWide[i] = t.curve[curveIndex(static_cast<int32_t>(i) * 16 - t.wideOffset * 16)];
        // The offset is added in whole steps of 16, so the low four bits and with them the
        // rounding stay the same as in the clamped path.
        for (int v = 0; v < 1024; ++v) t.yTermWide[v] = t.yTerm[v] + t.wideOffset * 16;
    }
    t.red8.resize(65536);
    t.blue8.resize(65536);
    t.green8.resize(65536);
    for (int a = 0; a < 256; ++a) {
        // Codes are widened by a shift: 16 becomes 64, 128 becomes 512 and 235 becomes 940, the
        // same limited-range points in 10 bits.
        t.yTerm8[a] = t.yTerm[a << 2];
        t.yTermWide8[a] = t.yTermWide[a << 2];
        for (int c = 0; c < 256; ++c) {
            const int i = a << 8 | c;
            t.red8[i] = t.curve[curveIndex(t.yTerm[a << 2] + t.crR[c << 2])];
            t.blue8[i] = t.curve[curveIndex(t.yTerm[a << 2] + t.cbB[c << 2])];
            // Here a is the Cb code, while in the two lines above it is Y'. Green depends on three
            // codes, so only its chroma part is folded and the curve look-up remains for the
            // kernel.
            t.green8[i] = t.cbG[a << 2] + t.crG[c << 2];
        }
    }
    return true;
}

// Codes index tables of 1024 entries, so each must be below 1024.
void linearSamples_c(const LightTables &t, const uint16_t *y, const uint16_t *cb, const uint16_t *cr,
                     uint32_t n, float *r, float *g, float *b) {
    for (uint32_t j = 0; j < n; ++j) {
        const int32_t yt = t.yTerm[y[j]];
        const uint16_t u = cb[j], v = cr[j];
        float lr = t.curve[curveIndex(yt + t.crR[v])];
        float lg = t.curve[curveIndex(yt + t.cbG[u] + t.crG[v])];
        float lb = t.curve[curveIndex(yt + t.cbB[u])];
        if (t.hlg) {
            // The HLG system factor Ys^(gamma - 1) of the scene luminance.
            const float ys = std::min(1.0f, t.wR * lr + t.wG * lg + t.wB * lb);
            // Adding 0.5 before the cut rounds to the nearest entry. The min above holds ys at 1,
            // so the index ends at 65535, the last entry, even if float rounding lifts the
            // weighted sum over 1.
            const float f = t.ootf[static_cast<int>(ys * (kOotfSize - 1) + 0.5f)];
            lr *= f;
            lg *= f;
            lb *= f;
        }
        r[j] = lr;
        g[j] = lg;
        b[j] = lb;
    }
}

LinearSamplesFn chooseLinearSamples() {
    return (CPUFeatureFlags() & kCpuAvx2) ? linearSamples_avx2 : linearSamples_c;
}

// n must be even, since each step reads samples j and j + 1. An even chunk size keeps both samples
// of a cell in one chunk: with n = 80 the second chunk starts at sample 64, cell 32.
void pairCells_c(const LightTables &t, const uint16_t *y, const uint16_t *cb, const uint16_t *cr, uint32_t n,
                 float *sumR, float *sumG, float *sumB) {
    constexpr uint32_t kChunk = 64;
    float r[kChunk], g[kChunk], b[kChunk];
    for (uint32_t j0 = 0; j0 < n; j0 += kChunk) {
        const uint32_t m = std::min(kChunk, n - j0);
        linearSamples_c(t, y + j0, cb + j0, cr + j0, m, r, g, b);
        float *sr = sumR + j0 / 2, *sg = sumG + j0 / 2, *sb = sumB + j0 / 2;
        for (uint32_t j = 0; j < m; j += 2) {
            // The pair is added first and then joins the sum. Float addition depends on grouping,
            // so another order could change the last bits and break the match with addToCells.
            sr[j / 2] += r[j] + r[j + 1];
            sg[j / 2] += g[j] + g[j + 1];
            sb[j / 2] += b[j] + b[j + 1];
        }
    }
}

namespace {

// Assembles a little-endian word byte by byte, so p needs no alignment and the host's byte order
// does not matter.
inline uint32_t loadWord(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Y', Cb, Cr of pixels 0, 2 and 4 of one v210 group: Cb0 Y0 Cr0 / Y1 Cb1 Y2 / Cr1 Y3 Cb2 / Y4 Cr2 Y5.
inline void v210Samples(const uint8_t *p, uint32_t *y, uint32_t *cb, uint32_t *cr) {
    // All 16 bytes are read whichever samples are wanted. The masks drop the two unused top bits
    // and keep codes below 1024, within the term tables.
    const uint32_t w0 = loadWord(p), w1 = loadWord(p + 4), w2 = loadWord(p + 8), w3 = loadWord(p + 12);
    y[0] = (w0 >> 10) & 0x3FF, cb[0] = w0 & 0x3FF, cr[0] = (w0 >> 20) & 0x3FF;
    y[1] = (w1 >> 20) & 0x3FF, cb[1] = (w1 >> 10) & 0x3FF, cr[1] = w2 & 0x3FF;
    y[2] = w3 & 0x3FF, cb[2] = (w2 >> 20) & 0x3FF, cr[2] = (w3 >> 10) & 0x3FF;
}

} // namespace

void v210PairCells_c(const LightTables &t, const uint8_t *row, uint32_t n, float *sumR, float *sumG,
                     float *sumB) {
    if (t.hlg) {
        // The system factor needs each sample's three components: through the sample arrays.
        constexpr uint32_t kChunk = 48; // whole groups
        uint16_t y[kChunk], cb[kChunk], cr[kChunk];
        for (uint32_t j0 = 0; j0 < n; j0 += kChunk) {
            const uint32_t m = std::min(kChunk, n - j0);
            for (uint32_t j = 0; j < m; j += 3) {
                uint32_t Y[3], U[3], V[3];
                // Three samples make one 16-byte group: sample 48 is in group 16, at byte 256. The
                // chunk of 48 is a multiple of both 3 and 2, so it starts on a group and on a
                // cell.
                v210Samples(row + static_cast<size_t>(j0 + j) / 3 * 16, Y, U, V);
                // The last group can hold more samples than remain: with n = 50 the second chunk
                // has m = 2 and takes only two of its three.
                for (uint32_t k = 0; k < 3 && j + k < m; ++k)
                    y[j + k] = static_cast<uint16_t>(Y[k]), cb[j + k] = static_cast<uint16_t>(U[k]),
                          cr[j + k] = static_cast<uint16_t>(V[k]);
            }
            pairCells_c(t, y, cb, cr, m, sumR + j0 / 2, sumG + j0 / 2, sumB + j0 / 2);
        }
        return;
    }
    // Two groups give six samples, three cells; the curve index needs no clamping (curveWide).
    const float *curve = t.curveWide.data();
    auto light = [&](uint32_t Y, uint32_t U, uint32_t V, float &r, float &g, float &b) {
        const int32_t yt = t.yTermWide[Y];
        r = curve[(yt + t.crR[V]) >> 4];
        g = curve[(yt + t.cbG[U] + t.crG[V]) >> 4];
        b = curve[(yt + t.cbB[U]) >> 4];
    };
    uint32_t j = 0;
    const uint8_t *p = row;
    // A group has three samples, an odd number, so the middle cell takes sample 2 from the first
    // group and sample 3 from the second. Six samples cover 12 pixels in 32 bytes.
    for (; j + 6 <= n; j += 6, p += 32) {
        uint32_t Y[6], U[6], V[6];
        v210Samples(p, Y, U, V);
        v210Samples(p + 16, Y + 3, U + 3, V + 3);
        float r[6], g[6], b[6];
        for (int k = 0; k < 6; ++k) light(Y[k], U[k], V[k], r[k], g[k], b[k]);
        float *sr = sumR + j / 2, *sg = sumG + j / 2, *sb = sumB + j / 2;
        for (int k = 0; k < 3; ++k) {
            sr[k] += r[2 * k] + r[2 * k + 1];
            sg[k] += g[2 * k] + g[2 * k + 1];
            sb[k] += b[2 * k] + b[2 * k + 1];
        }
    }
    // Two or four samples more: one more group, and the next where they reach it.
    if (j < n) {
        uint32_t Y[6], U[6], V[6];
        v210Samples(p, Y, U, V);
        // With two samples left, the first group holds both and the next is not read, as it may
        // lie beyond the line. With four left, sample 3 is the first of the next group.
        if (n - j > 3) v210Samples(p + 16, Y + 3, U + 3, V + 3);
        for (uint32_t k = 0; j + 2 * k < n; ++k) {
            float r0, g0, b0, r1, g1, b1;
            light(Y[2 * k], U[2 * k], V[2 * k], r0, g0, b0);
            light(Y[2 * k + 1], U[2 * k + 1], V[2 * k + 1], r1, g1, b1);
            sumR[j / 2 + k] += r0 + r1;
            sumG[j / 2 + k] += g0 + g1;
            sumB[j / 2 + k] += b0 + b1;
        }
    }
}

void uyvyPairCells_c(const LightTables &t, const uint8_t *row, uint32_t n, float *sumR, float *sumG,
                     float *sumB) {
    if (!t.hlg) {
        // Cb Y0 Cr Y1 of each pair; the first pixel of two pairs makes a cell.
        const float *red = t.red8.data(), *blue = t.blue8.data();
        const int32_t *green = t.green8.data();
        const float *curve = t.curveWide.data(); // green needs no clamping
        const uint8_t *p = row;
        for (uint32_t k = 0; k < n / 2; ++k, p += 8) {
            // The index order must match the tables: Y' first for red and blue, Cb first for
            // green. p[3] and p[7], the second pixels' Y', are skipped.
            const float r0 = red[p[1] << 8 | p[2]], r1 = red[p[5] << 8 | p[6]];
            const float g0 = curve[(t.yTermWide8[p[1]] + green[p[0] << 8 | p[2]]) >> 4];
            const float g1 = curve[(t.yTermWide8[p[5]] + green[p[4] << 8 | p[6]]) >> 4];
            const float b0 = blue[p[1] << 8 | p[0]], b1 = blue[p[5] << 8 | p[4]];
            sumR[k] += r0 + r1;
            sumG[k] += g0 + g1;
            sumB[k] += b0 + b1;
        }
        return;
    }
    constexpr uint32_t kChunk = 64;
    uint16_t y[kChunk], cb[kChunk], cr[kChunk];
    for (uint32_t j0 = 0; j0 < n; j0 += kChunk) {
        const uint32_t m = std::min(kChunk, n - j0);
        const uint8_t *p = row + static_cast<size_t>(j0) * 4;
        for (uint32_t j = 0; j < m; ++j, p += 4) {
            // The same shift as in the 8-bit tables, so both routes start from equal 10-bit codes.
            cb[j] = static_cast<uint16_t>(p[0] << 2);
            y[j] = static_cast<uint16_t>(p[1] << 2);
            cr[j] = static_cast<uint16_t>(p[2] << 2);
        }
        pairCells_c(t, y, cb, cr, m, sumR + j0 / 2, sumG + j0 / 2, sumB + j0 / 2);
    }
}

// Only the HLG route calls linear; otherwise the tables give the light directly, one 4-byte pixel
// pair to a cell.
void uyvySingleCells(const LightTables &t, LinearSamplesFn linear, const uint8_t *row, uint32_t n,
                     float *sumR, float *sumG, float *sumB) {
    if (!t.hlg) {
        const float *red = t.red8.data(), *blue = t.blue8.data(), *curve = t.curveWide.data();
        const int32_t *green = t.green8.data();
        const uint8_t *p = row;
        for (uint32_t k = 0; k < n; ++k, p += 4) {
            sumR[k] += red[p[1] << 8 | p[2]];
            sumG[k] += curve[(t.yTermWide8[p[1]] + green[p[0] << 8 | p[2]]) >> 4];
            sumB[k] += blue[p[1] << 8 | p[0]];
        }
        return;
    }
    constexpr uint32_t kChunk = 64;
    uint16_t y[kChunk], cb[kChunk], cr[kChunk];
    float r[kChunk], g[kChunk], b[kChunk];
    for (uint32_t j0 = 0; j0 < n; j0 += kChunk) {
        const uint32_t m = std::min(kChunk, n - j0);
        const uint8_t *p = row + static_cast<size_t>(j0) * 4;
        for (uint32_t j = 0; j < m; ++j, p += 4) {
            cb[j] = static_cast<uint16_t>(p[0] << 2);
            y[j] = static_cast<uint16_t>(p[1] << 2);
            cr[j] = static_cast<uint16_t>(p[2] << 2);
        }
        linear(t, y, cb, cr, m, r, g, b);
        for (uint32_t j = 0; j < m; ++j) {
            sumR[j0 + j] += r[j];
            sumG[j0 + j] += g[j];
            sumB[j0 + j] += b[j];
        }
    }
}

void v210SingleCells(const LightTables &t, LinearSamplesFn linear, const uint8_t *row, uint32_t n,
                     float *sumR, float *sumG, float *sumB) {
    constexpr uint32_t kChunk = 48; // whole groups
    uint32_t Y[kChunk], U[kChunk], V[kChunk];
    uint16_t y[kChunk], cb[kChunk], cr[kChunk];
    float r[kChunk], g[kChunk], b[kChunk];
    const float *curve = t.curveWide.data();
    for (uint32_t j0 = 0; j0 < n; j0 += kChunk) {
        const uint32_t m = std::min(kChunk, n - j0);
        // Writes three entries even when m is not a multiple of 3. With m = 46 the last group
        // fills 45 to 47, still inside the arrays because their size is a multiple of 3; only the
        // first m are used.
        for (uint32_t j = 0; j < m; j += 3)
            v210Samples(row + static_cast<size_t>(j0 + j) / 3 * 16, Y + j, U + j, V + j);
        if (!t.hlg) {
            for (uint32_t j = 0; j < m; ++j) {
                const int32_t yt = t.yTermWide[Y[j]];
                sumR[j0 + j] += curve[(yt + t.crR[V[j]]) >> 4];
                sumG[j0 + j] += curve[(yt + t.cbG[U[j]] + t.crG[V[j]]) >> 4];
                sumB[j0 + j] += curve[(yt + t.cbB[U[j]]) >> 4];
            }
            continue;
        }
        for (uint32_t j = 0; j < m; ++j)
            y[j] = static_cast<uint16_t>(Y[j]), cb[j] = static_cast<uint16_t>(U[j]),
            cr[j] = static_cast<uint16_t>(V[j]);
        linear(t, y, cb, cr, m, r, g, b);
        for (uint32_t j = 0; j < m; ++j) {
            sumR[j0 + j] += r[j];
            sumG[j0 + j] += g[j];
            sumB[j0 + j] += b[j];
        }
    }
}

void addToCells(const float *r, const float *g, const float *b, uint32_t width, uint32_t step,
                uint32_t cellWidth, float *sumR, float *sumG, float *sumB) {
    uint32_t x0 = 0, cell = 0;
    if (cellWidth == 2 && step == 2) {
        // Grids up to 960 pixels wide: one sample per cell (0 + r is r: the light is never -0).
        for (; x0 < width; x0 += 2, ++cell) {
            sumR[cell] += r[cell];
            sumG[cell] += g[cell];
            sumB[cell] += b[cell];
        }
        return;
    }
    // A last cell narrower than 4 pixels is left to the general loop, which goes on from the
    // current x0 and cell. For width 1922 that is cell 480, with the single sample 960.
    if (cellWidth == 4 && step == 2) {
        // The 1080p grid: two samples per cell, added in the same order as below.
        for (; x0 + 4 <= width; x0 += 4, ++cell) {
            const uint32_t j = x0 / 2;
            sumR[cell] += r[j] + r[j + 1];
            sumG[cell] += g[j] + g[j + 1];
            sumB[cell] += b[j] + b[j + 1];
        }
    }
    for (; x0 < width; x0 += cellWidth, ++cell) {
        const uint32_t x1 = std::min(width, x0 + cellWidth);
        float sr = 0, sg = 0, sb = 0;
        // Samples j cover pixels j x step; those of this cell are j in [ceil(x0/step), ceil(x1/step)).
        const uint32_t j0 = step == 1 ? x0 : step == 2 ? (x0 + 1) >> 1 : (x0 + step - 1) / step;
        // Rounding both ends up gives each sample to exactly one cell. With step 2 and cells 3
        // wide, pixels 3 to 5 get sample 2 (pixel 4) and pixels 6 to 8 get samples 3 and 4.
        const uint32_t end = step == 1 ? x1 : step == 2 ? (x1 + 1) >> 1 : (x1 + step - 1) / step;
        for (uint32_t j = j0; j < end; ++j) {
            sr += r[j];
            sg += g[j];
            sb += b[j];
        }
        // The cell's samples are summed on their own before they join the total, the grouping that
        // the pair kernels repeat.
        sumR[cell] += sr;
        sumG[cell] += sg;
        sumB[cell] += sb;
    }
}

} // namespace kxv::pse
