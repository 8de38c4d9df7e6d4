// Line readers of the analysis: UYVY and v210 rows directly, other surface layouts through the
// surface's 10-bit reader, planar 8- and 16-bit arrays with their strides.
#include "pse/pse_read.h"

#include <cstring>

#include "platform/textdraw/textdraw.h"

namespace kxv::pse {
namespace {

inline uint16_t widen8(uint8_t v, bool replicate) {
    return static_cast<uint16_t>(replicate ? (v << 2) | (v >> 6) : v << 2);
}

inline uint16_t limit10(uint16_t v) {
    return v > 1023 ? 1023 : v;
}

void readUyvy(const uint8_t *p, uint32_t width, uint32_t step, uint16_t *y, uint16_t *cb, uint16_t *cr) {
    if (step == 2) { // the first pixel of every pair
        for (uint32_t x = 0, j = 0; x < width; x += 2, ++j, p += 4) {
            cb[j] = static_cast<uint16_t>(p[0] << 2);
            y[j] = static_cast<uint16_t>(p[1] << 2);
            cr[j] = static_cast<uint16_t>(p[2] << 2);
        }
        return;
    }
    for (uint32_t x = 0; x < width; x += 2, p += 4) {
        const uint16_t u = static_cast<uint16_t>(p[0] << 2), v = static_cast<uint16_t>(p[2] << 2);
        y[x] = static_cast<uint16_t>(p[1] << 2);
        cb[x] = u;
        cr[x] = v;
        if (x + 1 < width) {
            y[x + 1] = static_cast<uint16_t>(p[3] << 2);
            cb[x + 1] = u;
            cr[x + 1] = v;
        }
    }
}

inline uint32_t word(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void readV210(const uint8_t *p, uint32_t width, uint32_t step, uint16_t *y, uint16_t *cb, uint16_t *cr) {
    // Six pixels in four words: Cb0 Y0 Cr0 / Y1 Cb1 Y2 / Cr1 Y3 Cb2 / Y4 Cr2 Y5.
    uint16_t s[12];
    uint32_t j = 0, x = 0;
    if (step == 2) { // pixels 0, 2 and 4 of every whole group
        for (; x + 6 <= width; x += 6, p += 16, j += 3) {
            const uint32_t w0 = word(p), w1 = word(p + 4), w2 = word(p + 8), w3 = word(p + 12);
            y[j] = (w0 >> 10) & 0x3FF;
            cb[j] = w0 & 0x3FF;
            cr[j] = (w0 >> 20) & 0x3FF;
            y[j + 1] = (w1 >> 20) & 0x3FF;
            cb[j + 1] = (w1 >> 10) & 0x3FF;
            cr[j + 1] = w2 & 0x3FF;
            y[j + 2] = w3 & 0x3FF;
            cb[j + 2] = (w2 >> 20) & 0x3FF;
            cr[j + 2] = (w3 >> 10) & 0x3FF;
        }
    }
    for (; x < width; x += 6, p += 16) {
        for (int w = 0; w < 4; ++w) {
            const uint32_t v = word(p + 4 * w);
            s[3 * w] = v & 0x3FF;
            s[3 * w + 1] = (v >> 10) & 0x3FF;
            s[3 * w + 2] = (v >> 20) & 0x3FF;
        }
        const uint16_t ys[6] = {s[1], s[3], s[5], s[7], s[9], s[11]};
        const uint16_t us[3] = {s[0], s[4], s[8]}, vs[3] = {s[2], s[6], s[10]};
        const uint32_t n = width - x < 6 ? width - x : 6;
        for (uint32_t i = 0; i < n; i += step, ++j) {
            y[j] = ys[i];
            cb[j] = us[i / 2];
            cr[j] = vs[i / 2];
        }
    }
}

} // namespace

void PictureSource::readRow(uint32_t row, uint32_t step, uint16_t *y, uint16_t *cb, uint16_t *cr) const {
    switch (kind) {
    case Kind::Uyvy:
        readUyvy(surface->row(row), width, step, y, cb, cr);
        return;
    case Kind::V210:
        readV210(surface->row(row), width, step, y, cb, cr);
        return;
    case Kind::Surface:
        for (uint32_t x = 0, j = 0; x < width; x += step, ++j) {
            uint32_t Y, U, V, A;
            surface->readPixel10(x, row, &Y, &U, &V, &A);
            y[j] = limit10(static_cast<uint16_t>(Y));
            cb[j] = limit10(static_cast<uint16_t>(U));
            cr[j] = limit10(static_cast<uint16_t>(V));
        }
        return;
    case Kind::Planar8:
    case Kind::Planar16: {
        const uint32_t cRow = row >> planes.chromaShiftY, sx = planes.chromaShiftX;
        const auto *yp = static_cast<const uint8_t *>(planes.y) + static_cast<size_t>(row) * planes.strideY;
        const auto *up = static_cast<const uint8_t *>(planes.cb) + static_cast<size_t>(cRow) * planes.strideC;
        const auto *vp = static_cast<const uint8_t *>(planes.cr) + static_cast<size_t>(cRow) * planes.strideC;
        if (kind == Kind::Planar8) {
            for (uint32_t x = 0, j = 0; x < width; x += step, ++j) {
                y[j] = widen8(yp[x], replicate8);
                cb[j] = widen8(up[x >> sx], replicate8);
                cr[j] = widen8(vp[x >> sx], replicate8);
            }
        } else if (step == 2 && sx == 1) {
            // Every other pixel of 4:2:0 or 4:2:2: each sample has its own chroma pair. 16-bit
            // words are read bytewise: the caller's arrays need not be aligned.
            for (uint32_t j = 0, n = (width + 1) / 2; j < n; ++j) {
                uint16_t a, b, c;
                std::memcpy(&a, yp + 4 * static_cast<size_t>(j), 2);
                std::memcpy(&b, up + 2 * static_cast<size_t>(j), 2);
                std::memcpy(&c, vp + 2 * static_cast<size_t>(j), 2);
                y[j] = limit10(a);
                cb[j] = limit10(b);
                cr[j] = limit10(c);
            }
        } else {
            // 16-bit words read bytewise: the caller's arrays need not be aligned.
            for (uint32_t x = 0, j = 0; x < width; x += step, ++j) {
                uint16_t a, b, c;
                std::memcpy(&a, yp + 2 * x, 2);
                std::memcpy(&b, up + 2 * (x >> sx), 2);
                std::memcpy(&c, vp + 2 * (x >> sx), 2);
                y[j] = limit10(a);
                cb[j] = limit10(b);
                cr[j] = limit10(c);
            }
        }
        return;
    }
    }
}

bool sourceFromSurface(const KXPixel *surface, PictureSource &src) {
    if (!surface || !surface->pixels || surface->width == 0 || surface->height == 0) return false;
    const uint32_t minRow = surfaceMinRowBytes(surface->format, surface->width);
    if (minRow == 0 || surface->rowBytes < minRow) return false;
    src = PictureSource{};
    src.surface = surface;
    src.width = surface->width;
    src.height = surface->height;
    switch (surface->format) {
    case KX_SURFACE_UYVY:
        src.kind = PictureSource::Kind::Uyvy;
        break;
    case KX_SURFACE_V210:
        src.kind = PictureSource::Kind::V210;
        break;
    default:
        src.kind = PictureSource::Kind::Surface;
        break;
    }
    return true;
}

bool sourceFromPlanes(const KXPsePlanes &p, bool fullRange, PictureSource &src) {
    if (p.width == 0 || p.height == 0 || !p.y || !p.cb || !p.cr) return false;
    if ((p.bitDepth != 8 && p.bitDepth != 10) || p.chromaShiftX > 1 || p.chromaShiftY > 1) return false;
    const uint64_t bytes = p.bitDepth == 8 ? 1 : 2;
    const uint64_t chromaWidth = (static_cast<uint64_t>(p.width) + p.chromaShiftX) >> p.chromaShiftX;
    if (p.strideY < p.width * bytes || p.strideC < chromaWidth * bytes) return false;
    src = PictureSource{};
    src.kind = p.bitDepth == 8 ? PictureSource::Kind::Planar8 : PictureSource::Kind::Planar16;
    src.width = p.width;
    src.height = p.height;
    src.planes = p;
    src.replicate8 = fullRange;
    return true;
}

} // namespace kxv::pse
