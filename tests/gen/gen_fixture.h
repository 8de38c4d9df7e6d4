// Frames for generator tests: a descriptor with its palette, a buffer with guard bytes after the
// frame, and readers of every packing written from the format descriptions (not from the
// library's packers).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kxvideo/gen.h"

namespace gentest {

constexpr uint32_t kRgb = 0, kBitFields = 3;
constexpr uint32_t k2vuy = 0x32767579, k2vuyLE = 0x79757632, k2Vuy = 0x32567579, kUYVY = 0x59565955,
                   kUYNV = 0x564E5955, kCyuv = 0x76757963, kYUY2 = 0x32595559, kYUNV = 0x564E5559,
                   kYuvs = 0x79757673, kYuvu = 0x79757675, kYVYU = 0x55595659, kV216 = 0x76323136,
                   kV308 = 0x76333038, kV408 = 0x76343038, kV410 = 0x76343130, kV210 = 0x76323130,
                   kY420 = 0x79343230, kYVU9 = 0x39555659;

struct Ycc {
    int y, cb, cr;
    bool operator==(const Ycc &) const = default;
};
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &) const = default;
};
inline std::ostream &operator<<(std::ostream &os, const Ycc &c) {
    return os << "(Y " << c.y << ", Cb " << c.cb << ", Cr " << c.cr << ")";
}
inline std::ostream &operator<<(std::ostream &os, const Rgb &c) {
    return os << "(R " << c.r << ", G " << c.g << ", B " << c.b << ")";
}

// Bytes a W x H frame of the format occupies, from the documented packings.
inline size_t frameBytes(uint32_t code, uint16_t bits, size_t w, size_t h) {
    if (code == kRgb || code == kBitFields)
        return (bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 24 ? 3 : 4) * w * h;
    switch (code) {
    case kV216:
    case kV408:
    case kV410:
        return 4 * w * h;
    case kV308:
        return 3 * w * h;
    case kV210:
        return (w + 47) / 48 * 128 * h;
    case kY420:
        return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    case kYVU9:
        return 3 * w * h / 2;
    default:
        return 2 * w * h;
    }
}

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xCD;

struct TestFrame {
    struct {
        KXBITMAPINFOHEADER header;
        uint8_t palette[1024];
    } desc{};
    uint32_t width, height;
    std::vector<uint8_t> data;

    TestFrame(uint32_t code, uint32_t w, int32_t h, uint16_t bits = 32, uint8_t fill = 0x5A) : width(w) {
        height = static_cast<uint32_t>(h < 0 ? -h : h);
        desc.header.biSize = 40;
        desc.header.biWidth = static_cast<int32_t>(w);
        desc.header.biHeight = h;
        desc.header.biPlanes = 1;
        desc.header.biBitCount = bits;
        desc.header.biCompression = code;
        data.assign(frameBytes(code, bits, w, height) + kGuard, fill);
        std::memset(data.data() + data.size() - kGuard, kGuardByte, kGuard);
    }
    size_t bytes() const { return data.size() - kGuard; }
    bool guardIntact() const {
        for (size_t i = bytes(); i < data.size(); ++i)
            if (data[i] != kGuardByte) return false;
        return true;
    }
    uint32_t gen(uint32_t pattern, GenParams *params = nullptr, uint32_t w = 0, uint32_t h = 0,
                 int centre = 0, int32_t *offset = nullptr) {
        return videoGen(&desc.header, data.data(), w ? w : width, h ? h : height, pattern, params, centre,
                        offset);
    }
    bool topDown() const { return desc.header.biHeight < 0; }
    uint32_t code() const { return desc.header.biCompression; }
    // Memory row of layout row y (row 0 is the bottom of the picture).
    size_t memRow(uint32_t y) const {
        bool reversed = topDown();
        if (code() == kCyuv) reversed = !reversed;
        return reversed ? height - 1 - y : y;
    }
    const uint8_t *at(size_t offset) const { return data.data() + offset; }

    // 8-bit Y'CbCr of pixel (x, layout row y) of a luma/chroma frame; 10-bit samples are / 4 and
    // 16-bit samples / 256.
    Ycc ycc(uint32_t x, uint32_t y) const {
        const size_t w = width, r = memRow(y);
        auto u32 = [&](size_t off) {
            uint32_t v;
            std::memcpy(&v, at(off), 4);
            return v;
        };
        switch (code()) {
        case kV408: {
            const uint8_t *p = at((r * w + x) * 4);
            return {p[1], p[0], p[2]};
        }
        case kV308: {
            const uint8_t *p = at((r * w + x) * 3);
            return {p[1], p[2], p[0]};
        }
        case kV410: {
            const uint32_t v = u32((r * w + x) * 4);
            return {static_cast<int>((v >> 12) & 0x3FF) / 4, static_cast<int>((v >> 2) & 0x3FF) / 4,
                    static_cast<int>((v >> 22) & 0x3FF) / 4};
        }
        case kV216: {
            const uint8_t *p = at((r * w + (x & ~1u)) * 4);
            auto s = [&](int k) { return (p[2 * k] | p[2 * k + 1] << 8) / 256; };
            return {s(x % 2 ? 3 : 1), s(0), s(2)};
        }
        case kV210: {
            const size_t stride = (w + 47) / 48 * 128;
            const size_t base = r * stride + x / 6 * 16;
            const uint32_t wd[4] = {u32(base), u32(base + 4), u32(base + 8), u32(base + 12)};
            auto f = [&](int word, int slot) {
                return static_cast<int>((wd[word] >> (10 * slot)) & 0x3FF) / 4;
            };
            static const int kYWord[6] = {0, 1, 1, 2, 3, 3}, kYSlot[6] = {1, 0, 2, 1, 0, 2};
            static const int kCbWord[3] = {0, 1, 2}, kCbSlot[3] = {0, 1, 2};
            static const int kCrWord[3] = {0, 2, 3}, kCrSlot[3] = {2, 0, 1};
            const int k = static_cast<int>(x % 6), pair = k / 2;
            return {f(kYWord[k], kYSlot[k]), f(kCbWord[pair], kCbSlot[pair]),
                    f(kCrWord[pair], kCrSlot[pair])};
        }
        case kY420: {
            const size_t cw = (w + 1) / 2, ch = (height + 1) / 2;
            const size_t c = (r / 2) * cw + x / 2;
            return {at(0)[r * w + x], at(w * height)[c], at(w * height + cw * ch)[c]};
        }
        default:
            break;
        }
        // 8-bit 4:2:2: two pixels in four bytes.
        const uint8_t *p = at((r * w + (x & ~1u)) * 2);
        const bool second = x % 2;
        switch (code()) {
        case kYUY2:
        case kYUNV:
        case kYuvs:
            return {p[second ? 2 : 0], p[1], p[3]};
        case kYuvu:
            return {p[second ? 2 : 0], p[1] ^ 0x80, p[3] ^ 0x80};
        case kYVYU:
            return {p[second ? 2 : 0], p[3], p[1]};
        default:
            return {p[second ? 3 : 1], p[0], p[2]};
        }
    }

    // R G B of pixel (x, layout row y) of an RGB frame (5-bit channels as stored).
    Rgb rgb(uint32_t x, uint32_t y) const {
        const uint16_t bits = desc.header.biBitCount;
        const bool swap = code() == kBitFields;
        const size_t i = memRow(y) * width + x;
        if (bits <= 8) {
            const uint8_t *e = desc.palette + 4 * at(0)[i];
            return {e[2], e[1], e[0]};
        }
        if (bits <= 16) {
            const uint32_t v = at(2 * i)[0] | at(2 * i)[1] << 8;
            const int hi = (v >> 10) & 31, mid = (v >> 5) & 31, lo = v & 31;
            return swap ? Rgb{lo, mid, hi} : Rgb{hi, mid, lo};
        }
        const uint8_t *p = at(i * (bits <= 24 ? 3 : 4));
        return swap ? Rgb{p[0], p[1], p[2]} : Rgb{p[2], p[1], p[0]};
    }
    uint8_t alpha32(uint32_t x, uint32_t y) const { return at((memRow(y) * width + x) * 4)[3]; }
};

inline GenParams defaultParams() {
    GenParams p{};
    p.reserved2 = 1.0f;
    return p;
}

} // namespace gentest
