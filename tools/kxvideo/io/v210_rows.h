// Rows of planar 10-bit 4:2:2 (little-endian 16-bit samples) to and from v210 rows: six pixels
// in four little-endian 32-bit words, Cb0 Y0 Cr0 / Y1 Cb1 Y2 / Cr1 Y3 Cb2 / Y4 Cr2 Y5, fields in
// bits 0-9, 10-19 and 20-29. A row of `width` pixels has (width + 1) / 2 chroma samples.
#pragma once

#include <cstdint>

namespace kxtool {

// Packs one row into (width + 5) / 6 groups. Samples are taken modulo 1024; bits 30-31 are
// written as 0; pixels past the width (in the last group) repeat the last pixel and chroma pair.
void packV210Row(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, uint32_t width, uint8_t *out);

// Unpacks one row: `width` luma samples and (width + 1) / 2 of each chroma; the padding of the
// last group is not read into the planes.
void unpackV210Row(const uint8_t *in, uint32_t width, uint8_t *y, uint8_t *cb, uint8_t *cr);

// Unpacks two rows of a 4:2:0 chroma row: both rows' luma, and chroma as the mean of the two rows'
// samples, rounded half up.
void unpackV210RowPair(const uint8_t *in0, const uint8_t *in1, uint32_t width, uint8_t *y0, uint8_t *y1,
                       uint8_t *cb, uint8_t *cr);

} // namespace kxtool
