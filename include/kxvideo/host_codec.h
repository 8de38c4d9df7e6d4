/* KXVideo host services: codec and transcoder registration.
 *
 * The conversion pipeline (vidSetConversion) opens decoders and encoders by four-character code
 * and direction, and direct transcoders by source and target code. The library brings codecs for
 * the uncompressed layouts it knows; a host plugs in its own (compressed) codecs by registering
 * a table of C functions. A host registration is asked before the built-in codecs, the latest
 * registration first; an `open` that returns null passes the request on to the next one.
 *
 * Built-in codecs (decoded layouts: 0 = 32-bit B G R A, "2vuy", "v210"):
 *   decoders from and encoders to the 8-bit Cb Y0 Cr Y1 codes ("2vuy", "UYVY" and the other
 *   byte orders of that layout), "YUY2", "v210" (both byte orders and "V210"), "v408" (bytes
 *   Cb Y Cr A), "v308" (bytes Cr Y Cb), RGB code 0 at 24 bits (B G R) or 32 bits (B G R A),
 *   "L10R" (little-endian word: B bits 0-9, G 10-19, R 20-29) and "R10k" (big-endian word:
 *   R bits 22-31, G 12-21, B 2-11), both full-range 10-bit RGB;
 *   direct transcoders "v210" <-> 8-bit Cb Y0 Cr Y1 at the same size (10 to 8 bits rounds to
 *   nearest, 8 to 10 bits multiplies by 4).
 * Lines are stored top line first whatever the sign of biHeight, with the layout's natural line
 * length ("v210": 128 bytes per 48 pixels). Between Y'CbCr and RGB the codecs use limited-range
 * Y'CbCr (Y 16-235, C 16-240 at 8 bits; 64-940, 64-960 at 10 bits) with the BT.709 matrix for
 * pictures of 720 lines and more and the BT.601 matrix below; 4:2:2 chroma is the mean of each
 * pixel pair and serves both pixels of its pair when expanded; samples round to nearest.
 *
 * Codec items (setItem/getItem) are the KX_CODEC_ITEM_* numbers below. Private data handed to a codec by the pipeline is a whole
 * KQMVIDEO record (1428 bytes). A convert call that leaves out->dataSize 0 holds the frame back;
 * the pipeline later drains it with empty input frames and sets KX_FRAME_END_OF_STREAM on the
 * input when the last held frame is wanted.
 *
 * Calls may throw C++ exceptions only where the pipeline catches them (a transcoder's convert).
 * Registration calls are safe from any thread; the tables are copied. */
#ifndef KXVIDEO_HOST_CODEC_H
#define KXVIDEO_HOST_CODEC_H

#include "kxvideo/types.h"

KX_EXTERN_C_BEGIN

#define KX_CODEC_DECODER 0u
#define KX_CODEC_ENCODER 1u
/* Registers under every code: the table's open callback decides. */
#define KX_CODEC_ANY_FOURCC 0xFFFFFFFFu

/* Codec items: the `item` of setItem/getItem and of a transcoder's codec options. */
#define KX_CODEC_ITEM_RATE_SCALE 0u   /* frame-rate denominator */
#define KX_CODEC_ITEM_RATE 1u         /* frame-rate numerator */
#define KX_CODEC_ITEM_HEIGHT 2u       /* lines; the sign convention of biHeight where noted */
#define KX_CODEC_ITEM_WIDTH 3u        /* pixels */
#define KX_CODEC_ITEM_BIT_COUNT 4u    /* bits per pixel of the decoded layout */
#define KX_CODEC_ITEM_FIELD_MODE 5u   /* 2 for interlaced pictures, 0 for progressive */
#define KX_CODEC_ITEM_DATA_RATE 6u    /* bytes per second an encoder aims at (0: by rate size) */
#define KX_CODEC_ITEM_RATE_SIZE 7u    /* bytes per frame an encoder aims at (0: by data rate) */
#define KX_CODEC_ITEM_GOP_LENGTH 8u   /* group-of-pictures length */
#define KX_CODEC_ITEM_SIXTEEN_BIT 17u /* 1: a decoder delivers 16 bits per sample */
#define KX_CODEC_ITEM_ENCODER_21 21u  /* encoder settings passed through from the target record */
#define KX_CODEC_ITEM_ENCODER_33 33u
#define KX_CODEC_ITEM_ENCODER_34 34u

/* A codec's functions. `open`, `convert` and `close` are required; a null setter accepts the
 * value and returns 0, a null getter returns -1. Results other than handles are 0 on success. */
typedef struct KXCodecOps {
    uint32_t structSize; /* sizeof(KXCodecOps) */
    /* A codec for `fourcc` in `direction` (KX_CODEC_DECODER or KX_CODEC_ENCODER), or null. */
    void *(*open)(void *context, uint32_t direction, uint32_t fourcc, uint32_t formatFlags);
    void (*close)(void *codec);
    /* Decodes or encodes one frame from `in` into `out` (out->capacity bytes at out->data). */
    int32_t (*convert)(void *codec, DFRAME *in, DFRAME *out, uint32_t *value);
    int32_t (*setItem)(void *codec, uint32_t item, uint32_t value);
    int32_t (*getItem)(void *codec, uint32_t item, uint32_t *value);
    int32_t (*setPrivateData)(void *codec, const void *data, uint32_t *byteCount);
    int32_t (*getPrivateData)(void *codec, void *data, uint32_t *byteCount);
    /* The uncompressed layout the decoder delivers or the encoder accepts (0: 32-bit RGB). */
    int32_t (*setColorSpace)(void *codec, uint32_t layout);
    int32_t (*setFlags)(void *codec, uint32_t flags);
    /* Carries H.264 or HEVC parameter sets from the source to the target description. */
    int32_t (*setHevcAvcc)(void *codec, const KQMVIDEO *source, const KQMVIDEO *target);
    int32_t (*setMetaData)(void *codec, const void *block);
} KXCodecOps;

/* A direct transcoder's functions. `open`, `convert` and `close` are required; a null `check`
 * serves every pair of its codes with mode 0. */
typedef struct KXTranscoderOps {
    uint32_t structSize; /* sizeof(KXTranscoderOps) */
    /* Non-zero when this transcoder serves the pair; *mode 1 means it is not to be opened. */
    int32_t (*check)(void *context, const KQMVIDEO *source, const KQMVIDEO *target, uint32_t *mode);
    void *(*open)(void *context, const KQMVIDEO *source, const KQMVIDEO *target, uint32_t flags);
    void (*close)(void *transcoder);
    /* Converts **in into **out; may replace either pointer (null: the frame was dropped). */
    int32_t (*convert)(void *transcoder, DFRAME **in, DFRAME **out, uint32_t value);
    int32_t (*setPrivateData)(void *transcoder, const void *data, uint32_t *byteCount);
    int32_t (*getPrivateData)(void *transcoder, void *data, uint32_t *byteCount);
    int32_t (*setCodecOption)(void *transcoder, uint32_t item, uint32_t value);
    int32_t (*getCodecOption)(void *transcoder, uint32_t item, uint32_t *value);
    int32_t (*setHevcAvcc)(void *transcoder, const KQMVIDEO *source, const KQMVIDEO *target);
    int32_t (*setMetaData)(void *transcoder, const void *block, uint32_t *byteCount);
    int32_t (*setColorSpace)(void *transcoder, uint32_t layout);
} KXTranscoderOps;

/* Registers a codec for `fourcc` (or KX_CODEC_ANY_FOURCC) and direction. Returns a positive
 * registration id, or -1 for a bad direction, a null table, a structSize other than
 * sizeof(KXCodecOps) or a missing required function. `context` is handed to `open`. */
KX_API int32_t kxRegisterCodec(uint32_t direction, uint32_t fourcc, const KXCodecOps *ops, void *context);

/* Registers a transcoder from biCompression `sourceFourcc` to `targetFourcc` (either may be
 * KX_CODEC_ANY_FOURCC). Returns a positive registration id, or -1 as above. */
KX_API int32_t kxRegisterTranscoder(uint32_t sourceFourcc, uint32_t targetFourcc, const KXTranscoderOps *ops,
                                    void *context);

/* Removes a registration of either kind by its id; codecs already open keep working.
 * Returns 0, or -1 for an unknown id. */
KX_API int32_t kxUnregisterCodec(int32_t registrationId);

KX_EXTERN_C_END

#endif /* KXVIDEO_HOST_CODEC_H */
