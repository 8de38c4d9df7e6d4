#include "platform/textdraw/textdraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "core/guard.h"

namespace {

uint32_t rd32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void wr32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t rd16(const uint8_t *p) { return p[0] | (p[1] << 8); }
void wr16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint8_t to8(uint32_t v10) { return static_cast<uint8_t>(std::min<uint32_t>((v10 + 2) >> 2, 255)); }
uint32_t roundNonNegative(double v) { return v <= 0 ? 0 : static_cast<uint32_t>(std::floor(v + 0.5)); }

struct Coefficients {
    double kr, kb;
};
Coefficients coefficientsFor(uint32_t height) {
    return height >= 720 ? Coefficients{0.2126, 0.0722} : Coefficients{0.299, 0.114};
}

// Full-range R G B in 0..1 to limited-range Y'CbCr with `bits` bits per sample.
void rgbToYcc(const Coefficients &c, double r, double g, double b, int bits, uint32_t *Y, uint32_t *Cb,
              uint32_t *Cr) {
    const double scale = static_cast<double>(1u << (bits - 8));
    const double kg = 1.0 - c.kr - c.kb;
    const double y = c.kr * r + kg * g + c.kb * b;
    const double pb = (b - y) / (2.0 * (1.0 - c.kb));
    const double pr = (r - y) / (2.0 * (1.0 - c.kr));
    const uint32_t maxv = (1u << bits) - 1;
    *Y = std::min(roundNonNegative((16.0 + 219.0 * y) * scale), maxv);
    *Cb = std::min(roundNonNegative((128.0 + 224.0 * pb) * scale), maxv);
    *Cr = std::min(roundNonNegative((128.0 + 224.0 * pr) * scale), maxv);
}

// Position of the 10-bit fields of pixel p (0..5) of a v210 group: word index and bit shift.
struct V210Field {
    uint8_t word, shift;
};
constexpr V210Field kV210Luma[6] = {{0, 10}, {1, 0}, {1, 20}, {2, 10}, {3, 0}, {3, 20}};
constexpr V210Field kV210Cb[3] = {{0, 0}, {1, 10}, {2, 20}};
constexpr V210Field kV210Cr[3] = {{0, 20}, {2, 0}, {3, 10}};

// Common reader forms: each layout supplies one native reader; the other depth derives from it.
struct Surface8 : KXDraw {
    virtual void read8(uint32_t x, uint32_t y, uint8_t *Y, uint8_t *Cb, uint8_t *Cr, uint8_t *A) const = 0;
    void readPixel8(uint32_t x, uint32_t y, uint8_t *Y, uint8_t *Cb, uint8_t *Cr, uint8_t *A) const override {
        read8(x, y, Y, Cb, Cr, A);
    }
    void readPixel10(uint32_t x, uint32_t y, uint32_t *Y, uint32_t *Cb, uint32_t *Cr, uint32_t *A) const override {
        uint8_t y8, cb8, cr8, a8;
        read8(x, y, &y8, &cb8, &cr8, &a8);
        *Y = y8 * 4u;
        *Cb = cb8 * 4u;
        *Cr = cr8 * 4u;
        *A = a8 * 4u;
    }
};

struct Surface10 : KXDraw {
    virtual void read10(uint32_t x, uint32_t y, uint32_t *Y, uint32_t *Cb, uint32_t *Cr) const = 0;
    void readPixel8(uint32_t x, uint32_t y, uint8_t *Y, uint8_t *Cb, uint8_t *Cr, uint8_t *A) const override {
        uint32_t y10, cb10, cr10;
        read10(x, y, &y10, &cb10, &cr10);
        *Y = to8(y10);
        *Cb = to8(cb10);
        *Cr = to8(cr10);
        *A = 255;
    }
    void readPixel10(uint32_t x, uint32_t y, uint32_t *Y, uint32_t *Cb, uint32_t *Cr, uint32_t *A) const override {
        read10(x, y, Y, Cb, Cr);
        *A = 1023;
    }
};

// 8-bit 4:2:2 packed, with the byte offsets of Y0, Cb, Y1, Cr within a pixel pair.
struct Packed422 : Surface8 {
    uint8_t y0, cb, y1, cr;
    Packed422(uint8_t y0_, uint8_t cb_, uint8_t y1_, uint8_t cr_) : y0(y0_), cb(cb_), y1(y1_), cr(cr_) {}
    void read8(uint32_t x, uint32_t y, uint8_t *Y, uint8_t *Cb, uint8_t *Cr, uint8_t *A) const override {
        const uint8_t *p = row(y) + (x / 2) * 4;
        *Y = p[(x & 1) ? y1 : y0];
        *Cb = p[cb];
        *Cr = p[cr];
        *A = 255;
    }
    void writePixel10(uint32_t x, uint32_t y, uint32_t Y, uint32_t Cb, uint32_t Cr) override {
        if (x >= width || y >= height) return;
        uint8_t *p = row(y) + (x / 2) * 4;
        p[(x & 1) ? y1 : y0] = to8(Y);
        p[cb] = to8(Cb);
        p[cr] = to8(Cr);
    }
};

struct V210Surface : Surface10 {
    void read10(uint32_t x, uint32_t y, uint32_t *Y, uint32_t *Cb, uint32_t *Cr) const override {
        const uint8_t *g = row(y) + (x / 6) * 16;
        const uint32_t p = x % 6;
        const V210Field fy = kV210Luma[p], fb = kV210Cb[p / 2], fr = kV210Cr[p / 2];
        *Y = (rd32(g + fy.word * 4) >> fy.shift) & 0x3FF;
        *Cb = (rd32(g + fb.word * 4) >> fb.shift) & 0x3FF;
        *Cr = (rd32(g + fr.word * 4) >> fr.shift) & 0x3FF;
    }
    void writePixel10(uint32_t x, uint32_t y, uint32_t Y, uint32_t Cb, uint32_t Cr) override {
        if (x >= width || y >= height) return;
        uint8_t *g = row(y) + (x / 6) * 16;
        const uint32_t p = x % 6;
        auto put = [g](V210Field f, uint32_t v) {
            const uint32_t w = rd32(g + f.word * 4);
            wr32(g + f.word * 4, (w & ~(0x3FFu << f.shift)) | ((v & 0x3FF) << f.shift));
        };
        put(kV210Luma[p], Y);
        put(kV210Cb[p / 2], Cb);
        put(kV210Cr[p / 2], Cr);
    }
};

struct BGRASurface : Surface8 {
    void read8(uint32_t x, uint32_t y, uint8_t *Y, uint8_t *Cb, uint8_t *Cr, uint8_t *A) const override {
        const uint8_t *p = row(y) + x * 4;
        uint32_t yy, cb, cr;
        rgbToYcc(coefficientsFor(height), p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, 8, &yy, &cb, &cr);
        *Y = static_cast<uint8_t>(yy);
        *Cb = static_cast<uint8_t>(cb);
        *Cr = static_cast<uint8_t>(cr);
        *A = p[3];
    }
    void readPixel10(uint32_t x, uint32_t y, uint32_t *Y, uint32_t *Cb, uint32_t *Cr, uint32_t *A) const override {
        const uint8_t *p = row(y) + x * 4;
        rgbToYcc(coefficientsFor(height), p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, 10, Y, Cb, Cr);
        *A = p[3] * 4u;
    }
    void writePixel10(uint32_t x, uint32_t y, uint32_t Y, uint32_t Cb, uint32_t Cr) override {
        if (x >= width || y >= height) return;
        const Coefficients c = coefficientsFor(height);
        const double yl = (Y / 4.0 - 16.0) / 219.0, pb = (Cb / 4.0 - 128.0) / 224.0, pr = (Cr / 4.0 - 128.0) / 224.0;
        const double r = yl + 2.0 * (1.0 - c.kr) * pr;
        const double b = yl + 2.0 * (1.0 - c.kb) * pb;
        const double g = (yl - c.kr * r - c.kb * b) / (1.0 - c.kr - c.kb);
        uint8_t *p = row(y) + x * 4;
        p[0] = static_cast<uint8_t>(std::min(roundNonNegative(b * 255.0), 255u));
        p[1] = static_cast<uint8_t>(std::min(roundNonNegative(g * 255.0), 255u));
        p[2] = static_cast<uint8_t>(std::min(roundNonNegative(r * 255.0), 255u));
        p[3] = 255;
    }
};

// Planar 4:2:2: luma plane, then Cb and Cr planes with half the row pitch.
struct Planar422_8 : Surface8 {
    uint8_t *plane(int i) const {
        return pixels + (i == 0 ? 0 : static_cast<size_t>(rowBytes) * height + (i - 1) * static_cast<size_t>(rowBytes / 2) * height);
    }
    void read8(uint32_t x, uint32_t y, uint8_t *Y, uint8_t *Cb, uint8_t *Cr, uint8_t *A) const override {
        *Y = plane(0)[static_cast<size_t>(y) * rowBytes + x];
        *Cb = plane(1)[static_cast<size_t>(y) * (rowBytes / 2) + x / 2];
        *Cr = plane(2)[static_cast<size_t>(y) * (rowBytes / 2) + x / 2];
        *A = 255;
    }
    void writePixel10(uint32_t x, uint32_t y, uint32_t Y, uint32_t Cb, uint32_t Cr) override {
        if (x >= width || y >= height) return;
        plane(0)[static_cast<size_t>(y) * rowBytes + x] = to8(Y);
        plane(1)[static_cast<size_t>(y) * (rowBytes / 2) + x / 2] = to8(Cb);
        plane(2)[static_cast<size_t>(y) * (rowBytes / 2) + x / 2] = to8(Cr);
    }
};

struct Planar422_10 : Surface10 {
    uint8_t *plane(int i) const {
        return pixels + (i == 0 ? 0 : static_cast<size_t>(rowBytes) * height + (i - 1) * static_cast<size_t>(rowBytes / 2) * height);
    }
    void read10(uint32_t x, uint32_t y, uint32_t *Y, uint32_t *Cb, uint32_t *Cr) const override {
        *Y = rd16(plane(0) + static_cast<size_t>(y) * rowBytes + x * 2) & 0x3FF;
        *Cb = rd16(plane(1) + static_cast<size_t>(y) * (rowBytes / 2) + (x / 2) * 2) & 0x3FF;
        *Cr = rd16(plane(2) + static_cast<size_t>(y) * (rowBytes / 2) + (x / 2) * 2) & 0x3FF;
    }
    void writePixel10(uint32_t x, uint32_t y, uint32_t Y, uint32_t Cb, uint32_t Cr) override {
        if (x >= width || y >= height) return;
        wr16(plane(0) + static_cast<size_t>(y) * rowBytes + x * 2, Y & 0x3FF);
        wr16(plane(1) + static_cast<size_t>(y) * (rowBytes / 2) + (x / 2) * 2, Cb & 0x3FF);
        wr16(plane(2) + static_cast<size_t>(y) * (rowBytes / 2) + (x / 2) * 2, Cr & 0x3FF);
    }
};

} // namespace

void KXPixel::setColour(int which, float r, float g, float b, float a) {
    float *c = colours_[which == kBackground ? 1 : 0];
    c[0] = std::clamp(r, 0.0f, 1.0f);
    c[1] = std::clamp(g, 0.0f, 1.0f);
    c[2] = std::clamp(b, 0.0f, 1.0f);
    c[3] = std::clamp(a, 0.0f, 1.0f);
}

void KXPixel::colour10(int which, uint32_t *Y, uint32_t *Cb, uint32_t *Cr) const {
    const float *c = colours_[which == kBackground ? 1 : 0];
    rgbToYcc(coefficientsFor(height), c[0], c[1], c[2], 10, Y, Cb, Cr);
}

void KXDraw::setPixel(uint32_t x, uint32_t y, bool on) {
    uint32_t Y, Cb, Cr;
    colour10(on ? kForeground : kBackground, &Y, &Cb, &Cr);
    writePixel10(x, y, Y, Cb, Cr);
}

namespace kxv {

uint32_t surfaceMinRowBytes(uint32_t layout, uint32_t width) {
    const uint64_t w = width;
    uint64_t n = 0;
    switch (layout) {
    case KX_SURFACE_BGRA32: n = w * 4; break;
    case KX_SURFACE_YUY2:
    case KX_SURFACE_UYVY: n = (w + 1) / 2 * 4; break;
    case KX_SURFACE_V210: n = (w + 5) / 6 * 16; break;
    case KX_SURFACE_YUV422P8: n = (w + 1) / 2 * 2; break;
    case KX_SURFACE_YUV422P10: n = (w + 1) / 2 * 4; break;
    default: return 0;
    }
    return n > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(n);
}

KXDraw *GetDraw(uint32_t layout, uint32_t width, uint32_t height, uint32_t rowBytes, void *pixels) {
    if (!pixels || width == 0 || height == 0) return nullptr;
    const uint32_t minRow = surfaceMinRowBytes(layout, width);
    if (minRow == 0 || rowBytes < minRow) return nullptr;
    if (layout == KX_SURFACE_YUV422P8 && (rowBytes & 1)) return nullptr;
    if (layout == KX_SURFACE_YUV422P10 && (rowBytes & 3)) return nullptr;
    std::unique_ptr<KXDraw> d;
    switch (layout) {
    case KX_SURFACE_BGRA32: d = std::make_unique<BGRASurface>(); break;
    case KX_SURFACE_YUY2: d = std::make_unique<Packed422>(0, 1, 2, 3); break;
    case KX_SURFACE_UYVY: d = std::make_unique<Packed422>(1, 0, 3, 2); break;
    case KX_SURFACE_V210: d = std::make_unique<V210Surface>(); break;
    case KX_SURFACE_YUV422P8: d = std::make_unique<Planar422_8>(); break;
    case KX_SURFACE_YUV422P10: d = std::make_unique<Planar422_10>(); break;
    default: return nullptr;
    }
    d->format = layout;
    d->width = width;
    d->height = height;
    d->rowBytes = rowBytes;
    d->pixels = static_cast<uint8_t *>(pixels);
    return d.release();
}

void ReleaseDraw(KXDraw *draw) { delete draw; }

} // namespace kxv

extern "C" KX_API KXDraw *kxCreateSurface(uint32_t layout, uint32_t width, uint32_t height, uint32_t rowBytes,
                                          void *pixels) {
    KXV_GUARD_BEGIN
    return kxv::GetDraw(layout, width, height, rowBytes, pixels);
    KXV_GUARD_END(nullptr)
}

extern "C" KX_API void kxReleaseSurface(KXDraw *surface) {
    KXV_GUARD_BEGIN
    kxv::ReleaseDraw(surface);
    KXV_GUARD_END()
}
