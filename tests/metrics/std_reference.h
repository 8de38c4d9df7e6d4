// The standard metrics once more, straight from their definitions in double precision: the full
// 11 x 11 Gaussian window (not separated), valid positions only, the 2 x 2 pyramid of the
// MS-SSIM reference code. Independent of the library's single-precision separable kernels.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace kxvtest::stdref {

struct Image {
    int w = 0, h = 0;
    std::vector<double> v;
    double at(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
};

template <typename Sample>
Image image(const Sample *p, int w, int h, int stride) {
    Image im{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) im.v.push_back(p[static_cast<size_t>(y) * stride + x]);
    return im;
}

struct Means {
    double ssim = 0, cs = 0;
};

// Mean SSIM and contrast-structure maps with window exp(-(x^2+y^2)/(2 sigma^2)) / sum.
inline Means ssimMeans(const Image &a, const Image &b, double peak) {
    double win[11][11], total = 0;
    for (int j = 0; j < 11; ++j)
        for (int i = 0; i < 11; ++i)
            total += win[j][i] = std::exp(-((i - 5) * (i - 5) + (j - 5) * (j - 5)) / 4.5);
    const double c1 = (0.01 * peak) * (0.01 * peak), c2 = (0.03 * peak) * (0.03 * peak);
    Means m;
    long n = 0;
    for (int y = 0; y + 11 <= a.h; ++y)
        for (int x = 0; x + 11 <= a.w; ++x) {
            double ma = 0, mb = 0, aa = 0, bb = 0, ab = 0;
            for (int j = 0; j < 11; ++j)
                for (int i = 0; i < 11; ++i) {
                    const double w = win[j][i] / total, p = a.at(x + i, y + j), q = b.at(x + i, y + j);
                    ma += w * p;
                    mb += w * q;
                    aa += w * p * p;
                    bb += w * q * q;
                    ab += w * p * q;
                }
            const double va = aa - ma * ma, vb = bb - mb * mb, cov = ab - ma * mb;
            const double cs = (2 * cov + c2) / (va + vb + c2);
            m.cs += cs;
            m.ssim += (2 * ma * mb + c1) / (ma * ma + mb * mb + c1) * cs;
            ++n;
        }
    m.ssim /= static_cast<double>(n);
    m.cs /= static_cast<double>(n);
    return m;
}

// imfilter(im, ones(2)/4, 'symmetric', 'same') then im(1:2:end, 1:2:end).
inline Image down(const Image &in) {
    Image out{(in.w + 1) / 2, (in.h + 1) / 2, {}};
    auto at = [&](int x, int y) { return in.at(x < in.w ? x : in.w - 1, y < in.h ? y : in.h - 1); };
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x)
            out.v.push_back(
                (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) /
                4);
    return out;
}

inline double msssim(Image a, Image b, double peak) {
    const double weight[5] = {0.0448, 0.2856, 0.3001, 0.2363, 0.1333};
    double product = 1;
    for (int s = 0; s < 5; ++s) {
        const Means m = ssimMeans(a, b, peak);
        product *= std::pow(s == 4 ? m.ssim : m.cs, weight[s]);
        a = down(a);
        b = down(b);
    }
    return product;
}

} // namespace kxvtest::stdref
