// Codecs and direct transcoders by four-character code: the host's registrations first, then
// the built-in codecs of the uncompressed layouts (builtin_codecs.cpp).
#pragma once

#include <cstdint>

#include "kxvideo/host_codec.h"
#include "kxvideo/types.h"

namespace kxv {

struct CodecHandle; // an open codec
struct XcodeHandle; // an open direct transcoder

constexpr uint32_t kCodecDecoder = KX_CODEC_DECODER;
constexpr uint32_t kCodecEncoder = KX_CODEC_ENCODER;

// Codec items (the public numbers of host_codec.h).
enum CodecItem : uint32_t {
    kItemRateScale = KX_CODEC_ITEM_RATE_SCALE,
    kItemRate = KX_CODEC_ITEM_RATE,
    kItemHeight = KX_CODEC_ITEM_HEIGHT,
    kItemWidth = KX_CODEC_ITEM_WIDTH,
    kItemBitCount = KX_CODEC_ITEM_BIT_COUNT,
    kItemFieldMode = KX_CODEC_ITEM_FIELD_MODE,
    kItemDataRate = KX_CODEC_ITEM_DATA_RATE,
    kItemRateSize = KX_CODEC_ITEM_RATE_SIZE,
    kItemGopLength = KX_CODEC_ITEM_GOP_LENGTH,
    kItemSixteenBit = KX_CODEC_ITEM_SIXTEEN_BIT,
    kItemEncoder21 = KX_CODEC_ITEM_ENCODER_21,
    kItemEncoder33 = KX_CODEC_ITEM_ENCODER_33,
    kItemEncoder34 = KX_CODEC_ITEM_ENCODER_34,
};

// ---- direct transcoders --------------------------------------------------------------------

// Non-zero when one transcoder serves source -> target; *mode 1: it is not to be opened.
int32_t xcodeCheck(const KQMVIDEO *source, const KQMVIDEO *target, uint32_t *mode);
XcodeHandle *xcodeOpenFlags(const KQMVIDEO *source, const KQMVIDEO *target, uint32_t flags);
// May replace *in or *out; 0 on success. Exceptions of a host transcoder pass through.
int32_t xcodeConvert(XcodeHandle *x, DFRAME **in, DFRAME **out, uint32_t value);
int32_t xcodeSetPrivateData(XcodeHandle *x, const void *data, uint32_t *byteCount);
int32_t xcodeGetPrivateData(XcodeHandle *x, void *data, uint32_t *byteCount);
int32_t xcodeSetCodecOption(XcodeHandle *x, uint32_t item, uint32_t value);
int32_t xcodeGetCodecOption(XcodeHandle *x, uint32_t item, uint32_t *value);
int32_t xcodesetHevcAvcc(XcodeHandle *x, const KQMVIDEO *source, const KQMVIDEO *target);
int32_t xcodeSetMetaData(XcodeHandle *x, const void *block, uint32_t *byteCount);
int32_t xcodeSetCodecColorSpace(XcodeHandle *x, uint32_t layout);
void xcodeClose(XcodeHandle *x);

// ---- codecs --------------------------------------------------------------------------------

// `direction` in the low byte (kCodecDecoder, kCodecEncoder); null when no codec serves `fourcc`.
CodecHandle *kxcodecOpen(uint32_t direction, uint32_t fourcc, uint32_t formatFlags, uint32_t reserved);
int32_t codecSetItem(CodecHandle *c, uint32_t item, uint32_t value);
int32_t codecGetItem(CodecHandle *c, uint32_t item, uint32_t *value);
int32_t codecSetPrivateData(CodecHandle *c, const void *data, uint32_t *byteCount);
int32_t codecGetPrivateData(CodecHandle *c, void *data, uint32_t *byteCount);
int32_t codecSetColorSpace(CodecHandle *c, uint32_t layout);
int32_t codecSetFlags(CodecHandle *c, uint32_t flags);
int32_t codecsetHevcAvcc(CodecHandle *c, const KQMVIDEO *source, const KQMVIDEO *target);
int32_t codecSetMetaData(CodecHandle *c, const void *block);
int32_t codecConvert(CodecHandle *c, DFRAME *in, DFRAME *out, uint32_t *value);
void kxcodecClose(CodecHandle *c);

// Non-zero when the format is 32-bit B G R A (code 0, 32 bits per pixel): the layout the
// pipeline's scale stage works in, handled without a codec.
int vidIsOurRGB(const KQMVIDEO *format);

// ---- registry ------------------------------------------------------------------------------

int32_t registerCodec(uint32_t direction, uint32_t fourcc, const KXCodecOps *ops, void *context,
                      bool builtin);
int32_t registerTranscoder(uint32_t sourceFourcc, uint32_t targetFourcc, const KXTranscoderOps *ops,
                           void *context, bool builtin);
int32_t unregisterCodec(int32_t id);
// Open codecs and transcoders (tests check that plans close what they open).
uint32_t openCodecCount();

// Installs the built-in codecs (called once by the registry).
void registerBuiltinCodecs();

} // namespace kxv
