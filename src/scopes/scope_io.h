// Readers, writers and line ranges of the scopes, reachable for tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxv::scopes {

enum class ScopeFormat : uint8_t { Unsupported, Bgra, CbYCrY, V210 };

ScopeFormat scopeFormat(uint32_t code);
// Bytes of one row of `width` pixels.
size_t scopeRowBytes(ScopeFormat format, uint32_t width);

// What a reader measures at one source pixel.
struct ScopeSample {
    float level;      // waveform level: V of RGB and v210 sources, (Y - 16) / 216 of 4:2:2 sources
    float saturation; // 0 for achromatic pixels
    float hue;        // degrees, -1 for achromatic pixels (blue 0, green 120, red 240)
    uint8_t luma[3];  // histogram samples: luma, or B, G, R of RGB sources
    uint8_t lumaCount;
};

struct Rgb8 {
    int r, g, b;
};
// 8-bit studio-range Y'CbCr to R, G, B through the fixed-point tables (built once).
Rgb8 ycbcrToRgb(uint8_t y, uint8_t cb, uint8_t cr);

// V, S and H of 8-bit R, G, B.
void valueSaturationHue(int r, int g, int b, float &value, float &saturation, float &hue);

// Reads pixel x of a line; saturation and hue are filled only when `withHue` is set (the
// waveform and histogram need the level and luma alone).
using ScopeReader = bool (*)(const uint8_t *line, size_t rowBytes, uint32_t x, bool withHue,
                             ScopeSample &out);
using ScopeWriter = void (*)(uint8_t *line, size_t rowBytes, int64_t x);
ScopeReader scopeReader(ScopeFormat format);
// The dot writer: a white dot (six pixels wide on 4:2:2), clipped to the row.
ScopeWriter scopeDotWriter(ScopeFormat format);

// Sampled lines: first, first + 10, ... below end.
struct LineRange {
    uint32_t first;
    uint32_t end;
};
LineRange scopeLineRange(uint32_t height, uint32_t firstLine, uint32_t lastLine);

} // namespace kxv::scopes
