#include "io/av_input.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kxtool {
namespace {

constexpr uint32_t kMaxDimension = 16384;
// Decoded frames waiting for the analysis: enough to keep the decoder busy while a frame is
// analysed, few enough that memory does not follow the length of the file.
constexpr size_t kQueueDepth = 4;
constexpr int kAvioBufferBytes = 1 << 16;

std::string avError(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

struct FormatCloser {
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct SwsFreer {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
struct AvioFreer {
    void operator()(AVIOContext *io) const {
        if (!io) return;
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// The tool format a decoder's pixel format is handed out in, and the pixel format to convert to
// first (the same when no conversion is needed).
struct Mapping {
    PixelFormat tool;
    AVPixelFormat convertTo;
};

Mapping mappingFor(AVPixelFormat f) {
    struct Direct {
        AVPixelFormat av;
        PixelFormat tool;
    };
    static const Direct kDirect[] = {
        {AV_PIX_FMT_YUV420P, PixelFormat::YUV420P},
        {AV_PIX_FMT_YUVJ420P, PixelFormat::YUV420P},
        {AV_PIX_FMT_YUV422P, PixelFormat::YUV422P},
        {AV_PIX_FMT_YUVJ422P, PixelFormat::YUV422P},
        {AV_PIX_FMT_YUV444P, PixelFormat::YUV444P},
        {AV_PIX_FMT_YUVJ444P, PixelFormat::YUV444P},
        {AV_PIX_FMT_GRAY8, PixelFormat::GRAY8},
        {AV_PIX_FMT_YUV420P10LE, PixelFormat::YUV420P10},
        {AV_PIX_FMT_YUV422P10LE, PixelFormat::YUV422P10},
        {AV_PIX_FMT_YUV444P10LE, PixelFormat::YUV444P10},
        {AV_PIX_FMT_UYVY422, PixelFormat::UYVY},
        {AV_PIX_FMT_YUYV422, PixelFormat::YUY2},
        {AV_PIX_FMT_BGRA, PixelFormat::BGRA},
        {AV_PIX_FMT_RGB24, PixelFormat::RGB24},
    };
    for (const Direct &d : kDirect)
        if (d.av == f) return {d.tool, f};
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(f);
    if (!desc) throw Error("the decoder gave an unknown pixel format");
    const bool deep = desc->comp[0].depth > 8;
    if (desc->flags & AV_PIX_FMT_FLAG_RGB)
        return deep ? Mapping{PixelFormat::YUV444P10, AV_PIX_FMT_YUV444P10LE}
                    : Mapping{PixelFormat::RGB24, AV_PIX_FMT_RGB24};
    if (desc->nb_components < 3)
        return deep ? Mapping{PixelFormat::YUV444P10, AV_PIX_FMT_YUV444P10LE}
                    : Mapping{PixelFormat::GRAY8, AV_PIX_FMT_GRAY8};
    const int sx = desc->log2_chroma_w, sy = desc->log2_chroma_h;
    if (sx == 0 && sy == 0)
        return deep ? Mapping{PixelFormat::YUV444P10, AV_PIX_FMT_YUV444P10LE}
                    : Mapping{PixelFormat::YUV444P, AV_PIX_FMT_YUV444P};
    if (sy == 0)
        return deep ? Mapping{PixelFormat::YUV422P10, AV_PIX_FMT_YUV422P10LE}
                    : Mapping{PixelFormat::YUV422P, AV_PIX_FMT_YUV422P};
    return deep ? Mapping{PixelFormat::YUV420P10, AV_PIX_FMT_YUV420P10LE}
                : Mapping{PixelFormat::YUV420P, AV_PIX_FMT_YUV420P};
}

std::string chromaName(const AVPixFmtDescriptor *d) {
    if (!d) return "unknown";
    if (d->nb_components < 3) return "4:0:0";
    if (d->flags & AV_PIX_FMT_FLAG_RGB) return "4:4:4";
    const int sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    if (sx == 0 && sy == 0) return "4:4:4";
    if (sx == 1 && sy == 0) return "4:2:2";
    if (sx == 1 && sy == 1) return "4:2:0";
    if (sx == 2 && sy == 0) return "4:1:1";
    if (sx == 2 && sy == 2) return "4:1:0";
    return "unknown";
}

// "mov" or "mp4" from the brand of an ISO file, else the demuxer's first name.
std::string containerName(const AVFormatContext *fmt) {
    std::string name = fmt->iformat->name;
    name = name.substr(0, name.find(','));
    if (name == "mov") {
        const AVDictionaryEntry *brand = av_dict_get(fmt->metadata, "major_brand", nullptr, 0);
        if (brand && std::strncmp(brand->value, "qt", 2) != 0) return "mp4";
    }
    return name;
}

const AVDictionaryEntry *timecodeTag(const AVFormatContext *fmt, const AVStream *video) {
    if (const AVDictionaryEntry *e = av_dict_get(video->metadata, "timecode", nullptr, 0)) return e;
    if (const AVDictionaryEntry *e = av_dict_get(fmt->metadata, "timecode", nullptr, 0)) return e;
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (const AVDictionaryEntry *e = av_dict_get(fmt->streams[i]->metadata, "timecode", nullptr, 0))
            return e;
    return nullptr;
}

void readMastering(const AVMasteringDisplayMetadata *m, HdrInfo &hdr) {
    if (!m || !m->has_primaries) {
        if (m && m->has_luminance) {
            hdr.mastering = true;
            hdr.maxLuminance = av_q2d(m->max_luminance);
            hdr.minLuminance = av_q2d(m->min_luminance);
        }
        return;
    }
    hdr.mastering = true;
    for (int c = 0; c < 3; ++c) {
        hdr.primaries[2 * c] = av_q2d(m->display_primaries[c][0]);
        hdr.primaries[2 * c + 1] = av_q2d(m->display_primaries[c][1]);
    }
    hdr.whitePoint[0] = av_q2d(m->white_point[0]);
    hdr.whitePoint[1] = av_q2d(m->white_point[1]);
    if (m->has_luminance) {
        hdr.maxLuminance = av_q2d(m->max_luminance);
        hdr.minLuminance = av_q2d(m->min_luminance);
    }
}

void readLightLevel(const AVContentLightMetadata *c, HdrInfo &hdr) {
    if (!c) return;
    hdr.lightLevel = true;
    hdr.maxCll = c->MaxCLL;
    hdr.maxFall = c->MaxFALL;
}

// The container's field order. FFmpeg's own tools write "TB" for top-field-first material
// (and read MOV 'fiel' 1 and 14 as TT and BT), so the first letter is the field shown first.
// A decoded picture's own interlacing flags take precedence (learnFromPicture).
// A hint for an ISO (MOV/MP4) file the libraries cannot open: its index ('moov' box) is missing,
// as in a file cut short while it was being written.
std::string isoWithoutIndex(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    char head[12] = {};
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got < 8) return {};
    const std::string box(head + 4, 4);
    if (box != "ftyp" && box != "mdat" && box != "wide" && box != "free") return {};
    return " (a MOV/MP4 file without its index: it may have been cut short while being written)";
}

Interlace interlaceOf(AVFieldOrder order) {
    switch (order) {
    case AV_FIELD_PROGRESSIVE:
        return Interlace::Progressive;
    case AV_FIELD_TT:
    case AV_FIELD_TB:
        return Interlace::TopFirst;
    case AV_FIELD_BB:
    case AV_FIELD_BT:
        return Interlace::BottomFirst;
    default:
        return Interlace::Unknown;
    }
}

class AvSource : public FrameSource {
  public:
    AvSource(const std::string &name, std::unique_ptr<AVIOContext, AvioFreer> io, AvReadFn read)
        : name_(name), read_(std::move(read)), io_(std::move(io)) {
        AVFormatContext *raw = avformat_alloc_context();
        if (!raw) throw Error("out of memory opening '" + name + "'");
        if (io_) {
            io_->opaque = this;
            raw->pb = io_.get();
        }
        const int err = avformat_open_input(&raw, io_ ? nullptr : name.c_str(), nullptr, nullptr);
        if (err < 0)
            throw Error("cannot read '" + name + "' as a media file: " + avError(err) +
                        (io_ ? std::string() : isoWithoutIndex(name)));
        fmt_.reset(raw);
        if (const int e = avformat_find_stream_info(fmt_.get(), nullptr); e < 0)
            throw Error("cannot read the streams of '" + name + "': " + avError(e));
        const int index = av_find_best_stream(fmt_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index < 0) throw Error("'" + name + "' holds no video stream (" + describeStreams() + ")");
        stream_ = fmt_->streams[index];
        openDecoder();
        describe();
        for (unsigned i = 0; i < fmt_->nb_streams; ++i)
            if (static_cast<int>(i) != index) fmt_->streams[i]->discard = AVDISCARD_ALL;
        // The first picture settles the layout and what only pictures carry (HDR side data,
        // interlacing flags, colour tags the container left out).
        packet_.reset(av_packet_alloc());
        picture_.reset(av_frame_alloc());
        if (!packet_ || !picture_) throw Error("out of memory opening '" + name + "'");
        Frame first;
        if (!decodeOne(first)) {
            const std::string why =
                findings_.empty() ? std::string("no picture could be decoded") : findings_.back().message;
            throw Error("'" + name + "' holds no decodable picture: " + why);
        }
        info_.format = first.format;
        ready_.push_back(std::move(first));
        worker_ = std::thread([this] { decodeLoop(); });
    }

    ~AvSource() override { stopDecoding(); }

    bool skipTo(uint64_t frame) override {
        // A pipe cannot seek; without timestamps a position cannot be found.
        if (io_ || frame == 0 || startPts_ == AV_NOPTS_VALUE || info_.rate.num == 0) return false;
        const bool wasAtEnd = stopDecoding();
        const AVRational frameBase = {static_cast<int>(info_.rate.den), static_cast<int>(info_.rate.num)};
        const int64_t target =
            startPts_ + av_rescale_q(static_cast<int64_t>(frame), frameBase, stream_->time_base);
        const bool moved = av_seek_frame(fmt_.get(), stream_->index, target, AVSEEK_FLAG_BACKWARD) >= 0;
        if (moved) {
            // The pictures decoded ahead are dropped; numbering goes on from the timestamps.
            while (!ready_.empty()) {
                spare_.push_back(std::move(ready_.front()));
                ready_.pop_front();
            }
            if (!passthrough_) avcodec_flush_buffers(codec_.get());
            draining_ = finished_ = false;
            nextIndex_ = 0;
            consecutiveErrors_ = 0;
            readError_.clear();
            endMessage_.clear();
        }
        if (!moved && wasAtEnd) return false; // everything is decoded already
        stop_ = finished_ = false;
        worker_ = std::thread([this] { decodeLoop(); });
        return moved;
    }

    bool next(Frame &frame) override {
        Frame got;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
            reportFindings(lock);
            if (ready_.empty()) {
                if (!endMessage_.empty() && !collect_) throw Error(endMessage_);
                return false;
            }
            got = std::move(ready_.front());
            ready_.pop_front();
            // The caller's previous buffer goes back to the decoder for a later picture.
            if (!frame.data.empty()) spare_.push_back(std::move(frame));
        }
        changed_.notify_all();
        frame = std::move(got);
        return true;
    }

    std::vector<FileFinding> findings() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return findings_;
    }
    bool endedEarly() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return !endMessage_.empty();
    }

    static int readPacket(void *opaque, uint8_t *buf, int size) {
        auto *self = static_cast<AvSource *>(opaque);
        const size_t got = self->read_(buf, static_cast<size_t>(size));
        return got == 0 ? AVERROR_EOF : static_cast<int>(got);
    }

  private:
    std::string describeStreams() const {
        std::string s;
        for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
            const AVCodecParameters *p = fmt_->streams[i]->codecpar;
            const char *type = av_get_media_type_string(p->codec_type);
            s += std::string(s.empty() ? "" : ", ") + (type ? type : "unknown") + " " +
                 avcodec_get_name(p->codec_id);
        }
        return s.empty() ? "no streams" : s;
    }

    void openDecoder() {
        const AVCodecParameters *par = stream_->codecpar;
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            throw Error("'" + name_ + "': no decoder for its " + avcodec_get_name(par->codec_id) + " video");
        if (par->width <= 0 || par->height <= 0 || static_cast<uint32_t>(par->width) > kMaxDimension ||
            static_cast<uint32_t>(par->height) > kMaxDimension)
            throw Error("'" + name_ + "': picture size " + std::to_string(par->width) + "x" +
                        std::to_string(par->height) + " is outside 1 to " + std::to_string(kMaxDimension) +
                        " pixels per side");
        if (par->codec_id == AV_CODEC_ID_V210 ||
            (par->codec_id == AV_CODEC_ID_RAWVIDEO && par->format == AV_PIX_FMT_UYVY422))
            passthrough_ = par->codec_id == AV_CODEC_ID_V210 ? PixelFormat::V210 : PixelFormat::UYVY;
        codec_.reset(avcodec_alloc_context3(codec));
        if (!codec_) throw Error("out of memory for a decoder");
        if (const int e = avcodec_parameters_to_context(codec_.get(), par); e < 0)
            throw Error("'" + name_ + "': " + avError(e));
        codec_->thread_count = 0; // one per processor
        codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        codec_->pkt_timebase = stream_->time_base;
        if (const int e = avcodec_open2(codec_.get(), codec, nullptr); e < 0)
            throw Error("'" + name_ + "': cannot open the " + codec->name + " decoder: " + avError(e));
    }

    void describe() {
        const AVCodecParameters *par = stream_->codecpar;
        StreamInfo &i = info_;
        i.width = static_cast<uint32_t>(par->width);
        i.height = static_cast<uint32_t>(par->height);
        i.container = containerName(fmt_.get());
        i.codec = avcodec_get_name(par->codec_id);
        if (const char *p = avcodec_profile_name(par->codec_id, par->profile)) i.profile = p;
        i.codecTag = par->codec_tag;
        AVRational rate = stream_->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = av_guess_frame_rate(fmt_.get(), stream_, nullptr);
        if (rate.num <= 0 || rate.den <= 0) rate = {25, 1};
        av_reduce(&rate.num, &rate.den, rate.num, rate.den, 1 << 30);
        // 29.97 stated as 2997/100 and the like become their 1001 fractions.
        const double fps = av_q2d(rate);
        for (int n : {24, 30, 48, 60, 120})
            if (rate.den != 1001 && std::fabs(fps - n * 1000.0 / 1001.0) < 0.0005) rate = {n * 1000, 1001};
        i.rate = {static_cast<uint32_t>(rate.num), static_cast<uint32_t>(rate.den)};
        i.interlace = interlaceOf(par->field_order);
        AVRational sar =
            par->sample_aspect_ratio.num ? par->sample_aspect_ratio : stream_->sample_aspect_ratio;
        if (sar.num > 0 && sar.den > 0) {
            av_reduce(&sar.num, &sar.den, sar.num, sar.den, 1 << 16);
            i.sarNum = static_cast<uint32_t>(sar.num);
            i.sarDen = static_cast<uint32_t>(sar.den);
        }
        setPixelFormat(static_cast<AVPixelFormat>(par->format));
        i.colourPrimaries = par->color_primaries;
        i.transfer = par->color_trc;
        i.matrix = par->color_space;
        rangeStated_ = par->color_range != AVCOL_RANGE_UNSPECIFIED;
        i.fullRange = par->color_range == AVCOL_RANGE_JPEG;
        size_t size = 0;
        readMastering(reinterpret_cast<const AVMasteringDisplayMetadata *>(
                          av_stream_get_side_data(stream_, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size)),
                      i.hdr);
        readLightLevel(reinterpret_cast<const AVContentLightMetadata *>(
                           av_stream_get_side_data(stream_, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size)),
                       i.hdr);
        if (stream_->duration > 0 && stream_->duration != AV_NOPTS_VALUE)
            i.durationSeconds = stream_->duration * av_q2d(stream_->time_base);
        else if (fmt_->duration > 0)
            i.durationSeconds = static_cast<double>(fmt_->duration) / AV_TIME_BASE;
        if (stream_->nb_frames > 0)
            i.frameCount = static_cast<uint64_t>(stream_->nb_frames);
        else if (i.durationSeconds > 0)
            i.frameCount = static_cast<uint64_t>(std::llround(i.durationSeconds * i.rate.value()));
        expectedFrames_ = i.frameCount;
        i.timecode.rate = i.rate;
        i.timecode.drop = dropFrameRate(i.rate);
        if (const AVDictionaryEntry *tc = timecodeTag(fmt_.get(), stream_)) {
            try {
                bool drop = false;
                i.timecode.start = parseTimecode(tc->value, i.rate, &drop);
                i.timecode.drop = drop && dropFrameRate(i.rate);
                i.haveStartTimecode = true;
            } catch (const Error &) {
                std::fprintf(stderr, "kxvideo: warning: '%s': ignoring the start timecode '%s' it states\n",
                             name_.c_str(), tc->value);
            }
        }
        if (stream_->start_time != AV_NOPTS_VALUE) startPts_ = stream_->start_time;
    }

    void setPixelFormat(AVPixelFormat f) {
        const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(f);
        if (!d) return;
        info_.pixelFormat = d->name;
        info_.bitDepth = d->comp[0].depth;
        info_.chroma = chromaName(d);
        if (!rangeStated_)
            info_.fullRange = (d->flags & AV_PIX_FMT_FLAG_RGB) || std::strncmp(d->name, "yuvj", 4) == 0;
    }

    // What only the first picture tells.
    void learnFromPicture(const AVFrame *p) {
        setPixelFormat(static_cast<AVPixelFormat>(p->format));
        if (p->interlaced_frame)
            info_.interlace = p->top_field_first ? Interlace::TopFirst : Interlace::BottomFirst;
        else if (info_.interlace == Interlace::Unknown)
            info_.interlace = Interlace::Progressive;
        if (info_.colourPrimaries == AVCOL_PRI_UNSPECIFIED) info_.colourPrimaries = p->color_primaries;
        if (info_.transfer == AVCOL_TRC_UNSPECIFIED) info_.transfer = p->color_trc;
        if (info_.matrix == AVCOL_SPC_UNSPECIFIED) info_.matrix = p->colorspace;
        if (p->color_range != AVCOL_RANGE_UNSPECIFIED) info_.fullRange = p->color_range == AVCOL_RANGE_JPEG;
        if (!info_.hdr.mastering)
            if (const AVFrameSideData *sd =
                    av_frame_get_side_data(p, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA))
                readMastering(reinterpret_cast<const AVMasteringDisplayMetadata *>(sd->data), info_.hdr);
        if (!info_.hdr.lightLevel)
            if (const AVFrameSideData *sd = av_frame_get_side_data(p, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL))
                readLightLevel(reinterpret_cast<const AVContentLightMetadata *>(sd->data), info_.hdr);
        if (!info_.sarNum && p->sample_aspect_ratio.num > 0 && p->sample_aspect_ratio.den > 0) {
            info_.sarNum = static_cast<uint32_t>(p->sample_aspect_ratio.num);
            info_.sarDen = static_cast<uint32_t>(p->sample_aspect_ratio.den);
        }
    }

    // Frame number of a timestamp in the stream's time base, from the first picture's.
    uint64_t frameOf(int64_t pts) const {
        if (pts == AV_NOPTS_VALUE || startPts_ == AV_NOPTS_VALUE || pts < startPts_) return nextIndex_;
        const AVRational frameBase = {static_cast<int>(info_.rate.den), static_cast<int>(info_.rate.num)};
        const int64_t n = av_rescale_q_rnd(pts - startPts_, stream_->time_base, frameBase,
                                           static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        return n < 0 ? nextIndex_ : static_cast<uint64_t>(n);
    }

    void addFinding(bool hasFrame, uint64_t frame, const std::string &message) {
        std::lock_guard<std::mutex> lock(mutex_);
        findings_.push_back({"decode", hasFrame, frame, message});
    }

    // Warnings for the findings not yet shown, when they are not collected for a report.
    void reportFindings(std::unique_lock<std::mutex> &) {
        if (collect_) {
            shown_ = findings_.size();
            return;
        }
        for (; shown_ < findings_.size(); ++shown_) {
            const FileFinding &f = findings_[shown_];
            if (f.message == endMessage_) continue;
            const std::string where = f.hasFrame ? "frame " + std::to_string(f.frame) + ": " : std::string();
            std::fprintf(stderr, "kxvideo: warning: %sdecode error: %s\n", where.c_str(), f.message.c_str());
        }
    }

    // Copies (or converts) the decoded picture into `out`, reusing its buffer when it fits.
    void toFrame(const AVFrame *p, Frame &out) {
        if (p->width <= 0 || p->height <= 0 || static_cast<uint32_t>(p->width) > kMaxDimension ||
            static_cast<uint32_t>(p->height) > kMaxDimension)
            throw Error("'" + name_ + "': a picture of " + std::to_string(p->width) + "x" +
                        std::to_string(p->height));
        const auto w = static_cast<uint32_t>(p->width), h = static_cast<uint32_t>(p->height);
        const auto avFormat = static_cast<AVPixelFormat>(p->format);
        if (avFormat != mappedFrom_) {
            mapping_ = mappingFor(avFormat);
            mappedFrom_ = avFormat;
        }
        const PixelFormat format = mapping_.tool;
        const size_t bytes = frameBytes(format, w, h);
        if (out.format != format || out.width != w || out.height != h || out.data.size() != bytes) {
            out.data.resize(bytes);
            out.format = format;
            out.width = w;
            out.height = h;
        }
        out.stride = formatInfo(format).planar ? 0 : packedStride(format, w);
        const AVFrame *src = p;
        if (mapping_.convertTo != avFormat) {
            if (!converted_ || converted_->width != p->width || converted_->height != p->height ||
                converted_->format != mapping_.convertTo) {
                converted_.reset(av_frame_alloc());
                if (!converted_) throw Error("out of memory for a picture");
                converted_->width = p->width;
                converted_->height = p->height;
                converted_->format = mapping_.convertTo;
                if (av_frame_get_buffer(converted_.get(), 0) < 0) throw Error("out of memory for a picture");
            }
            sws_.reset(sws_getCachedContext(
                sws_.release(), p->width, p->height, avFormat, p->width, p->height, mapping_.convertTo,
                SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
            if (!sws_) throw Error("'" + name_ + "': no conversion from " + av_get_pix_fmt_name(avFormat));
            sws_scale(sws_.get(), p->data, p->linesize, 0, p->height, converted_->data, converted_->linesize);
            src = converted_.get();
        }
        const FormatInfo &fi = formatInfo(format);
        uint8_t *dst = out.data.data();
        auto copyPlane = [&](int plane, uint32_t rowBytes, uint32_t rows) {
            const uint8_t *s = src->data[plane];
            for (uint32_t y = 0; y < rows; ++y) {
                std::memcpy(dst, s + static_cast<ptrdiff_t>(y) * src->linesize[plane], rowBytes);
                dst += rowBytes;
            }
        };
        if (!fi.planar) {
            copyPlane(0, std::min<uint32_t>(out.stride, static_cast<uint32_t>(std::abs(src->linesize[0]))),
                      h);
            return;
        }
        const uint32_t bps = fi.bitDepth > 8 ? 2 : 1;
        copyPlane(0, w * bps, h);
        if (format == PixelFormat::GRAY8) return;
        const uint32_t cw = (w + (1u << fi.chromaShiftX) - 1) >> fi.chromaShiftX;
        const uint32_t ch = (h + (1u << fi.chromaShiftY) - 1) >> fi.chromaShiftY;
        copyPlane(1, cw * bps, ch);
        copyPlane(2, cw * bps, ch);
    }

    // Uncompressed v210 and 2vuy packets are the tool's own layouts: they are copied as they
    // are, without a decoder. A packet of another size is a finding, and reading goes on.
    bool copyOne(Frame &out) {
        const size_t bytes = frameBytes(*passthrough_, info_.width, info_.height);
        for (;;) {
            const int r = av_read_frame(fmt_.get(), packet_.get());
            if (r < 0) {
                if (r != AVERROR_EOF) readError_ = avError(r);
                noteShortFile();
                return false;
            }
            if (packet_->stream_index != stream_->index) {
                av_packet_unref(packet_.get());
                continue;
            }
            if (!learned_) {
                learned_ = true;
                if (startPts_ == AV_NOPTS_VALUE) startPts_ = packet_->pts;
            }
            uint64_t index = frameOf(packet_->pts);
            if (!delivered_)
                index = 0;
            else if (index < nextIndex_)
                index = nextIndex_;
            if (static_cast<size_t>(packet_->size) != bytes && !delivered_) {
                // Another line padding than ours: the decoder reads it.
                passthrough_.reset();
                avcodec_send_packet(codec_.get(), packet_.get());
                av_packet_unref(packet_.get());
                return decodeOne(out);
            }
            if (static_cast<size_t>(packet_->size) != bytes) {
                addFinding(true, index,
                           "a packet of " + std::to_string(packet_->size) + " bytes where a picture has " +
                               std::to_string(bytes));
                av_packet_unref(packet_.get());
                nextIndex_ = index + 1;
                continue;
            }
            out.format = *passthrough_;
            out.width = info_.width;
            out.height = info_.height;
            out.stride = packedStride(*passthrough_, info_.width);
            out.data.assign(packet_->data, packet_->data + bytes);
            out.index = index;
            nextIndex_ = index + 1;
            ++delivered_;
            av_packet_unref(packet_.get());
            return true;
        }
    }

    // Takes a picture out of the decoder into `out`; feeds packets as needed. False at the end.
    bool decodeOne(Frame &out) {
        if (passthrough_) return copyOne(out);
        for (;;) {
            const int r = avcodec_receive_frame(codec_.get(), picture_.get());
            if (r == 0) {
                deliver(out);
                return true;
            }
            if (r == AVERROR_EOF) {
                noteShortFile();
                return false;
            }
            if (r != AVERROR(EAGAIN)) {
                addFinding(true, nextIndex_, avError(r));
                if (++consecutiveErrors_ > 1000) return stopWith("too many undecodable pictures in a row");
                continue;
            }
            if (draining_) return false;
            if (!feedPacket()) return false;
        }
    }

    void deliver(Frame &out) {
        const AVFrame *p = picture_.get();
        consecutiveErrors_ = 0;
        if (!learned_) {
            learnFromPicture(p);
            learned_ = true;
            if (startPts_ == AV_NOPTS_VALUE) startPts_ = p->best_effort_timestamp;
        }
        // Frames are numbered by their timestamps, so a lost picture does not shift the
        // timecodes of those after it; numbers never go backwards.
        uint64_t index = frameOf(p->best_effort_timestamp);
        if (delivered_ && index < nextIndex_) index = nextIndex_;
        if (!delivered_) index = 0;
        if (p->flags & AV_FRAME_FLAG_CORRUPT || p->decode_error_flags)
            addFinding(true, index, "the decoder marked the picture as damaged");
        toFrame(p, out);
        out.index = index;
        nextIndex_ = index + 1;
        ++delivered_;
        av_frame_unref(picture_.get());
    }

    // Sends the next video packet to the decoder; at the end of the file starts draining.
    bool feedPacket() {
        for (;;) {
            const int r = av_read_frame(fmt_.get(), packet_.get());
            if (r < 0) {
                if (r != AVERROR_EOF) readError_ = avError(r);
                draining_ = true;
                avcodec_send_packet(codec_.get(), nullptr);
                return true;
            }
            if (packet_->stream_index != stream_->index) {
                av_packet_unref(packet_.get());
                continue;
            }
            const uint64_t frame = frameOf(packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts);
            if (packet_->flags & AV_PKT_FLAG_CORRUPT)
                addFinding(true, frame, "the container marks the packet as damaged");
            const int s = avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
            if (s < 0 && s != AVERROR(EAGAIN)) {
                addFinding(true, frame, avError(s));
                if (++consecutiveErrors_ > 1000) return stopWith("too many undecodable packets in a row");
            }
            return true;
        }
    }

    bool stopWith(const std::string &why) {
        std::lock_guard<std::mutex> lock(mutex_);
        endMessage_ = "'" + name_ + "': " + why + " after " + std::to_string(delivered_) + " frames";
        findings_.push_back({"decode", true, nextIndex_, endMessage_});
        return false;
    }

    // A read error, or fewer pictures than the index announced, is an early end.
    void noteShortFile() {
        std::string why;
        if (!readError_.empty())
            why = "read error (" + readError_ + ")";
        else if (expectedFrames_ > 0 && nextIndex_ < expectedFrames_ && nextIndex_ + 1 < expectedFrames_)
            why = "the file ends early";
        if (why.empty()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        endMessage_ =
            "'" + name_ + "': " + why + " after " + std::to_string(delivered_) + " frames" +
            (expectedFrames_ ? " of the " + std::to_string(expectedFrames_) + " its index announces" : "");
        findings_.push_back({"decode", true, nextIndex_, endMessage_});
    }

    void decodeLoop() {
        for (;;) {
            Frame slot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stop_ || ready_.size() < kQueueDepth; });
                if (stop_) break;
                if (!spare_.empty()) {
                    slot = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            bool got = false;
            try {
                got = decodeOne(slot);
            } catch (const std::exception &e) {
                std::lock_guard<std::mutex> lock(mutex_);
                endMessage_ = e.what();
                findings_.push_back({"decode", true, nextIndex_, endMessage_});
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (got)
                    ready_.push_back(std::move(slot));
                else
                    finished_ = true;
            }
            changed_.notify_all();
            if (!got) break;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    // Stops the decoding thread; true when it had reached the end of the stream.
    bool stopDecoding() {
        bool atEnd = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            atEnd = finished_;
            stop_ = true;
        }
        changed_.notify_all();
        if (worker_.joinable()) worker_.join();
        return atEnd;
    }

    std::string name_;
    AvReadFn read_;
    std::unique_ptr<AVIOContext, AvioFreer> io_;
    std::unique_ptr<AVFormatContext, FormatCloser> fmt_;
    std::unique_ptr<AVCodecContext, CodecCloser> codec_;
    std::unique_ptr<AVPacket, PacketFreer> packet_;
    std::unique_ptr<AVFrame, FrameFreer> picture_, converted_;
    std::unique_ptr<SwsContext, SwsFreer> sws_;
    AVStream *stream_ = nullptr;
    Mapping mapping_{PixelFormat::UYVY, AV_PIX_FMT_NONE};
    AVPixelFormat mappedFrom_ = AV_PIX_FMT_NONE;
    std::optional<PixelFormat> passthrough_; // UYVY, V210: packets as they are; none: decode
    bool rangeStated_ = false, learned_ = false, draining_ = false;
    int64_t startPts_ = AV_NOPTS_VALUE;
    uint64_t nextIndex_ = 0, delivered_ = 0, expectedFrames_ = 0;
    unsigned consecutiveErrors_ = 0;
    std::string readError_;

    // Shared between the decoding thread and the reader.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Frame> ready_;
    std::vector<Frame> spare_;
    std::vector<FileFinding> findings_;
    size_t shown_ = 0;
    std::string endMessage_;
    bool stop_ = false, finished_ = false;
    std::thread worker_;
};

} // namespace

std::unique_ptr<FrameSource> openAvFile(const std::string &path) {
    av_log_set_level(AV_LOG_FATAL);
    return std::make_unique<AvSource>(path, nullptr, nullptr);
}

std::unique_ptr<FrameSource> openAvStream(const std::string &name, AvReadFn read) {
    av_log_set_level(AV_LOG_FATAL);
    auto *buffer = static_cast<uint8_t *>(av_malloc(kAvioBufferBytes));
    if (!buffer) throw Error("out of memory opening '" + name + "'");
    std::unique_ptr<AVIOContext, AvioFreer> io(
        avio_alloc_context(buffer, kAvioBufferBytes, 0, nullptr, &AvSource::readPacket, nullptr, nullptr));
    if (!io) {
        av_free(buffer);
        throw Error("out of memory opening '" + name + "'");
    }
    io->seekable = 0;
    return std::make_unique<AvSource>(name, std::move(io), std::move(read));
}

bool avRecognises(const std::string &head, const std::string &filename) {
    std::vector<uint8_t> buf(head.size() + AVPROBE_PADDING_SIZE, 0);
    std::memcpy(buf.data(), head.data(), head.size());
    AVProbeData pd = {};
    pd.filename = filename.c_str();
    pd.buf = buf.data();
    pd.buf_size = static_cast<int>(head.size());
    int score = 0;
    const AVInputFormat *f = av_probe_input_format3(&pd, 1, &score);
    return f && score > AVPROBE_SCORE_MAX / 4;
}

} // namespace kxtool
