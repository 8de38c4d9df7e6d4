/* KXVideo host services: drawing surfaces over a caller's picture buffer.
 *
 * Quality control reads its pictures through surfaces, and the settings data line draws on one.
 * A surface never owns or copies the pixels; the buffer must stay valid while the surface is used
 * and hold `height` rows of `rowBytes` bytes (planar layouts: the planes described below).
 *
 * Layout codes:
 *   1   32-bit B G R A, 4 bytes per pixel. Read as Y'CbCr (limited range) with the BT.709 matrix
 *       for pictures of 720 lines and more, BT.601 below; the fourth component is alpha.
 *   10  8-bit 4:2:2, bytes Y0 Cb Y1 Cr ("YUY2"), 2 bytes per pixel.
 *   11  8-bit 4:2:2, bytes Cb Y0 Cr Y1 ("UYVY", "2vuy"), 2 bytes per pixel.
 *   14  10-bit 4:2:2 "v210": six pixels in four little-endian 32-bit words, fields in bits 0-9,
 *       10-19, 20-29: Cb0 Y0 Cr0 / Y1 Cb1 Y2 / Cr1 Y3 Cb2 / Y4 Cr2 Y5.
 *   20  planar 8-bit 4:2:2: `height` luma rows of `rowBytes` bytes, then a Cb plane and a Cr plane
 *       of `height` rows of rowBytes / 2 bytes each (rowBytes must be even).
 *   21  planar 10-bit 4:2:2, samples as little-endian 16-bit words: luma rows of `rowBytes` bytes,
 *       then Cb and Cr planes of rowBytes / 2 bytes per row (rowBytes a multiple of 4).
 * Layout 14 is read with 10-bit levels, every other layout with 8-bit levels. The 8-bit reader of a
 * 10-bit layout gives (v + 2) / 4 (at most 255); the 10-bit reader of an 8-bit layout gives v x 4.
 */
#ifndef KXVIDEO_HOST_SURFACE_H
#define KXVIDEO_HOST_SURFACE_H

#include "kxvideo/types.h"

#define KX_SURFACE_BGRA32 1u
#define KX_SURFACE_YUY2 10u
#define KX_SURFACE_UYVY 11u
#define KX_SURFACE_V210 14u
#define KX_SURFACE_YUV422P8 20u
#define KX_SURFACE_YUV422P10 21u

#ifdef __cplusplus
struct KXDraw;
#else
typedef struct KXDraw KXDraw;
#endif

KX_EXTERN_C_BEGIN

/* A surface over `pixels`; null for an unknown layout, a null buffer, a zero size, or a rowBytes
 * too small for `width` pixels of the layout (v210: ((width + 5) / 6) x 16 bytes). */
KX_API KXDraw *kxCreateSurface(uint32_t layout, uint32_t width, uint32_t height, uint32_t rowBytes, void *pixels);
/* Releases a surface (null is ignored); the pixels are left as they are. */
KX_API void kxReleaseSurface(KXDraw *surface);

KX_EXTERN_C_END

#endif /* KXVIDEO_HOST_SURFACE_H */
