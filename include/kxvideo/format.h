/* KXVideo: format defaults, HDR metadata and frame fill. */
#ifndef KXVIDEO_FORMAT_H
#define KXVIDEO_FORMAT_H

#include "kxvideo/types.h"

KX_EXTERN_C_BEGIN

/* Sets colourPrimaries, matrixCoefficients and transferCharacteristics from |biHeight|:
 *   526..576 -> 5/5/1, 480..525 -> 6/6/1, 720..800 or 1035..1125 -> 1/1/1, 1126..2160 -> 9/9/1.
 * Any other height clears the three fields and returns -1; otherwise 0. */
KX_API int32_t vidSetKQMVideoDefaults(KQMVIDEO *format);

/* Fills the HDR block of `frame` from a preset (0-3 PQ with BT.709, BT.2020, P3-D65, P3-DCI
 * primaries; 10 HLG transfer only; 20-27 HLG with camera and ACES primaries; other numbers
 * change nothing). When `format` is not null its three colour codes are copied first. Finally
 * transferCharacteristics is set to hdrTransfer. Returns 0. */
KX_API int32_t vidSetPDFRAMEHDRDefault(uint32_t preset, DFRAME *frame, const KQMVIDEO *format);

/* Copies the items valid in src (hdrValid) that differ into dst: transfer, luminances,
 * primaries, white point. Returns 1 when a field changed, else 0. Unordered values (NaN)
 * count as equal. dst's hdrValid, light levels and colour codes are not touched. */
KX_API int32_t vidUpdateHDR(const DFRAME *src, DFRAME *dst);

/* 1 when every item valid in ref is present and equal in other, else 0 (not symmetric). */
KX_API int32_t vidCompareHDR(const DFRAME *ref, const DFRAME *other);

/* Fill `byteCount` bytes of frame->data with black (vidBlack) or white (vidWhite; level 100 is
 * full white, any other level the reduced white). When frame->capacity is non-zero the fill
 * stops at the capacity. Returns 0 for a code of the fill table; -1 for any other code (the
 * buffer is still filled when a format class knows the code), a null frame or a null data. */
KX_API int32_t vidBlack(DFRAME *frame, uint32_t fourcc, uint32_t byteCount);
KX_API int32_t vidWhite(DFRAME *frame, uint32_t fourcc, uint32_t byteCount, uint32_t level);

/* Clears a picture of width x |height| pixels to black, and the alpha plane of "2vua" and
 * "v21a" to 0 when the buffer holds it. Returns the bytes written; 0 for a null buffer or an
 * unknown code. */
KX_API uint32_t vidClearVideoFrame(void *buffer, uint32_t bufferSize, uint32_t width, int32_t height,
                                   uint32_t fourcc);

KX_EXTERN_C_END

#endif /* KXVIDEO_FORMAT_H */
