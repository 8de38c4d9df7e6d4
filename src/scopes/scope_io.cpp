// Scope readers and writers. The 4:2:2 and v210 readers convert through fixed-point tables
// built once per process; every read and write stays inside its row.
#include "scopes/scope_io.h"

#include <algorithm>
#include <cstring>

namespace kxv::scopes {
namespace {

struct ConversionTables {
    int32_t luma[256];
    int32_t cbToG[256], cbToB[256];
    int32_t crToR[256], crToG[256];
};

const ConversionTables &tables() {
    // BT.601 studio-range coefficients (1.164, 2.018, 0.391, 1.596, 0.813) times 16.
    static const ConversionTables t = [] {
        ConversionTables c{};
        for (int v = 0; v < 256; ++v) {
            c.luma[v] = static_cast<int32_t>((v - 16) * 18.630125);
            c.cbToG[v] = static_cast<int32_t>((v - 128) * -6.2681875);
            c.cbToB[v] = static_cast<int32_t>((v - 128) * 32.2756875);
            c.crToR[v] = static_cast<int32_t>((v - 128) * 25.5364375);
            c.crToG[v] = static_cast<int32_t>((v - 128) * -13.0075);
        }
        return c;
    }();
    return t;
}

int clamp8(int32_t sum16) {
    return std::clamp(sum16 >> 4, 0, 255);
}

void storeWord(uint8_t *p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
uint32_t loadWord(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

constexpr float kLumaScale = 0.0046296297f; // 1 / 216

float maxLevel(int r, int g, int b) {
    return static_cast<float>(std::max({r, g, b})) * (1.0f / 255.0f);
}

bool readBgra(const uint8_t *line, size_t rowBytes, uint32_t x, bool withHue, ScopeSample &s) {
    const size_t o = static_cast<size_t>(x) * 4;
    if (o + 4 > rowBytes) return false;
    const uint8_t *p = line + o;
    if (withHue)
        valueSaturationHue(p[2], p[1], p[0], s.level, s.saturation, s.hue);
    else
        s.level = maxLevel(p[2], p[1], p[0]);
    s.luma[0] = p[0];
    s.luma[1] = p[1];
    s.luma[2] = p[2];
    s.lumaCount = 3;
    return true;
}

// The pair's Cb is byte 0 and Cr byte 2; an even pixel takes the pair's second luma sample.
bool readCbYCrY(const uint8_t *line, size_t rowBytes, uint32_t x, bool withHue, ScopeSample &s) {
    const size_t o = static_cast<size_t>(x & ~1u) * 2;
    if (o + 4 > rowBytes) return false;
    const uint8_t *p = line + o;
    const uint8_t y = (x & 1) ? p[1] : p[3];
    if (withHue) {
        const Rgb8 c = ycbcrToRgb(y, p[0], p[2]);
        float value;
        valueSaturationHue(c.r, c.g, c.b, value, s.saturation, s.hue);
    }
    s.level = static_cast<float>(static_cast<int>(y) - 16) * kLumaScale;
    s.luma[0] = y;
    s.lumaCount = 1;
    return true;
}

// v210 frames are read two bytes per pixel: Y is byte 2 (even x) or 0 (odd x), Cb byte 1, Cr byte 3.
bool readV210(const uint8_t *line, size_t rowBytes, uint32_t x, bool withHue, ScopeSample &s) {
    const size_t o = static_cast<size_t>(x) * 2;
    if (o + 4 > rowBytes) return false;
    const uint8_t *p = line + o;
    const uint8_t y = (x & 1) ? p[0] : p[2];
    const Rgb8 c = ycbcrToRgb(y, p[1], p[3]);
    if (withHue)
        valueSaturationHue(c.r, c.g, c.b, s.level, s.saturation, s.hue);
    else
        s.level = maxLevel(c.r, c.g, c.b);
    s.luma[0] = y;
    s.lumaCount = 1;
    return true;
}

void dotBgra(uint8_t *line, size_t rowBytes, int64_t x) {
    if (x < 0 || static_cast<uint64_t>(x) * 4 + 4 > rowBytes) return;
    storeWord(line + x * 4, 0xFFFFFFFFu);
}

// The word of the pixel pair, the word after it and the word before it: six white pixels.
void dotCbYCrY(uint8_t *line, size_t rowBytes, int64_t x) {
    if (x < 0) return;
    const int64_t pair = (x / 2) * 4;
    for (int64_t o : {pair, pair + 4, x > 0 ? pair - 4 : int64_t{-1}})
        if (o >= 0 && static_cast<uint64_t>(o) + 4 <= rowBytes) storeWord(line + o, 0xEB80EB80u);
}

void dotV210(uint8_t *line, size_t rowBytes, int64_t x) {
    if (x < 0 || static_cast<uint64_t>(x) * 2 + 4 > rowBytes) return;
    uint8_t *p = line + x * 2;
    const uint32_t w = loadWord(p);
    storeWord(p, (x & 1) ? ((w & 0xFFFF00FFu) | 0xEA800080u) : ((w & 0x007F157Fu) | 0x0080EA80u));
}

} // namespace

ScopeFormat scopeFormat(uint32_t code) {
    switch (code) {
    case 0:
        return ScopeFormat::Bgra;
    case 0x32567579u: // "2Vuy"
    case 0x32767579u: // "2vuy"
    case 0x55595659u: // "YVYU" (LE), read in the same byte order
        return ScopeFormat::CbYCrY;
    case 0x76323130u:
        return ScopeFormat::V210;
    default:
        return ScopeFormat::Unsupported;
    }
}

size_t scopeRowBytes(ScopeFormat format, uint32_t width) {
    switch (format) {
    case ScopeFormat::Bgra:
        return static_cast<size_t>(width) * 4;
    case ScopeFormat::CbYCrY:
        return static_cast<size_t>(width) * 2;
    case ScopeFormat::V210:
        return static_cast<size_t>(width) * 16 / 6;
    case ScopeFormat::Unsupported:
        break;
    }
    return 0;
}

Rgb8 ycbcrToRgb(uint8_t y, uint8_t cb, uint8_t cr) {
    const ConversionTables &t = tables();
    const int32_t l = t.luma[y];
    return {clamp8(l + t.crToR[cr]), clamp8(l + t.cbToG[cb] + t.crToG[cr]), clamp8(l + t.cbToB[cb])};
}

void valueSaturationHue(int r, int g, int b, float &value, float &saturation, float &hue) {
    constexpr float k = 1.0f / 255.0f;
    // Channel order (B, G, R): blue lies at 0 degrees, green at 120, red at 240.
    const float c0 = static_cast<float>(b) * k, c1 = static_cast<float>(g) * k,
                c2 = static_cast<float>(r) * k;
    const float v = std::max({c0, c1, c2});
    const float d = v - std::min({c0, c1, c2});
    value = v;
    if (v == 0.0f || d == 0.0f) {
        saturation = 0.0f;
        hue = -1.0f;
        return;
    }
    saturation = d / v;
    float h;
    if (c0 == v)
        h = 60.0f * (c1 - c2) / d;
    else if (c1 == v)
        h = 60.0f * (2.0f + (c2 - c0) / d);
    else
        h = 60.0f * (4.0f + (c0 - c1) / d);
    if (h < 0.0f) h += 360.0f;
    hue = h;
}

ScopeReader scopeReader(ScopeFormat format) {
    switch (format) {
    case ScopeFormat::Bgra:
        return readBgra;
    case ScopeFormat::CbYCrY:
        return readCbYCrY;
    case ScopeFormat::V210:
        return readV210;
    case ScopeFormat::Unsupported:
        break;
    }
    return nullptr;
}

ScopeWriter scopeDotWriter(ScopeFormat format) {
    switch (format) {
    case ScopeFormat::Bgra:
        return dotBgra;
    case ScopeFormat::CbYCrY:
        return dotCbYCrY;
    case ScopeFormat::V210:
        return dotV210;
    case ScopeFormat::Unsupported:
        break;
    }
    return nullptr;
}

LineRange scopeLineRange(uint32_t height, uint32_t firstLine, uint32_t lastLine) {
    if (height == 0) return {0, 0};
    const uint32_t first = std::min(firstLine, height - 1);
    uint32_t end = lastLine == 0xFFFFFFFFu ? height : std::min(lastLine, height);
    if (end < first) end = first + 1;
    return {first, end};
}

} // namespace kxv::scopes
