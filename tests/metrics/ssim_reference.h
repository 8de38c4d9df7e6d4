// A straightforward double-precision SSIM and MS-SSIM, written from the definitions and
// independent of the library's float machinery: the yardstick of the metric tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/metrics_planes.h"

namespace kxvtest::ref {

struct Image {
    int w = 0, h = 0;
    std::vector<double> v;
    double at(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
};

template <typename Sample>
Image fromPlane(const Plane<Sample> &p) {
    Image im{static_cast<int>(p.width), static_cast<int>(p.height), {}};
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) im.v.push_back(p.at(x, y));
    return im;
}

// Mirror a coordinate back inside 0..n-1 (-1 -> 0, n -> n-1), as often as needed.
inline int mirror(int x, int n) {
    while (x < 0 || x >= n) x = x < 0 ? -x - 1 : 2 * n - x - 1;
    return x;
}

struct Kernel {
    int size = 0;
    std::vector<double> w; // size x size
};

// Decimation: the kernel centred on every factor-th sample (taps -size/2 .. size/2, the last
// one dropped for an even size), output n / f + n % 2 per side.
inline Image decimate(const Image &in, int f, const Kernel &k) {
    Image out{in.w / f + in.w % 2, in.h / f + in.h % 2, {}};
    const int c = k.size / 2;
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            double s = 0;
            for (int j = 0; j < k.size; ++j)
                for (int i = 0; i < k.size; ++i)
                    s +=
                        k.w[j * k.size + i] * in.at(mirror(x * f + i - c, in.w), mirror(y * f + j - c, in.h));
            out.v.push_back(s);
        }
    return out;
}

inline Kernel box(int f) {
    return {f, std::vector<double>(static_cast<size_t>(f) * f, 1.0 / (f * f))};
}
inline Kernel square() {
    return box(8);
}
inline Kernel gaussian() {
    Kernel k{11, {}};
    double sum = 0;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x) sum += std::exp(-((x - 5) * (x - 5) + (y - 5) * (y - 5)) / 4.5);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x)
            k.w.push_back(std::round(std::exp(-((x - 5) * (x - 5) + (y - 5) * (y - 5)) / 4.5) / sum * 1e6) /
                          1e6);
    return k;
}
inline Kernel downsampler() {
    const double q[5][5] = {{0.363505, 0.160885, -0.047149, -0.010146, 0.016114},
                            {0.160885, 0.071207, -0.020867, -0.004490, 0.007132},
                            {-0.047149, -0.020867, 0.006115, 0.001316, -0.002090},
                            {-0.010146, -0.004490, 0.001316, 0.000283, -0.000450},
                            {0.016114, 0.007132, -0.002090, -0.000450, 0.000714}};
    Kernel k{9, {}};
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) k.w.push_back(q[std::abs(y - 4)][std::abs(x - 4)]);
    return k;
}

struct Moments {
    double mr, mt, vr, vt, cov;
};

// Calls f(moments) for every position where the window lies inside the image.
template <typename F>
int forEachWindow(const Image &a, const Image &b, const Kernel &k, F &&f) {
    int count = 0;
    for (int y = 0; y + k.size <= a.h; ++y)
        for (int x = 0; x + k.size <= a.w; ++x) {
            double sr = 0, st = 0, srr = 0, stt = 0, srt = 0;
            for (int j = 0; j < k.size; ++j)
                for (int i = 0; i < k.size; ++i) {
                    const double w = k.w[j * k.size + i], r = a.at(x + i, y + j), t = b.at(x + i, y + j);
                    sr += w * r;
                    st += w * t;
                    srr += w * r * r;
                    stt += w * t * t;
                    srt += w * r * t;
                }
            f(Moments{sr, st, srr - sr * sr, stt - st * st, srt - sr * st});
            ++count;
        }
    return count;
}

// SSIM with the automatic decimation; 8-bit samples use the closed form, 16-bit ones the mean
// of l x c x s with the variances clamped at 0.
inline double ssim(const Image &ra, const Image &rb, int bits, bool useGaussian) {
    const int f = std::max(1, static_cast<int>(std::floor(std::min(ra.w, ra.h) / 256.0 + 0.5)));
    const Image a = f > 1 ? decimate(ra, f, box(f)) : ra;
    const Image b = f > 1 ? decimate(rb, f, box(f)) : rb;
    const double L = bits == 8 ? 255.0 : 65535.0;
    const double C1 = (0.01 * L) * (0.01 * L), C2 = (0.03 * L) * (0.03 * L), C3 = C2 / 2;
    double sum = 0;
    const int n = forEachWindow(a, b, useGaussian ? gaussian() : square(), [&](const Moments &m) {
        if (bits == 8) {
            sum += (2 * m.mr * m.mt + C1) * (2 * m.cov + C2) /
                   ((m.mr * m.mr + m.mt * m.mt + C1) * (m.vr + m.vt + C2));
        } else {
            const double vr = std::max(0.0, m.vr), vt = std::max(0.0, m.vt), root = std::sqrt(vr * vt);
            sum += (2 * m.mr * m.mt + C1) / (m.mr * m.mr + m.mt * m.mt + C1) * (2 * root + C2) /
                   (vr + vt + C2) * (m.cov + C3) / (root + C3);
        }
    });
    return sum / n;
}

// Five scales, constants zero, flat regions by the usual conventions.
inline double msssim(const Image &ra, const Image &rb) {
    const double alpha[5] = {0, 0, 0, 0, 0.1333};
    const double beta[5] = {0.0448, 0.2856, 0.3001, 0.2363, 0.1333};
    Image a = ra, b = rb;
    double product = 1;
    for (int s = 0; s < 5; ++s) {
        if (s > 0) {
            a = decimate(a, 2, downsampler());
            b = decimate(b, 2, downsampler());
        }
        double ls = 0, cs = 0, ss = 0;
        const int n = forEachWindow(a, b, gaussian(), [&](const Moments &m) {
            const double vr = std::max(0.0, m.vr), vt = std::max(0.0, m.vt), root = std::sqrt(vr * vt);
            ls += (m.mr == 0 && m.mt == 0) ? 1 : 2 * m.mr * m.mt / (m.mr * m.mr + m.mt * m.mt);
            cs += (vr + vt == 0) ? 1 : 2 * root / (vr + vt);
            ss += root == 0 ? (vr == 0 && vt == 0 ? 1 : 0) : m.cov / root;
        });
        product *=
            std::pow(ls / n, alpha[s]) * std::pow(cs / n, beta[s]) * std::pow(std::fabs(ss / n), beta[s]);
    }
    return product;
}

} // namespace kxvtest::ref
