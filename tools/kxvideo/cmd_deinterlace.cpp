// kxvideo deinterlace: turns interlaced frames into progressive ones, with the motion-adaptive
// filter (using each frame's neighbours) or one of the field methods of kxDeInterlace.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "command.h"
#include "io/filter_stream.h"
#include "io/report.h"
#include "kxvideo.h"

namespace kxtool {
namespace {

struct DeinterlaceOptions {
    std::string input;
    std::string output = "-";
    std::string method = "adaptive";
    std::string parity = "auto";
    std::string fieldOrder = "auto";
    bool noSpatialCheck = false;
    std::string json;
    InputOptions in;
    std::string container, codec;
};

// kxDeInterlace methods used by the field modes.
constexpr int32_t kMethodDoubleFirst = 0; // keep lines 0, 2, 4 ...
constexpr int32_t kMethodBlend = 4;
constexpr int32_t kMethodDoubleSecond = 5; // with option 1: keep lines 1, 3, 5 ...
constexpr int32_t kMethodHistory = 8;

// 24-bit R G B is filtered as 32-bit pixels without any colour conversion.
Frame rgb24ToBgra(const Frame &in) {
    Frame out = Frame::make(PixelFormat::BGRA, in.width, in.height);
    out.index = in.index;
    for (uint32_t y = 0; y < in.height; ++y)
        for (uint32_t x = 0; x < in.width; ++x) {
            const uint8_t *s = in.row(y) + 3 * x;
            uint8_t *d = out.row(y) + 4 * x;
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = 255;
        }
    return out;
}

Frame bgraToRgb24(const Frame &in) {
    Frame out = Frame::make(PixelFormat::RGB24, in.width, in.height);
    out.index = in.index;
    for (uint32_t y = 0; y < in.height; ++y)
        for (uint32_t x = 0; x < in.width; ++x) {
            const uint8_t *s = in.row(y) + 4 * x;
            uint8_t *d = out.row(y) + 3 * x;
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    return out;
}

// The layout a frame is filtered in: 32-bit for RGB, packed 4:2:2 (8 or 10 bits) otherwise.
Frame toWorking(Frame &&f) {
    if (f.format == PixelFormat::RGB24) return rgb24ToBgra(f);
    if (formatInfo(f.format).rgb || f.format == analysisFormat(f)) return std::move(f);
    return convertFrame(f, analysisFormat(f));
}

class Deinterlacer {
  public:
    Deinterlacer(const DeinterlaceOptions &o, const StreamInfo &info, FrameSink &sink)
        : o_(o), info_(info), sink_(sink) {
        if (o.method != "adaptive" && o.method != "double" && o.method != "blend" && o.method != "history")
            throw Error("--method must be adaptive, double, blend or history");
        if (o.fieldOrder != "auto" && o.fieldOrder != "tff" && o.fieldOrder != "bff")
            throw Error("--field-order must be auto, tff or bff");
        if (o.parity != "auto" && o.parity != "top" && o.parity != "bottom")
            throw Error("--parity must be auto, top or bottom");
        if (o.method == "history" && (o.parity != "auto" || o.fieldOrder != "auto"))
            throw Error("--method history takes its field order from the picture height; drop --parity and "
                        "--field-order");
        if (o.method == "blend" && o.parity != "auto")
            throw Error("--method blend uses both fields; drop --parity");
        if (o.noSpatialCheck && o.method != "adaptive")
            throw Error("--no-spatial-check applies to --method adaptive only");
        if (o.method != "adaptive" && !formatInfo(info.format).rgb)
            throw Error("--method " + o.method +
                        " works on 32-bit RGB pictures (bgra, rgb24); the input is " +
                        formatInfo(info.format).name + " (use --method adaptive)");
        topFieldFirst_ =
            o.fieldOrder == "tff" || (o.fieldOrder == "auto" && info.interlace != Interlace::BottomFirst);
        // The kept field: the one given, or the first in time.
        keepTop_ = o.parity == "top" || (o.parity == "auto" && topFieldFirst_);
    }

    void push(Frame &&frame) {
        Frame w = toWorking(std::move(frame));
        if (o_.method == "adaptive") {
            // Frame i is filtered once frame i + 1 is known.
            if (cur_) emitAdaptive(&w);
            prev_ = std::move(cur_);
            cur_ = std::move(w);
            return;
        }
        if (o_.method == "history") {
            // The library's output is one frame late: the first output is dropped and the last
            // frame is sent twice at the end.
            const Frame &out = runMethod(w, kMethodHistory, 0);
            if (pushed_++ > 0) write(out);
            cur_ = std::move(w);
            return;
        }
        const bool blend = o_.method == "blend";
        write(runMethod(w, blend ? kMethodBlend : keepTop_ ? kMethodDoubleFirst : kMethodDoubleSecond, 1));
    }

    void finish() {
        if (o_.method == "adaptive" && cur_) emitAdaptive(nullptr);
        if (o_.method == "history" && cur_) write(runMethod(*cur_, kMethodHistory, 0));
    }

    uint64_t written() const { return written_; }

  private:
    void write(const Frame &f) {
        if (f.format == info_.format)
            sink_.write(f);
        else if (info_.format == PixelFormat::RGB24)
            sink_.write(bgraToRgb24(f));
        else
            sink_.write(convertFrame(f, info_.format));
        ++written_;
    }

    // The output frame is kept between calls: its bytes are all rewritten.
    const Frame &runMethod(const Frame &w, int32_t method, int32_t option) {
        if (out_.width != w.width || out_.height != w.height || out_.format != w.format)
            out_ = Frame::make(w.format, w.width, w.height);
        out_.index = w.index;
        kxDeInterlace(out_.data.data(), static_cast<int32_t>(out_.stride), w.data.data(),
                      static_cast<int32_t>(w.stride), static_cast<int32_t>(w.width),
                      static_cast<int32_t>(w.height), option, method);
        return out_;
    }

    void emitAdaptive(const Frame *next) {
        const Frame &c = *cur_;
        out_ = c; // keeps padding bytes of the working layout
        Frame &out = out_;
        const auto fn = c.format == PixelFormat::BGRA   ? kxDeInterlaceY_BGRA32
                        : c.format == PixelFormat::UYVY ? kxDeInterlaceY_UYVY
                                                        : kxDeInterlaceY_v210;
        fn(out.data.data(), static_cast<int32_t>(out.stride), c.data.data(), static_cast<int32_t>(c.stride),
           prev_ ? prev_->data.data() : nullptr, next ? next->data.data() : nullptr,
           static_cast<int32_t>(c.width), static_cast<int32_t>(c.height), o_.noSpatialCheck ? 2 : 0,
           keepTop_ ? 0 : 1, topFieldFirst_ ? 1 : 0);
        write(out);
    }

    const DeinterlaceOptions &o_;
    const StreamInfo &info_;
    FrameSink &sink_;
    bool topFieldFirst_ = true;
    bool keepTop_ = true;
    std::optional<Frame> prev_, cur_;
    Frame out_;
    uint64_t pushed_ = 0, written_ = 0;
};

int runDeinterlace(const DeinterlaceOptions &o) {
    if (o.json == "-" && o.output == "-")
        throw Error("--json - and frames on standard output cannot share it");
    auto src = openSource(o.input, o.in.raw());
    const StreamInfo &info = src->info();
    ContainerOptions copts = containerOptionsFrom(info);
    copts.codec = o.codec;
    auto sink = openMatchingSink(o.output, info, Interlace::Progressive, o.container, copts);
    Deinterlacer d(o, info, *sink);
    Progress progress("deinterlace", info.frameCount);
    Frame frame;
    uint64_t frames = 0;
    while (src->next(frame)) {
        d.push(std::move(frame));
        progress.update(++frames);
    }
    d.finish();
    sink->close();
    progress.finish();
    if (!o.json.empty()) {
        Json doc;
        doc["frames"] = d.written();
        doc["width"] = info.width;
        doc["height"] = info.height;
        doc["format"] = formatInfo(info.format).name;
        doc["method"] = o.method;
        writeJson(o.json, doc);
    } else {
        char line[200];
        std::snprintf(line, sizeof line, "deinterlace: %llu frames %ux%u %s, method %s",
                      static_cast<unsigned long long>(d.written()), info.width, info.height,
                      formatInfo(info.format).name, o.method.c_str());
        printSummary(o.output, line);
    }
    return 0;
}

const Registrar
    reg("deinterlace", "Deinterlace frames: motion-adaptive filter or a field method", [](CLI::App &sub) {
        auto o = std::make_shared<DeinterlaceOptions>();
        sub.add_option("input", o->input, "input: a media file, raw frames, .y4m, or - for standard input")
            ->required();
        sub.add_option("-o,--output", o->output,
                       "output (default - : standard output); the same kind as the input (YUV4MPEG2 for "
                       "media files), or as a .y4m, .mov or .mkv name says");
        sub.add_option(
            "--method", o->method,
            "adaptive (default; motion-adaptive with the neighbouring frames, any format), double (line "
            "doubling of the kept field), blend (field blend) or history (motion-adaptive with the "
            "library's history); double, blend and history need bgra or rgb24 input");
        sub.add_option("--parity", o->parity, "field kept: top, bottom or auto (the first field in time)");
        sub.add_option("--field-order", o->fieldOrder,
                       "tff, bff or auto (from the YUV4MPEG2 header, else top field first)");
        sub.add_flag("--no-spatial-check", o->noSpatialCheck,
                     "adaptive: skip the check against the lines two above and below");
        sub.add_option("--json", o->json, "write a JSON summary to this file (- : standard output)");
        sub.add_option("--container", o->container,
                       "output container: raw, y4m, mov, mkv (default: from the name)");
        sub.add_option("--codec", o->codec, "MOV and MKV: ffv1, uncompressed or prores");
        o->in.add(sub);
        return [o] { return runDeinterlace(*o); };
    });

} // namespace
} // namespace kxtool
