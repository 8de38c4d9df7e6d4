// Frame formats the generator draws: RGB kinds, and the luma/chroma formats that are drawn as
// "v408" (Cb Y Cr A) rows and written back in their own packing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gen/canvas.h"

namespace kxv::gen {

constexpr uint32_t kFccV408 = 0x76343038; // "v408"

enum class Packing : uint8_t {
    CbYCrY,       // Cb Y0 Cr Y1
    YCbYCr,       // Y0 Cb Y1 Cr
    YCbYCrSigned, // Y0 Cb Y1 Cr, chroma stored as value - 128
    YCrYCb,       // Y0 Cr Y1 Cb
    V216,         // Cb Y0 Cr Y1, 16-bit little-endian samples
    V308,         // Cr Y Cb
    V408,         // Cb Y Cr A
    V410,         // one word per pixel: Cb bits 2-11, Y 12-21, Cr 22-31
    V210,         // 10-bit 4:2:2, rows padded to 48 pixels
    Y420,         // planar 4:2:0
    Yvu9,         // block packing of row pairs
};

struct StagedFormat {
    uint32_t code;
    Packing packing;
    bool reversedRows; // rows stored top row first ("cyuv")
    const char *name;
};

// The staged format of `code`, or null when the code is not a luma/chroma format we draw.
const StagedFormat *findStagedFormat(uint32_t code);

// Bytes of one row of a row-structured packing (0 for the planar and block packings).
size_t packedRowBytes(Packing packing, uint64_t width);
// Bytes the generator writes for a W x H frame of the packing.
uint64_t packedFrameBytes(Packing packing, uint64_t width, uint64_t height);
// True when each frame row can be packed from its own "v408" row.
bool packsByRow(Packing packing, uint64_t width);

// Packs one row of `width` "v408" pixels into `dst` (packsByRow must hold).
void packRow(Packing packing, const uint8_t *v408, uint64_t width, uint8_t *dst);
// Packs a whole W x H "v408" buffer (rows in frame order) into the frame.
void packFrame(Packing packing, const uint8_t *v408, uint64_t width, uint64_t height, uint8_t *dst);

// Bytes of a W x H frame the generator draws in, for the descriptor fields; 0 when it draws
// nothing into such a frame.
uint64_t generatorFrameBytes(uint32_t compression, uint32_t bitCount, uint64_t width, uint64_t height);

// Pixel kind of an RGB frame (compression 0 or 3) of `bitCount` bits.
PixelKind rgbKind(uint32_t bitCount);

} // namespace kxv::gen
