// Luma-only SDR-to-HDR conversion: luma through the transfer curve, chroma copied.
#include <cstring>
#include <vector>

#include "pixel/sdr_hdr.h"
#include "pixel/v210.h"

namespace kxv::pixel {
namespace {

// Luma fields of a v210 group (indices into the twelve fields).
constexpr int kV210LumaFields[6] = {1, 3, 5, 7, 9, 11};

template <typename MapLuma>
void lumaOnlyLines(const HdrPicture &pic, HdrLayout layout, MapLuma &&map) {
    for (int yy = 0; yy < pic.height; ++yy) {
        const uint8_t *s = pic.src + yy * pic.srcStride;
        uint8_t *d = pic.dst + yy * pic.dstStride;
        if (layout == HdrLayout::Uyvy8) {
            for (ptrdiff_t j = 0; j < pic.width / 2; ++j) {
                const uint8_t cb = s[4 * j], y0 = s[4 * j + 1], cr = s[4 * j + 2], y1 = s[4 * j + 3];
                d[4 * j] = cb;
                d[4 * j + 1] = static_cast<uint8_t>(map(y0));
                d[4 * j + 2] = cr;
                d[4 * j + 3] = static_cast<uint8_t>(map(y1));
            }
            continue;
        }
        uint16_t f[12];
        for (ptrdiff_t g = 0; g < pic.width / kV210GroupPixels; ++g) {
            unpackV210Group(s + g * kV210GroupBytes, f);
            for (int k : kV210LumaFields) f[k] = static_cast<uint16_t>(map(f[k]));
            packV210Group(d + g * kV210GroupBytes, f);
        }
    }
}

} // namespace

void convertLumaOnly(const HdrPicture &pic, HdrLayout layout, const HdrParams &params) {
    const SampleRange &range = rangeOf(layout);
    lumaOnlyLines(pic, layout, [&](int code) { return lumaOnlyCode(code, params, range); });
}

// The table variant translates whole words: 8-bit lines 32 bytes (eight Cb Y0 Cr Y1 words) at
// a time, the rest a pixel pair at a time; v210 lines one group (four words) at a time. A block
// is read whole before it is written, so the same buffer may be source and destination.
void convertLumaOnlyTable(const HdrPicture &pic, HdrLayout layout, const HdrParams &params) {
    const SampleRange &range = rangeOf(layout);
    if (layout == HdrLayout::V210) {
        uint32_t table[1024];
        for (int i = 0; i < 1024; ++i) table[i] = static_cast<uint32_t>(lumaOnlyCode(i, params, range));
        // Luma fields: word 0 bits 10-19; word 1 bits 0-9 and 20-29; word 2 bits 10-19;
        // word 3 bits 0-9 and 20-29. Bits 30-31 are cleared.
        const auto middle = [&](uint32_t w) { return (w & 0x3FF003FFu) | (table[(w >> 10) & 0x3FF] << 10); };
        const auto outer = [&](uint32_t w) {
            return (w & 0x000FFC00u) | table[w & 0x3FF] | (table[(w >> 20) & 0x3FF] << 20);
        };
        for (int yy = 0; yy < pic.height; ++yy) {
            const uint8_t *s = pic.src + yy * pic.srcStride;
            uint8_t *d = pic.dst + yy * pic.dstStride;
            for (ptrdiff_t g = 0; g < pic.width / kV210GroupPixels; ++g) {
                uint32_t w[4];
                std::memcpy(w, s + g * kV210GroupBytes, sizeof w); // little-endian words (x86-64)
                const uint32_t out[4] = {middle(w[0]), outer(w[1]), middle(w[2]), outer(w[3])};
                std::memcpy(d + g * kV210GroupBytes, out, sizeof out);
            }
        }
        return;
    }
    // Cb Y0 Cr Y1 as a little-endian word: Y0 in bits 8-15, Y1 in bits 24-31.
    uint32_t y0[256], y1[256];
    for (int i = 0; i < 256; ++i) {
        const uint32_t code = static_cast<uint32_t>(lumaOnlyCode(i, params, range));
        y0[i] = code << 8;
        y1[i] = code << 24;
    }
    const auto pair = [&](uint32_t w) { return (w & 0x00FF00FFu) | y0[(w >> 8) & 0xFF] | y1[w >> 24]; };
    const ptrdiff_t pairs = pic.width / 2;
    for (int yy = 0; yy < pic.height; ++yy) {
        const uint8_t *s = pic.src + yy * pic.srcStride;
        uint8_t *d = pic.dst + yy * pic.dstStride;
        ptrdiff_t j = 0;
        for (; j + 8 <= pairs; j += 8) {
            uint32_t w[8];
            std::memcpy(w, s + 4 * j, sizeof w);
            for (uint32_t &v : w) v = pair(v);
            std::memcpy(d + 4 * j, w, sizeof w);
        }
        for (; j < pairs; ++j) {
            uint32_t w;
            std::memcpy(&w, s + 4 * j, sizeof w);
            w = pair(w);
            std::memcpy(d + 4 * j, &w, sizeof w);
        }
    }
}

} // namespace kxv::pixel
