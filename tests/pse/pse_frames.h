// Test pictures for the photosensitivity analyser: 4:4:4 10-bit planar frames painted with
// R'G'B' colours, the inverse display curves that give the signal of a wanted display light, and
// a runner that feeds a generated sequence and collects the verdict, the ranges and the curves.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kxvideo/pse.h"

namespace psetest {

struct Rgb {
    double r, g, b; // non-linear R', G', B' in 0..1
};
inline Rgb grey(double v) {
    return {v, v, v};
}

// Luma and colour-difference weights of a matrix.
struct Weights {
    double kr, kb;
};
inline Weights weightsOf(uint32_t matrix) {
    return matrix == KX_PSE_MATRIX_BT2020
               ? Weights{0.2627, 0.0593}
               : (matrix == KX_PSE_MATRIX_BT601 ? Weights{0.299, 0.114} : Weights{0.2126, 0.0722});
}

// Limited-range 10-bit Y'CbCr of a colour (ITU-R BT.709 / BT.2020 equations).
inline void encode(const Rgb &c, uint32_t matrix, uint16_t &y, uint16_t &cb, uint16_t &cr) {
    const Weights w = weightsOf(matrix);
    const double Y = w.kr * c.r + (1 - w.kr - w.kb) * c.g + w.kb * c.b;
    const double Cb = (c.b - Y) / (2 * (1 - w.kb)), Cr = (c.r - Y) / (2 * (1 - w.kr));
    y = static_cast<uint16_t>(std::lround(64 + 876 * Y));
    cb = static_cast<uint16_t>(std::lround(512 + 896 * Cb));
    cr = static_cast<uint16_t>(std::lround(512 + 896 * Cr));
}

// Signals for a wanted light: BT.1886 with black 0 (L = white V^2.4), sRGB, PQ, HLG.
inline double bt1886Signal(double cd, double white = 200) {
    return std::pow(cd / white, 1 / 2.4);
}
inline double srgbSignal(double rel) {
    return rel <= 0.0031308 ? rel * 12.92 : 1.055 * std::pow(rel, 1 / 2.4) - 0.055;
}
inline double pqSignal(double cd) {
    const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    const double y = std::pow(cd / 10000.0, m1);
    return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}
// HLG display luminance of a grey signal on the BT.2100 reference display of peak `lw`.
inline double hlgGreyLight(double signal, double lw) {
    const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    const double scene = signal <= 0.5 ? signal * signal / 3 : (std::exp((signal - c) / a) + b) / 12;
    return lw * std::pow(scene, 1.2 + 0.42 * std::log10(lw / 1000));
}

class Picture {
  public:
    Picture(uint32_t width, uint32_t height, uint32_t matrix = KX_PSE_MATRIX_BT709)
        : w_(width), h_(height), matrix_(matrix), y_(size_t(width) * height), cb_(y_.size()), cr_(y_.size()) {
        fill(grey(0));
    }
    uint32_t width() const { return w_; }
    uint32_t height() const { return h_; }
    void fill(const Rgb &c) { fillRect(0, 0, w_, h_, c); }
    void fillRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, const Rgb &c) {
        uint16_t Y, U, V;
        encode(c, matrix_, Y, U, V);
        for (uint32_t y = y0; y < y1 && y < h_; ++y)
            for (uint32_t x = x0; x < x1 && x < w_; ++x) {
                const size_t i = size_t(y) * w_ + x;
                y_[i] = Y;
                cb_[i] = U;
                cr_[i] = V;
            }
    }
    // Vertical stripes: `pairs` light-dark pairs across the picture, light first.
    void stripes(uint32_t pairs, const Rgb &light, const Rgb &dark) {
        const uint32_t stripes = 2 * pairs;
        for (uint32_t s = 0; s < stripes; ++s)
            fillRect(s * w_ / stripes, 0, (s + 1) * w_ / stripes, h_, s % 2 ? dark : light);
    }
    KXPsePlanes planes() const {
        KXPsePlanes p{};
        p.width = w_;
        p.height = h_;
        p.bitDepth = 10;
        p.strideY = p.strideC = w_ * 2;
        p.y = y_.data();
        p.cb = cb_.data();
        p.cr = cr_.data();
        return p;
    }
    uint16_t y(size_t i) const { return y_[i]; }
    uint16_t cb(size_t i) const { return cb_[i]; }
    uint16_t cr(size_t i) const { return cr_[i]; }

  private:
    uint32_t w_, h_, matrix_;
    std::vector<uint16_t> y_, cb_, cr_;
};

struct RunResult {
    int32_t verdict = -1;
    std::vector<KXPseRange> failures, warnings;
    std::vector<KXPseFrame> frames;
    bool hasFailure(uint32_t kind) const {
        for (const auto &r : failures)
            if (r.kind == kind) return true;
        return false;
    }
    bool hasWarning(uint32_t kind) const {
        for (const auto &r : warnings)
            if (r.kind == kind) return true;
        return false;
    }
};

// Feeds `count` frames drawn by `draw(i, picture)` into a context and finishes it.
inline RunResult runSequence(const KXPseRules &rules, uint32_t num, uint32_t den, const KXPseCoding &coding,
                             uint32_t width, uint32_t height, uint64_t count,
                             const std::function<void(uint64_t, Picture &)> &draw, uint32_t threads = 1) {
    RunResult out;
    KXPse *ctx = kxPseOpen(&rules, num, den, &coding);
    if (!ctx) return out;
    kxPseSetThreads(ctx, threads);
    Picture pic(width, height, coding.matrix);
    KXPseRange r;
    for (uint64_t i = 0; i < count; ++i) {
        draw(i, pic);
        const KXPsePlanes p = pic.planes();
        if (kxPsePushPlanes(ctx, &p) != 0) break;
        KXPseFrame f;
        kxPseGetFrame(ctx, &f);
        out.frames.push_back(f);
        while (kxPseNextRange(ctx, &r) == 1)
            (r.severity == KX_PSE_SEVERITY_FAILURE ? out.failures : out.warnings).push_back(r);
    }
    kxPseFinish(ctx);
    while (kxPseNextRange(ctx, &r) == 1)
        (r.severity == KX_PSE_SEVERITY_FAILURE ? out.failures : out.warnings).push_back(r);
    out.verdict = kxPseVerdict(ctx);
    kxPseClose(ctx);
    return out;
}

inline KXPseRules preset(uint32_t which) {
    KXPseRules r;
    kxPseRulesPreset(&r, which);
    return r;
}
inline KXPseCoding sdr709() {
    return KXPseCoding{KX_PSE_TRANSFER_SDR, KX_PSE_MATRIX_BT709, 0, 0, 0.0};
}

} // namespace psetest
