#include "io/frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kxtool {
namespace {

const FormatInfo kFormats[] = {
    {PixelFormat::UYVY, "uyvy", false, false, 8, 1, 0},
    {PixelFormat::YUY2, "yuy2", false, false, 8, 1, 0},
    {PixelFormat::V210, "v210", false, false, 10, 1, 0},
    {PixelFormat::BGRA, "bgra", false, true, 8, 0, 0},
    {PixelFormat::RGB24, "rgb24", false, true, 8, 0, 0},
    {PixelFormat::YUV420P, "yuv420p", true, false, 8, 1, 1},
    {PixelFormat::YUV422P, "yuv422p", true, false, 8, 1, 0},
    {PixelFormat::YUV444P, "yuv444p", true, false, 8, 0, 0},
    {PixelFormat::YUV420P10, "yuv420p10le", true, false, 10, 1, 1},
    {PixelFormat::YUV422P10, "yuv422p10le", true, false, 10, 1, 0},
    {PixelFormat::YUV444P10, "yuv444p10le", true, false, 10, 0, 0},
    {PixelFormat::GRAY8, "gray", true, false, 8, 0, 0},
};

uint32_t chromaDim(uint32_t n, int shift) { return (n + (1u << shift) - 1) >> shift; }

uint16_t clampTo(int v, int maxv) { return static_cast<uint16_t>(std::clamp(v, 0, maxv)); }

uint16_t readSample(const uint8_t *p, int depth) {
    return depth > 8 ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : p[0];
}
void writeSample(uint8_t *p, int depth, uint16_t v) {
    if (depth > 8) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    } else {
        p[0] = static_cast<uint8_t>(v);
    }
}

uint32_t rd32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void wr32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

struct Matrix {
    double kr, kb;
};
Matrix matrixFor(uint32_t height) { return height >= 720 ? Matrix{0.2126, 0.0722} : Matrix{0.299, 0.114}; }

int roundToInt(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// 8-bit full-range R G B to limited-range Y'CbCr at 8 bits.
void rgbToYcc(const Matrix &m, int r, int g, int b, uint16_t &y, uint16_t &cb, uint16_t &cr) {
    const double kg = 1.0 - m.kr - m.kb;
    const double yl = (m.kr * r + kg * g + m.kb * b) / 255.0;
    const double pb = (b / 255.0 - yl) / (2.0 * (1.0 - m.kb));
    const double pr = (r / 255.0 - yl) / (2.0 * (1.0 - m.kr));
    y = clampTo(roundToInt(16.0 + 219.0 * yl), 255);
    cb = clampTo(roundToInt(128.0 + 224.0 * pb), 255);
    cr = clampTo(roundToInt(128.0 + 224.0 * pr), 255);
}

void yccToRgb(const Matrix &m, double y, double cb, double cr, int maxCode, uint8_t &r, uint8_t &g, uint8_t &b) {
    // Normalise from the limited range of the sample depth.
    const double scale = (maxCode + 1) / 256.0;
    const double yl = (y / scale - 16.0) / 219.0;
    const double pb = (cb / scale - 128.0) / 224.0;
    const double pr = (cr / scale - 128.0) / 224.0;
    const double kg = 1.0 - m.kr - m.kb;
    const double rr = yl + 2.0 * (1.0 - m.kr) * pr;
    const double bb = yl + 2.0 * (1.0 - m.kb) * pb;
    const double gg = (yl - m.kr * rr - m.kb * bb) / kg;
    r = static_cast<uint8_t>(std::clamp(roundToInt(rr * 255.0), 0, 255));
    g = static_cast<uint8_t>(std::clamp(roundToInt(gg * 255.0), 0, 255));
    b = static_cast<uint8_t>(std::clamp(roundToInt(bb * 255.0), 0, 255));
}

Planes emptyPlanes(uint32_t w, uint32_t h, int depth, int sx, int sy) {
    Planes p;
    p.bitDepth = depth;
    p.chromaShiftX = sx;
    p.chromaShiftY = sy;
    p.width = w;
    p.height = h;
    p.chromaWidth = chromaDim(w, sx);
    p.chromaHeight = chromaDim(h, sy);
    p.y.assign(static_cast<size_t>(w) * h, 0);
    p.cb.assign(static_cast<size_t>(p.chromaWidth) * p.chromaHeight, 0);
    p.cr.assign(p.cb.size(), 0);
    return p;
}

// v210 line: 6 pixels per group of four words: Cb0 Y0 Cr0 / Y1 Cb1 Y2 / Cr1 Y3 Cb2 / Y4 Cr2 Y5.
void unpackV210Line(const uint8_t *src, uint32_t width, uint16_t *y, uint16_t *cb, uint16_t *cr) {
    const uint32_t groups = (width + 5) / 6;
    for (uint32_t g = 0; g < groups; ++g) {
        uint16_t s[12];
        for (int w = 0; w < 4; ++w) {
            const uint32_t v = rd32(src + g * 16 + w * 4);
            s[w * 3 + 0] = v & 0x3FF;
            s[w * 3 + 1] = (v >> 10) & 0x3FF;
            s[w * 3 + 2] = (v >> 20) & 0x3FF;
        }
        // Order of the twelve fields: Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5.
        const uint16_t ys[6] = {s[1], s[3], s[5], s[7], s[9], s[11]};
        const uint16_t cbs[3] = {s[0], s[4], s[8]};
        const uint16_t crs[3] = {s[2], s[6], s[10]};
        for (uint32_t i = 0; i < 6 && g * 6 + i < width; ++i) y[g * 6 + i] = ys[i];
        for (uint32_t i = 0; i < 3 && g * 3 + i < (width + 1) / 2; ++i) {
            cb[g * 3 + i] = cbs[i];
            cr[g * 3 + i] = crs[i];
        }
    }
}

void packV210Line(uint8_t *dst, uint32_t width, const uint16_t *y, const uint16_t *cb, const uint16_t *cr) {
    const uint32_t groups = (width + 5) / 6;
    const uint32_t cw = (width + 1) / 2;
    for (uint32_t g = 0; g < groups; ++g) {
        // Pixels past the width repeat the last one so that padding stays a legal picture.
        auto Y = [&](uint32_t i) { return y[std::min(g * 6 + i, width - 1)]; };
        auto B = [&](uint32_t i) { return cb[std::min(g * 3 + i, cw - 1)]; };
        auto R = [&](uint32_t i) { return cr[std::min(g * 3 + i, cw - 1)]; };
        const uint32_t w0 = B(0) | (Y(0) << 10) | (static_cast<uint32_t>(R(0)) << 20);
        const uint32_t w1 = Y(1) | (B(1) << 10) | (static_cast<uint32_t>(Y(2)) << 20);
        const uint32_t w2 = R(1) | (Y(3) << 10) | (static_cast<uint32_t>(B(2)) << 20);
        const uint32_t w3 = Y(4) | (R(2) << 10) | (static_cast<uint32_t>(Y(5)) << 20);
        wr32(dst + g * 16, w0);
        wr32(dst + g * 16 + 4, w1);
        wr32(dst + g * 16 + 8, w2);
        wr32(dst + g * 16 + 12, w3);
    }
}

} // namespace

const FormatInfo &formatInfo(PixelFormat format) {
    for (const auto &f : kFormats)
        if (f.format == format) return f;
    return kFormats[0];
}

PixelFormat parsePixelFormat(const std::string &name) {
    std::string n = name;
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (n == "2vuy") return PixelFormat::UYVY;
    if (n == "yuv422p10") return PixelFormat::YUV422P10;
    for (const auto &f : kFormats)
        if (n == f.name) return f.format;
    throw Error("unknown pixel format '" + name + "' (known: " + pixelFormatNames() + ")");
}

std::string pixelFormatNames() {
    std::string s = "uyvy, 2vuy";
    for (const auto &f : kFormats) {
        if (f.format == PixelFormat::UYVY) continue;
        s += ", ";
        s += f.name;
    }
    return s;
}

uint32_t packedStride(PixelFormat format, uint32_t width) {
    switch (format) {
    case PixelFormat::UYVY:
    case PixelFormat::YUY2:
        return (width + 1) / 2 * 4;
    case PixelFormat::V210:
        return (width + 47) / 48 * 128;
    case PixelFormat::BGRA:
        return width * 4;
    case PixelFormat::RGB24:
        return width * 3;
    default:
        return 0;
    }
}

size_t frameBytes(PixelFormat format, uint32_t width, uint32_t height) {
    const FormatInfo &f = formatInfo(format);
    if (!f.planar) return static_cast<size_t>(packedStride(format, width)) * height;
    const size_t bps = f.bitDepth > 8 ? 2 : 1;
    const size_t luma = static_cast<size_t>(width) * height;
    if (format == PixelFormat::GRAY8) return luma;
    const size_t chroma = static_cast<size_t>(chromaDim(width, f.chromaShiftX)) * chromaDim(height, f.chromaShiftY);
    return (luma + 2 * chroma) * bps;
}

Frame Frame::make(PixelFormat format, uint32_t width, uint32_t height) {
    Frame f;
    f.format = format;
    f.width = width;
    f.height = height;
    f.stride = formatInfo(format).planar ? 0 : packedStride(format, width);
    f.data.assign(frameBytes(format, width, height), 0);
    return f;
}

Planes toPlanes(const Frame &in) {
    const FormatInfo &fi = formatInfo(in.format);
    const uint32_t w = in.width, h = in.height;
    if (fi.rgb) {
        Planes p = emptyPlanes(w, h, 8, 0, 0);
        const Matrix m = matrixFor(h);
        for (uint32_t yy = 0; yy < h; ++yy) {
            const uint8_t *r = in.row(yy);
            for (uint32_t x = 0; x < w; ++x) {
                int R, G, B;
                if (in.format == PixelFormat::BGRA) {
                    B = r[x * 4];
                    G = r[x * 4 + 1];
                    R = r[x * 4 + 2];
                } else {
                    R = r[x * 3];
                    G = r[x * 3 + 1];
                    B = r[x * 3 + 2];
                }
                const size_t i = static_cast<size_t>(yy) * w + x;
                rgbToYcc(m, R, G, B, p.y[i], p.cb[i], p.cr[i]);
            }
        }
        return p;
    }
    Planes p = emptyPlanes(w, h, fi.bitDepth, fi.chromaShiftX, fi.chromaShiftY);
    if (fi.planar) {
        const size_t bps = fi.bitDepth > 8 ? 2 : 1;
        const uint8_t *src = in.bytes();
        for (size_t i = 0; i < p.y.size(); ++i) p.y[i] = readSample(src + i * bps, fi.bitDepth);
        if (in.format == PixelFormat::GRAY8) {
            std::fill(p.cb.begin(), p.cb.end(), uint16_t{128});
            std::fill(p.cr.begin(), p.cr.end(), uint16_t{128});
            return p;
        }
        src += p.y.size() * bps;
        for (size_t i = 0; i < p.cb.size(); ++i) p.cb[i] = readSample(src + i * bps, fi.bitDepth);
        src += p.cb.size() * bps;
        for (size_t i = 0; i < p.cr.size(); ++i) p.cr[i] = readSample(src + i * bps, fi.bitDepth);
        return p;
    }
    for (uint32_t yy = 0; yy < h; ++yy) {
        const uint8_t *r = in.row(yy);
        uint16_t *Y = &p.y[static_cast<size_t>(yy) * w];
        uint16_t *Cb = &p.cb[static_cast<size_t>(yy) * p.chromaWidth];
        uint16_t *Cr = &p.cr[static_cast<size_t>(yy) * p.chromaWidth];
        if (in.format == PixelFormat::V210) {
            unpackV210Line(r, w, Y, Cb, Cr);
            continue;
        }
        const bool uyvy = in.format == PixelFormat::UYVY;
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t *q = r + (x / 2) * 4;
            Y[x] = uyvy ? q[1 + (x & 1) * 2] : q[(x & 1) * 2];
        }
        for (uint32_t c = 0; c < p.chromaWidth; ++c) {
            const uint8_t *q = r + c * 4;
            Cb[c] = uyvy ? q[0] : q[1];
            Cr[c] = uyvy ? q[2] : q[3];
        }
    }
    return p;
}

Planes resamplePlanes(const Planes &in, int sx, int sy, int depth) {
    Planes cur = in;
    // Horizontal chroma.
    if (cur.chromaShiftX != sx) {
        Planes n = emptyPlanes(cur.width, cur.height, cur.bitDepth, sx, cur.chromaShiftY);
        for (uint32_t yy = 0; yy < n.chromaHeight; ++yy) {
            for (uint32_t x = 0; x < n.chromaWidth; ++x) {
                const size_t o = static_cast<size_t>(yy) * n.chromaWidth + x;
                const size_t row = static_cast<size_t>(yy) * cur.chromaWidth;
                if (sx > cur.chromaShiftX) { // 4:4:4 -> 4:2:2: mean of the pair
                    const uint32_t a = 2 * x, b = std::min(2 * x + 1, cur.chromaWidth - 1);
                    n.cb[o] = static_cast<uint16_t>((cur.cb[row + a] + cur.cb[row + b] + 1) / 2);
                    n.cr[o] = static_cast<uint16_t>((cur.cr[row + a] + cur.cr[row + b] + 1) / 2);
                } else { // 4:2:2 -> 4:4:4: repeat
                    n.cb[o] = cur.cb[row + x / 2];
                    n.cr[o] = cur.cr[row + x / 2];
                }
            }
        }
        n.y = std::move(cur.y);
        cur = std::move(n);
    }
    // Vertical chroma.
    if (cur.chromaShiftY != sy) {
        Planes n = emptyPlanes(cur.width, cur.height, cur.bitDepth, cur.chromaShiftX, sy);
        for (uint32_t yy = 0; yy < n.chromaHeight; ++yy) {
            for (uint32_t x = 0; x < n.chromaWidth; ++x) {
                const size_t o = static_cast<size_t>(yy) * n.chromaWidth + x;
                if (sy > cur.chromaShiftY) { // 4:2:2 -> 4:2:0: mean of the two lines
                    const size_t a = static_cast<size_t>(2 * yy) * cur.chromaWidth + x;
                    const size_t b = static_cast<size_t>(std::min(2 * yy + 1, cur.chromaHeight - 1)) * cur.chromaWidth + x;
                    n.cb[o] = static_cast<uint16_t>((cur.cb[a] + cur.cb[b] + 1) / 2);
                    n.cr[o] = static_cast<uint16_t>((cur.cr[a] + cur.cr[b] + 1) / 2);
                } else { // 4:2:0 -> 4:2:2: each chroma line serves two luma lines
                    const size_t a = static_cast<size_t>(yy / 2) * cur.chromaWidth + x;
                    n.cb[o] = cur.cb[a];
                    n.cr[o] = cur.cr[a];
                }
            }
        }
        n.y = std::move(cur.y);
        cur = std::move(n);
    }
    if (cur.bitDepth != depth) {
        auto conv = [&](std::vector<uint16_t> &v) {
            for (auto &s : v) {
                if (depth > cur.bitDepth) s = static_cast<uint16_t>(s << (depth - cur.bitDepth));
                else {
                    const int sh = cur.bitDepth - depth;
                    s = static_cast<uint16_t>(std::min((s + (1 << (sh - 1))) >> sh, (1 << depth) - 1));
                }
            }
        };
        conv(cur.y);
        conv(cur.cb);
        conv(cur.cr);
        cur.bitDepth = depth;
    }
    return cur;
}

Frame fromPlanes(const Planes &planes, PixelFormat to) {
    const FormatInfo &fi = formatInfo(to);
    Frame out = Frame::make(to, planes.width, planes.height);
    const uint32_t w = planes.width, h = planes.height;
    if (fi.rgb) {
        const Planes p = resamplePlanes(planes, 0, 0, planes.bitDepth);
        const Matrix m = matrixFor(h);
        const int maxCode = (1 << p.bitDepth) - 1;
        for (uint32_t yy = 0; yy < h; ++yy) {
            uint8_t *r = out.row(yy);
            for (uint32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(yy) * w + x;
                uint8_t R, G, B;
                yccToRgb(m, p.y[i], p.cb[i], p.cr[i], maxCode, R, G, B);
                if (to == PixelFormat::BGRA) {
                    r[x * 4] = B;
                    r[x * 4 + 1] = G;
                    r[x * 4 + 2] = R;
                    r[x * 4 + 3] = 255;
                } else {
                    r[x * 3] = R;
                    r[x * 3 + 1] = G;
                    r[x * 3 + 2] = B;
                }
            }
        }
        return out;
    }
    const Planes p = resamplePlanes(planes, fi.chromaShiftX, fi.chromaShiftY, fi.bitDepth);
    if (fi.planar) {
        const size_t bps = fi.bitDepth > 8 ? 2 : 1;
        uint8_t *dst = out.data.data();
        for (size_t i = 0; i < p.y.size(); ++i) writeSample(dst + i * bps, fi.bitDepth, p.y[i]);
        if (to == PixelFormat::GRAY8) return out;
        dst += p.y.size() * bps;
        for (size_t i = 0; i < p.cb.size(); ++i) writeSample(dst + i * bps, fi.bitDepth, p.cb[i]);
        dst += p.cb.size() * bps;
        for (size_t i = 0; i < p.cr.size(); ++i) writeSample(dst + i * bps, fi.bitDepth, p.cr[i]);
        return out;
    }
    for (uint32_t yy = 0; yy < h; ++yy) {
        uint8_t *r = out.row(yy);
        const uint16_t *Y = &p.y[static_cast<size_t>(yy) * w];
        const uint16_t *Cb = &p.cb[static_cast<size_t>(yy) * p.chromaWidth];
        const uint16_t *Cr = &p.cr[static_cast<size_t>(yy) * p.chromaWidth];
        if (to == PixelFormat::V210) {
            packV210Line(r, w, Y, Cb, Cr);
            continue;
        }
        const bool uyvy = to == PixelFormat::UYVY;
        for (uint32_t c = 0; c < p.chromaWidth; ++c) {
            uint8_t *q = r + c * 4;
            const uint8_t y0 = static_cast<uint8_t>(Y[2 * c]);
            const uint8_t y1 = static_cast<uint8_t>(Y[std::min(2 * c + 1, w - 1)]);
            if (uyvy) {
                q[0] = static_cast<uint8_t>(Cb[c]);
                q[1] = y0;
                q[2] = static_cast<uint8_t>(Cr[c]);
                q[3] = y1;
            } else {
                q[0] = y0;
                q[1] = static_cast<uint8_t>(Cb[c]);
                q[2] = y1;
                q[3] = static_cast<uint8_t>(Cr[c]);
            }
        }
    }
    return out;
}

void copyFrame(const Frame &in, Frame &out) {
    if (!in.view) {
        out = in;
        return;
    }
    const size_t bytes = frameBytes(in.format, in.width, in.height);
    out.data.assign(in.view, in.view + bytes);
    out.view = nullptr;
    out.format = in.format;
    out.width = in.width;
    out.height = in.height;
    out.stride = in.stride;
    out.index = in.index;
}

Frame convertFrame(const Frame &in, PixelFormat to) {
    if (in.format == to) {
        Frame out;
        copyFrame(in, out);
        return out;
    }
    Frame out = fromPlanes(toPlanes(in), to);
    out.index = in.index;
    return out;
}

PixelFormat analysisFormat(const Frame &in) {
    return formatInfo(in.format).bitDepth > 8 ? PixelFormat::V210 : PixelFormat::UYVY;
}

std::vector<uint8_t> toRGB24(const Frame &in) {
    const Frame rgb = convertFrame(in, PixelFormat::RGB24);
    return rgb.data;
}

} // namespace kxtool
