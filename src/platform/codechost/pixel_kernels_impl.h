// Kernel bodies shared by pixel_kernels.cpp and x86/pixel_kernels_avx2.cpp. Everything here has
// internal linkage, so each unit keeps the copy compiled with its own instruction set; no
// standard-library template is instantiated here, since the linker could otherwise keep the
// AVX2 copy of it for the whole program.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/codechost/pixel_kernels.h"

namespace kxv::pixfmt {
namespace {

inline uint32_t loadLE32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void storeLE32(uint8_t *p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

inline size_t minSize(size_t a, size_t b) {
    return a < b ? a : b;
}
inline int32_t clamp255(int32_t v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Full-width Y, Cb, Cr (10-bit code values) of one row -> packed B G R A words.
inline void yccRowToBgra(const int32_t *__restrict y, const int32_t *__restrict cb,
                         const int32_t *__restrict cr, uint32_t *__restrict out, uint32_t width,
                         const colour::YccToRgb8 &k) {
    const int32_t ky = k.ky, krv = k.krv, kgu = k.kgu, kgv = k.kgv, kbu = k.kbu;
    for (uint32_t x = 0; x < width; ++x) {
        const int32_t l = ky * (y[x] - 64) + (1 << 19);
        const int32_t u = cb[x] - 512, v = cr[x] - 512;
        const int32_t r = clamp255((l + krv * v) >> 20);
        const int32_t g = clamp255((l - kgu * u - kgv * v) >> 20);
        const int32_t b = clamp255((l + kbu * u) >> 20);
        out[x] = static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16 |
                 0xFF000000u;
    }
}

// Unpacks one v210 row into full-width planes (chroma repeated for both pixels of a pair).
inline void unpackV210Row(const uint8_t *src, uint32_t width, int32_t *y, int32_t *cb, int32_t *cr) {
    const uint32_t groups = (width + 5) / 6;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint8_t *p = src + 16 * static_cast<size_t>(g);
        const uint32_t w0 = loadLE32(p), w1 = loadLE32(p + 4), w2 = loadLE32(p + 8), w3 = loadLE32(p + 12);
        int32_t *yy = y + 6 * g, *bb = cb + 6 * g, *rr = cr + 6 * g;
        bb[0] = bb[1] = static_cast<int32_t>(w0 & 0x3FF);
        yy[0] = static_cast<int32_t>((w0 >> 10) & 0x3FF);
        rr[0] = rr[1] = static_cast<int32_t>((w0 >> 20) & 0x3FF);
        yy[1] = static_cast<int32_t>(w1 & 0x3FF);
        bb[2] = bb[3] = static_cast<int32_t>((w1 >> 10) & 0x3FF);
        yy[2] = static_cast<int32_t>((w1 >> 20) & 0x3FF);
        rr[2] = rr[3] = static_cast<int32_t>(w2 & 0x3FF);
        yy[3] = static_cast<int32_t>((w2 >> 10) & 0x3FF);
        bb[4] = bb[5] = static_cast<int32_t>((w2 >> 20) & 0x3FF);
        yy[4] = static_cast<int32_t>(w3 & 0x3FF);
        rr[4] = rr[5] = static_cast<int32_t>((w3 >> 10) & 0x3FF);
        yy[5] = static_cast<int32_t>((w3 >> 20) & 0x3FF);
    }
}

inline void unpackCbYCrYRow(const uint8_t *src, uint32_t width, int32_t *y, int32_t *cb, int32_t *cr) {
    const uint32_t pairs = (width + 1) / 2;
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint8_t *p = src + 4 * static_cast<size_t>(i);
        cb[2 * i] = cb[2 * i + 1] = p[0] * 4;
        y[2 * i] = p[1] * 4;
        cr[2 * i] = cr[2 * i + 1] = p[2] * 4;
        y[2 * i + 1] = p[3] * 4;
    }
}

template <void (*Unpack)(const uint8_t *, uint32_t, int32_t *, int32_t *, int32_t *)>
void yccToBgra(const uint8_t *src, size_t srcStride, uint8_t *dst, size_t dstStride, uint32_t width,
               uint32_t height, const colour::YccToRgb8 &k) {
    const size_t n = static_cast<size_t>(width) + 6;
    auto *scratch = static_cast<int32_t *>(std::malloc(n * 4 * sizeof(int32_t)));
    if (!scratch) throw std::bad_alloc(); // the export's guard reports it; never an unwritten picture
    int32_t *y = scratch, *cb = scratch + n, *cr = scratch + 2 * n;
    auto *out = reinterpret_cast<uint32_t *>(scratch + 3 * n);
    for (uint32_t row = 0; row < height; ++row) {
        Unpack(src + row * srcStride, width, y, cb, cr);
        yccRowToBgra(y, cb, cr, out, width, k);
        std::memcpy(dst + row * dstStride, out, static_cast<size_t>(width) * 4);
    }
    std::free(scratch);
}

// 8-bit Cb Y0 Cr Y1 -> v210: samples x 4. A last partial group repeats the last pixel; the
// words after it up to the line length are zero.
void cbycryToV210Impl(const uint8_t *src, size_t srcStride, uint8_t *dst, size_t dstStride, uint32_t width,
                      uint32_t height) {
    const uint32_t fullGroups = width / 6;
    const uint32_t groups = (width + 5) / 6;
    const size_t usedBytes = static_cast<size_t>(groups) * 16;
    const size_t srcRow = static_cast<size_t>((width + 1) / 2) * 4;
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t *s = src + row * srcStride;
        uint8_t *d = dst + row * dstStride;
        // Every v210 word packs three consecutive 8-bit samples, each times 4.
        const size_t words = 4 * static_cast<size_t>(fullGroups);
        for (size_t k = 0; k < words; ++k) {
            const uint8_t *p = s + 3 * k;
            storeLE32(d + 4 * k, uint32_t(p[0]) << 2 | uint32_t(p[1]) << 12 | uint32_t(p[2]) << 22);
        }
        if (groups > fullGroups) {
            uint8_t p[12];
            const size_t have = srcRow - 12 * static_cast<size_t>(fullGroups);
            std::memcpy(p, s + 12 * static_cast<size_t>(fullGroups), have);
            // Repeat the last pixel: its pair's chroma and its luma.
            const uint32_t lastPixel = width - 1 - 6 * fullGroups; // 0..4 within the group
            const uint8_t lastCb = p[(lastPixel / 2) * 4], lastCr = p[(lastPixel / 2) * 4 + 2];
            const uint8_t lastY = p[(lastPixel / 2) * 4 + 1 + 2 * (lastPixel & 1)];
            for (uint32_t px = lastPixel + 1; px < 6; ++px) {
                p[(px / 2) * 4] = lastCb;
                p[(px / 2) * 4 + 2] = lastCr;
                p[(px / 2) * 4 + 1 + 2 * (px & 1)] = lastY;
            }
            uint8_t *q = d + 16 * static_cast<size_t>(fullGroups);
            storeLE32(q, uint32_t(p[0]) << 2 | uint32_t(p[1]) << 12 | uint32_t(p[2]) << 22);
            storeLE32(q + 4, uint32_t(p[3]) << 2 | uint32_t(p[4]) << 12 | uint32_t(p[5]) << 22);
            storeLE32(q + 8, uint32_t(p[6]) << 2 | uint32_t(p[7]) << 12 | uint32_t(p[8]) << 22);
            storeLE32(q + 12, uint32_t(p[9]) << 2 | uint32_t(p[10]) << 12 | uint32_t(p[11]) << 22);
        }
        const size_t lineBytes = static_cast<size_t>((width + 47) / 48) * 128;
        if (lineBytes > usedBytes) std::memset(d + usedBytes, 0, lineBytes - usedBytes);
    }
}

inline uint8_t to8(uint32_t v10) {
    const uint32_t v = (v10 + 2) >> 2;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// v210 -> 8-bit Cb Y0 Cr Y1: (v + 2) / 4, limited to 255.
void v210ToCbycryImpl(const uint8_t *src, size_t srcStride, uint8_t *dst, size_t dstStride, uint32_t width,
                      uint32_t height) {
    const uint32_t groups = (width + 5) / 6;
    const size_t dstRow = static_cast<size_t>((width + 1) / 2) * 4;
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t *s = src + row * srcStride;
        uint8_t *d = dst + row * dstStride;
        for (uint32_t g = 0; g < groups; ++g) {
            const uint8_t *p = s + 16 * static_cast<size_t>(g);
            const uint32_t w0 = loadLE32(p), w1 = loadLE32(p + 4), w2 = loadLE32(p + 8),
                           w3 = loadLE32(p + 12);
            uint8_t q[12] = {to8(w0 & 0x3FF), to8((w0 >> 10) & 0x3FF), to8((w0 >> 20) & 0x3FF),
                             to8(w1 & 0x3FF), to8((w1 >> 10) & 0x3FF), to8((w1 >> 20) & 0x3FF),
                             to8(w2 & 0x3FF), to8((w2 >> 10) & 0x3FF), to8((w2 >> 20) & 0x3FF),
                             to8(w3 & 0x3FF), to8((w3 >> 10) & 0x3FF), to8((w3 >> 20) & 0x3FF)};
            const size_t at = 12 * static_cast<size_t>(g);
            std::memcpy(d + at, q, minSize(12, dstRow - at));
        }
        if (width & 1) d[dstRow - 1] = d[dstRow - 3]; // an odd last pixel fills its pair alone
    }
}

inline int32_t clampRange(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// One B G R A row -> Y per pixel and Cb, Cr per pixel pair (a last odd pixel on its own).
inline void bgraRowToYcc422(const uint8_t *__restrict src, uint32_t width, int32_t *__restrict y,
                            int32_t *__restrict cb, int32_t *__restrict cr, const colour::RgbToYcc &k) {
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t px = loadLE32(src + 4 * static_cast<size_t>(x));
        const int32_t b = int32_t(px & 0xFF), g = int32_t((px >> 8) & 0xFF), r = int32_t((px >> 16) & 0xFF);
        y[x] = clampRange(((k.yr * r + k.yg * g + k.yb * b + (1 << 19)) >> 20) + k.yOffset, k.yMin, k.yMax);
    }
    const uint32_t pairs = width / 2;
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint32_t p0 = loadLE32(src + 8 * static_cast<size_t>(i)),
                       p1 = loadLE32(src + 8 * static_cast<size_t>(i) + 4);
        const int32_t b = int32_t(p0 & 0xFF) + int32_t(p1 & 0xFF);
        const int32_t g = int32_t((p0 >> 8) & 0xFF) + int32_t((p1 >> 8) & 0xFF);
        const int32_t r = int32_t((p0 >> 16) & 0xFF) + int32_t((p1 >> 16) & 0xFF);
        cb[i] = clampRange(((k.ur * r + k.ug * g + k.ub * b + (1 << 20)) >> 21) + k.cOffset, k.cMin, k.cMax);
        cr[i] = clampRange(((k.vr * r + k.vg * g + k.vb * b + (1 << 20)) >> 21) + k.cOffset, k.cMin, k.cMax);
    }
    if (width & 1) {
        const uint32_t px = loadLE32(src + 4 * static_cast<size_t>(width - 1));
        const int32_t b = int32_t(px & 0xFF), g = int32_t((px >> 8) & 0xFF), r = int32_t((px >> 16) & 0xFF);
        cb[pairs] =
            clampRange(((k.ur * r + k.ug * g + k.ub * b + (1 << 19)) >> 20) + k.cOffset, k.cMin, k.cMax);
        cr[pairs] =
            clampRange(((k.vr * r + k.vg * g + k.vb * b + (1 << 19)) >> 20) + k.cOffset, k.cMin, k.cMax);
    }
}

// B G R A -> v210 or 8-bit Cb Y0 Cr Y1. Pixels that pad the last v210 group repeat the last
// pixel (its luma and its pair's chroma).
template <bool V210>
void bgraToYcc422(const uint8_t *src, size_t srcStride, uint8_t *dst, size_t dstStride, uint32_t width,
                  uint32_t height, const colour::RgbToYcc &k) {
    const size_t n = static_cast<size_t>(width) + 8;
    auto *scratch = static_cast<int32_t *>(std::malloc(n * 3 * sizeof(int32_t)));
    if (!scratch) throw std::bad_alloc(); // the export's guard reports it; never an unwritten picture
    int32_t *y = scratch, *cb = scratch + n, *cr = scratch + 2 * n;
    const uint32_t pairs = (width + 1) / 2;
    for (uint32_t row = 0; row < height; ++row) {
        bgraRowToYcc422(src + row * srcStride, width, y, cb, cr, k);
        uint8_t *d = dst + row * dstStride;
        if (V210) {
            for (uint32_t x = width; x < width + 6; ++x) y[x] = y[width - 1];
            for (uint32_t i = pairs; i < pairs + 3; ++i) cb[i] = cb[pairs - 1], cr[i] = cr[pairs - 1];
            const uint32_t groups = (width + 5) / 6;
            for (uint32_t g = 0; g < groups; ++g) {
                const int32_t *yy = y + 6 * g, *bb = cb + 3 * g, *rr = cr + 3 * g;
                uint8_t *q = d + 16 * static_cast<size_t>(g);
                storeLE32(q, uint32_t(bb[0]) | uint32_t(yy[0]) << 10 | uint32_t(rr[0]) << 20);
                storeLE32(q + 4, uint32_t(yy[1]) | uint32_t(bb[1]) << 10 | uint32_t(yy[2]) << 20);
                storeLE32(q + 8, uint32_t(rr[1]) | uint32_t(yy[3]) << 10 | uint32_t(bb[2]) << 20);
                storeLE32(q + 12, uint32_t(yy[4]) | uint32_t(rr[2]) << 10 | uint32_t(yy[5]) << 20);
            }
            const size_t used = static_cast<size_t>(groups) * 16,
                         line = static_cast<size_t>((width + 47) / 48) * 128;
            if (line > used) std::memset(d + used, 0, line - used);
        } else {
            for (uint32_t i = 0; i < pairs; ++i) {
                uint8_t *q = d + 4 * static_cast<size_t>(i);
                q[0] = uint8_t(cb[i]);
                q[1] = uint8_t(y[2 * i]);
                q[2] = uint8_t(cr[i]);
                q[3] = uint8_t(2 * i + 1 < width ? y[2 * i + 1] : y[2 * i]);
            }
        }
    }
    std::free(scratch);
}

constexpr PixelKernelDsp kKernels = {
    yccToBgra<unpackV210Row>, yccToBgra<unpackCbYCrYRow>, cbycryToV210Impl,
    v210ToCbycryImpl,         bgraToYcc422<true>,         bgraToYcc422<false>,
};

} // namespace
} // namespace kxv::pixfmt
