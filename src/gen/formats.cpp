/*
 * Describes the supported luma/chroma formats and converts four-byte Cb Y Cr A pixels into each
 * one's byte layout. A format code is looked up in a table to get its packing, and the packing
 * then selects both the size calculation and the packing routine. Size functions and packers must
 * agree, since callers place rows and planes by the computed sizes. Packing goes row by row where
 * rows are independent and over the whole frame otherwise.
 */
#include "gen/formats.h"

#include <algorithm>
#include <cstring>

namespace kxv::gen {
namespace {

// Codes are compared as whole 32-bit values, so a format that can appear in either byte order has
// one entry for each. Only the "cyuv" entry sets reversedRows.
const StagedFormat kStaged[] = {
    {0x32767579, Packing::CbYCrY, false, "2vuy"},      {0x79757632, Packing::CbYCrY, false, "2vuy (LE)"},
    {0x32567579, Packing::CbYCrY, false, "2Vuy"},      {0x59565955, Packing::CbYCrY, false, "UYVY (LE)"},
    {0x564E5955, Packing::CbYCrY, false, "UYNV (LE)"}, {0x76757963, Packing::CbYCrY, true, "cyuv (LE)"},
    {0x32595559, Packing::YCbYCr, false, "YUY2 (LE)"}, {0x564E5559, Packing::YCbYCr, false, "YUNV (LE)"},
    {0x79757673, Packing::YCbYCr, false, "yuvs"},      {0x79757675, Packing::YCbYCrSigned, false, "yuvu"},
    {0x55595659, Packing::YCrYCb, false, "YVYU (LE)"}, {0x76323136, Packing::V216, false, "v216"},
    {0x76333038, Packing::V308, false, "v308"},        {0x76343038, Packing::V408, false, "v408"},
    {0x76343130, Packing::V410, false, "v410"},        {0x76323130, Packing::V210, false, "v210"},
    {0x79343230, Packing::Y420, false, "y420"},        {0x39555659, Packing::Yvu9, false, "YVU9 (LE)"},
};

// Sample offsets in a "v408" pixel.
constexpr int kCb = 0, kY = 1, kCr = 2;

// memcpy allows unaligned destinations and stores the word in the machine's own byte order; on a
// little-endian machine bits 0 to 7 come first.
void put32(uint8_t *p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
uint32_t get32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// These packings store two pixels as one unit with a single Cb and Cr, so an odd pixel count
// leaves one pixel without a partner.
bool isPairPacking(Packing p) {
    return p == Packing::CbYCrY || p == Packing::YCbYCr || p == Packing::YCbYCrSigned ||
           p == Packing::YCrYCb || p == Packing::V216;
}

// Packs `count` pixels of a pixel sequence; pair packings take the chroma of the even pixel and
// leave a lone last pixel alone.
void packSequence(Packing packing, const uint8_t *s, uint64_t count, uint8_t *d) {
    switch (packing) {
    case Packing::CbYCrY:
        // Testing i + 1 stops before a lone last pixel, so neither its source partner is read nor
        // its destination bytes written. The odd pixel contributes only its luma.
        for (uint64_t i = 0; i + 1 < count; i += 2, s += 8, d += 4) {
            d[0] = s[kCb];
            d[1] = s[kY];
            d[2] = s[kCr];
            d[3] = s[4 + kY];
        }
        break;
    case Packing::YCbYCr:
    case Packing::YCbYCrSigned: {
        // Toggling the top bit equals subtracting 128 modulo 256: neutral chroma 128 becomes 0,
        // and 16 becomes 0x90, which is -112 as a signed byte.
        const uint8_t flip = packing == Packing::YCbYCrSigned ? 0x80 : 0;
        for (uint64_t i = 0; i + 1 < count; i += 2, s += 8, d += 4) {
            d[0] = s[kY];
            d[1] = s[kCb] ^ flip;
            d[2] = s[4 + kY];
            d[3] = s[kCr] ^ flip;
        }
        break;
    }
    case Packing::YCrYCb:
        for (uint64_t i = 0; i + 1 < count; i += 2, s += 8, d += 4) {
            d[0] = s[kY];
            d[1] = s[kCr];
            d[2] = s[4 + kY];
            d[3] = s[kCb];
        }
        break;
    case Packing::V216:
        for (uint64_t i = 0; i + 1 < count; i += 2, s += 8, d += 8) {
            const uint8_t v[4] = {s[kCb], s[kY], s[kCr], s[4 + kY]};
            // The 8-bit sample becomes the high byte of a little-endian 16-bit value, so luma 235
            // is stored as 0xEB00.
            for (int k = 0; k < 4; ++k) {
                d[2 * k] = 0;
                d[2 * k + 1] = v[k];
            }
        }
        break;
    case Packing::V308:
        for (uint64_t i = 0; i < count; ++i, s += 4, d += 3) {
            d[0] = s[kCr];
            d[1] = s[kY];
            d[2] = s[kCb];
        }
        break;
    case Packing::V408:
        std::memcpy(d, s, count * 4);
        break;
    case Packing::V410:
        // Each shift is the field's start bit plus 2, which scales 8 bits to 10 by multiplying by
        // 4. Luma 235 becomes 940 in the field starting at bit 12, and bits 0 and 1 stay zero.
        for (uint64_t i = 0; i < count; ++i, s += 4, d += 4)
            put32(d, static_cast<uint32_t>(s[kCb]) << 4 | static_cast<uint32_t>(s[kY]) << 14 |
                         static_cast<uint32_t>(s[kCr]) << 24);
        break;
    // The remaining packings have their own routines, and packFrame never sends them here.
    default:
        break;
    }
}

// Packs six pixels into four words of three 10-bit samples each, taking chroma from pixels 0, 2
// and 4 of the group. The rest of the padded row is zeroed.
void packV210Row(const uint8_t *s, uint64_t width, uint8_t *d) {
    const size_t rowBytes = packedRowBytes(Packing::V210, width);
    const uint64_t groups = (width + 5) / 6;
    // Indices past the row repeat its last pixel, so a partial group never reads the next row. At
    // width 8 the second group uses pixels 6, 7, 7, 7, 7, 7. Width 0 gives no groups, so width - 1
    // is never evaluated.
    auto px = [&](uint64_t i) { return s + 4 * std::min(i, width - 1); };
    for (uint64_t g = 0; g < groups; ++g, d += 16) {
        const uint64_t b = 6 * g;
        auto y = [&](uint64_t i) { return static_cast<uint32_t>(px(b + i)[kY]) << 2; };
        auto cb = [&](uint64_t i) { return static_cast<uint32_t>(px(b + i)[kCb]) << 2; };
        auto cr = [&](uint64_t i) { return static_cast<uint32_t>(px(b + i)[kCr]) << 2; };
        put32(d, cb(0) | y(0) << 10 | cr(0) << 20);
        put32(d + 4, y(1) | cb(2) << 10 | y(2) << 20);
        put32(d + 8, cr(2) | y(3) << 10 | cb(4) << 20);
        put32(d + 12, y(4) | cr(4) << 10 | y(5) << 20);
    }
    const size_t used = static_cast<size_t>(groups * 16);
    // `d` now points just past the last group. At width 50, nine groups fill 144 of 256 bytes and
    // the other 112 are cleared.
    if (used < rowBytes) std::memset(d, 0, rowBytes - used);
}

// Writes a full luma plane, then Cb, then Cr, with no row padding. Chroma is the top-left pixel of
// each 2x2 block, not an average. Plane sizes round up, so a 5x3 frame has 15 luma bytes and 6 for
// each chroma plane.
void packY420(const uint8_t *s, uint64_t w, uint64_t h, uint8_t *d) {
    for (uint64_t i = 0; i < w * h; ++i) d[i] = s[4 * i + kY];
    const uint64_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    uint8_t *cbPlane = d + w * h;
    uint8_t *crPlane = cbPlane + cw * ch;
    for (uint64_t j = 0; j < ch; ++j)
        for (uint64_t i = 0; i < cw; ++i) {
            const uint8_t *p = s + 4 * (2 * j * w + 2 * i);
            cbPlane[j * cw + i] = p[kCb];
            crPlane[j * cw + i] = p[kCr];
        }
}

// Row pairs in groups of four pixels, each group four words; byte 0 of every word keeps what the
// frame held. Words that would lie beyond (3 x W x H) / 2 bytes are not written.
void packYvu9(const uint8_t *s, uint64_t w, uint64_t h, uint8_t *d) {
    const uint64_t limit = packedFrameBytes(Packing::Yvu9, w, h);
    uint64_t offset = 0;
    // Only complete row pairs and complete groups of four are packed; an odd last row or up to
    // three leftover columns are skipped.
    for (uint64_t pair = 0; pair + 1 < h; pair += 2) {
        const uint8_t *row0 = s + 4 * pair * w;
        const uint8_t *row1 = row0 + 4 * w;
        for (uint64_t g = 0; g + 4 <= w; g += 4) {
            const uint8_t *a = row0 + 4 * g;
            const uint8_t *b = row1 + 4 * g;
            for (uint32_t k = 0; k < 4; ++k, offset += 4) {
                // Four words per group take 2 bytes per pixel, but the limit allows 1.5. An 8x4
                // frame would need 16 words and stops after 12, partway through its second row
                // pair.
                if (offset + 4 > limit) return;
                // The chroma of each row's first pixel in the group is spread over the four words,
                // top two bits first: Cb 0xB4 gives 2, 3, 1, 0.
                const uint32_t shift = 6 - 2 * k;
                uint32_t word = get32(d + offset) & 0xFFu;
                word |= static_cast<uint32_t>(a[4 * k + kY]) << 8;
                word |= static_cast<uint32_t>(b[4 * k + kY]) << 20;
                word |= ((static_cast<uint32_t>(a[kCb]) >> shift) & 3u) << 16;
                word |= ((static_cast<uint32_t>(a[kCr]) >> shift) & 3u) << 18;
                word |= ((static_cast<uint32_t>(b[kCb]) >> shift) & 3u) << 28;
                word |= ((static_cast<uint32_t>(b[kCr]) >> shift) & 3u) << 30;
                put32(d + offset, word);
            }
        }
    }
}

} // namespace

// A linear search whose result points into the static table, so it stays valid for the whole run
// and must not be freed.
const StagedFormat *findStagedFormat(uint32_t code) {
    for (const StagedFormat &f : kStaged)
        if (f.code == code) return &f;
    return nullptr;
}

size_t packedRowBytes(Packing packing, uint64_t width) {
    switch (packing) {
    case Packing::CbYCrY:
    case Packing::YCbYCr:
    case Packing::YCbYCrSigned:
    case Packing::YCrYCb:
        return static_cast<size_t>(2 * width);
    case Packing::V216:
    case Packing::V408:
    case Packing::V410:
        return static_cast<size_t>(4 * width);
    case Packing::V308:
        return static_cast<size_t>(3 * width);
    case Packing::V210:
        // 48 pixels are eight groups of 16 bytes, hence 128. A width of 1280 rounds up to 27
        // blocks, or 3456 bytes.
        return static_cast<size_t>((width + 47) / 48 * 128);
    case Packing::Y420:
    case Packing::Yvu9:
        return 0;
    }
    return 0;
}

uint64_t packedFrameBytes(Packing packing, uint64_t width, uint64_t height) {
    switch (packing) {
    case Packing::Y420:
        return width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
    case Packing::Yvu9:
        // Multiplying before halving rounds down only once, at the end.
        return 3 * width * height / 2;
    default:
        return packedRowBytes(packing, width) * height;
    }
}

bool packsByRow(Packing packing, uint64_t width) {
    if (packing == Packing::Y420 || packing == Packing::Yvu9) return false;
    // With an odd width, pairs run across row ends, so a row cannot be packed alone. V210 pads
    // each row and therefore works at any width.
    return !isPairPacking(packing) || width % 2 == 0;
}

void packRow(Packing packing, const uint8_t *v408, uint64_t width, uint8_t *dst) {
    if (packing == Packing::V210)
        packV210Row(v408, width, dst);
    else
        packSequence(packing, v408, width, dst);
}

void packFrame(Packing packing, const uint8_t *v408, uint64_t width, uint64_t height, uint8_t *dst) {
    switch (packing) {
    case Packing::V210: {
        const size_t rowBytes = packedRowBytes(packing, width);
        // Each row starts at its own padded offset, so the frame cannot be packed as one
        // continuous run of pixels.
        for (uint64_t y = 0; y < height; ++y) packV210Row(v408 + 4 * width * y, width, dst + rowBytes * y);
        break;
    }
    case Packing::Y420:
        packY420(v408, width, height, dst);
        break;
    case Packing::Yvu9:
        packYvu9(v408, width, height, dst);
        break;
    default:
        // Treats the frame as one run of pixels. At 3x2 with a pair packing, the second pair joins
        // the last pixel of row 0 to the first of row 1.
        packSequence(packing, v408, width * height, dst);
        break;
    }
}

// Depths between the usual ones round up to the next kind, so 15 and 16 bits share one. Zero
// counts as palette, and anything above 24 as 32-bit.
PixelKind rgbKind(uint32_t bitCount) {
    if (bitCount <= 8) return PixelKind::Palette;
    if (bitCount <= 16) return PixelKind::Rgb16;
    if (bitCount <= 24) return PixelKind::Rgb24;
    return PixelKind::Rgb32;
}

// RGB sizes are computed from tightly packed rows, with no alignment padding, matching the row
// size used for drawing. Unknown codes give 0, as does compression 3 with a palette depth.
uint64_t generatorFrameBytes(uint32_t compression, uint32_t bitCount, uint64_t width, uint64_t height) {
    if (compression == 0 || compression == 3) {
        const PixelKind kind = rgbKind(bitCount);
        if (compression == 3 && kind == PixelKind::Palette) return 0;
        return bytesPerPixel(kind) * width * height;
    }
    const StagedFormat *f = findStagedFormat(compression);
    return f ? packedFrameBytes(f->packing, width, height) : 0;
}

} // namespace kxv::gen
