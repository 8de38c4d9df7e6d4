// PNG pictures in memory, and base64 text, for pictures embedded in HTML reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxtool {

// An 8-bit R G B picture, rows packed.
struct RgbImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    RgbImage() = default;
    RgbImage(uint32_t w, uint32_t h, uint8_t fill = 0) : width(w), height(h), rgb(size_t(w) * h * 3, fill) {}
    uint8_t *at(uint32_t x, uint32_t y) { return rgb.data() + (size_t(y) * width + x) * 3; }
    const uint8_t *at(uint32_t x, uint32_t y) const { return rgb.data() + (size_t(y) * width + x) * 3; }
};

// The picture as PNG file bytes. Throws Error on failure.
std::vector<uint8_t> encodePng(const RgbImage &image);
// RFC 4648 base64 with padding.
std::string base64(const std::vector<uint8_t> &bytes);
// A box-filtered reduction of `image` to fit within maxWidth x maxHeight (aspect kept, never enlarged).
RgbImage shrinkImage(const RgbImage &image, uint32_t maxWidth, uint32_t maxHeight);

} // namespace kxtool
