#include "io/av_output.h"

#include "io/analysis_frame.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
}

namespace kxtool {
namespace {

std::string avError(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

AVRational toQ(double v) {
    return av_d2q(v, 1 << 30);
}

enum class Path : uint8_t { Copy, Encode };

class AvSink : public FrameSink {
  public:
    AvSink(const std::string &path, bool mov, const Rational &rate, Interlace interlace,
           const ContainerOptions &o)
        : path_(path), mov_(mov), rate_(rate), interlace_(interlace), options_(o) {
        if (path == "-")
            throw Error(std::string(mov ? "MOV" : "MKV") + " output needs a file name, not standard output");
        if (o.codec != "" && o.codec != "ffv1" && o.codec != "uncompressed" && o.codec != "prores")
            throw Error("bad --codec '" + o.codec + "' (ffv1, uncompressed, prores)");
    }
    ~AvSink() override {
        // A run that stopped early (a damaged input) still leaves a playable file of the frames
        // written so far.
        if (fmt_ && !closed_) {
            try {
                if (path_kind_ == Path::Encode) send(nullptr);
                av_write_trailer(fmt_);
            } catch (const std::exception &) {
            }
        }
        if (fmt_) {
            if (!(fmt_->oformat->flags & AVFMT_NOFILE) && fmt_->pb) avio_closep(&fmt_->pb);
            avformat_free_context(fmt_);
        }
        avcodec_free_context(&encoder_);
        av_frame_free(&picture_);
        av_packet_free(&packet_);
    }

    void write(const Frame &frame) override {
        if (!fmt_) start(frame);
        if (frame.width != width_ || frame.height != height_)
            throw Error(std::string(mov_ ? "MOV" : "MKV") +
                        " output cannot change the picture size within a stream");
        const int64_t pts = written_++;
        if (path_kind_ == Path::Copy) {
            const Frame *src = &frame;
            if (frame.format != layout_) {
                if (analysisFormat(frame) == layout_)
                    toAnalysisFrame(frame, scratch_);
                else
                    scratch_ = convertFrame(frame, layout_);
                src = &scratch_;
            }
            packet_->data = const_cast<uint8_t *>(src->data.data());
            packet_->size = static_cast<int>(src->data.size());
            packet_->flags = AV_PKT_FLAG_KEY;
            packet_->stream_index = stream_->index;
            packet_->pts = packet_->dts = av_rescale_q(pts, codecBase_, stream_->time_base);
            packet_->duration = av_rescale_q(1, codecBase_, stream_->time_base);
            const int e = av_write_frame(fmt_, packet_);
            packet_->data = nullptr;
            packet_->size = 0;
            if (e < 0) throw Error("write error on '" + path_ + "': " + avError(e));
            return;
        }
        fillPicture(frame);
        picture_->pts = pts;
        send(picture_);
    }

    void close() override {
        if (!fmt_) {
            // No frames: nothing to write, but the file should not be left missing.
            throw Error("no frames to write to '" + path_ + "'");
        }
        closed_ = true;
        if (path_kind_ == Path::Encode) send(nullptr);
        const int e = av_write_trailer(fmt_);
        if (e < 0) throw Error("write error on '" + path_ + "': " + avError(e));
        if (fmt_->pb) {
            const int c = avio_closep(&fmt_->pb);
            if (c < 0) throw Error("write error on '" + path_ + "': " + avError(c));
        }
    }

  private:
    void start(const Frame &first) {
        width_ = first.width;
        height_ = first.height;
        const FormatInfo &fi = formatInfo(first.format);
        const bool is422 = !fi.rgb && fi.chromaShiftX == 1 && fi.chromaShiftY == 0;
        const bool deep = fi.bitDepth > 8;
        std::string codec = options_.codec;
        if (codec.empty()) codec = mov_ && is422 ? "uncompressed" : "ffv1";

        AVCodecID id = AV_CODEC_ID_FFV1;
        AVPixelFormat pix = AV_PIX_FMT_NONE;
        if (codec == "uncompressed") {
            if (!is422 && fi.format != PixelFormat::BGRA)
                throw Error("uncompressed MOV and MKV output holds 4:2:2 pictures; use --codec ffv1 for " +
                            std::string(fi.name));
            path_kind_ = Path::Copy;
            if (fi.format == PixelFormat::BGRA) {
                layout_ = PixelFormat::BGRA;
                id = AV_CODEC_ID_RAWVIDEO;
                pix = AV_PIX_FMT_BGRA;
            } else if (deep) {
                layout_ = PixelFormat::V210;
                id = AV_CODEC_ID_V210;
                pix = AV_PIX_FMT_YUV422P10LE;
            } else {
                layout_ = PixelFormat::UYVY;
                id = AV_CODEC_ID_RAWVIDEO;
                pix = AV_PIX_FMT_UYVY422;
            }
        } else {
            path_kind_ = Path::Encode;
            if (codec == "prores") {
                id = AV_CODEC_ID_PRORES;
                layout_ = fi.chromaShiftX == 0 || fi.rgb ? PixelFormat::YUV444P10 : PixelFormat::YUV422P10;
            } else {
                id = AV_CODEC_ID_FFV1;
                if (fi.rgb)
                    layout_ = PixelFormat::BGRA;
                else if (!fi.planar)
                    layout_ = deep ? PixelFormat::YUV422P10 : PixelFormat::YUV422P;
                else
                    layout_ = first.format;
            }
            pix = layout_ == PixelFormat::BGRA        ? AV_PIX_FMT_BGRA
                  : layout_ == PixelFormat::YUV420P   ? AV_PIX_FMT_YUV420P
                  : layout_ == PixelFormat::YUV422P   ? AV_PIX_FMT_YUV422P
                  : layout_ == PixelFormat::YUV444P   ? AV_PIX_FMT_YUV444P
                  : layout_ == PixelFormat::GRAY8     ? AV_PIX_FMT_GRAY8
                  : layout_ == PixelFormat::YUV420P10 ? AV_PIX_FMT_YUV420P10LE
                  : layout_ == PixelFormat::YUV444P10 ? AV_PIX_FMT_YUV444P10LE
                                                      : AV_PIX_FMT_YUV422P10LE;
        }

        const int a =
            avformat_alloc_output_context2(&fmt_, nullptr, mov_ ? "mov" : "matroska", path_.c_str());
        if (a < 0 || !fmt_) throw Error("cannot create '" + path_ + "': " + avError(a));
        stream_ = avformat_new_stream(fmt_, nullptr);
        packet_ = av_packet_alloc();
        if (!stream_ || !packet_) throw Error("out of memory for '" + path_ + "'");
        codecBase_ = AVRational{static_cast<int>(rate_.den), static_cast<int>(rate_.num)};
        stream_->time_base = codecBase_;
        stream_->avg_frame_rate = AVRational{static_cast<int>(rate_.num), static_cast<int>(rate_.den)};
        AVCodecParameters *par = stream_->codecpar;

        if (path_kind_ == Path::Encode) {
            const AVCodec *enc = id == AV_CODEC_ID_PRORES ? avcodec_find_encoder_by_name("prores_ks")
                                                          : avcodec_find_encoder(id);
            if (!enc)
                throw Error(std::string("no ") + avcodec_get_name(id) + " encoder in FFmpeg's libraries");
            encoder_ = avcodec_alloc_context3(enc);
            if (!encoder_) throw Error("out of memory for an encoder");
            encoder_->width = static_cast<int>(width_);
            encoder_->height = static_cast<int>(height_);
            encoder_->pix_fmt = pix;
            encoder_->time_base = codecBase_;
            encoder_->framerate = stream_->avg_frame_rate;
            encoder_->thread_count = 0;
            setColour(encoder_->color_primaries, encoder_->color_trc, encoder_->colorspace,
                      encoder_->color_range);
            encoder_->field_order = fieldOrder();
            encoder_->sample_aspect_ratio = sar();
            if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (id == AV_CODEC_ID_PRORES)
                av_opt_set(encoder_->priv_data, "profile", layout_ == PixelFormat::YUV444P10 ? "4444" : "hq",
                           0);
            if (id == AV_CODEC_ID_FFV1) {
                av_opt_set_int(encoder_->priv_data, "slices", 4, 0);
                encoder_->level = 3;
            }
            if (const int e = avcodec_open2(encoder_, enc, nullptr); e < 0)
                throw Error(std::string("cannot open the ") + enc->name + " encoder: " + avError(e));
            if (const int e = avcodec_parameters_from_context(par, encoder_); e < 0)
                throw Error("cannot set up '" + path_ + "': " + avError(e));
            picture_ = av_frame_alloc();
            if (!picture_) throw Error("out of memory for a picture");
            picture_->format = pix;
            picture_->width = encoder_->width;
            picture_->height = encoder_->height;
            if (av_frame_get_buffer(picture_, 0) < 0) throw Error("out of memory for a picture");
        } else {
            par->codec_type = AVMEDIA_TYPE_VIDEO;
            par->codec_id = id;
            par->format = pix;
            par->width = static_cast<int>(width_);
            par->height = static_cast<int>(height_);
            par->bits_per_coded_sample = id == AV_CODEC_ID_V210 ? 20 : layout_ == PixelFormat::BGRA ? 32 : 16;
            if (id == AV_CODEC_ID_RAWVIDEO)
                par->codec_tag = layout_ == PixelFormat::UYVY ? MKTAG('2', 'v', 'u', 'y') : 0;
            setColour(par->color_primaries, par->color_trc, par->color_space, par->color_range);
            par->field_order = fieldOrder();
            par->sample_aspect_ratio = sar();
            if (!mov_ && id == AV_CODEC_ID_RAWVIDEO)
                par->codec_tag =
                    layout_ == PixelFormat::UYVY ? MKTAG('U', 'Y', 'V', 'Y') : MKTAG('B', 'G', 'R', 'A');
            if (!mov_ && id == AV_CODEC_ID_V210) par->codec_tag = MKTAG('v', '2', '1', '0');
        }
        stream_->sample_aspect_ratio = sar();
        addHdr();
        if (options_.haveTimecode) {
            const std::string tc = options_.timecode.at(0);
            av_dict_set(&stream_->metadata, "timecode", tc.c_str(), 0);
            av_dict_set(&fmt_->metadata, "timecode", tc.c_str(), 0);
        }
        if (!(fmt_->oformat->flags & AVFMT_NOFILE)) {
            if (const int e = avio_open(&fmt_->pb, path_.c_str(), AVIO_FLAG_WRITE); e < 0)
                throw Error("cannot create '" + path_ + "': " + avError(e));
        }
        AVDictionary *opts = nullptr;
        if (mov_) av_dict_set(&opts, "movflags", "+write_colr", 0);
        const int h = avformat_write_header(fmt_, &opts);
        av_dict_free(&opts);
        if (h < 0) throw Error("cannot write the header of '" + path_ + "': " + avError(h));
    }

    void setColour(AVColorPrimaries &p, AVColorTransferCharacteristic &t, AVColorSpace &m,
                   AVColorRange &r) const {
        p = static_cast<AVColorPrimaries>(options_.colourPrimaries);
        t = static_cast<AVColorTransferCharacteristic>(options_.transfer);
        m = static_cast<AVColorSpace>(options_.matrix);
        r = options_.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        if (formatInfo(layout_).rgb) {
            m = AVCOL_SPC_RGB;
            r = AVCOL_RANGE_JPEG;
        }
    }

    AVFieldOrder fieldOrder() const {
        switch (interlace_) {
        case Interlace::Progressive:
            return AV_FIELD_PROGRESSIVE;
        case Interlace::TopFirst:
            return AV_FIELD_TT;
        case Interlace::BottomFirst:
            return AV_FIELD_BB;
        default:
            return AV_FIELD_UNKNOWN;
        }
    }

    AVRational sar() const {
        if (options_.sarNum && options_.sarDen)
            return AVRational{static_cast<int>(options_.sarNum), static_cast<int>(options_.sarDen)};
        return AVRational{1, 1};
    }

    void addHdr() {
        const HdrInfo &h = options_.hdr;
        if (h.mastering) {
            auto *m = reinterpret_cast<AVMasteringDisplayMetadata *>(av_stream_new_side_data(
                stream_, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, sizeof(AVMasteringDisplayMetadata)));
            if (m) {
                std::memset(m, 0, sizeof *m);
                for (int c = 0; c < 3; ++c) {
                    m->display_primaries[c][0] = toQ(h.primaries[2 * c]);
                    m->display_primaries[c][1] = toQ(h.primaries[2 * c + 1]);
                }
                m->white_point[0] = toQ(h.whitePoint[0]);
                m->white_point[1] = toQ(h.whitePoint[1]);
                m->max_luminance = toQ(h.maxLuminance);
                m->min_luminance = toQ(h.minLuminance);
                m->has_primaries = 1;
                m->has_luminance = 1;
            }
        }
        if (h.lightLevel) {
            auto *c = reinterpret_cast<AVContentLightMetadata *>(av_stream_new_side_data(
                stream_, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, sizeof(AVContentLightMetadata)));
            if (c) {
                c->MaxCLL = h.maxCll;
                c->MaxFALL = h.maxFall;
            }
        }
    }

    // Copies a frame's planes into the encoder's picture (converted first when its layout differs).
    void fillPicture(const Frame &frame) {
        if (av_frame_make_writable(picture_) < 0) throw Error("out of memory for a picture");
        const Frame *src = &frame;
        if (frame.format != layout_) {
            fromAnalysisFrame(frame, layout_, scratch_);
            src = &scratch_;
        }
        const FormatInfo &fi = formatInfo(layout_);
        const uint8_t *s = src->data.data();
        auto plane = [&](int p, uint32_t rowBytes, uint32_t rows) {
            for (uint32_t y = 0; y < rows; ++y) {
                std::memcpy(picture_->data[p] + static_cast<ptrdiff_t>(y) * picture_->linesize[p], s,
                            rowBytes);
                s += rowBytes;
            }
        };
        if (!fi.planar) {
            plane(0, src->stride, height_);
            return;
        }
        const uint32_t bps = fi.bitDepth > 8 ? 2 : 1;
        plane(0, width_ * bps, height_);
        if (layout_ == PixelFormat::GRAY8) return;
        const uint32_t cw = (width_ + (1u << fi.chromaShiftX) - 1) >> fi.chromaShiftX;
        const uint32_t ch = (height_ + (1u << fi.chromaShiftY) - 1) >> fi.chromaShiftY;
        plane(1, cw * bps, ch);
        plane(2, cw * bps, ch);
    }

    void send(AVFrame *picture) {
        int e = avcodec_send_frame(encoder_, picture);
        if (e < 0) throw Error("encoding for '" + path_ + "' failed: " + avError(e));
        for (;;) {
            e = avcodec_receive_packet(encoder_, packet_);
            if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return;
            if (e < 0) throw Error("encoding for '" + path_ + "' failed: " + avError(e));
            av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            e = av_interleaved_write_frame(fmt_, packet_);
            if (e < 0) throw Error("write error on '" + path_ + "': " + avError(e));
        }
    }

    std::string path_;
    bool mov_;
    Rational rate_;
    Interlace interlace_;
    ContainerOptions options_;
    AVFormatContext *fmt_ = nullptr;
    AVStream *stream_ = nullptr;
    AVCodecContext *encoder_ = nullptr;
    AVFrame *picture_ = nullptr;
    AVPacket *packet_ = nullptr;
    AVRational codecBase_{1, 25};
    Path path_kind_ = Path::Copy;
    PixelFormat layout_ = PixelFormat::UYVY;
    Frame scratch_;
    uint32_t width_ = 0, height_ = 0;
    int64_t written_ = 0;
    bool closed_ = false;
};

} // namespace

std::unique_ptr<FrameSink> openAvSink(const std::string &path, bool mov, const Rational &rate,
                                      Interlace interlace, const ContainerOptions &options) {
    return std::make_unique<AvSink>(path, mov, rate, interlace, options);
}

} // namespace kxtool
