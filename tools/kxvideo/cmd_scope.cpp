// kxvideo scope: waveform, vectorscope or histogram of one frame, or accumulated over many
// frames, written as a PNG picture of the input's size.
#include <cstdio>
#include <cstring>
#include <limits>

#include "command.h"
#include "io/png.h"
#include "io/report.h"
#include "kxvideo.h"

namespace kxtool {
namespace {

constexpr uint32_t kScopeBgra = 0;
constexpr uint32_t kScope2vuy = KX_FOURCC('2', 'v', 'u', 'y');

struct ScopeOptions {
    std::string kind;
    std::string input;
    std::string output;
    InputOptions in;
    uint64_t first = 0;
    uint64_t count = 1;
    bool all = false;
    uint32_t firstLine = 0;
    uint32_t lastLine = KX_SCOPE_ALL_LINES;
    bool json = false;
};

using ScopeFn = int32_t (*)(const void *, void *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                            uint32_t);

ScopeFn scopeFunction(const std::string &kind) {
    if (kind == "waveform") return vidtestWaveForm;
    if (kind == "vector") return vidtestVectorScope;
    if (kind == "histogram") return vidtestHistogramEx;
    throw Error("unknown scope '" + kind + "' (waveform, vector or histogram)");
}

// The frame as the scopes read it: RGB pictures as B G R A, everything else as 8-bit Cb Y Cr Y,
// rows packed without padding.
std::vector<uint8_t> scopeSource(const Frame &frame, uint32_t &format) {
    const bool rgb = formatInfo(frame.format).rgb;
    const Frame f = convertFrame(frame, rgb ? PixelFormat::BGRA : PixelFormat::UYVY);
    format = rgb ? kScopeBgra : kScope2vuy;
    const size_t row = static_cast<size_t>(f.width) * (rgb ? 4 : 2);
    std::vector<uint8_t> out(row * f.height);
    for (uint32_t y = 0; y < f.height; ++y) std::memcpy(out.data() + y * row, f.row(y), row);
    return out;
}

int runScope(const ScopeOptions &o) {
    const ScopeFn scope = scopeFunction(o.kind);
    auto src = openSource(o.input, o.in.raw());
    const StreamInfo &info = src->info();
    // The display is made once a frame has arrived: a header alone does not cost a picture.
    Frame display;

    const uint64_t wanted = o.all ? std::numeric_limits<uint64_t>::max() : o.count;
    Progress progress("scope", o.all ? info.frameCount : o.count);
    Frame frame;
    uint64_t used = 0;
    while (used < wanted && src->next(frame)) {
        if (frame.index < o.first) continue;
        if (display.data.empty()) {
            display = Frame::make(PixelFormat::BGRA, info.width, info.height);
            for (size_t i = 3; i < display.data.size(); i += 4) display.data[i] = 0xFF; // opaque black
        }
        uint32_t format = 0;
        const std::vector<uint8_t> pixels = scopeSource(frame, format);
        if (scope(pixels.data(), display.data.data(), format, kScopeBgra, frame.width, frame.height, 0,
                  o.firstLine, o.lastLine) != 0)
            throw Error("the scope rejected the frame format");
        ++used;
        progress.update(used);
    }
    progress.finish();
    if (used == 0) throw Error("the input has no frame " + std::to_string(o.first));
    writeFramePng(o.output, display);

    if (o.json) {
        Json doc;
        doc["scope"] = o.kind;
        doc["input"] = o.input;
        doc["output"] = o.output;
        doc["width"] = info.width;
        doc["height"] = info.height;
        doc["firstFrame"] = o.first;
        doc["frames"] = used;
        writeJson("-", doc);
    } else if (o.output != "-") {
        std::printf("%s of %llu frame%s (%ux%u) written to %s\n", o.kind.c_str(),
                    static_cast<unsigned long long>(used), used == 1 ? "" : "s", info.width, info.height,
                    o.output.c_str());
    }
    return 0;
}

const Registrar reg(
    "scope", "Draw a waveform, vectorscope or histogram of a frame (or many) into a PNG picture",
    [](CLI::App &sub) {
        auto o = std::make_shared<ScopeOptions>();
        sub.add_option("kind", o->kind, "waveform, vector or histogram")
            ->required()
            ->check(CLI::IsMember({"waveform", "vector", "histogram"}));
        sub.add_option("input", o->input, "input: a media file, raw frames, .y4m or - for standard input")
            ->required();
        sub.add_option("-o,--output", o->output, "PNG picture to write (- for standard output)")->required();
        o->in.add(sub);
        sub.add_option("--frame", o->first, "first frame to measure (from 0)");
        auto *count = sub.add_option("--frames", o->count, "number of frames to accumulate")
                          ->check(CLI::PositiveNumber);
        sub.add_flag("--all", o->all, "accumulate every frame from --frame to the end")->excludes(count);
        sub.add_option("--first-line", o->firstLine, "first line of the sampled range");
        sub.add_option("--last-line", o->lastLine, "end of the sampled range (default: the last line)");
        sub.add_flag("--json", o->json, "machine-readable summary on standard output");
        return [o] { return runScope(*o); };
    });

} // namespace
} // namespace kxtool
