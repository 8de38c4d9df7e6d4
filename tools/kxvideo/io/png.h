// PNG pictures through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/frame.h"

namespace kxtool {

// Writes 8-bit R G B (channels 3) or R G B A (channels 4) rows of `stride` bytes to `path`
// ("-" for standard output). Throws Error on failure.
void writePng(const std::string &path, uint32_t width, uint32_t height, int channels, const uint8_t *pixels,
              size_t stride);
// Any frame, converted to R G B by the rules of io/frame.h.
void writeFramePng(const std::string &path, const Frame &frame);

// Reads an 8-bit R G B or R G B A PNG (other kinds are converted by libpng) into R G B rows.
std::vector<uint8_t> readPngRGB(const std::string &path, uint32_t &width, uint32_t &height);

} // namespace kxtool
