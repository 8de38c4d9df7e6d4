// The conversion plan object and the helpers its parts share.
#pragma once

#include <cstdint>

#include "kxvideo/convert.h"
#include "kxvideo/types.h"
#include "platform/codechost/codechost.h"

struct VidConversion {
    KQMVIDEO source;       // working copy of the source format
    KQMVIDEO intermediate; // the scaler's input format (valid when scaleStage is 1)
    KQMVIDEO target;       // working copy of the target format
    uint32_t flags;        // handed to CodecHost when a transcoder is opened
    kxv::XcodeHandle *transcoder;
    uint32_t decodedLayout; // layout the stages exchange; 0 is 32-bit RGB
    uint32_t scaleStage;    // 1: frames are resized between decoder and encoder
    uint32_t padLines;      // 1: the target's few extra lines are cleared instead of scaled
    uint32_t bufferSize;    // bytes every frame buffer of this conversion must hold
    uint32_t codecCount;    // codec stages opened; the slot the next codec goes into
    uint64_t reserved0;
    kxv::CodecHandle *codecs[3]; // 0 decoder (or the only encoder), 1 encoder, 2 unused
    uint32_t decoderPending;     // frames the decoder holds back
    uint32_t encoderPending;     // frames the encoder holds back
    uint32_t reserved1;
};

namespace kxv::convert {

constexpr uint32_t kInitialBufferSize = 0x195000;
constexpr uint32_t kUnsetLayout = 0xFFFFFFFFu;
constexpr const char *kHeapTag = "kxVideo";

inline uint32_t absHeight(int32_t h) {
    return h < 0 ? 0u - static_cast<uint32_t>(h) : static_cast<uint32_t>(h);
}

} // namespace kxv::convert
