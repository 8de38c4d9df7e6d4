// Component-line readers of the frame scan: direct unpacking of layouts 11 (Cb Y Cr Y) and 14
// (v210), the surface's per-pixel readers for every other layout. Lines of both direct layouts
// are split with AVX2 when the processor has it (sixteen or twelve pixels at a time).
#include <algorithm>
#include <cstring>

#include "core/packing.h"
#include "platform/sysutil/sysutil.h"
#include "qc/measure/qc_scan.h"
#include "qc/measure/qc_scan_dsp.h"

namespace kxv::qc {

namespace {

// Sizes the arrays for `count` pixels and zeroes what lies past the first `n` pixels.
void sizeRow(uint32_t count, uint32_t n, std::vector<uint32_t> &Y, std::vector<uint32_t> *Cb,
             std::vector<uint32_t> *Cr) {
    Y.resize(count);
    std::fill(Y.begin() + n, Y.end(), 0u);
    if (Cb) {
        const size_t c = (static_cast<size_t>(count) + 1) / 2, used = (static_cast<size_t>(n) + 1) / 2;
        Cb->resize(c);
        Cr->resize(c);
        std::fill(Cb->begin() + used, Cb->end(), 0u);
        std::fill(Cr->begin() + used, Cr->end(), 0u);
    }
}

// Pixels of the line that exist on the surface (0 when the line does not).
uint32_t readable(const KXPixel *s, uint32_t line, uint32_t count) {
    if (!s || line >= s->height) return 0;
    return std::min(count, s->width);
}

} // namespace

bool qcReadComponentRow(const KXPixel *surface, uint32_t line, uint32_t count, std::vector<uint32_t> &Y,
                        std::vector<uint32_t> &Cb, std::vector<uint32_t> &Cr) {
    const uint32_t n = readable(surface, line, count);
    sizeRow(count, n, Y, &Cb, &Cr);
    if (n == 0) return surface && line < surface->height && count == 0;
    uint32_t *y = Y.data(), *cb = Cb.data(), *cr = Cr.data();
    uint32_t x = 0; // first pixel left to the per-pixel reader
    if (surface->format == KX_SURFACE_UYVY) {
        const uint8_t *row = surface->row(line);
        if (n >= 16 && (CPUFeatureFlags() & kCpuAvx2) != 0) {
            if (n % 2 == 0) {
                x = avx2::readUyvyComponents(row, n, y, cb, cr);
            } else {
                // Luma in blocks; the chroma bytes of those pairs one by one.
                x = avx2::readUyvyLuma(row, n, y);
                for (uint32_t i = 0; i < x / 2; ++i) {
                    cb[i] = row[4 * static_cast<size_t>(i)];
                    cr[i] = row[4 * static_cast<size_t>(i) + 2];
                }
            }
        }
        const uint8_t *p = row + 2 * static_cast<size_t>(x);
        for (; x + 1 < n; x += 2, p += 4) {
            cb[x / 2] = p[0];
            y[x] = p[1];
            cr[x / 2] = p[2];
            y[x + 1] = p[3];
        }
    } else if (surface->format == KX_SURFACE_V210) {
        const uint8_t *g = surface->row(line);
        if ((CPUFeatureFlags() & kCpuAvx2) != 0) {
            x = avx2::readV210Components(g, n, y, cb, cr);
            g += static_cast<size_t>(x / kV210GroupPixels) * kV210GroupBytes;
        }
        for (; x + 6 <= n; x += 6, g += kV210GroupBytes) {
            V210Group v;
            unpackV210Group(g, v);
            const uint32_t c = x / 2;
            for (int i = 0; i < 6; ++i) y[x + i] = v.y[i];
            for (int i = 0; i < 3; ++i) {
                cb[c + i] = v.cb[i];
                cr[c + i] = v.cr[i];
            }
        }
        for (; x < n; ++x) {
            uint32_t a;
            surface->readPixel10(x, line, &y[x], &cb[x / 2], &cr[x / 2], &a);
        }
        return n == count;
    }
    // Layout 11's odd last pixel and every pixel of the other layouts: the 8-bit reader. The second
    // pixel of a pair overwrites the pair's chroma.
    for (; x < n; ++x) {
        uint8_t Y8, Cb8, Cr8, A8;
        surface->readPixel8(x, line, &Y8, &Cb8, &Cr8, &A8);
        y[x] = Y8;
        cb[x / 2] = Cb8;
        cr[x / 2] = Cr8;
    }
    return n == count;
}

bool qcReadLumaRow(const KXPixel *surface, uint32_t line, uint32_t count, std::vector<uint32_t> &Y) {
    const uint32_t n = readable(surface, line, count);
    sizeRow(count, n, Y, nullptr, nullptr);
    if (n == 0) return surface && line < surface->height && count == 0;
    uint32_t *y = Y.data();
    uint32_t x = 0;
    if (surface->format == KX_SURFACE_UYVY) {
        const uint8_t *row = surface->row(line);
        if (n >= 16 && (CPUFeatureFlags() & kCpuAvx2) != 0) x = avx2::readUyvyLuma(row, n, y);
        const uint8_t *p = row + 2 * static_cast<size_t>(x);
        for (; x + 1 < n; x += 2, p += 4) {
            y[x] = p[1];
            y[x + 1] = p[3];
        }
    } else if (surface->format == KX_SURFACE_V210) {
        const uint8_t *g = surface->row(line);
        if ((CPUFeatureFlags() & kCpuAvx2) != 0) {
            x = avx2::readV210Luma(g, n, y);
            g += static_cast<size_t>(x / kV210GroupPixels) * kV210GroupBytes;
        }
        for (; x + 6 <= n; x += 6, g += kV210GroupBytes)
            for (int i = 0; i < 6; ++i) y[x + i] = v210Sample(g, kV210Luma[i]);
        for (; x < n; ++x) {
            uint32_t cb, cr, a;
            surface->readPixel10(x, line, &y[x], &cb, &cr, &a);
        }
        return n == count;
    }
    for (; x < n; ++x) {
        uint8_t Y8, Cb8, Cr8, A8;
        surface->readPixel8(x, line, &Y8, &Cb8, &Cr8, &A8);
        y[x] = Y8;
    }
    return n == count;
}

bool qcReadLumaSample(const KXPixel *surface, uint32_t x, uint32_t y, uint32_t &out) {
    out = 0;
    if (!surface || x >= surface->width || y >= surface->height) return false;
    if (surface->format == KX_SURFACE_UYVY) {
        out = surface->row(y)[2 * static_cast<size_t>(x) + 1];
        return true;
    }
    if (surface->format == KX_SURFACE_V210) {
        const uint32_t group = x / 6;
        if (static_cast<uint64_t>(group) * 6 + 6 <= surface->width) {
            out =
                v210Sample(surface->row(y) + static_cast<size_t>(group) * kV210GroupBytes, kV210Luma[x % 6]);
        } else {
            uint32_t cb, cr, a;
            surface->readPixel10(x, y, &out, &cb, &cr, &a);
        }
        return true;
    }
    uint8_t Y8, Cb8, Cr8, A8;
    surface->readPixel8(x, y, &Y8, &Cb8, &Cr8, &A8);
    out = Y8;
    return true;
}

void qcReadLumaColumns(const KXPixel *surface, uint32_t line, uint32_t x0, uint32_t x1, uint32_t c,
                       std::vector<uint32_t> &out) {
    out.clear();
    if (!surface || c == 0) return;
    const uint32_t end = std::min(x1, surface->width);
    if (x0 >= end) return;
    if (line >= surface->height) {
        out.assign((end - x0 + c - 1) / c, 0u);
        return;
    }
    const uint32_t count = (end - x0 + c - 1) / c;
    out.resize(count);
    uint32_t *o = out.data();
    const uint8_t *row = surface->row(line);
    if (surface->format == KX_SURFACE_UYVY) {
        const uint8_t *p = row + 2 * static_cast<size_t>(x0) + 1;
        for (uint32_t i = 0; i < count; ++i, p += 2 * static_cast<size_t>(c)) o[i] = *p;
        return;
    }
    uint32_t i = 0;
    if (surface->format == KX_SURFACE_V210) {
        // Whole groups. The positions within their groups repeat every `period` samples (six
        // pixels over the greatest common divisor of c and six), which span `span` bytes: the
        // word and shift of each are worked out once.
        const uint32_t whole = surface->width / kV210GroupPixels * kV210GroupPixels;
        uint32_t period = kV210GroupPixels;
        for (uint32_t k = 1; k <= kV210GroupPixels; ++k)
            if (static_cast<uint64_t>(k) * c % kV210GroupPixels == 0) {
                period = k;
                break;
            }
        const size_t span = static_cast<size_t>(period) * c / kV210GroupPixels * kV210GroupBytes;
        size_t offset[kV210GroupPixels];
        uint32_t shift[kV210GroupPixels];
        for (uint32_t k = 0; k < period; ++k) {
            const uint64_t x = x0 + static_cast<uint64_t>(k) * c;
            const V210Field f = kV210Luma[x % kV210GroupPixels];
            offset[k] = static_cast<size_t>(x / kV210GroupPixels - x0 / kV210GroupPixels) * kV210GroupBytes +
                        4 * static_cast<size_t>(f.word);
            shift[k] = f.shift;
        }
        // Samples whose whole period lies in whole groups.
        const uint64_t inWhole = x0 < whole ? (static_cast<uint64_t>(whole) - x0 + c - 1) / c : 0;
        const uint64_t blocks = std::min<uint64_t>(inWhole, count) / period;
        size_t at = static_cast<size_t>(x0 / kV210GroupPixels) * kV210GroupBytes;
        for (uint64_t b = 0; b < blocks; ++b, at += span)
            for (uint32_t k = 0; k < period; ++k, ++i)
                o[i] = (loadLE32(row + at + offset[k]) >> shift[k]) & 0x3FF;
        // The rest of the whole groups, sample by sample.
        for (uint64_t x = x0 + static_cast<uint64_t>(i) * c; i < count && x < whole; ++i, x += c)
            o[i] = v210Sample(row + static_cast<size_t>(x / kV210GroupPixels) * kV210GroupBytes,
                              kV210Luma[x % kV210GroupPixels]);
    }
    uint32_t v = 0;
    for (uint64_t x = x0 + static_cast<uint64_t>(i) * c; i < count; ++i, x += c) {
        qcReadLumaSample(surface, static_cast<uint32_t>(x), line, v);
        o[i] = v;
    }
}

} // namespace kxv::qc
