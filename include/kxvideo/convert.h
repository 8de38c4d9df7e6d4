/* KXVideo: conversion pipeline and codec pass-through.
 *
 * A conversion turns frames of one KQMVIDEO format (the source) into frames of another (the
 * target): another codec, pixel layout or size. vidSetConversion plans it once and opens the
 * codecs it needs (a direct transcoder, or a decoder, a scaler and an encoder); vidConvert applies
 * the plan frame by frame; vidFreeConversion closes everything. Codecs come from the built-in set
 * and from the host's registrations (kxvideo/host_codec.h). Frames handed to vidConvert and
 * Convert2Preview must come from kxAllocFrame (kxvideo/host_frames.h): buffers are exchanged
 * between frames instead of copied.
 *
 * Scaling works in 32-bit B G R A (area averaging when shrinking, bilinear when enlarging) or,
 * between 8-bit 4:2:2 Cb Y0 Cr Y1 formats, on the 4:2:2 samples. A target 1920 x 1080 from a
 * source 1440 wide is widened; a target with more lines than the source of the same width is
 * letter-boxed (a difference of 32 lines or less puts the picture at the bottom), one wider than
 * the source of the same height is pillar-boxed, and 640 x 480 into a 1920-wide target is centred
 * unscaled; cleared areas are 0 (black, transparent).
 *
 * A plan is used by one thread at a time; different plans are independent. */
#ifndef KXVIDEO_CONVERT_H
#define KXVIDEO_CONVERT_H

#include "kxvideo/types.h"

KX_EXTERN_C_BEGIN

/* The conversion plan; owned by the library from vidSetConversion to vidFreeConversion. */
typedef struct VidConversion VidConversion;

/* Plans the conversion from `source` to `target` (neither is changed). Returns the plan, or null
 * when the formats are equivalent (nothing to do), a needed codec cannot be opened, or an
 * argument is null, has no picture (width <= 0 or height 0) or is larger than 65536 pixels
 * either way. Null is a valid plan for vidConvert: frames then pass through unchanged. `flags`
 * is handed to a direct transcoder when one is opened. When a plan is returned and `bufferSize`
 * is not null, the bytes every frame buffer of this conversion must hold are stored there; a
 * biSizeImage of 0xFFFFFFFF counts as unknown (like 0), the size then comes from the format.
 * Null also when memory runs out. */
KX_API VidConversion *vidSetConversion(const KQMVIDEO *source, const KQMVIDEO *target, uint32_t flags,
                                       uint32_t *bufferSize);

/* Closes the plan's codecs and releases it. Null is ignored. */
KX_API void vidFreeConversion(VidConversion *plan);

/* Converts `in` (source format) into `out` (target format); in and out may be the same frame.
 * `value` is handed to the codecs' convert calls. Returns 0 on success, -1 on failure (logged),
 * or a transcoder's own non-zero result. With a null `in` or `out` it returns the plan's buffer
 * size (0 for a null plan). A null plan exchanges the two frames' buffers.
 * Codecs that hold frames back make vidConvert return 0 with out->dataSize 0; at the end of a
 * stream call it with empty input frames (dataSize 0) until the held frames have come out. */
KX_API int32_t vidConvert(VidConversion *plan, DFRAME *in, DFRAME *out, uint32_t value);

/* Replaces *frame (in `format`) by a new frame holding the same picture as 32-bit B G R A of the
 * same size, from the frame heap; the old frame is returned to the heap. Returns vidConvert's
 * result, or -1 (the caller's frame unchanged) for a null argument, a frame that is already in
 * that format, or a failed conversion. */
KX_API int32_t Convert2Preview(DFRAME **frame, const KQMVIDEO *format);

/* Codec pass-through: each call goes to the plan's transcoder when it has one, else to its codec
 * slots (slot 0 the decoder, or the only encoder; slot 1 the encoder). CodecHost's result is
 * returned unchanged; a null plan, and an empty slot, give -1. */

/* Hands a metadata block (1000 bytes) to the transcoder, or to every open codec. Returns 0. */
KX_API int32_t vidSetMetadata(VidConversion *plan, const void *metadata);
/* Reads codec item `item` of the transcoder or the encoder into *value. */
KX_API int32_t vidGetCodecOption(VidConversion *plan, uint32_t item, uint32_t *value);
/* Sets codec item `item` on the transcoder, or on the decoder and the encoder; the result of the
 * last call made, -1 when no codec is open. */
KX_API int32_t vidSetCodecOption(VidConversion *plan, uint32_t item, uint32_t value);
/* Carries H.264/HEVC parameter sets from `source` to `target` (transcoder or encoder). */
KX_API int32_t vidSetHevcAvcc(VidConversion *plan, const KQMVIDEO *source, const KQMVIDEO *target);
/* Copies the transcoder's or the encoder's private data into `buffer` (1428 bytes). */
KX_API int32_t vidGetPrivateData(VidConversion *plan, void *buffer);
/* Hands `byteCount` bytes of private data to the transcoder, or to codec slot `slot` (0 or 1). */
KX_API int32_t vidSetPrivateData(VidConversion *plan, const void *buffer, uint32_t byteCount, uint32_t slot);
/* Sets the uncompressed layout (0: 32-bit RGB) of the transcoder or the encoder. */
KX_API int32_t vidSetCodecColorSpace(VidConversion *plan, uint32_t layout);

KX_EXTERN_C_END

#endif /* KXVIDEO_CONVERT_H */
