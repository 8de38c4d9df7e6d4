#include "qc/events/gamut_area.h"

#include <algorithm>

#include "qc/events/pixels.h"

namespace kxv::qcev {

GamutArea gamutArea(const KXPixel &f, double low, double high) {
    GamutArea g;
    const bool hd = f.height >= 720;
    // Y'CbCr (limited range, 10-bit) to R'G'B' in 0..1: ITU-R BT.709 / BT.601 matrices.
    const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
    uint64_t samples = 0, outside = 0;
    g.left = f.width;
    g.top = f.height;
    for (uint32_t y = 0; y < f.height; y += 4)
        for (uint32_t x = 0; x < f.width; x += 4) {
            uint32_t Y, Cb, Cr;
            pixel10(f, x, y, Y, Cb, Cr);
            const double yy = (static_cast<double>(Y) - 64.0) / 876.0;
            const double pb = (static_cast<double>(Cb) - 512.0) / 896.0,
                         pr = (static_cast<double>(Cr) - 512.0) / 896.0;
            const double r = yy + 2.0 * (1.0 - kr) * pr;
            const double b = yy + 2.0 * (1.0 - kb) * pb;
            const double gg = (yy - kr * r - kb * b) / kg;
            ++samples;
            if (std::min({r, gg, b}) < low || std::max({r, gg, b}) > high) {
                ++outside;
                g.left = std::min(g.left, x);
                g.top = std::min(g.top, y);
                g.right = std::max(g.right, x + 1);
                g.bottom = std::max(g.bottom, y + 1);
            }
        }
    g.fraction = samples ? static_cast<double>(outside) / static_cast<double>(samples) : 0.0;
    if (!outside) g.left = g.top = 0;
    return g;
}

} // namespace kxv::qcev
