/* KXVideo: SDR to HDR conversion and deinterlacing. */
#ifndef KXVIDEO_PIXEL_H
#define KXVIDEO_PIXEL_H

#include "kxvideo/types.h"

KX_EXTERN_C_BEGIN

/* ---- SDR to HDR ---------------------------------------------------------------------------
 *
 * Convert a BT.709 SDR picture to HDR, from `src` into `dst` (which may be the same buffer;
 * other overlaps are not supported). Two layouts: 8-bit 4:2:2 in the byte order Cb Y0 Cr Y1
 * ("UYVY8") and 10-bit "v210" (six pixels in four little-endian 32-bit words). Two systems:
 * HLG, and PQ (SMPTE ST 2084, "HDR10").
 *
 *  - The full conversions also move the colours to BT.2020 primaries and re-encode luma and
 *    chroma with BT.2020 coefficients; the two pixels sharing a chroma pair get the mean of
 *    their chroma results.
 *  - The LumaOnly conversions map luma through the transfer curve and copy chroma unchanged
 *    (for v210 the chroma fields are copied and bits 30-31 of every word are written as 0).
 *
 * Strides are bytes from one line to the next and may be negative. `sdrWhite` (Lw) is the
 * luminance of SDR peak white and `hdrReference` (Lref) the luminance SDR white is placed at,
 * both in cd/m2 (100 and 203 are usual). All arithmetic is single precision; results are
 * rounded to nearest with halves away from zero and limited to the legal range (8-bit luma
 * 16-235, chroma 16-240; 10-bit 64-940 and 64-960). An HDR reference of 0 or below makes the
 * full conversions and the HLG luma-only conversions write black; the PQ luma-only conversions
 * then place SDR white at `sdrWhite` cd/m2.
 *
 * Return 1 on success and 0, without writing anything, for a null pointer, a width or height
 * below 1, an odd width (UYVY8), a width that is not a multiple of 6 (v210), or a stride whose
 * magnitude is smaller than one line (2 x width bytes UYVY8, width / 6 x 16 bytes v210). Only `width`
 * pixels of each line are written; bytes beyond them are left alone. */
KX_API int32_t ConvertUYVY8_SDR709_to_UYVY8_HLG2020(const uint8_t *src, int32_t srcStride, uint8_t *dst,
                                                    int32_t dstStride, int32_t width, int32_t height,
                                                    float sdrWhite, float hdrReference);
KX_API int32_t ConvertUYVY8_SDR709_to_UYVY8_HDR10_PQ2020(const uint8_t *src, int32_t srcStride, uint8_t *dst,
                                                         int32_t dstStride, int32_t width, int32_t height,
                                                         float sdrWhite, float hdrReference);
KX_API int32_t ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HLG(const uint8_t *src, int32_t srcStride, uint8_t *dst,
                                                         int32_t dstStride, int32_t width, int32_t height,
                                                         float sdrWhite, float hdrReference);
KX_API int32_t ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HDR10_PQ(const uint8_t *src, int32_t srcStride,
                                                              uint8_t *dst, int32_t dstStride, int32_t width,
                                                              int32_t height, float sdrWhite,
                                                              float hdrReference);
KX_API int32_t ConvertV210_SDR709_to_V210_HLG2020(const uint8_t *src, int32_t srcStride, uint8_t *dst,
                                                  int32_t dstStride, int32_t width, int32_t height,
                                                  float sdrWhite, float hdrReference);
KX_API int32_t ConvertV210_SDR709_to_V210_HDR10_PQ2020(const uint8_t *src, int32_t srcStride, uint8_t *dst,
                                                       int32_t dstStride, int32_t width, int32_t height,
                                                       float sdrWhite, float hdrReference);
KX_API int32_t ConvertV210_SDR709_LumaOnly_to_V210_HLG(const uint8_t *src, int32_t srcStride, uint8_t *dst,
                                                       int32_t dstStride, int32_t width, int32_t height,
                                                       float sdrWhite, float hdrReference);
KX_API int32_t ConvertV210_SDR709_LumaOnly_to_V210_HDR10_PQ(const uint8_t *src, int32_t srcStride,
                                                            uint8_t *dst, int32_t dstStride, int32_t width,
                                                            int32_t height, float sdrWhite,
                                                            float hdrReference);

/* ---- Deinterlacing ------------------------------------------------------------------------
 *
 * kxDeInterlace works on 32-bit pixels (B G R A, or any four one-byte channels), `width`
 * pixels per line and `height` lines; strides are in bytes. Methods:
 *   0, 2, 3, 6  line doubling: the first field (lines 0, 2, 4 ...) is kept and each line of
 *               the second field is replaced by the first-field line above it;
 *   4           field blend: every line becomes (above + 2 x line + below + 2) / 4, per byte;
 *   5           with option 1 or 2: the second field is kept and each first-field line is
 *               replaced by the second-field line below it; any other option: as method 0;
 *   8           the motion-adaptive filter below, with a history of the two previous source
 *               pictures kept by the library. The output is one picture late: a call returns
 *               the previous source picture deinterlaced (the first call, the first picture).
 *               The history restarts when the height or the source stride changes. Parity and
 *               top-field-first are 1 for pictures of more than 625 lines and 0 otherwise. The
 *               history is one for the whole library: it is guarded by a lock, but two streams
 *               that alternate calls would filter each other's pictures, so use method 8 for one
 *               stream at a time;
 *   1, 7, other values  nothing is written.
 * The destination is left alone when a pointer is null, width or height is below 1, or a
 * stride's magnitude is smaller than a line (4 x width bytes). Always returns 0. */
KX_API int32_t kxDeInterlace(uint8_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride,
                             int32_t width, int32_t height, int32_t option, int32_t method);

/* Motion-adaptive, edge-directed deinterlacing of the current picture `cur`, with its previous
 * and next pictures (null: the current one) of the same geometry and stride `srcStride`. Lines
 * y with (y & 1) == (parity & 1) are copied from `cur`; the others are rebuilt from the lines
 * above and below, searched along five directions, and limited by the temporal change seen in
 * `prev` and `next`. `topFieldFirst` (0 or non-zero) says which field comes first in time.
 * The 0x2 bit of `mode` turns off the extra spatial check against lines two above and
 * below. Every byte of a 4-byte pixel is filtered as its own channel.
 * Nothing is written when `dst` or `cur` is null, width or height is below 1, or a stride's
 * magnitude is smaller than a line. Returns 0. */
KX_API int32_t kxDeInterlaceY_BGRA32(uint8_t *dst, int32_t dstStride, const uint8_t *cur, int32_t srcStride,
                                     const uint8_t *prev, const uint8_t *next, int32_t width, int32_t height,
                                     int32_t mode, int32_t parity, int32_t topFieldFirst);

/* The same filter for 8-bit 4:2:2 Cb Y0 Cr Y1 pictures (lines of (width + 1) / 2 four-byte
 * pairs) and for v210 pictures (lines of (width + 5) / 6 sixteen-byte groups, filtered as 10-bit
 * samples and packed back with bits 30-31 clear). Luma samples are filtered with their luma
 * neighbours and each chroma component with its own neighbours. A negative height means the
 * same number of lines. Samples of a last, partly used pair or group that lie beyond the width
 * are copied from `cur`. Returns 0. */
KX_API int32_t kxDeInterlaceY_UYVY(uint8_t *dst, int32_t dstStride, const uint8_t *cur, int32_t srcStride,
                                   const uint8_t *prev, const uint8_t *next, int32_t width, int32_t height,
                                   int32_t mode, int32_t parity, int32_t topFieldFirst);
KX_API int32_t kxDeInterlaceY_v210(uint8_t *dst, int32_t dstStride, const uint8_t *cur, int32_t srcStride,
                                   const uint8_t *prev, const uint8_t *next, int32_t width, int32_t height,
                                   int32_t mode, int32_t parity, int32_t topFieldFirst);

KX_EXTERN_C_END

#endif /* KXVIDEO_PIXEL_H */
