// Layout conversion of the built-in codecs. The common pairs have fast kernels; every other pair
// goes through one row at a time in a canonical form: Y'CbCr as 10-bit code values with
// full-width chroma, or R'G'B' at 8 or 10 bits, all kept unrounded until the row is packed.
#include "platform/codechost/pixel_formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/fourcc_catalogue.h"
#include "platform/codechost/colour.h"
#include "platform/codechost/pixel_kernels.h"
#include "platform/sysutil/cpu.h"

namespace kxv::pixfmt {
namespace {

constexpr uint32_t kFccV408 = 0x76343038; // "v408"
constexpr uint32_t kFccV308 = 0x76333038; // "v308"
constexpr uint32_t kFccL10R = 0x4C313052; // "L10R"
constexpr uint32_t kFccR10k = 0x5231306B; // "R10k"

struct Canon {
    bool rgb = false;
    double scale = 255;                // RGB: largest code value (255 or 1023)
    std::vector<double> c0, c1, c2, a; // Y Cb Cr or R G B; alpha 0..255
    void resize(size_t n) {
        c0.assign(n, 0);
        c1.assign(n, 0);
        c2.assign(n, 0);
        a.assign(n, 255);
    }
};

uint32_t le32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void putLE32(uint8_t *p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// Half away from zero, then limited to 0..top.
uint32_t quant(double v, uint32_t top) {
    const double r = std::floor(v + 0.5);
    return r <= 0 ? 0u : (r >= top ? top : static_cast<uint32_t>(r));
}

// ---- unpack: one row into canonical form ---------------------------------------------------

void unpack(Pack p, const uint8_t *s, uint32_t w, Canon &c) {
    c.resize(w + 6);
    c.rgb = !isYcc(p);
    c.scale = (p == Pack::L10R || p == Pack::R10k) ? 1023 : 255;
    switch (p) {
    case Pack::CbYCrY8:
    case Pack::YCbYCr8: {
        const bool uyvy = p == Pack::CbYCrY8;
        for (uint32_t i = 0; i < (w + 1) / 2; ++i) {
            const uint8_t *q = s + 4 * size_t(i);
            const double y0 = uyvy ? q[1] : q[0], y1 = uyvy ? q[3] : q[2];
            const double cb = uyvy ? q[0] : q[1], cr = uyvy ? q[2] : q[3];
            c.c0[2 * i] = y0 * 4;
            c.c0[2 * i + 1] = y1 * 4;
            c.c1[2 * i] = c.c1[2 * i + 1] = cb * 4;
            c.c2[2 * i] = c.c2[2 * i + 1] = cr * 4;
        }
        break;
    }
    case Pack::V210: {
        for (uint32_t g = 0; g < (w + 5) / 6; ++g) {
            const uint8_t *q = s + 16 * size_t(g);
            uint32_t v[12];
            for (int k = 0; k < 4; ++k) {
                const uint32_t word = le32(q + 4 * k);
                v[3 * k] = word & 0x3FF;
                v[3 * k + 1] = (word >> 10) & 0x3FF;
                v[3 * k + 2] = (word >> 20) & 0x3FF;
            }
            // Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5
            const size_t x = 6 * size_t(g);
            for (int k = 0; k < 3; ++k) {
                c.c1[x + 2 * k] = c.c1[x + 2 * k + 1] = v[4 * k];
                c.c0[x + 2 * k] = v[4 * k + 1];
                c.c2[x + 2 * k] = c.c2[x + 2 * k + 1] = v[4 * k + 2];
                c.c0[x + 2 * k + 1] = v[4 * k + 3];
            }
        }
        break;
    }
    case Pack::V408:
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t *q = s + 4 * size_t(x);
            c.c1[x] = q[0] * 4.0;
            c.c0[x] = q[1] * 4.0;
            c.c2[x] = q[2] * 4.0;
            c.a[x] = q[3];
        }
        break;
    case Pack::V308:
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t *q = s + 3 * size_t(x);
            c.c2[x] = q[0] * 4.0;
            c.c0[x] = q[1] * 4.0;
            c.c1[x] = q[2] * 4.0;
        }
        break;
    case Pack::BGR24:
    case Pack::BGRA32: {
        const size_t n = p == Pack::BGR24 ? 3 : 4;
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t *q = s + n * x;
            c.c2[x] = q[0];
            c.c1[x] = q[1];
            c.c0[x] = q[2];
            if (n == 4) c.a[x] = q[3];
        }
        break;
    }
    case Pack::L10R:
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t word = le32(s + 4 * size_t(x));
            c.c2[x] = word & 0x3FF;
            c.c1[x] = (word >> 10) & 0x3FF;
            c.c0[x] = (word >> 20) & 0x3FF;
        }
        break;
    case Pack::R10k:
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t *q = s + 4 * size_t(x);
            const uint32_t word = uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
            c.c0[x] = (word >> 22) & 0x3FF;
            c.c1[x] = (word >> 12) & 0x3FF;
            c.c2[x] = (word >> 2) & 0x3FF;
        }
        break;
    case Pack::None:
        break;
    }
}

// ---- canonical form changes ----------------------------------------------------------------

void yccToRgb(Canon &c, uint32_t w, double scale, colour::Matrix m) {
    const double kg = 1.0 - m.kr - m.kb;
    if (scale == 255) {
        // The integer form of the fast kernels, so that every path gives the same pixels.
        const colour::YccToRgb8 k = colour::yccToRgb8(m);
        for (uint32_t x = 0; x < w; ++x) {
            const int32_t l = k.ky * (int32_t(c.c0[x]) - 64) + (1 << 19);
            const int32_t u = int32_t(c.c1[x]) - 512, v = int32_t(c.c2[x]) - 512;
            c.c0[x] = std::clamp((l + k.krv * v) >> 20, 0, 255);
            c.c1[x] = std::clamp((l - k.kgu * u - k.kgv * v) >> 20, 0, 255);
            c.c2[x] = std::clamp((l + k.kbu * u) >> 20, 0, 255);
        }
    } else {
        for (uint32_t x = 0; x < w; ++x) {
            const double y = (c.c0[x] - 64) / 876.0, u = (c.c1[x] - 512) / 896.0, v = (c.c2[x] - 512) / 896.0;
            const double r = y + 2 * (1 - m.kr) * v;
            const double b = y + 2 * (1 - m.kb) * u;
            const double g = (y - m.kr * r - m.kb * b) / kg;
            c.c0[x] = r * scale;
            c.c1[x] = g * scale;
            c.c2[x] = b * scale;
        }
    }
    c.rgb = true;
    c.scale = scale;
}

// 8-bit R'G'B' -> Y'CbCr with the integer form of the fast kernels: values at the target's
// precision (kept as 10-bit code values), chroma per pixel pair for 4:2:2 targets.
void rgb8ToYcc(Canon &c, uint32_t w, colour::Matrix m, int bits, bool pairs) {
    const colour::RgbToYcc k = colour::rgbToYcc(m, bits);
    const double toTen = bits == 10 ? 1.0 : 4.0;
    auto R = [&](uint32_t x) { return int32_t(c.c0[x]); };
    auto G = [&](uint32_t x) { return int32_t(c.c1[x]); };
    auto B = [&](uint32_t x) { return int32_t(c.c2[x]); };
    std::vector<double> y(w), cb(w), cr(w);
    for (uint32_t x = 0; x < w; ++x)
        y[x] = colour::clampTo(((k.yr * R(x) + k.yg * G(x) + k.yb * B(x) + (1 << 19)) >> 20) + k.yOffset,
                               k.yMin, k.yMax) *
               toTen;
    for (uint32_t x = 0; x < w; x += pairs ? 2 : 1) {
        int32_t u, v;
        if (pairs && x + 1 < w) {
            const int32_t r = R(x) + R(x + 1), g = G(x) + G(x + 1), b = B(x) + B(x + 1);
            u = ((k.ur * r + k.ug * g + k.ub * b + (1 << 20)) >> 21) + k.cOffset;
            v = ((k.vr * r + k.vg * g + k.vb * b + (1 << 20)) >> 21) + k.cOffset;
        } else {
            u = ((k.ur * R(x) + k.ug * G(x) + k.ub * B(x) + (1 << 19)) >> 20) + k.cOffset;
            v = ((k.vr * R(x) + k.vg * G(x) + k.vb * B(x) + (1 << 19)) >> 20) + k.cOffset;
        }
        cb[x] = colour::clampTo(u, k.cMin, k.cMax) * toTen;
        cr[x] = colour::clampTo(v, k.cMin, k.cMax) * toTen;
        if (pairs && x + 1 < w) cb[x + 1] = cb[x], cr[x + 1] = cr[x];
    }
    for (uint32_t x = 0; x < w; ++x) c.c0[x] = y[x], c.c1[x] = cb[x], c.c2[x] = cr[x];
    c.rgb = false;
}

void rgbToYcc(Canon &c, uint32_t w, colour::Matrix m) {
    const double kg = 1.0 - m.kr - m.kb;
    for (uint32_t x = 0; x < w; ++x) {
        const double r = c.c0[x] / c.scale, g = c.c1[x] / c.scale, b = c.c2[x] / c.scale;
        const double y = m.kr * r + kg * g + m.kb * b;
        c.c0[x] = 64 + 876 * y;
        c.c1[x] = 512 + 896 * (b - y) / (2 * (1 - m.kb));
        c.c2[x] = 512 + 896 * (r - y) / (2 * (1 - m.kr));
    }
    c.rgb = false;
}

void rescaleRgb(Canon &c, uint32_t w, double scale) {
    const double f = scale / c.scale;
    for (uint32_t x = 0; x < w; ++x) {
        c.c0[x] *= f;
        c.c1[x] *= f;
        c.c2[x] *= f;
    }
    c.scale = scale;
}

// ---- pack: canonical form into one row ----------------------------------------------------

// Chroma of the pair starting at pixel x: the mean of both pixels (the last pixel alone at an
// odd end).
double pairMean(const std::vector<double> &v, uint32_t x, uint32_t w) {
    return x + 1 < w ? (v[x] + v[x + 1]) / 2 : v[x];
}

void pack(Pack p, const Canon &c, uint32_t w, uint8_t *d) {
    switch (p) {
    case Pack::CbYCrY8:
    case Pack::YCbYCr8: {
        const bool uyvy = p == Pack::CbYCrY8;
        for (uint32_t i = 0; i < (w + 1) / 2; ++i) {
            const uint32_t x = 2 * i;
            const uint8_t y0 = uint8_t(quant(c.c0[x] / 4, 255));
            const uint8_t y1 = uint8_t(quant((x + 1 < w ? c.c0[x + 1] : c.c0[x]) / 4, 255));
            const uint8_t cb = uint8_t(quant(pairMean(c.c1, x, w) / 4, 255));
            const uint8_t cr = uint8_t(quant(pairMean(c.c2, x, w) / 4, 255));
            uint8_t *q = d + 4 * size_t(i);
            if (uyvy) {
                q[0] = cb, q[1] = y0, q[2] = cr, q[3] = y1;
            } else {
                q[0] = y0, q[1] = cb, q[2] = y1, q[3] = cr;
            }
        }
        break;
    }
    case Pack::V210: {
        const uint32_t groups = (w + 5) / 6;
        for (uint32_t g = 0; g < groups; ++g) {
            uint32_t v[12];
            for (int k = 0; k < 3; ++k) {
                // Pixels past the end repeat the last pixel.
                const uint32_t x = std::min(6 * g + 2 * k, w - 1);
                const uint32_t x1 = std::min(x + 1, w - 1);
                v[4 * k] = quant(pairMean(c.c1, x, w), 1023);
                v[4 * k + 1] = quant(c.c0[x], 1023);
                v[4 * k + 2] = quant(pairMean(c.c2, x, w), 1023);
                v[4 * k + 3] = quant(c.c0[x1], 1023);
            }
            uint8_t *q = d + 16 * size_t(g);
            for (int k = 0; k < 4; ++k)
                putLE32(q + 4 * k, v[3 * k] | v[3 * k + 1] << 10 | v[3 * k + 2] << 20);
        }
        const size_t used = 16 * size_t(groups), line = rowBytes(Pack::V210, w);
        if (line > used) std::memset(d + used, 0, line - used);
        break;
    }
    case Pack::V408:
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t *q = d + 4 * size_t(x);
            q[0] = uint8_t(quant(c.c1[x] / 4, 255));
            q[1] = uint8_t(quant(c.c0[x] / 4, 255));
            q[2] = uint8_t(quant(c.c2[x] / 4, 255));
            q[3] = uint8_t(quant(c.a[x], 255));
        }
        break;
    case Pack::V308:
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t *q = d + 3 * size_t(x);
            q[0] = uint8_t(quant(c.c2[x] / 4, 255));
            q[1] = uint8_t(quant(c.c0[x] / 4, 255));
            q[2] = uint8_t(quant(c.c1[x] / 4, 255));
        }
        break;
    case Pack::BGR24:
    case Pack::BGRA32: {
        const size_t n = p == Pack::BGR24 ? 3 : 4;
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t *q = d + n * x;
            q[0] = uint8_t(quant(c.c2[x], 255));
            q[1] = uint8_t(quant(c.c1[x], 255));
            q[2] = uint8_t(quant(c.c0[x], 255));
            if (n == 4) q[3] = uint8_t(quant(c.a[x], 255));
        }
        break;
    }
    case Pack::L10R:
        for (uint32_t x = 0; x < w; ++x)
            putLE32(d + 4 * size_t(x),
                    quant(c.c2[x], 1023) | quant(c.c1[x], 1023) << 10 | quant(c.c0[x], 1023) << 20);
        break;
    case Pack::R10k:
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t word =
                quant(c.c0[x], 1023) << 22 | quant(c.c1[x], 1023) << 12 | quant(c.c2[x], 1023) << 2;
            uint8_t *q = d + 4 * size_t(x);
            q[0] = uint8_t(word >> 24), q[1] = uint8_t(word >> 16), q[2] = uint8_t(word >> 8),
            q[3] = uint8_t(word);
        }
        break;
    case Pack::None:
        break;
    }
}

bool fits(Pack from, size_t srcBytes, Pack to, size_t dstBytes, uint32_t w, uint32_t h) {
    if (from == Pack::None || to == Pack::None || w == 0 || h == 0) return false;
    return pictureBytes(from, w, h) <= srcBytes && pictureBytes(to, w, h) <= dstBytes;
}

} // namespace

Pack packOfCode(uint32_t code, uint32_t bitCount) {
    switch (code) {
    case 0:
        return bitCount == 24 ? Pack::BGR24 : (bitCount == 32 || bitCount == 0 ? Pack::BGRA32 : Pack::None);
    case kFccYUY2:
        return Pack::YCbYCr8;
    case kFccV408:
        return Pack::V408;
    case kFccV308:
        return Pack::V308;
    case kFccL10R:
        return Pack::L10R;
    case kFccR10k:
        return Pack::R10k;
    default:
        break;
    }
    const FourccEntry *e = findFourcc(code);
    if (!e || (e->flags & kStream)) return Pack::None;
    if (e->layout == PixelLayout::CbYCrY8) return Pack::CbYCrY8;
    if (e->layout == PixelLayout::V210) return Pack::V210;
    return Pack::None;
}

bool isYcc(Pack p) {
    return p == Pack::CbYCrY8 || p == Pack::YCbYCr8 || p == Pack::V210 || p == Pack::V408 || p == Pack::V308;
}

size_t rowBytes(Pack p, uint32_t w) {
    switch (p) {
    case Pack::CbYCrY8:
    case Pack::YCbYCr8:
        return size_t((w + 1) / 2) * 4;
    case Pack::V210:
        return size_t((w + 47) / 48) * 128;
    case Pack::V408:
    case Pack::BGRA32:
    case Pack::L10R:
    case Pack::R10k:
        return size_t(w) * 4;
    case Pack::V308:
    case Pack::BGR24:
        return size_t(w) * 3;
    case Pack::None:
        break;
    }
    return 0;
}

size_t convertPictureGeneric(Pack from, const uint8_t *src, size_t srcBytes, Pack to, uint8_t *dst,
                             size_t dstBytes, uint32_t w, uint32_t h) {
    if (!fits(from, srcBytes, to, dstBytes, w, h)) return 0;
    const size_t sr = rowBytes(from, w), dr = rowBytes(to, w);
    if (from == to) {
        std::memcpy(dst, src, sr * h);
        return sr * h;
    }
    const colour::Matrix m = colour::matrixForHeight(h);
    const bool toRgb = !isYcc(to);
    const double toScale = (to == Pack::L10R || to == Pack::R10k) ? 1023 : 255;
    Canon c;
    for (uint32_t row = 0; row < h; ++row) {
        unpack(from, src + row * sr, w, c);
        if (!c.rgb && toRgb)
            yccToRgb(c, w, toScale, m);
        else if (c.rgb && !toRgb && c.scale == 255)
            rgb8ToYcc(c, w, m, to == Pack::V210 ? 10 : 8,
                      to == Pack::CbYCrY8 || to == Pack::YCbYCr8 || to == Pack::V210);
        else if (c.rgb && !toRgb)
            rgbToYcc(c, w, m);
        else if (c.rgb && c.scale != toScale)
            rescaleRgb(c, w, toScale);
        pack(to, c, w, dst + row * dr);
    }
    return dr * h;
}

size_t convertPicture(Pack from, const uint8_t *src, size_t srcBytes, Pack to, uint8_t *dst, size_t dstBytes,
                      uint32_t w, uint32_t h) {
    if (!fits(from, srcBytes, to, dstBytes, w, h)) return 0;
    const size_t sr = rowBytes(from, w), dr = rowBytes(to, w);
    const PixelKernelDsp k = initPixelKernelDsp(CPUFeatureFlags());
    if (from == Pack::V210 && to == Pack::BGRA32) {
        k.v210ToBgra(src, sr, dst, dr, w, h, colour::yccToRgb8(colour::matrixForHeight(h)));
        return dr * h;
    }
    if (from == Pack::CbYCrY8 && to == Pack::BGRA32) {
        k.cbycryToBgra(src, sr, dst, dr, w, h, colour::yccToRgb8(colour::matrixForHeight(h)));
        return dr * h;
    }
    if (from == Pack::CbYCrY8 && to == Pack::V210) {
        k.cbycryToV210(src, sr, dst, dr, w, h);
        return dr * h;
    }
    if (from == Pack::V210 && to == Pack::CbYCrY8) {
        k.v210ToCbycry(src, sr, dst, dr, w, h);
        return dr * h;
    }
    if (from == Pack::BGRA32 && (to == Pack::V210 || to == Pack::CbYCrY8)) {
        const colour::Matrix m = colour::matrixForHeight(h);
        if (to == Pack::V210)
            k.bgraToV210(src, sr, dst, dr, w, h, colour::rgbToYcc(m, 10));
        else
            k.bgraToCbycry(src, sr, dst, dr, w, h, colour::rgbToYcc(m, 8));
        return dr * h;
    }
    return convertPictureGeneric(from, src, srcBytes, to, dst, dstBytes, w, h);
}

} // namespace kxv::pixfmt
