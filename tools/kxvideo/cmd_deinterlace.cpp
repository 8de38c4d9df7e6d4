// kxvideo deinterlace: turns interlaced frames into progressive ones, with the motion-adaptive
// filter (using each frame's neighbours) or one of the field methods of kxDeInterlace.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "command.h"
#include "io/analysis_frame.h"
#include "io/filter_stream.h"
#include "io/ordered_work.h"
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

// 24-bit R G B is filtered as 32-bit pixels without any colour conversion; `out` keeps its buffer.
void rgb24ToBgra(const Frame &in, Frame &out) {
    out.format = PixelFormat::BGRA;
    out.width = in.width;
    out.height = in.height;
    out.stride = packedStride(PixelFormat::BGRA, in.width);
    out.index = in.index;
    out.data.resize(frameBytes(PixelFormat::BGRA, in.width, in.height));
    for (uint32_t y = 0; y < in.height; ++y)
        for (uint32_t x = 0; x < in.width; ++x) {
            const uint8_t *s = in.row(y) + 3 * x;
            uint8_t *d = out.row(y) + 4 * x;
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = 255;
        }
}

void bgraToRgb24(const Frame &in, Frame &out) {
    out.format = PixelFormat::RGB24;
    out.width = in.width;
    out.height = in.height;
    out.stride = packedStride(PixelFormat::RGB24, in.width);
    out.index = in.index;
    out.data.resize(frameBytes(PixelFormat::RGB24, in.width, in.height));
    for (uint32_t y = 0; y < in.height; ++y)
        for (uint32_t x = 0; x < in.width; ++x) {
            const uint8_t *s = in.row(y) + 4 * x;
            uint8_t *d = out.row(y) + 3 * x;
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
}

// The layout a frame is filtered in: 32-bit for RGB, packed 4:2:2 (8 or 10 bits) otherwise.
// Returns the frame itself when it is already in that layout, else `scratch` holding it.
const Frame &toWorking(const Frame &f, Frame &scratch) {
    if (f.format == PixelFormat::RGB24) {
        rgb24ToBgra(f, scratch);
        return scratch;
    }
    if (formatInfo(f.format).rgb || f.format == analysisFormat(f)) return f;
    toAnalysisFrame(f, scratch);
    return scratch;
}

// Frames pass two stages of workers: the first brings frame k into the working layout, the
// second filters it (the adaptive filter once frame k + 1 is ready as well) and returns it to
// the stream's format; the calling thread reads and writes in stream order. The library's
// history method keeps its state inside the library, so its second stage has one worker and
// takes the frames in order. Slot k % n holds frame k's buffers, reused from frame to frame.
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
        const unsigned workers = frameWorkers();
        slots_.resize(workers + 3);
        prepare_ = std::make_unique<OrderedWork>(workers);
        filter_ = std::make_unique<OrderedWork>(o.method == "history" ? (workers ? 1 : 0) : workers);
    }

    ~Deinterlacer() {
        // The workers stop before the slots they use go.
        filter_.reset();
        prepare_.reset();
    }

    // Reads and processes every frame of `src`; `progress` counts the frames read.
    void run(FrameSource &src, Progress &progress) {
        const uint64_t n = slots_.size();
        uint64_t k = 0;
        for (;; ++k) {
            // Frames ready for the filter go to it at once.
            prepare_->finishReady();
            filter_->finishReady();
            // Slot k % n last held frame k - n, which the filter jobs up to k - n + 1 read.
            prepare_->finishUntil(n - 3);
            while (filtered_ + n < k + 2 && filter_->outstanding() > 0)
                filter_->finishUntil(filter_->outstanding() - 1);
            Slot &s = slots_[k % n];
            if (!src.next(s.raw)) break;
            progress.update(k + 1);
            prepare_->submit([&s] { s.work = &toWorking(s.raw, s.scratch); }, [this, k] { prepared(k); });
        }
        prepare_->drain();
        if (k > 0 && o_.method == "adaptive") submitFilter(k - 1, false);
        // The history method's last call uses the last frame's slot again.
        filter_->drain();
        if (k > 0 && o_.method == "history") submitFilter(k - 1, false, true);
        filter_->drain();
    }

    uint64_t written() const { return written_; }

  private:
    struct Slot {
        Frame raw, scratch, out, back;
        const Frame *work = nullptr; // raw or scratch in the working layout
    };

    // Frame k is in the working layout (and so is every frame before it).
    void prepared(uint64_t k) {
        if (o_.method == "adaptive") {
            if (k > 0) submitFilter(k - 1, true);
        } else {
            submitFilter(k, false);
        }
    }

    // Queues the filtering of frame k; `haveNext`: frame k + 1 exists (adaptive); `again`: the
    // history method's last call, which repeats the last frame.
    void submitFilter(uint64_t k, bool haveNext, bool again = false) {
        const uint64_t n = slots_.size();
        Slot &s = slots_[k % n];
        const Frame *prev = k > 0 ? slots_[(k - 1) % n].work : nullptr;
        const Frame *next = haveNext ? slots_[(k + 1) % n].work : nullptr;
        const bool history = o_.method == "history";
        // The history method's output is one frame late: its first output is dropped and the
        // last frame is sent twice at the end.
        const bool emit = !history || k > 0 || again;
        filter_->submit([this, &s, prev, next] { filterFrame(s, prev, next); },
                        [this, &s, emit] {
                            ++filtered_;
                            if (emit) write(s);
                        });
    }

    void filterFrame(Slot &s, const Frame *prev, const Frame *next) {
        if (o_.method == "adaptive") {
            emitAdaptive(s, prev, next);
        } else if (o_.method == "history") {
            runMethod(s, kMethodHistory, 0);
        } else {
            const bool blend = o_.method == "blend";
            runMethod(s, blend ? kMethodBlend : keepTop_ ? kMethodDoubleFirst : kMethodDoubleSecond, 1);
        }
        // Back to the stream's format on the worker.
        if (s.out.format == info_.format) return;
        if (info_.format == PixelFormat::RGB24)
            bgraToRgb24(s.out, s.back);
        else
            fromAnalysisFrame(s.out, info_.format, s.back);
    }

    void write(const Slot &s) {
        sink_.write(s.out.format == info_.format ? s.out : s.back);
        ++written_;
    }

    // The output frame is kept between calls: its bytes are all rewritten.
    void runMethod(Slot &s, int32_t method, int32_t option) {
        const Frame &w = *s.work;
        if (s.out.width != w.width || s.out.height != w.height || s.out.format != w.format)
            s.out = Frame::make(w.format, w.width, w.height);
        s.out.index = w.index;
        kxDeInterlace(s.out.data.data(), static_cast<int32_t>(s.out.stride), w.data.data(),
                      static_cast<int32_t>(w.stride), static_cast<int32_t>(w.width),
                      static_cast<int32_t>(w.height), option, method);
    }

    void emitAdaptive(Slot &s, const Frame *prev, const Frame *next) {
        const Frame &c = *s.work;
        s.out = c; // keeps padding bytes of the working layout
        Frame &out = s.out;
        const auto fn = c.format == PixelFormat::BGRA   ? kxDeInterlaceY_BGRA32
                        : c.format == PixelFormat::UYVY ? kxDeInterlaceY_UYVY
                                                        : kxDeInterlaceY_v210;
        fn(out.data.data(), static_cast<int32_t>(out.stride), c.data.data(), static_cast<int32_t>(c.stride),
           prev ? prev->data.data() : nullptr, next ? next->data.data() : nullptr,
           static_cast<int32_t>(c.width), static_cast<int32_t>(c.height), o_.noSpatialCheck ? 2 : 0,
           keepTop_ ? 0 : 1, topFieldFirst_ ? 1 : 0);
    }

    const DeinterlaceOptions &o_;
    const StreamInfo &info_;
    FrameSink &sink_;
    bool topFieldFirst_ = true;
    bool keepTop_ = true;
    std::vector<Slot> slots_;
    std::unique_ptr<OrderedWork> prepare_, filter_;
    uint64_t filtered_ = 0, written_ = 0; // filter jobs finished, frames written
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
    d.run(*src, progress);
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
