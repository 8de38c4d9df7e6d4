/* KXVideo: objective quality metrics between a reference and a test picture.
 *
 * Plane metrics. Every metric call takes the same arguments:
 *   ref, test  first sample of the top row of the reference and of the test plane
 *   width      samples per row; height: rows
 *   stride     distance between the starts of two rows, in samples (bytes for the _8 calls,
 *              16-bit units for the _16 calls); both planes share width, height and stride
 *   result     receives the value
 * Samples are unsigned 8-bit or unsigned 16-bit numbers; no range or offset is assumed. The peak
 * of PSNR is fixed by the sample width (255 or 65535): a 16-bit plane holding 10-bit video is
 * measured against 65535.
 *
 * vqMSE_*  / vqPSNR_*: mean squared error and PSNR in dB from the exact integer sum of squared
 *   differences. They return 0 and write the result, or return 1 without writing anything when
 *   the stride is shorter than the width (rows would overlap) or memory ran out. Identical planes
 *   give MSE 0 and PSNR 148.13080 dB (8-bit) or 196.32947 dB (16-bit) (an MSE of 0 counts as
 *   1e-10); an empty plane (width or height 0) gives the same. Pointers are not checked.
 * vqSSIM_*: structural similarity with an 8 x 8 square window after decimating both planes by
 *   max(1, round(min(width, height) / 256)) (1920 x 1080 is measured at 480 x 270).
 * vqMSSSIM_* (also spelt vqMS_SSIM_*): five-scale structural similarity with an 11 x 11 Gaussian
 *   window; both sides must be at least 176 samples.
 *   In the component form (16-bit SSIM, MS-SSIM) the contrast term is held at most 1 and the
 *   covariance within +-sqrt(variance x variance), so that rounding of the single-precision
 *   moments cannot lift a score above 1; scores never exceed 1.
 *   The SSIM calls write the score (about 1 for identical planes) and return 0, or write
 *   +infinity (or a non-finite score) and return 1 when the planes are too small to leave a
 *   measured position, the stride is shorter than the width, or memory ran out.
 *
 * The vq* calls pick the fastest implementation on every call (AVX2, then SSE3 for MSE/PSNR,
 * then portable; see kxSetCPUFeatureMask). The kx_vq*_c, _sse3 and _avx2 calls pin one
 * implementation; all give bit-identical results. Call the _sse3 and _avx2 forms only where
 * kxGetCPUFeatureFlags reports that instruction set. The _neon forms are placeholders for other
 * processors: they write 0.0 when result is not null and return 1.
 */
#ifndef KXVIDEO_METRICS_H
#define KXVIDEO_METRICS_H

#include "kxvideo/types.h"

KX_EXTERN_C_BEGIN

/* ---- dispatching plane metrics ---- */
KX_API int32_t vqMSE_8(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                       uint32_t stride, double *result);
KX_API int32_t vqMSE_16(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                        uint32_t stride, double *result);
KX_API int32_t vqPSNR_8(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                        uint32_t stride, double *result);
KX_API int32_t vqPSNR_16(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                         uint32_t stride, double *result);
KX_API int32_t vqSSIM_8(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                        uint32_t stride, double *result);
KX_API int32_t vqSSIM_16(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                         uint32_t stride, double *result);
KX_API int32_t vqMSSSIM_8(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                          uint32_t stride, double *result);
KX_API int32_t vqMSSSIM_16(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                           uint32_t stride, double *result);
KX_API int32_t vqMS_SSIM_8(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                           uint32_t stride, double *result);
KX_API int32_t vqMS_SSIM_16(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                            uint32_t stride, double *result);

/* ---- fixed implementations ---- */
KX_API int32_t kx_vqPSNR_8_c(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                             uint32_t stride, double *result);
KX_API int32_t kx_vqPSNR_8_sse3(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                                uint32_t stride, double *result);
KX_API int32_t kx_vqPSNR_8_avx2(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                                uint32_t stride, double *result);
KX_API int32_t kx_vqPSNR_16_c(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                              uint32_t stride, double *result);
KX_API int32_t kx_vqPSNR_16_sse3(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                                 uint32_t stride, double *result);
KX_API int32_t kx_vqPSNR_16_avx2(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                                 uint32_t stride, double *result);
KX_API int32_t kx_vqSSIM_8_c(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                             uint32_t stride, double *result);
KX_API int32_t kx_vqSSIM_8_avx2(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                                uint32_t stride, double *result);
KX_API int32_t kx_vqSSIM_16_c(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                              uint32_t stride, double *result);
KX_API int32_t kx_vqSSIM_16_avx2(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                                 uint32_t stride, double *result);
KX_API int32_t kx_vqMSSSIM_8_c(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                               uint32_t stride, double *result);
KX_API int32_t kx_vqMSSSIM_8_avx2(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                                  uint32_t stride, double *result);
KX_API int32_t kx_vqMSSSIM_16_c(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                                uint32_t stride, double *result);
KX_API int32_t kx_vqMSSSIM_16_avx2(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                                   uint32_t stride, double *result);

/* ---- placeholders: write 0.0 when result is not null, return 1, read nothing ---- */
KX_API int32_t kx_vqPSNR_8_neon(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                                uint32_t stride, double *result);
KX_API int32_t kx_vqPSNR_16_neon(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                                 uint32_t stride, double *result);
KX_API int32_t kx_vqMSE_8_neon(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                               uint32_t stride, double *result);
KX_API int32_t kx_vqMSE_16_neon(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                                uint32_t stride, double *result);
KX_API int32_t kx_vqSSIM_8_neon(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                                uint32_t stride, double *result);
KX_API int32_t kx_vqSSIM_16_neon(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                                 uint32_t stride, double *result);
KX_API int32_t kx_vqMSSSIM_8_neon(const uint8_t *ref, const uint8_t *test, uint32_t width, uint32_t height,
                                  uint32_t stride, double *result);
KX_API int32_t kx_vqMSSSIM_16_neon(const uint16_t *ref, const uint16_t *test, uint32_t width, uint32_t height,
                                   uint32_t stride, double *result);

/* ---- two-picture analysis ----
 *
 * kxVideoAnalyze splits two pictures into three planes each and measures PSNR, SSIM and MS-SSIM
 * per plane. Picture layouts (AnalyzeImage.type):
 *   KX_ANALYZE_RGB24     8-bit, 3 bytes per pixel      planes 1, 2, 3 = bytes 2, 1, 0
 *   KX_ANALYZE_RGBA32    8-bit, 4 bytes per pixel      planes 1, 2, 3 = bytes 2, 1, 0 (byte 3 alpha)
 *   KX_ANALYZE_UYVY8     8-bit 4:2:2 Cb Y0 Cr Y1       planes Y, Cb, Cr
 *   KX_ANALYZE_RGB48     16-bit, 3 samples per pixel   planes 1, 2, 3 = samples 2, 1, 0
 *   KX_ANALYZE_RGBA64    16-bit, 4 samples per pixel   planes 1, 2, 3 = samples 2, 1, 0 (sample 3 alpha)
 *   KX_ANALYZE_V210      10-bit 4:2:2, six pixels in four little-endian 32-bit words, fields at
 *                        bits 0-9, 10-19, 20-29 in the order Cb Y Cr / Y Cb Y / Cr Y Cb / Y Cr Y;
 *                        planes Y, Cb, Cr with the 10-bit values in the top ten bits (value x 64)
 *   KX_ANALYZE_UYVY16    16-bit 4:2:2 Cb Y0 Cr Y1      planes Y, Cb, Cr
 * The type of image A picks 8-bit (data8) or 16-bit (data16) samples for both images; within that
 * width, image B is read by its own type (an 8-bit type other than RGB24/RGBA32 reads as UYVY8, a
 * 16-bit one other than RGB48/RGBA64/V210 as UYVY16). stride is counted in samples of that width.
 * A 4:2:2 row holds (width + 1) / 2 whole pixel pairs, a V210 row (width + 5) / 6 whole groups.
 *
 * Measured geometry: width x height of image A for plane 1; for the 4:2:2 layouts planes 2 and 3
 * are measured over (width / 2) x height, for the RGB layouts over the full width x height (they
 * are full-width planes). Where image B is smaller than image A, its missing samples count as 0.
 *
 * Request flags: KX_ANALYZE_PSNR, KX_ANALYZE_SSIM (8 x 8 square window), KX_ANALYZE_SSIM_GAUSSIAN
 * (11 x 11 Gaussian window, takes precedence), KX_ANALYZE_MSSSIM.
 * Results: psnr.flags is zeroed and then gets 0x1 (plane 1), 0x2 (plane 3), 0x4 (plane 2) with
 * psnr.value[0] = plane 1, value[1] = plane 3, value[2] = plane 2. ssim.flags and msssim.flags are
 * only OR-ed into (0x100/0x200/0x400 and 0x1000/0x2000/0x4000 for planes 1, 2, 3), their values
 * are in plane order. A metric that fails on a plane (an MS-SSIM plane under 176 samples, for
 * example) stores a non-finite value and still sets its bit. The reserved group is not written.
 *
 * Returns 0, or -1 when a record pointer or the sample pointer of a non-empty image is null,
 * image A's type is unknown, or a non-empty image's stride is shorter than one of its rows as
 * read above (RGB 3 or 4 samples per pixel, 4:2:2 4 x ((width + 1) / 2), V210 8 x ((width + 5) / 6)
 * 16-bit units); nothing is written then. When memory runs out it returns 0 and writes nothing.
 */
#define KX_ANALYZE_RGB24 0x1u
#define KX_ANALYZE_RGB48 0x8u
#define KX_ANALYZE_RGBA32 0x10u
#define KX_ANALYZE_RGBA64 0x80u
#define KX_ANALYZE_UYVY8 0x10000u
#define KX_ANALYZE_V210 0x20000u
#define KX_ANALYZE_UYVY16 0x80000u

#define KX_ANALYZE_PSNR 0x20u
#define KX_ANALYZE_SSIM 0x100u
#define KX_ANALYZE_SSIM_GAUSSIAN 0x200u
#define KX_ANALYZE_MSSSIM 0x1000u

typedef struct AnalyzeImage {
    const uint8_t *data8;   /* first sample, 8-bit layouts */
    const uint16_t *data16; /* first sample, 16-bit layouts */
    uint32_t width;         /* pixels per row */
    uint32_t height;        /* rows */
    uint32_t stride;        /* distance between row starts, in samples */
    uint32_t reserved;      /* not read */
    uint32_t type;          /* KX_ANALYZE_RGB24 ... KX_ANALYZE_UYVY16 */
} AnalyzeImage;

typedef struct AnalyzeGroup {
    uint32_t flags;
    uint32_t reserved;
    double value[3];
} AnalyzeGroup;

typedef struct AnalyzeResults {
    AnalyzeGroup psnr;     /* values: plane 1, plane 3, plane 2 */
    AnalyzeGroup reserved; /* not written */
    AnalyzeGroup ssim;     /* values: plane 1, plane 2, plane 3 */
    AnalyzeGroup msssim;   /* values: plane 1, plane 2, plane 3 */
} AnalyzeResults;

KX_STATIC_ASSERT(offsetof(AnalyzeImage, data8) == 0, "AnalyzeImage.data8");
KX_STATIC_ASSERT(offsetof(AnalyzeImage, data16) == 8, "AnalyzeImage.data16");
KX_STATIC_ASSERT(offsetof(AnalyzeImage, width) == 16, "AnalyzeImage.width");
KX_STATIC_ASSERT(offsetof(AnalyzeImage, height) == 20, "AnalyzeImage.height");
KX_STATIC_ASSERT(offsetof(AnalyzeImage, stride) == 24, "AnalyzeImage.stride");
KX_STATIC_ASSERT(offsetof(AnalyzeImage, type) == 32, "AnalyzeImage.type");
KX_STATIC_ASSERT(sizeof(AnalyzeGroup) == 32, "AnalyzeGroup size");
KX_STATIC_ASSERT(offsetof(AnalyzeResults, psnr) == 0, "AnalyzeResults.psnr");
KX_STATIC_ASSERT(offsetof(AnalyzeResults, reserved) == 32, "AnalyzeResults.reserved");
KX_STATIC_ASSERT(offsetof(AnalyzeResults, ssim) == 64, "AnalyzeResults.ssim");
KX_STATIC_ASSERT(offsetof(AnalyzeResults, msssim) == 96, "AnalyzeResults.msssim");
KX_STATIC_ASSERT(offsetof(AnalyzeGroup, value) == 8, "AnalyzeGroup.value");
KX_STATIC_ASSERT(sizeof(AnalyzeResults) == 128, "AnalyzeResults size");

/* imageA is the reference, imageB the test picture. */
KX_API int32_t kxVideoAnalyze(const AnalyzeImage *imageA, const AnalyzeImage *imageB, uint32_t flags,
                              AnalyzeResults *results);

KX_EXTERN_C_END

#ifdef __cplusplus
/* Numeric helpers for callers, exported with C++ linkage.
 * _round: truncates toward zero, then adds 1 to a positive value whose remaining fraction is at
 *   least 0.5 (2.5 -> 3, 0.49 -> 0); negative values are always truncated (-1.7 -> -1, -2.5 -> -2).
 *   Values outside the int range give INT_MIN or INT_MAX, NaN gives 0.
 * _min, _max: the smaller / larger of two ints.
 * _cmp_float: 0 when a and b agree to `digits` decimal places (each scaled by 10^digits in double
 *   and rounded by the rule of _round), 1 otherwise (_cmp_float(1.004f, 1.0f, 2) == 0).
 * _matrix_cmp: 0 when all w x h elements agree by the rule of _cmp_float (or w or h is below 1),
 *   1 at the first element that differs. */
KX_API int _round(float a);
KX_API int _min(int a, int b);
KX_API int _max(int a, int b);
KX_API int _cmp_float(float a, float b, int digits);
KX_API int _matrix_cmp(const float *a, const float *b, int w, int h, int digits);
#endif

#endif /* KXVIDEO_METRICS_H */
