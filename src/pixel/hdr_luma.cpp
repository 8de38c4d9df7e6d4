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
            for (int j = 0; j < pic.width / 2; ++j) {
                const uint8_t cb = s[4 * j], y0 = s[4 * j + 1], cr = s[4 * j + 2], y1 = s[4 * j + 3];
                d[4 * j] = cb;
                d[4 * j + 1] = static_cast<uint8_t>(map(y0));
                d[4 * j + 2] = cr;
                d[4 * j + 3] = static_cast<uint8_t>(map(y1));
            }
            continue;
        }
        uint16_t f[12];
        for (int g = 0; g < pic.width / kV210GroupPixels; ++g) {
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

void convertLumaOnlyTable(const HdrPicture &pic, HdrLayout layout, const HdrParams &params) {
    const SampleRange &range = rangeOf(layout);
    const int codes = layout == HdrLayout::V210 ? 1024 : 256;
    if (layout == HdrLayout::V210) {
        std::vector<uint16_t> table(codes);
        for (int i = 0; i < codes; ++i) table[i] = static_cast<uint16_t>(lumaOnlyCode(i, params, range));
        lumaOnlyLines(pic, layout, [&](int code) { return table[code]; });
        return;
    }
    uint8_t table[256];
    for (int i = 0; i < codes; ++i) table[i] = static_cast<uint8_t>(lumaOnlyCode(i, params, range));
    const int lineBytes = pic.width * 2;
    for (int yy = 0; yy < pic.height; ++yy) {
        const uint8_t *s = pic.src + yy * pic.srcStride;
        uint8_t *d = pic.dst + yy * pic.dstStride;
        int i = 0;
        // 32 bytes (16 pixels) at a time: the block is read whole before it is written, so the
        // same buffer may be source and destination.
        for (; i + 32 <= lineBytes; i += 32) {
            uint8_t block[32];
            std::memcpy(block, s + i, 32);
            for (int k = 1; k < 32; k += 2) block[k] = table[block[k]];
            std::memcpy(d + i, block, 32);
        }
        for (; i < lineBytes; i += 4) {
            const uint8_t cb = s[i], y0 = s[i + 1], cr = s[i + 2], y1 = s[i + 3];
            d[i] = cb;
            d[i + 1] = table[y0];
            d[i + 2] = cr;
            d[i + 3] = table[y1];
        }
    }
}

} // namespace kxv::pixel
