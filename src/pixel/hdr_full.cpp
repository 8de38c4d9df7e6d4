// Full SDR-to-HDR conversion (BT.709 to BT.2020 with HLG or PQ) of 8-bit 4:2:2 and v210 lines:
// reading and writing the lines, the formula pixel pair by pixel pair, and the driver that
// runs the fast path (hdr_fast.cpp) when it applies.
#include <vector>

#include "pixel/hdr_lines.h"
#include "pixel/v210.h"

namespace kxv::pixel {

void readLine(const uint8_t *src, HdrLayout layout, int width, LineCodes &c) {
    if (layout == HdrLayout::Uyvy8) {
        for (ptrdiff_t j = 0; j < width / 2; ++j) {
            c.cb[j] = src[4 * j];
            c.y[2 * j] = src[4 * j + 1];
            c.cr[j] = src[4 * j + 2];
            c.y[2 * j + 1] = src[4 * j + 3];
        }
        return;
    }
    uint16_t f[12];
    for (ptrdiff_t g = 0; g < width / kV210GroupPixels; ++g) {
        unpackV210Group(src + g * kV210GroupBytes, f);
        for (int k = 0; k < 3; ++k) {
            c.cb[3 * g + k] = f[4 * k];
            c.y[6 * g + 2 * k] = f[4 * k + 1];
            c.cr[3 * g + k] = f[4 * k + 2];
            c.y[6 * g + 2 * k + 1] = f[4 * k + 3];
        }
    }
}

void writeLine(uint8_t *dst, HdrLayout layout, int width, const LineCodes &c) {
    if (layout == HdrLayout::Uyvy8) {
        for (ptrdiff_t j = 0; j < width / 2; ++j) {
            dst[4 * j] = static_cast<uint8_t>(c.cb[j]);
            dst[4 * j + 1] = static_cast<uint8_t>(c.y[2 * j]);
            dst[4 * j + 2] = static_cast<uint8_t>(c.cr[j]);
            dst[4 * j + 3] = static_cast<uint8_t>(c.y[2 * j + 1]);
        }
        return;
    }
    uint16_t f[12];
    for (ptrdiff_t g = 0; g < width / kV210GroupPixels; ++g) {
        for (int k = 0; k < 3; ++k) {
            f[4 * k] = c.cb[3 * g + k];
            f[4 * k + 1] = c.y[6 * g + 2 * k];
            f[4 * k + 2] = c.cr[3 * g + k];
            f[4 * k + 3] = c.y[6 * g + 2 * k + 1];
        }
        packV210Group(dst + g * kV210GroupBytes, f);
    }
}

NormTables::NormTables(const SampleRange &range, int codes) : luma(codes), chroma(codes) {
    for (int i = 0; i < codes; ++i) {
        luma[i] = normLuma(i, range);
        chroma[i] = normChroma(i, range);
    }
}

void convertLineExact(LineCodes &c, int width, const HdrParams &params, const SampleRange &range,
                      const NormTables &norm) {
    for (ptrdiff_t j = 0; j < width / 2; ++j) {
        const float cb = norm.chroma[c.cb[j]], cr = norm.chroma[c.cr[j]];
        const PixelHdr a = convertPixel(norm.luma[c.y[2 * j]], cb, cr, params, range);
        const PixelHdr b = convertPixel(norm.luma[c.y[2 * j + 1]], cb, cr, params, range);
        c.y[2 * j] = static_cast<uint16_t>(a.lumaCode);
        c.y[2 * j + 1] = static_cast<uint16_t>(b.lumaCode);
        c.cb[j] = static_cast<uint16_t>(pairChromaCode(a.cb, b.cb, range));
        c.cr[j] = static_cast<uint16_t>(pairChromaCode(a.cr, b.cr, range));
    }
}

bool fastPathUsable(const HdrParams &p) {
    // Luminances from 0.01 to 100000 cd/m2 keep every intermediate a normal float, which the
    // fast path's error bounds assume; anything else goes through the formula.
    const auto sane = [](float v) { return v >= 0.01f && v <= 100000.0f; };
    return sane(p.sdrWhite) && sane(p.hdrRef);
}

void convertFull(const HdrPicture &pic, HdrLayout layout, const HdrParams &params, bool allowFast) {
    const SampleRange &range = rangeOf(layout);
    const NormTables norm(range, layout == HdrLayout::V210 ? 1024 : 256);
    LineCodes line(pic.width);
    if (allowFast && fastPathUsable(params)) {
        const FastConverter fast(layout, params, norm);
        for (int yy = 0; yy < pic.height; ++yy) {
            readLine(pic.src + yy * pic.srcStride, layout, pic.width, line);
            fast.convertLine(line, pic.width);
            writeLine(pic.dst + yy * pic.dstStride, layout, pic.width, line);
        }
        return;
    }
    for (int yy = 0; yy < pic.height; ++yy) {
        readLine(pic.src + yy * pic.srcStride, layout, pic.width, line);
        convertLineExact(line, pic.width, params, range, norm);
        writeLine(pic.dst + yy * pic.dstStride, layout, pic.width, line);
    }
}

} // namespace kxv::pixel
