#include "qc/events/gamut_area.h"

#include <algorithm>
#include <array>

#include "core/packing.h"
#include "qc/events/pixels.h"

namespace kxv::qcev {

namespace {

// Y, Cb, Cr of a sampled pixel (x a multiple of 4, so the first of a 4:2:2 pair) at 10-bit scale:
// layouts 11 and 14 straight from memory, the others through the surface's reader.
inline void sample10(const KXPixel &f, uint32_t x, uint32_t y, uint32_t &Y, uint32_t &Cb, uint32_t &Cr) {
    if (f.format == KX_SURFACE_UYVY) {
        const uint8_t *p = f.row(y) + (x / 2) * 4;
        Y = p[1] * 4u, Cb = p[0] * 4u, Cr = p[2] * 4u;
    } else if (f.format == KX_SURFACE_V210) {
        const uint8_t *g = f.row(y) + static_cast<size_t>(x / kV210GroupPixels) * kV210GroupBytes;
        const uint32_t k = x % kV210GroupPixels;
        Y = v210Sample(g, kV210Luma[k]), Cb = v210Sample(g, kV210Cb[k / 2]),
        Cr = v210Sample(g, kV210Cr[k / 2]);
    } else {
        pixel10(f, x, y, Y, Cb, Cr);
    }
}

} // namespace

GamutArea gamutArea(const KXPixel &f, double low, double high) {
    GamutArea g;
    const bool hd = f.height >= 720;
    // Y'CbCr (limited range, 10-bit) to R'G'B' in 0..1: ITU-R BT.709 / BT.601 matrices.
    const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
    // The normalised components of every code, each the expression a sample would evaluate;
    // built once for the process.
    struct Codes {
        std::array<double, 1024> luma, chroma;
        Codes() {
            for (uint32_t v = 0; v < 1024; ++v) {
                luma[v] = (static_cast<double>(v) - 64.0) / 876.0;
                chroma[v] = (static_cast<double>(v) - 512.0) / 896.0;
            }
        }
    };
    static const Codes codes;
    const std::array<double, 1024> &luma = codes.luma, &chroma = codes.chroma;
    uint64_t samples = 0, outside = 0;
    g.left = f.width;
    g.top = f.height;
    auto test = [&](uint32_t x, uint32_t y, uint32_t Y, uint32_t Cb, uint32_t Cr) {
        const double yy = luma[Y & 1023], pb = chroma[Cb & 1023], pr = chroma[Cr & 1023];
        const double r = yy + 2.0 * (1.0 - kr) * pr;
        const double b = yy + 2.0 * (1.0 - kb) * pb;
        const double gg = (yy - kr * r - kb * b) / kg;
        const bool out = (r < low) | (gg < low) | (b < low) | (r > high) | (gg > high) | (b > high);
        if (out) {
            ++outside;
            g.left = std::min(g.left, x);
            g.top = std::min(g.top, y);
            g.right = std::max(g.right, x + 1);
            g.bottom = std::max(g.bottom, y + 1);
        }
    };
    for (uint32_t y = 0; y < f.height; y += 4) {
        // UYVY lines straight from memory, a pixel pair (four bytes) per sample.
        if (f.format == KX_SURFACE_UYVY) {
            const uint8_t *p = f.row(y);
            for (uint32_t x = 0; x < f.width; x += 4, p += 8) test(x, y, p[1] * 4u, p[0] * 4u, p[2] * 4u);
        } else if (f.format == KX_SURFACE_V210) {
            // The sampled pixels take the same places in every two groups (12 pixels).
            const uint8_t *base = f.row(y);
            uint32_t x = 0;
            for (; x + 2 * kV210GroupPixels <= f.width;
                 x += 2 * kV210GroupPixels, base += 2 * kV210GroupBytes)
                for (uint32_t j = 0; j < 3; ++j) {
                    const uint32_t k = (4 * j) % kV210GroupPixels;
                    const uint8_t *g = base + (4 * j / kV210GroupPixels) * kV210GroupBytes;
                    test(x + 4 * j, y, v210Sample(g, kV210Luma[k]), v210Sample(g, kV210Cb[k / 2]),
                         v210Sample(g, kV210Cr[k / 2]));
                }
            for (; x < f.width; x += 4) {
                uint32_t Y, Cb, Cr;
                sample10(f, x, y, Y, Cb, Cr);
                test(x, y, Y, Cb, Cr);
            }
        } else {
            for (uint32_t x = 0; x < f.width; x += 4) {
                uint32_t Y, Cb, Cr;
                sample10(f, x, y, Y, Cb, Cr);
                test(x, y, Y, Cb, Cr);
            }
        }
        samples += (f.width + 3) / 4;
    }
    g.fraction = samples ? static_cast<double>(outside) / static_cast<double>(samples) : 0.0;
    if (!outside) g.left = g.top = 0;
    return g;
}

} // namespace kxv::qcev
