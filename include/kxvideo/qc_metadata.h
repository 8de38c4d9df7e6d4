/* KXVideo: format metadata check.
 *
 * kxqcCheckVideoMetadata compares the format description of a stream (KQMVIDEO) with what the
 * caller expects of it: picture size, frame rate, pixel-format code, bit depth and the three
 * ITU-T H.273 colour codes. It reads no pixels and keeps no state.
 *
 * Example: expect 1920 x 1080 at 25 frames per second.
 *   QCMETAEXPECT e = {0};
 *   QCMETARESULT r;
 *   e.checkMask = KX_QCMETA_WIDTH | KX_QCMETA_HEIGHT | KX_QCMETA_FRAME_RATE;
 *   e.width = 1920; e.height = 1080; e.frameRate = 25.0;
 *   if (kxqcCheckVideoMetadata(&format, &e, &r) == 0 && r.status == 2) { ... r.mismatchMask ... }
 */
#ifndef KXVIDEO_QC_METADATA_H
#define KXVIDEO_QC_METADATA_H

#include "kxvideo/types.h"

/* Items to compare (checkMask) and items that differ (mismatchMask). */
#define KX_QCMETA_WIDTH 0x01u      /* |biWidth| */
#define KX_QCMETA_HEIGHT 0x02u     /* |biHeight| */
#define KX_QCMETA_FRAME_RATE 0x04u /* rate / rateScale, within the tolerance */
#define KX_QCMETA_FOURCC 0x08u     /* biCompression, or codecFourcc when biCompression is 0 */
#define KX_QCMETA_BIT_COUNT 0x10u  /* biBitCount */
#define KX_QCMETA_PRIMARIES 0x20u  /* colourPrimaries */
#define KX_QCMETA_TRANSFER 0x40u   /* transferCharacteristics */
#define KX_QCMETA_MATRIX 0x80u     /* matrixCoefficients */

/* What the caller expects; only read. */
typedef struct QCMETAEXPECT {
    uint32_t checkMask; /* KX_QCMETA_* bits; higher bits are ignored */
    uint32_t width;
    uint32_t height;
    double frameRate;          /* frames per second */
    double frameRateTolerance; /* largest accepted difference; 0 or less (or NaN): 0.01 */
    uint32_t fourcc;
    uint32_t bitCount;
    uint32_t colourPrimaries;
    uint32_t transferCharacteristics;
    uint32_t matrixCoefficients;
} QCMETAEXPECT;

/* What was found; written by every completed check. */
typedef struct QCMETARESULT {
    uint32_t status;       /* 1 every compared item matched (or none was compared), 2 some differ */
    uint32_t mismatchMask; /* KX_QCMETA_* bits of the items that differ */
    uint32_t width;        /* |biWidth| */
    uint32_t height;       /* |biHeight| */
    double frameRate;      /* rate / rateScale; 0.0 when either is 0 */
    double frameRateError; /* |frameRate - expected|; 0.0 unless the frame rate was compared */
    uint32_t fourcc;       /* biCompression, or codecFourcc when biCompression is 0 */
    uint32_t bitCount;
    uint32_t colourPrimaries;
    uint32_t transferCharacteristics;
    uint32_t matrixCoefficients;
    double score; /* (compared - differing) / compared; 1.0 when nothing was compared */
} QCMETARESULT;

KX_STATIC_ASSERT(offsetof(QCMETAEXPECT, frameRate) == 16, "QCMETAEXPECT.frameRate");
KX_STATIC_ASSERT(offsetof(QCMETAEXPECT, fourcc) == 32, "QCMETAEXPECT.fourcc");
KX_STATIC_ASSERT(offsetof(QCMETAEXPECT, matrixCoefficients) == 48, "QCMETAEXPECT.matrixCoefficients");
KX_STATIC_ASSERT(sizeof(QCMETAEXPECT) == 56, "QCMETAEXPECT size");
KX_STATIC_ASSERT(offsetof(QCMETARESULT, frameRate) == 16, "QCMETARESULT.frameRate");
KX_STATIC_ASSERT(offsetof(QCMETARESULT, fourcc) == 32, "QCMETARESULT.fourcc");
KX_STATIC_ASSERT(offsetof(QCMETARESULT, score) == 56, "QCMETARESULT.score");
KX_STATIC_ASSERT(sizeof(QCMETARESULT) == 64, "QCMETARESULT size");

KX_EXTERN_C_BEGIN

/* Compares `video` with `expected` and fills `result`. Returns 0 after a completed check,
 * whatever its outcome; -1 when a pointer is null (the result is then not touched). A frame-rate
 * difference equal to the tolerance is a match; a difference that is not a number is a mismatch. */
KX_API int32_t kxqcCheckVideoMetadata(const KQMVIDEO *video, const QCMETAEXPECT *expected,
                                      QCMETARESULT *result);

KX_EXTERN_C_END

#endif /* KXVIDEO_QC_METADATA_H */
