/* KXVideo: text overlay and settings data line.
 *
 * vidPrint / vidPrintScale burn one line of 8-bit text into an uncompressed frame with the
 * built-in 8 x 10 font (code page 437 glyphs), writing each pixel in the frame's own format.
 * The frame is described by the bitmap information header at the start of a KQMVIDEO (only its
 * first 40 bytes are read, so a caller holding a bare 40-byte header may pass it with a cast):
 * biWidth, biHeight (negative: top line first), biBitCount, biCompression (format code) and
 * biSizeImage (bytes of the frame; a row is biSizeImage / |biHeight| bytes, one less when the
 * division is not exact). The text box is clipped to the frame: nothing outside those rows and
 * biWidth columns is written.
 *
 * vefxi3dPrint writes a settings record into a video line as a row of bright and dark samples,
 * sending only when the settings changed since the last call (process-wide state).
 */
#ifndef KXVIDEO_TEXT_H
#define KXVIDEO_TEXT_H

#include "kxvideo/types.h"

KX_EXTERN_C_BEGIN

/* Mark values of vidPrint / vidPrintScale: a character drawn after the text. */
#define KX_PRINT_MARK_DOT 1       /* "." */
#define KX_PRINT_MARK_UNDERSCORE 2 /* "_" */

/* Draws `text` with its first character at column x (rounded down to even) and buffer row y at
 * magnification `scale` (0 counts as 1): light grey (0xEA levels) on a dark box (0x10). Each
 * character is 8 x scale columns by 10 x scale rows. On a bottom-up frame the box covers buffer
 * rows y .. y + 10 x scale - 1, on a top-down frame rows y + 1 .. y + 10 x scale (the bottom of
 * the glyphs is always the bottom of the box on the picture). With a mark (1 or 2) the mark
 * character is drawn after the text without its background, so it sits on the picture; the
 * caller's string is not modified. Formats: RGB (0, 3) of 8 to 32 bits, 10-bit RGB "L10R" and
 * "R01L", 8-bit 4:2:2 "UYVY", "2vuy", "2vua", "3d08", "YUY2", "YVYU", "yuvs", "YVU9", "v308",
 * "v408", 10-bit "v210", "v21a", "3d10" and the packed raw Bayer codes; other codes draw nothing.
 * Returns 0 (also for zero sizes, an empty string or null pointers, when nothing is drawn), or -1
 * when memory runs out (the text may be partly drawn). */
KX_API int32_t vidPrint(const KQMVIDEO *header, void *frame, int32_t x, uint32_t y, uint32_t scale,
                        const char *text, int32_t mark);

/* The same in white (levels 0xF0 / full RGB) on black; scale outside 1..4 counts as 1; the mark
 * keeps its background. Formats: RGB (0), "YVU9", "YUY2", "2vuy", "v308", "v408", "v210". */
KX_API int32_t vidPrintScale(const KQMVIDEO *header, void *frame, int32_t x, uint32_t y, uint32_t scale,
                             const char *text, int32_t mark);

/* Width of n characters at magnification 1 (8 x n) and height of a line at magnification n
 * (10 x n). */
KX_API uint32_t vidPrintGetWidth(uint32_t n);
KX_API uint32_t vidPrintGetHeight(uint32_t n);

/* Settings record of vefxi3dPrint: 32 leading bytes and 3 bytes after the flag are not read. */
typedef struct VefxiRecord {
    uint8_t reserved0[32];
    uint8_t flag;        /* non-zero: the "on" flag of the messages */
    uint8_t reserved1[3];
    int32_t settings[58]; /* s0 .. s57 */
} VefxiRecord;

KX_STATIC_ASSERT(sizeof(VefxiRecord) == 268, "VefxiRecord size");
KX_STATIC_ASSERT(offsetof(VefxiRecord, flag) == 32, "VefxiRecord.flag");
KX_STATIC_ASSERT(offsetof(VefxiRecord, settings) == 36, "VefxiRecord.settings");

/* Call flags of vefxi3dPrint. */
#define KX_VEFXI_FORM_MASK 0x000000FFu  /* 0: 8-bit 4:2:2 samples; 2: HD v210 line; other: 8 bytes per bit */
#define KX_VEFXI_FORM_422 0u
#define KX_VEFXI_FORM_V210 2u
#define KX_VEFXI_FORM_BYTES 1u
#define KX_VEFXI_FORCE 0x00800000u       /* send even when nothing changed */
#define KX_VEFXI_FAMILY_SHORT 0x01000000u /* 6-byte short message */
#define KX_VEFXI_FAMILY_FULL 0x02000000u  /* 0xA8 (38 bytes) or 0xA9 (9 bytes) message */

/* Compares `settings` with the last settings sent by any caller of the process and, when they
 * changed (or KX_VEFXI_FORCE is set), writes a message into the line at `destination`, most
 * significant bit of each byte first:
 *   form 0: four bytes 80 Y 80 Y per bit (Y 0xEB for 1, 0x10 for 0): 32 bytes per message byte;
 *   form 2: two v210 pixels per bit on the first line of a 1920-pixel v210 picture (5120-byte
 *           rows): Y 940 for 1, 64 for 0, chroma 512;
 *   other forms: eight bytes 0xFE (1) or 0x01 (0) per bit.
 * Messages: family 1 (bits 24-27) the 6-byte short message; family 2 the 38-byte 0xA8 message
 * when s0..s52 or the flag changed (or on a forced send), the 9-byte 0xA9 message when only
 * s53..s57 changed; any other family ten zero bytes. `context` must not be null (it is not
 * read). Returns 0 (also when nothing changed and nothing was written), -1 for a null pointer
 * or when the drawing surface of form 2 cannot be made. Every call with valid pointers logs
 * "Received vefxi struct (KXVideo)" as a trace. The last-sent state is shared and unlocked:
 * callers must serialise their calls. */
KX_API int32_t vefxi3dPrint(const VefxiRecord *settings, uint32_t flags, const void *context, void *destination);

KX_EXTERN_C_END

#endif /* KXVIDEO_TEXT_H */
