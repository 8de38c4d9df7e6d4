#include "io/analysis_frame.h"

#include <algorithm>

namespace kxtool {

namespace {

uint32_t sample10(const uint8_t *p, size_t i) {
    return (p[2 * i] | (p[2 * i + 1] << 8)) & 0x3FFu;
}

void put32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Planar 8-bit 4:2:2 or 4:2:0 to Cb Y Cr Y; a last odd pixel pairs with itself.
Frame packUyvy(const Frame &in, bool chromaRowsHalved) {
    Frame out = Frame::make(PixelFormat::UYVY, in.width, in.height);
    out.index = in.index;
    const uint32_t w = in.width, h = in.height, cw = (w + 1) / 2;
    const uint8_t *Y = in.data.data();
    const uint8_t *Cb = Y + static_cast<size_t>(w) * h;
    const uint8_t *Cr = Cb + static_cast<size_t>(cw) * (chromaRowsHalved ? (h + 1) / 2 : h);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t *yr = Y + static_cast<size_t>(y) * w;
        const size_t c = static_cast<size_t>(chromaRowsHalved ? y / 2 : y) * cw;
        uint8_t *q = out.row(y);
        for (uint32_t i = 0; i < cw; ++i, q += 4) {
            q[0] = Cb[c + i];
            q[1] = yr[2 * i];
            q[2] = Cr[c + i];
            q[3] = yr[std::min(2 * i + 1, w - 1)];
        }
    }
    return out;
}

// Planar 10-bit 4:2:2 or 4:2:0 to v210; pixels past the width repeat the last one.
Frame packV210(const Frame &in, bool chromaRowsHalved) {
    Frame out = Frame::make(PixelFormat::V210, in.width, in.height);
    out.index = in.index;
    const uint32_t w = in.width, h = in.height, cw = (w + 1) / 2;
    const uint8_t *Y = in.data.data();
    const uint8_t *Cb = Y + 2 * static_cast<size_t>(w) * h;
    const uint8_t *Cr = Cb + 2 * static_cast<size_t>(cw) * (chromaRowsHalved ? (h + 1) / 2 : h);
    const uint32_t groups = (w + 5) / 6;
    for (uint32_t y = 0; y < h; ++y) {
        const size_t yr = static_cast<size_t>(y) * w;
        const size_t c = static_cast<size_t>(chromaRowsHalved ? y / 2 : y) * cw;
        uint8_t *q = out.row(y);
        for (uint32_t g = 0; g < groups; ++g, q += 16) {
            uint32_t ys[6], cbs[3], crs[3];
            for (uint32_t i = 0; i < 6; ++i) ys[i] = sample10(Y, yr + std::min(g * 6 + i, w - 1));
            for (uint32_t i = 0; i < 3; ++i) {
                cbs[i] = sample10(Cb, c + std::min(g * 3 + i, cw - 1));
                crs[i] = sample10(Cr, c + std::min(g * 3 + i, cw - 1));
            }
            put32(q, cbs[0] | ys[0] << 10 | crs[0] << 20);
            put32(q + 4, ys[1] | cbs[1] << 10 | ys[2] << 20);
            put32(q + 8, crs[1] | ys[3] << 10 | cbs[2] << 20);
            put32(q + 12, ys[4] | crs[2] << 10 | ys[5] << 20);
        }
    }
    return out;
}

} // namespace

Frame toAnalysisFrame(const Frame &in) {
    const PixelFormat to = analysisFormat(in);
    if (in.format == to) return in;
    if (in.width > 0 && in.height > 0) {
        switch (in.format) {
        case PixelFormat::YUV422P:
            return packUyvy(in, false);
        case PixelFormat::YUV420P:
            return packUyvy(in, true);
        case PixelFormat::YUV422P10:
            return packV210(in, false);
        case PixelFormat::YUV420P10:
            return packV210(in, true);
        default:
            break;
        }
    }
    return convertFrame(in, to);
}

} // namespace kxtool
