// Picture builders for the pixel-processing tests: 8-bit 4:2:2 (Cb Y0 Cr Y1) and v210 lines
// from sample codes and back, 32-bit pictures, and a seeded random filler.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace kxvtest {

// One line of samples: luma per pixel, chroma per pair.
struct YccLine {
    std::vector<uint16_t> y, cb, cr;
};

// A packed picture with its stride.
struct PackedPicture {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bytes;
    uint8_t *line(int y) { return bytes.data() + static_cast<size_t>(y) * stride; }
    const uint8_t *line(int y) const { return bytes.data() + static_cast<size_t>(y) * stride; }
};

// Pictures of `height` lines with `padding` extra bytes per line, filled with `fill`.
PackedPicture makeUyvy(int width, int height, int padding = 0, uint8_t fill = 0);
PackedPicture makeV210(int width, int height, int padding = 0, uint8_t fill = 0);
PackedPicture makeBgra(int width, int height, int padding = 0, uint8_t fill = 0);

// v210: six pixels in four little-endian words, fields Cb0 Y0 Cr0 / Y1 Cb1 Y2 / Cr1 Y3 Cb2 /
// Y4 Cr2 Y5 at bits 0, 10, 20.
void writeUyvyLine(uint8_t *dst, const YccLine &line);
YccLine readUyvyLine(const uint8_t *src, int width);
void writeV210Line(uint8_t *dst, const YccLine &line);
YccLine readV210Line(const uint8_t *src, int width);
uint32_t readLE32(const uint8_t *p);

// Fills every byte with a seeded random value.
void fillRandom(std::vector<uint8_t> &bytes, uint32_t seed);

} // namespace kxvtest
