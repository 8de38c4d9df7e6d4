// Decoding, encoding and reformatting through libavcodec and libswscale.
#include "session.h"

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace kxav {
namespace {

// Y'CbCr <-> RGB coefficients: BT.709 from 720 lines up, BT.601 below (the library's rule).
int matrixFor(int height) {
    return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
}

bool isRgb(int format) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(AVPixelFormat(format));
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

int depthOfFormat(int format) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(AVPixelFormat(format));
    return d ? d->comp[0].depth : 8;
}

} // namespace

// ---- Reformat ------------------------------------------------------------------------------

Reformat::~Reformat() {
    sws_freeContext(ctx_);
}

bool Reformat::run(const AVFrame *src, AVPixelFormat format, int width, int height, AVFrame *dst) {
    if (!ctx_ || src->format != srcFormat_ || format != dstFormat_ || src->width != width_ ||
        src->height != height_ || width != outWidth_ || height != outHeight_) {
        sws_freeContext(ctx_);
        ctx_ = sws_getContext(src->width, src->height, AVPixelFormat(src->format), width, height, format,
                              SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        if (!ctx_) return false;
        srcFormat_ = src->format;
        dstFormat_ = format;
        width_ = src->width;
        height_ = src->height;
        outWidth_ = width;
        outHeight_ = height;
        const int *coefficients = sws_getCoefficients(matrixFor(src->height));
        // Y'CbCr sides are limited range, RGB sides full range.
        sws_setColorspaceDetails(ctx_, coefficients, isRgb(src->format) ? 1 : 0, coefficients,
                                 isRgb(format) ? 1 : 0, 0, 1 << 16, 1 << 16);
    }
    if (!ensurePicture(dst, format, width, height)) return false;
    return sws_scale(ctx_, src->data, src->linesize, 0, src->height, dst->data, dst->linesize) == height;
}

// ---- Decoder -------------------------------------------------------------------------------

Decoder::~Decoder() {
    for (AVFrame *f : ready_) av_frame_free(&f);
    av_packet_free(&packet_);
    avcodec_free_context(&ctx_);
}

bool Decoder::open(const CodeEntry &code, const Geometry &g, const std::vector<uint8_t> &extradata) {
    const AVCodec *codec = avcodec_find_decoder(code.id);
    if (!codec || g.width == 0 || g.height == 0) return false;
    ctx_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    if (!ctx_ || !packet_) return false;
    g_ = g;
    // The stream's code as a libavcodec tag (characters in file order): ProRes reads its
    // profile from it.
    ctx_->codec_tag =
        MKTAG(code.code >> 24, (code.code >> 16) & 0xFF, (code.code >> 8) & 0xFF, code.code & 0xFF);
    // MPEG-2 pictures coded 1440 (or 1280, 960) wide are described at their display width.
    resize_ = code.family == Family::MPEG2;
    ctx_->width = int(g.width);
    ctx_->height = int(g.height);
    // Damaged data fail instead of being concealed; pictures larger than the described one
    // (plus coding alignment) are refused before the decoder allocates for them.
    ctx_->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    // (Decoders allocate padded scratch pictures: the bound leaves room for that.)
    ctx_->max_pixels = 2 * (int64_t(g.width) + 256) * (int64_t(g.height) + 256);
    ctx_->thread_type = FF_THREAD_SLICE;
    ctx_->thread_count = 0;
    if (!extradata.empty()) {
        ctx_->extradata = static_cast<uint8_t *>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx_->extradata) return false;
        std::memcpy(ctx_->extradata, extradata.data(), extradata.size());
        ctx_->extradata_size = int(extradata.size());
    }
    if (avcodec_open2(ctx_, codec, nullptr) < 0) {
        avcodec_free_context(&ctx_);
        return false;
    }
    return true;
}

int32_t Decoder::collect() {
    for (;;) {
        AVFrame *f = av_frame_alloc();
        if (!f) return -1;
        const int r = avcodec_receive_frame(ctx_, f);
        if (r < 0) {
            av_frame_free(&f);
            return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : -1;
        }
        const bool sized = uint32_t(f->width) == g_.width && uint32_t(f->height) == g_.height;
        if ((f->flags & AV_FRAME_FLAG_CORRUPT) || f->decode_error_flags || (!sized && !resize_)) {
            av_frame_free(&f);
            return -1;
        }
        ready_.push_back(f);
    }
}

namespace {

// A ProRes frame states its own size in its first four bytes (big-endian), then "icpf"
// (SMPTE RDD 36 5.1); a frame shorter than it says is truncated.
bool framingOk(AVCodecID id, const uint8_t *data, size_t bytes) {
    if (id != AV_CODEC_ID_PRORES) return true;
    if (bytes < 8 || std::memcmp(data + 4, "icpf", 4) != 0) return false;
    const uint32_t size =
        uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    return size >= 8 && size <= bytes;
}

} // namespace

int32_t Decoder::decode(const uint8_t *data, size_t bytes, AVFrame *picture, bool &got) {
    got = false;
    if (!ctx_) return -1;
    if (data && bytes) {
        if (!framingOk(ctx_->codec_id, data, bytes)) return -1;
        if (bytes > size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return -1;
        av_packet_unref(packet_);
        if (av_new_packet(packet_, int(bytes)) < 0) return -1;
        std::memcpy(packet_->data, data, bytes);
        int r = avcodec_send_packet(ctx_, packet_);
        if (r == AVERROR(EAGAIN)) { // take what is ready, then the packet fits
            if (collect() != 0) return -1;
            r = avcodec_send_packet(ctx_, packet_);
        }
        av_packet_unref(packet_);
        if (r < 0) return -1;
        flushed_ = false;
    } else if (!flushed_) {
        flushed_ = true;
        if (avcodec_send_packet(ctx_, nullptr) < 0) return -1;
    }
    if (collect() != 0) return -1;
    if (ready_.empty()) return 0;
    AVFrame *f = ready_.front();
    ready_.pop_front();
    av_frame_unref(picture);
    av_frame_move_ref(picture, f);
    av_frame_free(&f);
    got = true;
    return 0;
}

// ---- Encoder -------------------------------------------------------------------------------

Encoder::~Encoder() {
    for (AVPacket *p : ready_) av_packet_free(&p);
    avcodec_free_context(&ctx_);
}

namespace {

// The encoder's pixel format: the first of `wanted` the encoder takes.
AVPixelFormat pickFormat(const AVCodec *codec, std::initializer_list<AVPixelFormat> wanted) {
    for (AVPixelFormat w : wanted)
        for (const AVPixelFormat *p = codec->pix_fmts; p && *p != AV_PIX_FMT_NONE; ++p)
            if (*p == w) return w;
    return AV_PIX_FMT_NONE;
}

AVCodecContext *newContext(const AVCodec *codec, const Geometry &g, AVPixelFormat format) {
    AVCodecContext *c = avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    c->width = int(g.width);
    c->height = int(g.height);
    c->pix_fmt = format;
    const int rate = g.rate ? int(g.rate) : 25, scale = g.rateScale ? int(g.rateScale) : 1;
    c->time_base = AVRational{scale, rate};
    c->framerate = AVRational{rate, scale};
    c->thread_count = 0;
    // Slice threads only: frame threads would hold frames back in intra-frame codecs.
    if (std::strcmp(codec->name, "libx264") != 0) c->thread_type = FF_THREAD_SLICE;
    const int matrix = g.height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    c->colorspace = AVColorSpace(matrix);
    c->color_range = AVCOL_RANGE_MPEG;
    return c;
}

// DNxHD bit rates (Mbit/s) of FFmpeg's compression-ID table, highest first; the encoder opens
// only with one that its table lists for the size, rate and depth.
constexpr int kDnxhdRates[] = {440, 365, 350, 290, 240, 220, 185, 175, 145,
                               120, 115, 100, 90,  75,  60,  45,  42,  36};

} // namespace

bool Encoder::open(const CodeEntry &code, const Geometry &g, int depth, std::string &why) {
    const AVCodec *codec = code.encoder ? avcodec_find_encoder_by_name(code.encoder) : nullptr;
    if (!codec) {
        why = "no encoder";
        return false;
    }
    const bool deep = depth > 8;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    switch (code.family) {
    case Family::ProRes:
        format = pickFormat(codec, {code.profile == 4 ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV422P10LE});
        break;
    case Family::DNxHD:
    case Family::DNxHR:
        format = pickFormat(codec, {deep ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV422P});
        break;
    case Family::H264:
        format = pickFormat(codec, {AV_PIX_FMT_YUV420P});
        break;
    case Family::FFV1:
        format = pickFormat(codec, {depth == 32 ? AV_PIX_FMT_RGB32
                                    : deep      ? AV_PIX_FMT_YUV422P10LE
                                                : AV_PIX_FMT_YUV422P});
        break;
    default:
        break;
    }
    if (format == AV_PIX_FMT_NONE) {
        why = "no pixel format";
        return false;
    }
    auto attempt = [&](int64_t bitRate, const char *profile) {
        AVCodecContext *c = newContext(codec, g, format);
        if (!c) return false;
        AVDictionary *options = nullptr;
        if (code.family == Family::ProRes) av_dict_set_int(&options, "profile", code.profile, 0);
        if (profile) av_dict_set(&options, "profile", profile, 0);
        if (code.family == Family::FFV1) {
            // Version 1 keeps the stream parameters in every (key) frame, so that each coded frame
            // decodes on its own; version 3 would need them carried as codec private data.
            av_dict_set(&options, "level", "1", 0);
            c->gop_size = 1;
        }
        if (code.family == Family::H264) {
            av_dict_set(&options, "preset", "fast", 0);
            av_dict_set(&options, "crf", "18", 0);
            c->gop_size = 12;
        }
        if (bitRate) c->bit_rate = bitRate;
        const int r = avcodec_open2(c, codec, &options);
        av_dict_free(&options);
        if (r < 0) {
            avcodec_free_context(&c);
            return false;
        }
        ctx_ = c;
        return true;
    };
    bool ok = false;
    if (code.family == Family::DNxHD) {
        // Refused bit rates are tried quietly; FFmpeg's log level is process-wide, so searches
        // on different threads take turns.
        static std::mutex quiet;
        std::lock_guard<std::mutex> lock(quiet);
        const int level = av_log_get_level();
        av_log_set_level(AV_LOG_QUIET);
        for (int rate : kDnxhdRates)
            if ((ok = attempt(int64_t(rate) * 1000000, "dnxhd"))) break;
        av_log_set_level(level);
    } else if (code.family == Family::DNxHR) {
        ok = attempt(0, deep ? "dnxhr_hqx" : "dnxhr_hq");
    } else {
        ok = attempt(0, nullptr);
    }
    if (!ok) why = "FFmpeg refused the picture size, rate or pixel format";
    return ok;
}

int32_t Encoder::collect() {
    for (;;) {
        AVPacket *p = av_packet_alloc();
        if (!p) return -1;
        const int r = avcodec_receive_packet(ctx_, p);
        if (r < 0) {
            av_packet_free(&p);
            return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : -1;
        }
        ready_.push_back(p);
    }
}

int32_t Encoder::encode(const AVFrame *picture, uint8_t *out, uint32_t capacity, uint32_t &written) {
    written = 0;
    if (!ctx_) return -1;
    if (picture) {
        AVFrame *f = av_frame_clone(picture);
        if (!f) return -1;
        f->pts = pts_++;
        f->pict_type = AV_PICTURE_TYPE_NONE;
        int r = avcodec_send_frame(ctx_, f);
        if (r == AVERROR(EAGAIN)) {
            if (collect() != 0) {
                av_frame_free(&f);
                return -1;
            }
            r = avcodec_send_frame(ctx_, f);
        }
        av_frame_free(&f);
        if (r < 0) return -1;
    } else if (!flushed_) {
        flushed_ = true;
        if (avcodec_send_frame(ctx_, nullptr) < 0) return -1;
    }
    if (collect() != 0) return -1;
    if (ready_.empty()) return 0;
    AVPacket *p = ready_.front();
    ready_.pop_front();
    const bool fits = out && p->size >= 0 && uint32_t(p->size) <= capacity;
    if (fits) {
        std::memcpy(out, p->data, size_t(p->size));
        written = uint32_t(p->size);
    }
    av_packet_free(&p);
    return fits ? 0 : -1;
}

// ---- Session -------------------------------------------------------------------------------

Session::Session(const CodeEntry *decodeCode, Layout inLayout, const CodeEntry *encodeCode, Layout outLayout)
    : decodeCode_(decodeCode), encodeCode_(encodeCode), inLayout_(inLayout), outLayout_(outLayout) {
    picture_ = av_frame_alloc();
    converted_ = av_frame_alloc();
}

Session::~Session() {
    av_frame_free(&picture_);
    av_frame_free(&converted_);
}

namespace {

size_t validBytes(const DFRAME *f) {
    return f->capacity ? std::min(f->dataSize, f->capacity) : f->dataSize;
}

void copyMetadata(DFRAME *dst, const DFRAME *src) {
    if (dst == src) return;
    std::memmove(reinterpret_cast<uint8_t *>(dst) + KX_DFRAME_METADATA_OFFSET,
                 reinterpret_cast<const uint8_t *>(src) + KX_DFRAME_METADATA_OFFSET,
                 KX_DFRAME_METADATA_BYTES);
}

} // namespace

// The next uncompressed picture from the input side into picture_.
int32_t Session::picture(DFRAME *in, bool &got) {
    got = false;
    const bool data = in->dataSize != 0 && in->data;
    if (decodeCode_) {
        if (!decoder_) {
            if (!data) return 0; // nothing was ever fed, or the stream broke: nothing is held
            decoder_ = std::make_unique<Decoder>();
            if (!decoder_->open(*decodeCode_, geometry, extradata)) {
                decoder_.reset();
                return -1;
            }
        }
        const int32_t r =
            decoder_->decode(data ? in->data : nullptr, data ? validBytes(in) : 0, picture_, got);
        // After damage the next frame starts a fresh decoder, so that state the bad data left
        // (parameters, references) cannot spoil the good frames that follow.
        if (r != 0) decoder_.reset();
        return r;
    }
    if (!data) return 0;
    if (!unpackPicture(inLayout_, in->data, validBytes(in), geometry.width, geometry.height, picture_))
        return -1;
    got = true;
    return 0;
}

bool Session::sized() const {
    return uint32_t(picture_->width) == geometry.width && uint32_t(picture_->height) == geometry.height;
}

int32_t Session::convert(DFRAME *in, DFRAME *out) {
    if (!in || !out || failed_ || geometry.width == 0 || geometry.height == 0) return -1;
    const bool inputData = in->dataSize != 0;
    bool got = false;
    if (picture(in, got) != 0) {
        out->dataSize = 0;
        return -1;
    }
    uint32_t written = 0;
    if (encodeCode_) {
        const AVFrame *p = nullptr;
        if (got) {
            if (!encoder_.isOpen()) {
                const int depth = picture_->format == AV_PIX_FMT_BGRA ? 32 : depthOfFormat(picture_->format);
                std::string why;
                if (!encoder_.open(*encodeCode_, geometry, depth, why)) {
                    failed_ = true; // the same picture would be refused again
                    return -1;
                }
            }
            p = picture_;
            if (picture_->format != encoder_.format() || !sized()) {
                if (!reformat_.run(picture_, encoder_.format(), int(geometry.width), int(geometry.height),
                                   converted_))
                    return -1;
                p = converted_;
            }
        } else if (inputData || !encoder_.isOpen()) {
            out->dataSize = 0; // the decoder holds the frame, or nothing was ever encoded
            return 0;
        }
        if (!out->data || encoder_.encode(p, out->data, out->capacity, written) != 0) {
            out->dataSize = 0;
            return -1;
        }
    } else if (got) {
        const AVPixelFormat want = planarFormatOf(outLayout_);
        const AVFrame *p = picture_;
        if (picture_->format != want || !sized()) {
            if (!reformat_.run(picture_, want, int(geometry.width), int(geometry.height), converted_))
                return -1;
            p = converted_;
        }
        const size_t n = packPicture(outLayout_, p, out->data, out->capacity);
        if (n == 0) {
            out->dataSize = 0;
            return -1;
        }
        written = uint32_t(n);
    }
    if (written && inputData) copyMetadata(out, in);
    out->dataSize = written;
    return 0;
}

} // namespace kxav
