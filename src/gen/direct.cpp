// Direct-write patterns: noise, test gradient, repeating ramp and clear. Each computes four
// bytes per pixel (B G R A for RGB frames, Cb Y Cr A for luma/chroma frames) for width x height
// pixels in order, and packs them into the frame's kind, never past the frame's own pixels.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gen/patterns.h"

namespace kxv::gen {
namespace {

constexpr uint64_t kChunk = 1024;

uint8_t gradientByte(uint32_t v) {
    v = std::min<uint32_t>(v, 254);
    return static_cast<uint8_t>(v == 0 ? 1 : v);
}

// Packs `n` four-byte pixels into the target at pixel `at`.
void store(const DirectTarget &t, uint64_t at, const uint8_t *px, uint64_t n) {
    uint8_t *d = t.base + at * bytesPerPixel(t.kind);
    switch (t.kind) {
    case PixelKind::Rgb32:
    case PixelKind::V408:
        std::memcpy(d, px, n * 4);
        break;
    case PixelKind::Rgb24:
        for (uint64_t i = 0; i < n; ++i, d += 3, px += 4) std::memcpy(d, px, 3);
        break;
    case PixelKind::Rgb16:
        // Byte k of the four-byte form goes into the k-th five-bit field.
        for (uint64_t i = 0; i < n; ++i, d += 2, px += 4) {
            const uint32_t v = (px[3] & 1u) << 15 | (px[2] * 31u / 255u) << 10 | (px[1] * 31u / 255u) << 5 |
                               px[0] * 31u / 255u;
            d[0] = static_cast<uint8_t>(v);
            d[1] = static_cast<uint8_t>(v >> 8);
        }
        break;
    case PixelKind::Palette:
        break;
    }
}

} // namespace

uint32_t writeDirectPattern(uint32_t code, uint64_t width, uint64_t height, const DirectTarget &t) {
    const uint64_t n = std::min(width * height, t.pixels);
    const uint32_t bpp = bytesPerPixel(t.kind);
    const bool ycc = t.kind == PixelKind::V408;
    if (code == kClear) {
        if (ycc) {
            const uint8_t black[4] = {128, 16, 128, 0};
            for (uint64_t i = 0; i < n; ++i) std::memcpy(t.base + 4 * i, black, 4);
        } else {
            std::memset(t.base, 0, n * bpp);
        }
        return 0;
    }
    // Palette frames cannot hold these pictures; they are left alone.
    if (t.kind == PixelKind::Palette || width == 0) return 0;
    uint8_t buf[kChunk * 4];
    for (uint64_t at = 0; at < n;) {
        const uint64_t count = std::min(kChunk, n - at);
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t *p = buf + 4 * i;
            const uint64_t index = at + i;
            const uint64_t x = index % width;
            switch (code) {
            case kMonoNoise:
                if (ycc) {
                    p[0] = 128;
                    p[1] = static_cast<uint8_t>(std::rand() % 220 + 16);
                    p[2] = 128;
                } else {
                    p[0] = p[1] = p[2] = static_cast<uint8_t>(std::rand() % 256);
                }
                p[3] = 255;
                break;
            case kColourNoise:
                if (ycc) {
                    p[0] = static_cast<uint8_t>(std::rand() % 225 + 16);
                    p[1] = static_cast<uint8_t>(std::rand() % 220 + 16);
                    p[2] = static_cast<uint8_t>(std::rand() % 225 + 16);
                } else {
                    p[0] = static_cast<uint8_t>(std::rand() % 256);
                    p[1] = static_cast<uint8_t>(std::rand() % 256);
                    p[2] = static_cast<uint8_t>(std::rand() % 256);
                }
                p[3] = 255;
                break;
            case kHorizontalRamp:
                if (ycc) {
                    p[0] = 128;
                    p[1] = static_cast<uint8_t>(16 + x % 225);
                    p[2] = 128;
                } else {
                    p[0] = p[1] = p[2] = static_cast<uint8_t>(x % 256);
                }
                p[3] = 255;
                break;
            default: { // test gradient
                const uint32_t xm = static_cast<uint32_t>(x % 256);
                const uint32_t ym = static_cast<uint32_t>((index / width) % 256);
                p[0] = gradientByte(xm);
                p[1] = gradientByte(x % 2 ? 255 - xm : ym);
                p[2] = gradientByte(255 - ym);
                p[3] = gradientByte(t.alpha);
                break;
            }
            }
        }
        store(t, at, buf, count);
        at += count;
    }
    return static_cast<uint32_t>(n * bpp);
}

} // namespace kxv::gen
