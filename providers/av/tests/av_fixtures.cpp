#include "av_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace avtest {

KQMVIDEO format(uint32_t code, int32_t width, int32_t height, uint16_t bitCount) {
    KQMVIDEO f;
    std::memset(&f, 0, sizeof f);
    f.biSize = 40;
    f.biWidth = width;
    f.biHeight = height;
    f.biPlanes = 1;
    f.biBitCount = bitCount;
    f.biCompression = code;
    f.rate = 25;
    f.rateScale = 1;
    return f;
}

Plan plan(const KQMVIDEO &from, const KQMVIDEO &to, uint32_t &bufferSize) {
    bufferSize = 0;
    return Plan(vidSetConversion(&from, &to, 0, &bufferSize));
}

int32_t convert(VidConversion *p, uint32_t bufferSize, const std::vector<uint8_t> &in,
                std::vector<uint8_t> &out) {
    const uint32_t bytes = std::max<uint32_t>(bufferSize, uint32_t(in.size()));
    Frame a(kxAllocFrame(bytes)), b(kxAllocFrame(bytes));
    if (!a || !b) return -1;
    std::memcpy(a->data, in.data(), in.size());
    a->dataSize = uint32_t(in.size());
    const int32_t r = vidConvert(p, a.get(), b.get(), 0);
    out.assign(b->data, b->data + (r == 0 ? b->dataSize : 0));
    return r;
}

// v210 sample k of a 6-pixel group sits in word k / 3 at bit 10 * (k % 3); the group's
// samples are Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5 (SMPTE RP 2024 / the v210 layout).
std::vector<uint8_t> packV210(const Planes422 &p) {
    const size_t line = (p.width + 47) / 48 * 128;
    std::vector<uint8_t> out(line * p.height, 0);
    for (uint32_t r = 0; r < p.height; ++r)
        for (uint32_t g = 0; g * 6 < p.width; ++g) {
            const uint32_t x = g * 6, c = g * 3;
            const uint16_t *Y = &p.y[r * p.width + x], *U = &p.cb[r * (p.width / 2) + c],
                           *V = &p.cr[r * (p.width / 2) + c];
            const uint16_t s[12] = {U[0], Y[0], V[0], Y[1], U[1], Y[2], V[1], Y[3], U[2], Y[4], V[2], Y[5]};
            for (int k = 0; k < 12; ++k) {
                uint8_t *w = &out[r * line + g * 16 + (k / 3) * 4];
                uint32_t v;
                std::memcpy(&v, w, 4);
                v |= uint32_t(s[k]) << (10 * (k % 3));
                std::memcpy(w, &v, 4);
            }
        }
    return out;
}

Planes422 unpackV210(const std::vector<uint8_t> &bytes, uint32_t width, uint32_t height) {
    Planes422 p;
    p.width = width;
    p.height = height;
    p.y.resize(size_t(width) * height);
    p.cb.resize(size_t(width / 2) * height);
    p.cr.resize(p.cb.size());
    const size_t line = (width + 47) / 48 * 128;
    if (bytes.size() < line * height) return p;
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t g = 0; g * 6 < width; ++g) {
            uint16_t s[12];
            for (int k = 0; k < 12; ++k) {
                uint32_t v;
                std::memcpy(&v, &bytes[r * line + g * 16 + (k / 3) * 4], 4);
                s[k] = uint16_t((v >> (10 * (k % 3))) & 0x3FF);
            }
            const uint32_t x = g * 6, c = g * 3;
            for (int i = 0; i < 6; ++i) p.y[r * width + x + i] = s[1 + 2 * i];
            for (int i = 0; i < 3; ++i) {
                p.cb[r * (width / 2) + c + i] = s[4 * i];
                p.cr[r * (width / 2) + c + i] = s[4 * i + 2];
            }
        }
    return p;
}

Planes422 bars75(uint32_t width, uint32_t height) {
    // R, G, B of the eight bars at 75 % (ITU-R BT.801 order), BT.709 luma and colour
    // differences (ITU-R BT.709-6 items 3.2 to 3.5), 10-bit quantisation Y 64 + 876 E'Y,
    // C 512 + 896 E'C.
    const double bars[8][3] = {{.75, .75, .75}, {.75, .75, 0}, {0, .75, .75}, {0, .75, 0},
                               {.75, 0, .75},   {.75, 0, 0},   {0, 0, .75},   {0, 0, 0}};
    Planes422 p;
    p.width = width;
    p.height = height;
    p.y.resize(size_t(width) * height);
    p.cb.resize(size_t(width / 2) * height);
    p.cr.resize(p.cb.size());
    for (uint32_t x = 0; x < width; ++x) {
        const double *c = bars[x * 8 / width];
        const double Y = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
        const auto y10 = uint16_t(std::lround(64 + 876 * Y));
        const auto cb10 = uint16_t(std::lround(512 + 896 * (c[2] - Y) / 1.8556));
        const auto cr10 = uint16_t(std::lround(512 + 896 * (c[0] - Y) / 1.5748));
        for (uint32_t r = 0; r < height; ++r) {
            p.y[r * width + x] = y10;
            if (x % 2 == 0) {
                p.cb[r * (width / 2) + x / 2] = cb10;
                p.cr[r * (width / 2) + x / 2] = cr10;
            }
        }
    }
    return p;
}

double psnr10(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    if (se == 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(1023.0 * 1023.0 / (se / double(a.size())));
}

} // namespace avtest
