// kxvideo scope: waveform, vectorscope or histogram of one frame, or accumulated over many
// frames, written as a PNG picture. Waveform and vectorscope are drawn by the tool with a
// graticule and accumulated intensity (io/scope_draw.h) at a chosen size; --plain (and the
// histogram) keep the library's own picture of the input's size.
#include <cstdio>
#include <cstring>
#include <limits>

#include "command.h"
#include "io/png.h"
#include "io/report.h"
#include "io/scope_draw.h"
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
    bool plain = false;
    std::string size; // WIDTHxHEIGHT of the drawn scope (vectorscope: the side of the square)
};

// The size of a drawn scope: --output-size, or 720x400 for a waveform and 512 for a vectorscope.
void scopeSize(const ScopeOptions &o, uint32_t &w, uint32_t &h) {
    w = o.kind == "vector" ? 512 : 720;
    h = o.kind == "vector" ? 512 : 400;
    if (o.size.empty()) return;
    unsigned a = 0, b = 0;
    char x = 0, extra = 0;
    const int n = std::sscanf(o.size.c_str(), "%u%c%u%c", &a, &x, &b, &extra);
    if (n == 1 && o.kind == "vector")
        b = a;
    else if (n != 3 || x != 'x')
        throw Error("bad --output-size '" + o.size + "' (use WIDTHxHEIGHT, or SIDE for a vectorscope)");
    if (a < 120 || b < 80 || a > 8192 || b > 8192)
        throw Error("--output-size " + o.size + " is out of range (120x80 to 8192x8192)");
    w = a;
    h = o.kind == "vector" ? std::min(a, b) : b;
}

bool scopeBt709(const StreamInfo &info) {
    if (info.matrix == 1) return true;
    if (info.matrix == 5 || info.matrix == 6) return false;
    return info.height >= 720;
}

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
    const bool drawn = !o.plain && o.kind != "histogram";
    uint32_t drawW = 0, drawH = 0;
    if (drawn) scopeSize(o, drawW, drawH);
    auto src = openSource(o.input, o.in.raw());
    const StreamInfo &info = src->info();
    std::unique_ptr<WaveformScope> wave;
    std::unique_ptr<VectorScope> vector;
    // The display is made once a frame has arrived: a header alone does not cost a picture.
    Frame display;

    const uint64_t wanted = o.all ? std::numeric_limits<uint64_t>::max() : o.count;
    Progress progress("scope", o.all ? info.frameCount : o.count);
    Frame frame;
    uint64_t used = 0;
    while (used < wanted && src->next(frame)) {
        if (frame.index < o.first) continue;
        if (drawn) {
            const Planes planes = toPlanes(frame);
            if (o.kind == "waveform") {
                if (!wave) wave = std::make_unique<WaveformScope>(drawW, drawH, planes.bitDepth);
                wave->add(planes);
            } else {
                if (!vector) vector = std::make_unique<VectorScope>(drawW, planes.bitDepth, scopeBt709(info));
                vector->add(planes);
            }
            ++used;
            progress.update(used);
            continue;
        }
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
    uint32_t outW = info.width, outH = info.height;
    if (drawn) {
        const RgbImage image = wave ? wave->render() : vector->render();
        writePng(o.output, image.width, image.height, 3, image.rgb.data(), size_t(image.width) * 3);
        outW = image.width;
        outH = image.height;
    } else {
        writeFramePng(o.output, display);
    }

    if (o.json) {
        Json doc;
        doc["scope"] = o.kind;
        doc["input"] = o.input;
        doc["output"] = o.output;
        doc["width"] = outW;
        doc["height"] = outH;
        doc["firstFrame"] = o.first;
        doc["frames"] = used;
        writeJson("-", doc);
    } else if (o.output != "-") {
        std::printf("%s of %llu frame%s (%ux%u) written to %s\n", o.kind.c_str(),
                    static_cast<unsigned long long>(used), used == 1 ? "" : "s", outW, outH,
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
        sub.add_option("--output-size", o->size,
                       "size of the drawn scope: WIDTHxHEIGHT (waveform, default 720x400) or SIDE "
                       "(vectorscope, default 512)");
        sub.add_flag("--plain", o->plain,
                     "the library's own scope picture, of the input's size, without graticule");
        return [o] { return runScope(*o); };
    });

} // namespace
} // namespace kxtool
