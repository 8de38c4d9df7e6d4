// Uncompressed layouts of the built-in codecs and whole-picture conversion between them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxv::pixfmt {

enum class Pack : uint8_t {
    None,
    CbYCrY8, // 8-bit 4:2:2, bytes Cb Y0 Cr Y1 ("2vuy", "UYVY")
    YCbYCr8, // 8-bit 4:2:2, bytes Y0 Cb Y1 Cr ("YUY2")
    V210,    // 10-bit 4:2:2, six pixels in four little-endian words
    V408,    // 8-bit 4:4:4:4, bytes Cb Y Cr A
    V308,    // 8-bit 4:4:4, bytes Cr Y Cb
    BGR24,   // 8-bit B G R
    BGRA32,  // 8-bit B G R A
    L10R,    // 10-bit RGB, little-endian word: B bits 0-9, G 10-19, R 20-29
    R10k,    // 10-bit RGB, big-endian word: R bits 22-31, G 12-21, B 2-11
};

// The layout of frames of `code` (bitCount tells 24-bit from 32-bit RGB for code 0); None when
// the built-in codecs do not handle the code.
Pack packOfCode(uint32_t code, uint32_t bitCount);
bool isYcc(Pack pack);
// Bytes of one line of `width` pixels (v210: 128 bytes per 48 pixels).
size_t rowBytes(Pack pack, uint32_t width);
inline size_t pictureBytes(Pack pack, uint32_t width, uint32_t height) {
    return rowBytes(pack, width) * height;
}

// Converts a width x height picture (lines of rowBytes each, top line first). Returns the bytes
// written, or 0 when either buffer is too small for the picture or a layout is None. The same
// layout on both sides is a copy.
size_t convertPicture(Pack from, const uint8_t *src, size_t srcBytes, Pack to, uint8_t *dst, size_t dstBytes,
                      uint32_t width, uint32_t height);

// The same conversion through the general row path only (tests compare it with the fast paths).
size_t convertPictureGeneric(Pack from, const uint8_t *src, size_t srcBytes, Pack to, uint8_t *dst,
                             size_t dstBytes, uint32_t width, uint32_t height);

} // namespace kxv::pixfmt
