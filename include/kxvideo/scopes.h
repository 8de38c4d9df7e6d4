/* KXVideo: waveform and vector scopes.
 *
 * The scopes render a measurement display of a source frame into a destination frame of the
 * same width and height. Both frames are given by a format code:
 *   0                         32-bit pixels B G R A, rows of 4 x width bytes;
 *   "2Vuy" 0x32567579, "2vuy" 0x32767579, "YVYU" 0x55595659 (LE)
 *                             8-bit 4:2:2 read and written as Cb Y Cr Y, rows of 2 x width bytes;
 *   "v210" 0x76323130         read and written two bytes per pixel, rows of 16 x width / 6 bytes.
 * Rows follow each other without padding. Every tenth line of the line range is sampled:
 * first = min(firstLine, height - 1); end = lastLine (0xFFFFFFFF: height; never past height),
 * first + 1 when it is below first; lines first, first + 10, ... below end.
 * Dots are drawn in white and the destination is not cleared, so repeated calls accumulate;
 * everything drawn is clipped to the destination frame.
 */
#ifndef KXVIDEO_SCOPES_H
#define KXVIDEO_SCOPES_H

#include "kxvideo/types.h"

KX_EXTERN_C_BEGIN

#define KX_SCOPE_ALL_LINES 0xFFFFFFFFu

/* Waveform: each sampled pixel puts a dot at its column and at row height - trunc(height x level),
 * with level the value (max of R, G, B) of RGB and v210 sources, (Y - 16) / 216 of 4:2:2 sources.
 * Returns 0, or -1 when a format is not supported or a frame pointer is null (nothing drawn), or
 * memory runs out.
 * `reserved` is not read. */
KX_API int32_t vidtestWaveForm(const void *source, void *destination, uint32_t sourceFormat,
                               uint32_t destinationFormat, uint32_t width, uint32_t height, uint32_t reserved,
                               uint32_t firstLine, uint32_t lastLine);

/* Vectorscope: hue and saturation as a polar plot around the centre (radius min(width, height) / 2;
 * blue at 0 degrees, green at 120, red at 240, counter-clockwise on a picture with row 0 at the top;
 * achromatic pixels at the centre). Arguments and results as vidtestWaveForm. */
KX_API int32_t vidtestVectorScope(const void *source, void *destination, uint32_t sourceFormat,
                                  uint32_t destinationFormat, uint32_t width, uint32_t height, uint32_t reserved,
                                  uint32_t firstLine, uint32_t lastLine);

/* Checks the two formats: 0 when both are supported, -1 otherwise. It carries no frame size, so
 * it draws nothing; vidtestHistogramEx draws the histogram. */
KX_API int32_t vidtestHistogram(const void *source, void *destination, uint32_t sourceFormat,
                                uint32_t destinationFormat);

/* Histogram of 256 bins over the sampled lines (luma of 4:2:2 and v210 sources; R, G and B pooled
 * of RGB sources), drawn as white columns rising from the bottom row of the destination, scaled so
 * that the tallest column reaches the top row. Column c shows the bins from c x 256 / width up to
 * (c + 1) x 256 / width (at least one bin; a wide frame repeats each bin over several columns).
 * Arguments and results as vidtestWaveForm. */
KX_API int32_t vidtestHistogramEx(const void *source, void *destination, uint32_t sourceFormat,
                                  uint32_t destinationFormat, uint32_t width, uint32_t height, uint32_t reserved,
                                  uint32_t firstLine, uint32_t lastLine);

KX_EXTERN_C_END

#endif /* KXVIDEO_SCOPES_H */
