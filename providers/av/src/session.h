// One conversion through FFmpeg: a stream or a layout in, a stream or a layout out.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "codes.h"
#include "kxvideo/types.h"
#include "layouts.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace kxav {

struct Geometry {
    uint32_t width = 0, height = 0;
    uint32_t rate = 25, rateScale = 1;
};

// libswscale between two frames; rebuilt only when the formats change.
class Reformat {
  public:
    ~Reformat();
    // `dst` gets format `format` at width x height; false on failure.
    bool run(const AVFrame *src, AVPixelFormat format, int width, int height, AVFrame *dst);

  private:
    SwsContext *ctx_ = nullptr;
    int srcFormat_ = -1, dstFormat_ = -1, width_ = 0, height_ = 0, outWidth_ = 0, outHeight_ = 0;
};

class Decoder {
  public:
    ~Decoder();
    bool open(const CodeEntry &code, const Geometry &g, const std::vector<uint8_t> &extradata);
    // Feeds one packet (null/0: end of stream) and takes the next picture into `picture`;
    // `got` false when the codec holds it. -1 when the data are damaged.
    int32_t decode(const uint8_t *data, size_t bytes, AVFrame *picture, bool &got);

  private:
    AVCodecContext *ctx_ = nullptr;
    AVPacket *packet_ = nullptr;
    std::deque<AVFrame *> ready_;
    bool flushed_ = false;
    bool resize_ = false; // pictures of another size are scaled to the described one
    Geometry g_;
    int32_t collect();
};

class Encoder {
  public:
    ~Encoder();
    // Opens for pictures of `depth` bits (8 or 10 and more); false when FFmpeg refuses.
    bool open(const CodeEntry &code, const Geometry &g, int depth, std::string &why);
    bool isOpen() const { return ctx_ != nullptr; }
    AVPixelFormat format() const { return ctx_ ? ctx_->pix_fmt : AV_PIX_FMT_NONE; }
    // Feeds one picture (null: end of stream) and writes the next packet into `out`
    // (`written` 0 when the codec holds it). -1 on failure or a packet above `capacity`.
    int32_t encode(const AVFrame *picture, uint8_t *out, uint32_t capacity, uint32_t &written);

  private:
    AVCodecContext *ctx_ = nullptr;
    std::deque<AVPacket *> ready_;
    bool flushed_ = false;
    int64_t pts_ = 0;
    int32_t collect();
};

// A decode side (a stream code or a layout) and an encode side (a stream code or a layout).
class Session {
  public:
    Session(const CodeEntry *decodeCode, Layout inLayout, const CodeEntry *encodeCode, Layout outLayout);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    Geometry geometry;
    std::vector<uint8_t> extradata; // the decoder's codec private data
    // One frame in, at most one frame out (out->dataSize 0: held). 0 or -1.
    int32_t convert(DFRAME *in, DFRAME *out);
    // Output layout (0 B G R A) for a decoder whose colour space is set later.
    void setOutLayout(Layout l) { outLayout_ = l; }
    void setInLayout(Layout l) { inLayout_ = l; }

  private:
    const CodeEntry *decodeCode_, *encodeCode_;
    Layout inLayout_, outLayout_;
    std::unique_ptr<Decoder> decoder_;
    Encoder encoder_;
    bool failed_ = false;
    Reformat reformat_;
    AVFrame *picture_ = nullptr, *converted_ = nullptr;
    int32_t picture(DFRAME *in, bool &got);
    bool sized() const;
};

} // namespace kxav
