// Independent reference computations for the conversion tests: v210 packing from the layout's
// word table, limited-range Y'CbCr <-> R'G'B' in double precision, area averaging and bilinear
// interpolation with exact weights.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kxtest::ref {

struct Ycc {
    int y, cb, cr;
};

// One v210 line from full-width Y and 4:2:2 chroma (cb[i], cr[i] serve pixels 2i, 2i+1).
inline void packV210Line(const std::vector<int> &y, const std::vector<int> &cb, const std::vector<int> &cr,
                         uint8_t *line) {
    const size_t groups = (y.size() + 5) / 6;
    auto Y = [&](size_t i) { return uint32_t(y[std::min(i, y.size() - 1)]); };
    auto B = [&](size_t i) { return uint32_t(cb[std::min(i, cb.size() - 1)]); };
    auto R = [&](size_t i) { return uint32_t(cr[std::min(i, cr.size() - 1)]); };
    for (size_t g = 0; g < groups; ++g) {
        const size_t p = 6 * g, c = 3 * g;
        const uint32_t w[4] = {B(c) | Y(p) << 10 | R(c) << 20, Y(p + 1) | B(c + 1) << 10 | Y(p + 2) << 20,
                               R(c + 1) | Y(p + 3) << 10 | B(c + 2) << 20,
                               Y(p + 4) | R(c + 2) << 10 | Y(p + 5) << 20};
        std::memcpy(line + 16 * g, w, 16);
    }
}

inline size_t v210Stride(uint32_t width) {
    return (width + 47) / 48 * 128;
}

struct Matrix {
    double kr, kb;
};
constexpr Matrix kBT709{0.2126, 0.0722};
constexpr Matrix kBT601{0.299, 0.114};

// 10-bit limited-range Y'CbCr -> R'G'B' in 0..scale (unrounded).
inline void yccToRgb(Matrix m, double Y, double Cb, double Cr, double scale, double rgb[3]) {
    const double y = (Y - 64) / 876, pb = (Cb - 512) / 896, pr = (Cr - 512) / 896;
    const double r = y + 2 * (1 - m.kr) * pr, b = y + 2 * (1 - m.kb) * pb;
    const double g = (y - m.kr * r - m.kb * b) / (1 - m.kr - m.kb);
    rgb[0] = r * scale, rgb[1] = g * scale, rgb[2] = b * scale;
}

// R'G'B' in 0..scale -> 10-bit limited-range Y'CbCr (unrounded).
inline void rgbToYcc(Matrix m, double R, double G, double B, double scale, double ycc[3]) {
    const double r = R / scale, g = G / scale, b = B / scale;
    const double y = m.kr * r + (1 - m.kr - m.kb) * g + m.kb * b;
    ycc[0] = 64 + 876 * y;
    ycc[1] = 512 + 896 * (b - y) / (2 * (1 - m.kb));
    ycc[2] = 512 + 896 * (r - y) / (2 * (1 - m.kr));
}

// True when `got` is `exact` rounded to nearest (halves up) and limited to 0..top; within
// `slack` of a half either neighbour is accepted.
inline bool roundsTo(double exact, int got, int top, double slack = 0.002) {
    const double v = std::min<double>(std::max(exact, 0.0), top);
    const double f = v - std::floor(v);
    if (std::fabs(f - 0.5) < slack) return got == int(std::floor(v)) || got == int(std::ceil(v));
    return got == int(std::floor(v + 0.5));
}

// Exact area-average (shrinking) or centre-aligned bilinear (growing) weights of output i.
inline std::vector<std::pair<int, double>> weights(int in, int out, int i) {
    std::vector<std::pair<int, double>> w;
    if (in == out) {
        w.push_back({i, 1.0});
    } else if (in > out) {
        const double lo = double(i) * in / out, hi = double(i + 1) * in / out;
        for (int j = int(std::floor(lo)); j < in && j < hi; ++j) {
            const double a = std::max(lo, double(j)), b = std::min(hi, double(j + 1));
            if (b > a) w.push_back({j, (b - a) * out / in});
        }
    } else {
        double s = (i + 0.5) * in / out - 0.5;
        if (s < 0) s = 0;
        int j0 = int(std::floor(s));
        double f = s - j0;
        if (j0 >= in - 1) j0 = in - 1, f = 0;
        w.push_back({j0, 1 - f});
        if (f > 0) w.push_back({j0 + 1, f});
    }
    return w;
}

// Resampled value of channel c of a B G R A picture at output pixel (x, y).
inline double resampleBgra(const uint8_t *src, int sw, int sh, int dw, int dh, int x, int y, int c) {
    double v = 0;
    for (const auto &[j, wy] : weights(sh, dh, y))
        for (const auto &[i, wx] : weights(sw, dw, x)) v += wx * wy * src[(size_t(j) * sw + i) * 4 + c];
    return v;
}

} // namespace kxtest::ref
