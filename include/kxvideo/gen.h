/* KXVideo: test-signal generator.
 *
 * videoGen draws a test signal (colour bars, grey scales, ramps, multiburst, grids, cards, flat
 * colours, noise) into a caller-owned uncompressed frame described by a Windows-style bitmap
 * header, or reports the buffer size such a frame needs.
 *
 * Frame model. The frame is biWidth x |biHeight| pixels. Rows are tightly packed (no 4-byte DIB
 * row padding) except "v210", whose rows are padded to 48 pixels (128 bytes). Layout row 0 is the
 * bottom row of the picture: a positive-height frame stores it first in memory; a negative-height
 * (top-down) frame stores the top row first. The generated rectangle (width x height) is placed at
 * an offset (x from the left, y up from the bottom) or centred; the rest of the frame is painted
 * black (grey level 0, after the record's adjustments).
 *
 * Formats (biCompression, and the packing written into the frame):
 *   0 (RGB), biBitCount  32: B G R A      24: B G R     9-16: 16-bit words, bit 15 = alpha bit 0,
 *                                                       bits 10-14 R, 5-9 G, 0-4 B
 *                        <= 8: one palette index byte per pixel; colours are appended to the
 *                              palette (256 four-byte entries B G R 0 that must follow the 40-byte
 *                              header) at index biClrImportant, which is incremented; biClrUsed is
 *                              set to it. The palette stops at 256 entries (the last is reused).
 *   3 (RGB with masks): as 0 with R and B exchanged (R G B A, R G B, R in bits 0-4); no palette.
 *   Luma/chroma formats are drawn as 8-bit Y'CbCr 4:4:4 and written in their own packing:
 *   "2vuy" 0x32767579, "2vuy"(LE) 0x79757632, "2Vuy" 0x32567579, "UYVY"(LE) 0x59565955,
 *   "UYNV"(LE) 0x564E5955: Cb Y0 Cr Y1                              2 bytes per pixel
 *   "cyuv"(LE) 0x76757963: as "UYVY" with the row order reversed    2 bytes per pixel
 *   "YUY2"(LE) 0x32595559, "YUNV"(LE) 0x564E5559, "yuvs" 0x79757673: Y0 Cb Y1 Cr
 *   "yuvu" 0x79757675: Y0 Cb Y1 Cr with Cb and Cr signed (stored as value - 128)
 *   "YVYU"(LE) 0x55595659: Y0 Cr Y1 Cb
 *   "v216" 0x76323136: Cb Y0 Cr Y1 as 16-bit little-endian samples (8-bit value x 256)
 *   "v308" 0x76333038: Cr Y Cb, 3 bytes per pixel
 *   "v408" 0x76343038: Cb Y Cr A, 4 bytes per pixel
 *   "v410" 0x76343130: one little-endian word per pixel, Cb bits 2-11, Y 12-21, Cr 22-31 (x 4)
 *   "v210" 0x76323130: 10-bit 4:2:2, six pixels in four words, rows of 128 x ceil(W / 48) bytes
 *   "y420" 0x79343230: planar Y (W x H), Cb, Cr (ceil(W/2) x ceil(H/2) each)
 *   "YVU9"(LE) 0x39555659: row pairs in groups of four pixels, each group four 32-bit words; word k
 *       holds Y of pixel k of the first row in bits 8-15 and of the second row in bits 20-27, and
 *       two bits of the group's first Cb and Cr of the first row (bits 16-17, 18-19) and of the
 *       second row (28-29, 30-31), most significant pair in word 0; bits 0-7 keep what the frame
 *       held. A last odd row and the last W mod 4 pixels are not written, nor any byte beyond
 *       (3 x W x H) / 2 (about the lower three quarters of the picture fit)
 *   The 4:2:2 and 4:2:0 formats take the chroma of the left (and first-row) pixel of each pair.
 *   Pixel pairs run along the whole buffer, so an odd width pairs across rows. Other codes are
 *   not drawn into (the call returns 0).
 *
 * Patterns (codes 29-36 draw as 0-7):
 *   0 seven bars 75%            1 seven bars 100%        2, 6 bars over a reference strip 75%
 *   3 the same, 100%            4 bars, reverse-bar and reference strips 75%   5 the same 100%
 *   7 eight bars, lower half reversed (75%)           10 flat colour from params->color
 *   11 eleven-step grey scale   13 100-step luma ramp between black and white side bars
 *   14 grey ramp with pulse stripes                   20 square-wave multiburst
 *   21, 22 composite test cards (grey scale, sine sweep or sine packets, window, 75% or 100% bars
 *          over a cross-hatch)
 *   23 cross-hatch strip, reference strip and 75% bars   24 cross-hatch 16 x 13
 *   25 cross-hatch with rows of 32 dots                  26 fine grid 16 x 12
 *   27 cross-hatch with a centred circle                 28 100% bars over a white window
 *   37-44 flat black, white, yellow, cyan, green, magenta, red, blue (100%)
 *   45, 46, 47 flat dark, mid and light grey
 *   48 monochrome noise        49 colour noise (rand(), not seeded by the library)
 *   50 and every other code: test gradient      51 repeating horizontal ramp   52 clear
 *   Codes 48-52 write width x height pixels contiguously from the start of the frame, ignoring
 *   the offset, packed in the frame's format (nothing for palette frames except 52) and never
 *   past the frame's own pixels.
 */
#ifndef KXVIDEO_GEN_H
#define KXVIDEO_GEN_H

#include "kxvideo/types.h"

KX_EXTERN_C_BEGIN

/* The 40-byte Windows bitmap information header. A KQMVIDEO begins with the same fields and may
 * be passed in its place: (KXBITMAPINFOHEADER *)&format. */
typedef struct KXBITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;  /* frame width W; 0: nothing to do */
    int32_t biHeight; /* H = |biHeight|; negative: top-down frame */
    uint16_t biPlanes;
    uint16_t biBitCount;    /* RGB frames: 8, 15/16, 24, 32 */
    uint32_t biCompression; /* 0, 3 or a four-character code */
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;      /* palette frames: set to biClrImportant after drawing */
    uint32_t biClrImportant; /* palette frames: index of the next palette entry to fill */
} KXBITMAPINFOHEADER;

/* Generator parameter record, 32 bytes. */
typedef struct GenParams {
    uint32_t colorSpace; /* 0: colours are R, G, B; otherwise Y, Cb, Cr (8-bit video levels) */
    uint32_t adjustMode; /* 0: color[] tints the bar colours; otherwise hue/saturation/lightness change */
    uint8_t alpha;       /* alpha written into 32-bit and "v408" pixels (bit 0: 16-bit pixels) */
    uint8_t reserved0;
    int16_t brightness; /* percent, -100..100 */
    int16_t contrast;   /* percent */
    int16_t hue;        /* degrees of hue rotation */
    int16_t saturation; /* percent */
    uint16_t reserved1;
    float reserved2;  /* 1.0 in the built-in default record; not read */
    int16_t color[3]; /* flat colour of pattern 10 (R G B or Y Cb Cr); tint or HSL amounts (percent) */
    uint16_t reserved3;
} GenParams;

KX_STATIC_ASSERT(sizeof(KXBITMAPINFOHEADER) == 40, "KXBITMAPINFOHEADER size");
KX_STATIC_ASSERT(offsetof(KXBITMAPINFOHEADER, biBitCount) == 14, "KXBITMAPINFOHEADER.biBitCount");
KX_STATIC_ASSERT(offsetof(KXBITMAPINFOHEADER, biCompression) == 16, "KXBITMAPINFOHEADER.biCompression");
KX_STATIC_ASSERT(offsetof(KXBITMAPINFOHEADER, biClrImportant) == 36, "KXBITMAPINFOHEADER.biClrImportant");
KX_STATIC_ASSERT(sizeof(GenParams) == 32, "GenParams size");
KX_STATIC_ASSERT(offsetof(GenParams, adjustMode) == 4, "GenParams.adjustMode");
KX_STATIC_ASSERT(offsetof(GenParams, alpha) == 8, "GenParams.alpha");
KX_STATIC_ASSERT(offsetof(GenParams, brightness) == 10, "GenParams.brightness");
KX_STATIC_ASSERT(offsetof(GenParams, contrast) == 12, "GenParams.contrast");
KX_STATIC_ASSERT(offsetof(GenParams, hue) == 14, "GenParams.hue");
KX_STATIC_ASSERT(offsetof(GenParams, saturation) == 16, "GenParams.saturation");
KX_STATIC_ASSERT(offsetof(GenParams, reserved2) == 20, "GenParams.reserved2");
KX_STATIC_ASSERT(offsetof(GenParams, color) == 24, "GenParams.color");

/* Draws pattern `pattern` in a width x height rectangle of the frame at `frame`, or, when
 * `frame` is null, returns the bytes a frame of the descriptor needs: RGB W x H x 1/2/3/4 by
 * biBitCount (<= 8, <= 16, <= 24, more); the 8-bit 4:2:2 codes ("2vuy" in both byte orders,
 * "2Vuy", "UYVY", "UYNV", "cyuv", "YUY2", "YUNV", "yuvs", "yuvu", "YVYU") 2 x W x H; "v216",
 * "v410" and "v408" 4 x W x H; "v308" 3 x W x H; "v210" H x 128 x ceil(W / 48); "y420"
 * W x H + 2 x ceil(W / 2) x ceil(H / 2); "YVU9" (3 x W x H) / 2; 0 for any code it does not
 * draw (a size that does not fit in 32 bits is also reported as 0).
 *
 * params may be null: then no adjustments apply and colours are Y'CbCr for luma/chroma formats
 * and RGB for RGB frames. centre non-zero centres the rectangle. offset points to (x, y); it is
 * clamped (x to W when positive, to -width when negative; y likewise with H and height),
 * replaced by the centred position when centre is set, and written back; null means (0, 0).
 *
 * Returns 0 when width, height, biWidth or biHeight is 0 (or biWidth is negative), for a
 * format it cannot draw, or when memory runs out; otherwise the pattern's result: the pixels
 * written by its last band, the bytes written by codes 48-51, 0 for code 52, and 0xFFFFFFFF
 * when code 14 cannot allocate its cell list.
 *
 * Calls on different frames may run concurrently, also with a null params pointer. */
KX_API uint32_t videoGen(KXBITMAPINFOHEADER *descriptor, void *frame, uint32_t width, uint32_t height,
                         uint32_t pattern, GenParams *params, int32_t centre, int32_t *offset);

KX_EXTERN_C_END

#endif /* KXVIDEO_GEN_H */
