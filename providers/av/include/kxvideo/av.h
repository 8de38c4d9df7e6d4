/* KXVideo compressed-codec provider (libkxvideo-av.so), built on FFmpeg's libavcodec.
 *
 * kxavRegister() registers, through the public kxRegisterCodec / kxRegisterTranscoder calls of
 * kxvideo/host_codec.h, decoders and encoders for the codes below, so that vidSetConversion and
 * vidConvert turn these streams into the library's uncompressed layouts and back. The core
 * library does not depend on this one; a host links (or dlopens) it and calls kxavRegister once.
 *
 * Codes are written as the library writes them, most significant byte first ("apch" is
 * 0x61706368); the characters are the sample-entry types of Apple's QuickTime file format
 * (its documentation of video sample descriptions) unless stated otherwise.
 *
 *   code            stream                         decode  encode (FFmpeg encoder, pixels)
 *   "apco"          ProRes 422 Proxy                yes     prores_ks profile proxy, 4:2:2 10-bit
 *   "apcs"          ProRes 422 LT                   yes     prores_ks profile lt, 4:2:2 10-bit
 *   "apcn"          ProRes 422                      yes     prores_ks profile standard, 4:2:2 10-bit
 *   "apch"          ProRes 422 HQ                   yes     prores_ks profile hq, 4:2:2 10-bit
 *   "ap4h"          ProRes 4444 (alpha not kept)    yes     prores_ks profile 4444, 4:4:4 10-bit
 *   "AVdn"          DNxHD (SMPTE ST 2019-1, VC-3)   yes     dnxhd at the highest DNxHD bit rate
 *                                                           FFmpeg accepts for the picture size,
 *                                                           rate and depth (1080 and 720 lines)
 *   "AVdh"          DNxHR (any size)                yes     dnxhd profile dnxhr_hqx (from 10-bit
 *                                                           input) or dnxhr_hq (8-bit input)
 *   "avc1"          H.264 (ITU-T H.264)             yes     libx264, 4:2:0 8-bit, Annex B bytes
 *                                                           with parameter sets in band
 *   "hvc1", "hev1"  HEVC (ITU-T H.265)              yes     no
 *   "mpg2", "mp2v", "m2v1"                          yes     no
 *                   MPEG-2 video (ITU-T H.262)
 *   "xd5a" ... "xd5f", "xd59", "xdv1" ... "xdvf"   yes     no
 *                   XDCAM HD422 ("xd5?") and XDCAM HD / EX ("xdv?"): MPEG-2 video at 4:2:2
 *                   or 4:2:0, the XDCAM codes of the library's code catalogue
 *   "mx3n", "mx3p", "mx4n", "mx4p", "mx5n", "mx5p"  yes     no
 *                   IMX (SMPTE ST 356, MPEG-2 4:2:2 intra)
 *   "FFV1"          FFV1 (RFC 9043), also the       yes     ffv1 version 1 (every frame a key
 *                   byte-swapped form 0x31564646            frame holding its own parameters),
 *                   (the AVI/Matroska tag)                  the input layout's own samples
 *                                                           (lossless); version 1 has no CRC, so
 *                                                           a truncated FFV1 frame may decode to
 *                                                           a wrong picture of the right size
 *
 * Uncompressed sides (colour spaces of codec items and the transcoder's other code): 32-bit
 * B G R A (code 0, 32 bits), "2vuy" and "UYVY" (8-bit Cb Y0 Cr Y1), "YUY2" (Y0 Cb Y1 Cr), and
 * "v210" (either byte order, "V210"), all top line first with the natural line length of
 * kxvideo/host_codec.h. Y'CbCr to RGB uses limited range and the BT.709 matrix from 720 lines
 * up, BT.601 below, as the built-in codecs do. Samples pass unchanged where the stream's and
 * the layout's sampling and depth agree (4:2:2 10-bit ProRes into "v210", FFV1 of any layout);
 * other pictures go through FFmpeg's libswscale (bicubic, accurate rounding), which also
 * upsamples 4:2:0 streams to 4:2:2 and changes the depth. MPEG-2 pictures coded narrower than
 * described (1440 or 1280 wide, shown 1920) are scaled to the described width.
 *
 * ProRes frames are checked against the size their header states (SMPTE RDD 36) before decoding;
 * FFV1 version 1 and DNxHR frames state no size, so a truncated one may decode (FFmpeg then
 * fills the missing part) to a picture of the described size.
 *
 * The provider serves:
 *   - a direct transcoder for pictures of the same size between one of the codes above and an
 *     uncompressed side, or between two codes above (decode, then encode at the decoded depth);
 *   - decoders and encoders for the pipeline's chains (other sizes: decode, scale, encode).
 * A convert call fails with -1 (and produces no frame) for a packet the decoder reports damaged
 * or truncated (FFmpeg's error checks are strict: AV_EF_EXPLODE, CRC and bitstream checks), a
 * decoded picture whose size differs from the stream description, or an output buffer too small
 * for the packet; after a failure the next frame starts a fresh decoder. Memory is bounded by
 * the described picture size (the decoder refuses pictures of more than twice the described
 * size with a margin of 256 lines and columns). Codecs that reorder or look ahead (H.264, HEVC,
 * MPEG-2) hold frames back and release them when the pipeline drains the stream with empty
 * frames.
 *
 * Frame rate for encoders: codec items 1 (rate) and 0 (rate scale), 25/1 when unset. */
#ifndef KXVIDEO_AV_H
#define KXVIDEO_AV_H

#include "kxvideo/types.h"

KX_EXTERN_C_BEGIN

#define KXAV_DECODE 1u
#define KXAV_ENCODE 2u

/* Registers the provider's codecs and transcoder with the library (once: later calls return
 * the same result). Returns the number of codes served, or -1 when the registration failed. */
KX_API int32_t kxavRegister(void);

/* What the provider does with `fourcc`: KXAV_DECODE | KXAV_ENCODE bits, 0 for a code it does
 * not serve or whose FFmpeg codec is missing from the installed libraries. */
KX_API uint32_t kxavCapabilities(uint32_t fourcc);

/* A sentence on `fourcc` in `direction` (KX_CODEC_DECODER or KX_CODEC_ENCODER), such as
 * "'hvc1' (HEVC): the provider decodes it but has no encoder", written into `text`
 * (`bytes` bytes, always terminated). Returns the length of the full sentence. */
KX_API uint32_t kxavDescribe(uint32_t fourcc, uint32_t direction, char *text, uint32_t bytes);

KX_EXTERN_C_END

#endif /* KXVIDEO_AV_H */
