/* KXVideo: the standard quality metrics, computed as the published definitions and the usual
 * peer tools compute them, so that their figures can be quoted beside those tools' figures.
 * (The library's own SSIM and MS-SSIM, with their decimation and constants, stay in metrics.h.)
 *
 * Every call measures one plane of a reference picture against the same plane of a test
 * picture, described by KxPlane:
 *   data      first sample of the top row: uint8_t samples when bitDepth is 8, else uint16_t
 *             samples holding the value in their low bitDepth bits (10-bit 1023 is 1023)
 *   width     samples per row; height: rows
 *   stride    distance between the starts of two rows, in samples (at least width)
 *   bitDepth  8 to 16; the peak is 2^bitDepth - 1 (255, 1023, 4095, 65535)
 * Both planes must agree in width, height and bitDepth; each has its own stride. Samples are
 * measured as they are (no range or offset is assumed).
 *
 * Status of every call: 0 measured; -1 bad arguments (a null pointer, planes that disagree, a
 * stride below the width, a depth outside 8..16, a side above 2^30; nothing is read or written);
 * 1 the plane is too small for the metric (the score is NaN); 2 memory ran out (the score is
 * NaN).
 *
 * kxStdSSE       exact sum of squared differences (unsigned 64-bit).
 * kxStdPSNR      10 log10(peak^2 / MSE) dB with MSE = SSE / (width x height) and the peak of
 *                bitDepth, as FFmpeg's `psnr` filter; +infinity for identical planes. A
 *                sequence figure is the PSNR of the mean of the per-frame MSEs (kxStdPSNRFromMSE),
 *                as that filter's summary, not the mean of per-frame PSNRs.
 * kxStdSSIM      SSIM of Wang, Bovik, Sheikh, Simoncelli (IEEE TIP 13(4), 2004) at full
 *                resolution: 11 x 11 Gaussian window (sigma 1.5, weights normalised to sum 1),
 *                K1 0.01, K2 0.03, L the peak, population (not sample) moments; the mean of the
 *                SSIM map over the positions whose window lies inside the plane, (width - 10) x
 *                (height - 10) of them. This is scikit-image's structural_similarity(
 *                gaussian_weights=True, sigma=1.5, use_sample_covariance=False, data_range=peak),
 *                which filters with mirrored borders and then crops 5 samples from every side,
 *                so the border positions never count. Agrees with it to 1e-4 (single-precision
 *                window sums on samples centred at 2^(bitDepth-1), each product rounded before
 *                it is added; within 1e-7 on the photographs of the tests). Needs 11 x 11
 *                samples.
 * kxStdSSIMBlocks SSIM as FFmpeg's `ssim` filter forms it: sums over 4 x 4 blocks (columns and
 *                rows beyond the last whole block are not read), windows of 2 x 2 blocks (8 x 8
 *                samples) stepped by 4 samples, uniform weights, its constants
 *                round(0.01^2 peak^2 64) and round(0.03^2 peak^2 64 x 63) on the integer sums,
 *                its single-precision ratio per window, the mean over (width/4 - 1) x
 *                (height/4 - 1) windows (summed in double). Agrees with that filter's portable
 *                code to 2e-6 and with its SSE4 code to 1e-4 (which drifts by about 1e-4 on
 *                some widths: 0.973968 against 0.973853 on a 600-wide picture). Needs 8 x 8
 *                samples.
 * kxStdMSSSIM    MS-SSIM of Wang, Simoncelli, Bovik (Asilomar 2003) as the authors' reference
 *                code computes it: five scales with the window and constants of kxStdSSIM
 *                (valid positions only at every scale), the contrast-structure mean of scales 1-4
 *                and the full SSIM mean of scale 5 raised to 0.0448, 0.2856, 0.3001, 0.2363,
 *                0.1333 and multiplied; between scales a 2 x 2 mean (the last row and column
 *                repeated for an odd size) keeping every second sample, so a side n becomes
 *                (n + 1) / 2. A negative mean at some scale (anti-correlated pictures) counts as
 *                0 there, where the reference code would take a complex power. Agrees with the
 *                double-precision definition to 1e-4. Needs every scale to be at least 11 x 11
 *                (sides of 161 samples or more).
 *
 * The calls choose their kernels on every call from the processor features (AVX-512, AVX2 or
 * portable, see kxSetCPUFeatureMask); every choice gives bit-identical results. They are safe to call
 * from several threads at once.
 */
#ifndef KXVIDEO_METRICS_STD_H
#define KXVIDEO_METRICS_STD_H

#include "kxvideo/types.h"

KX_EXTERN_C_BEGIN

typedef struct KxPlane {
    const void *data;  /* uint8_t samples (bitDepth 8) or uint16_t samples (9..16) */
    uint32_t width;    /* samples per row */
    uint32_t height;   /* rows */
    uint32_t stride;   /* distance between row starts, in samples */
    uint32_t bitDepth; /* 8 .. 16 */
} KxPlane;

KX_STATIC_ASSERT(offsetof(KxPlane, data) == 0, "KxPlane.data");
KX_STATIC_ASSERT(offsetof(KxPlane, width) == 8, "KxPlane.width");
KX_STATIC_ASSERT(offsetof(KxPlane, height) == 12, "KxPlane.height");
KX_STATIC_ASSERT(offsetof(KxPlane, stride) == 16, "KxPlane.stride");
KX_STATIC_ASSERT(offsetof(KxPlane, bitDepth) == 20, "KxPlane.bitDepth");
KX_STATIC_ASSERT(sizeof(KxPlane) == 24, "KxPlane size");

#define KX_STD_OK 0
#define KX_STD_BAD_ARGUMENT (-1)
#define KX_STD_TOO_SMALL 1
#define KX_STD_NO_MEMORY 2

KX_API int32_t kxStdSSE(const KxPlane *ref, const KxPlane *test, uint64_t *sse);
KX_API int32_t kxStdPSNR(const KxPlane *ref, const KxPlane *test, double *psnr);
KX_API int32_t kxStdSSIM(const KxPlane *ref, const KxPlane *test, double *score);
KX_API int32_t kxStdSSIMBlocks(const KxPlane *ref, const KxPlane *test, double *score);
KX_API int32_t kxStdMSSSIM(const KxPlane *ref, const KxPlane *test, double *score);
/* Both at the cost of MS-SSIM alone (its first scale is the full-resolution SSIM map): the
 * values of kxStdSSIM and kxStdMSSSIM, bit for bit. The status is kxStdMSSSIM's; where the plane
 * is too small for MS-SSIM only, *ssim still gets the SSIM. */
KX_API int32_t kxStdSSIMAndMSSSIM(const KxPlane *ref, const KxPlane *test, double *ssim, double *msssim);

/* 10 log10(peak^2 / mse) with the peak of bitDepth (8..16, else NaN); +infinity for mse 0,
 * NaN for a negative or NaN mse. */
KX_API double kxStdPSNRFromMSE(double mse, uint32_t bitDepth);

KX_EXTERN_C_END

#endif /* KXVIDEO_METRICS_STD_H */
