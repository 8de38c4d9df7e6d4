// Layout packing. v210: each 16 bytes hold six pixels as four little-endian words of three
// 10-bit samples (bits 0-9, 10-19, 20-29) in the order Cb0 Y0 Cr0 | Y1 Cb2 Y2 | Cr2 Y3 Cb4 |
// Y4 Cr4 Y5; a line holds 128 bytes per 48 pixels. UYVY and YUYV are 8-bit 4:2:2 byte streams.
#include "layouts.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace kxav {
namespace {

constexpr uint32_t k2vuy = 0x32767579, kUYVYle = 0x59565955, kHDYC = 0x48445943, kYUY2le = 0x32595559;
constexpr uint32_t kv210 = 0x76323130, kv210le = 0x30313276, kV210 = 0x56323130;

uint32_t readWord(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void writeWord(uint8_t *p, uint32_t w) {
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
}

// One v210 line <-> planar 10-bit 4:2:2 samples. Sample order of a 6-pixel group.
enum Plane : uint8_t { Y, U, V };
constexpr Plane kOrder[12] = {U, Y, V, Y, U, Y, V, Y, U, Y, V, Y};

void unpackV210Line(const uint8_t *src, uint16_t *y, uint16_t *u, uint16_t *v, uint32_t width) {
    const uint32_t cw = (width + 1) / 2;
    uint32_t iy = 0, iu = 0, iv = 0;
    for (uint32_t g = 0; g * 6 < width; ++g) {
        for (int k = 0; k < 12; ++k) {
            const uint32_t w = readWord(src + g * 16 + (k / 3) * 4);
            const uint16_t s = uint16_t((w >> (10 * (k % 3))) & 0x3FF);
            switch (kOrder[k]) {
            case Y:
                if (iy < width) y[iy] = s;
                ++iy;
                break;
            case U:
                if (iu < cw) u[iu] = s;
                ++iu;
                break;
            case V:
                if (iv < cw) v[iv] = s;
                ++iv;
                break;
            }
        }
    }
}

void packV210Line(uint8_t *dst, const uint16_t *y, const uint16_t *u, const uint16_t *v, uint32_t width) {
    const uint32_t cw = (width + 1) / 2;
    uint32_t iy = 0, iu = 0, iv = 0;
    for (uint32_t g = 0; g * 6 < width; ++g) {
        uint32_t words[4] = {};
        for (int k = 0; k < 12; ++k) {
            uint16_t s = 0;
            switch (kOrder[k]) { // a group past the picture repeats its last sample
            case Y:
                s = y[std::min(iy++, width - 1)];
                break;
            case U:
                s = u[std::min(iu++, cw - 1)];
                break;
            case V:
                s = v[std::min(iv++, cw - 1)];
                break;
            }
            words[k / 3] |= uint32_t(s & 0x3FF) << (10 * (k % 3));
        }
        for (int k = 0; k < 4; ++k) writeWord(dst + g * 16 + k * 4, words[k]);
    }
}

} // namespace

Layout layoutOf(uint32_t code, uint32_t bitCount) {
    if (code == 0) return bitCount == 32 || bitCount == 0 ? Layout::BGRA : Layout::None;
    if (code == k2vuy || code == kUYVYle || code == kHDYC) return Layout::UYVY;
    if (code == kYUY2le) return Layout::YUYV;
    if (code == kv210 || code == kv210le || code == kV210) return Layout::V210;
    return Layout::None;
}

AVPixelFormat planarFormatOf(Layout l) {
    switch (l) {
    case Layout::BGRA:
        return AV_PIX_FMT_BGRA;
    case Layout::UYVY:
    case Layout::YUYV:
        return AV_PIX_FMT_YUV422P;
    case Layout::V210:
        return AV_PIX_FMT_YUV422P10LE;
    default:
        return AV_PIX_FMT_NONE;
    }
}

int depthOf(Layout l) {
    return l == Layout::V210 ? 10 : 8;
}

size_t lineBytes(Layout l, uint32_t width) {
    switch (l) {
    case Layout::BGRA:
        return size_t(width) * 4;
    case Layout::UYVY:
    case Layout::YUYV:
        return size_t((width + 1) / 2) * 4;
    case Layout::V210:
        return size_t((width + 47) / 48) * 128;
    default:
        return 0;
    }
}

size_t pictureBytes(Layout l, uint32_t width, uint32_t height) {
    return lineBytes(l, width) * height;
}

bool ensurePicture(AVFrame *f, AVPixelFormat format, int width, int height) {
    if (f->buf[0] && f->format == format && f->width == width && f->height == height && av_frame_is_writable(f))
        return true;
    av_frame_unref(f);
    f->format = format;
    f->width = width;
    f->height = height;
    return av_frame_get_buffer(f, 0) >= 0;
}

bool unpackPicture(Layout l, const uint8_t *data, size_t bytes, uint32_t width, uint32_t height, AVFrame *f) {
    const size_t line = lineBytes(l, width);
    if (!data || line == 0 || bytes < line * height) return false;
    if (!ensurePicture(f, planarFormatOf(l), int(width), int(height))) return false;
    const uint32_t cw = (width + 1) / 2;
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t *s = data + r * line;
        switch (l) {
        case Layout::BGRA:
            std::memcpy(f->data[0] + r * f->linesize[0], s, size_t(width) * 4);
            break;
        case Layout::UYVY:
        case Layout::YUYV: {
            const bool uFirst = l == Layout::UYVY;
            uint8_t *y = f->data[0] + r * f->linesize[0], *u = f->data[1] + r * f->linesize[1],
                    *v = f->data[2] + r * f->linesize[2];
            for (uint32_t i = 0; i < cw; ++i) {
                const uint8_t *q = s + 4 * i;
                u[i] = uFirst ? q[0] : q[1];
                v[i] = uFirst ? q[2] : q[3];
                y[2 * i] = uFirst ? q[1] : q[0];
                if (2 * i + 1 < width) y[2 * i + 1] = uFirst ? q[3] : q[2];
            }
            break;
        }
        case Layout::V210:
            unpackV210Line(s, reinterpret_cast<uint16_t *>(f->data[0] + r * f->linesize[0]),
                           reinterpret_cast<uint16_t *>(f->data[1] + r * f->linesize[1]),
                           reinterpret_cast<uint16_t *>(f->data[2] + r * f->linesize[2]), width);
            break;
        default:
            return false;
        }
    }
    return true;
}

size_t packPicture(Layout l, const AVFrame *f, uint8_t *out, size_t capacity) {
    const uint32_t width = uint32_t(f->width), height = uint32_t(f->height);
    const size_t line = lineBytes(l, width);
    if (!out || line == 0 || capacity < line * height || f->format != planarFormatOf(l)) return 0;
    const uint32_t cw = (width + 1) / 2;
    for (uint32_t r = 0; r < height; ++r) {
        uint8_t *d = out + r * line;
        switch (l) {
        case Layout::BGRA:
            std::memcpy(d, f->data[0] + r * f->linesize[0], size_t(width) * 4);
            break;
        case Layout::UYVY:
        case Layout::YUYV: {
            const bool uFirst = l == Layout::UYVY;
            const uint8_t *y = f->data[0] + r * f->linesize[0], *u = f->data[1] + r * f->linesize[1],
                          *v = f->data[2] + r * f->linesize[2];
            for (uint32_t i = 0; i < cw; ++i) {
                uint8_t *q = d + 4 * i;
                const uint8_t y1 = 2 * i + 1 < width ? y[2 * i + 1] : y[2 * i];
                q[uFirst ? 0 : 1] = u[i];
                q[uFirst ? 2 : 3] = v[i];
                q[uFirst ? 1 : 0] = y[2 * i];
                q[uFirst ? 3 : 2] = y1;
            }
            break;
        }
        case Layout::V210:
            std::memset(d, 0, line);
            packV210Line(d, reinterpret_cast<const uint16_t *>(f->data[0] + r * f->linesize[0]),
                         reinterpret_cast<const uint16_t *>(f->data[1] + r * f->linesize[1]),
                         reinterpret_cast<const uint16_t *>(f->data[2] + r * f->linesize[2]), width);
            break;
        default:
            return 0;
        }
    }
    return line * height;
}

} // namespace kxav
