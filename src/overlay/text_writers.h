// Pixel writers of the text overlay: for each frame format, the bytes of a foreground and a
// background pixel and how the write position advances from pixel to pixel.
#pragma once

#include <cstdint>

namespace kxv::overlay {

enum class WriterKind : uint8_t {
    Uniform,           // `size` bytes per pixel
    AlignedTriple,     // 8-bit 4:2:2: Cb Y Cr at offsets that are multiples of 4, else Y alone
    GlyphColumnTriple, // three bytes for glyph columns 0 and 4, one byte elsewhere
    RawPair,           // packed raw: one byte for even pixel indices, two for odd ones
    V210Word,          // v210: the pixel's whole 32-bit word is replaced
};

struct PixelPattern {
    uint8_t bytes[4];
    int size;
};

struct PixelWriter {
    WriterKind kind;
    int size; // bytes per pixel of Uniform writers
    // [0] the full pattern, [1] the one-byte form of the mixed writers.
    PixelPattern foreground[2];
    PixelPattern background[2];
    bool markTransparent; // vidPrint leaves the mark character's background pixels alone
};

// The vidPrint writer of a format code and bit count, or null when the format is not drawn.
const PixelWriter *printWriter(uint32_t compression, uint32_t bitCount);
// The vidPrintScale writer, or null.
const PixelWriter *printScaleWriter(uint32_t compression, uint32_t bitCount);

} // namespace kxv::overlay
