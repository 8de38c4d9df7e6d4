// kxvideo gen PATTERN: draws test signals with videoGen and writes them as raw frames,
// YUV4MPEG2 or PNG, to a file or standard output.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "command.h"
#include "io/layouts.h"
#include "io/png.h"
#include "io/report.h"
#include "kxvideo.h"

namespace kxtool {
namespace {

constexpr uint32_t kMaxSide = 16384;

struct PatternName {
    const char *name;
    uint32_t code;
};

const PatternName kPatterns[] = {
    {"bars75", 0},      {"bars100", 1},     {"refbars75", 2},    {"refbars100", 3},    {"revbars75", 4},
    {"revbars100", 5},  {"eightbars", 7},   {"flat", 10},        {"greyscale", 11},    {"lumaramp", 13},
    {"pulseramp", 14},  {"multiburst", 20}, {"card-sweep", 21},  {"card-packets", 22}, {"gridstrip", 23},
    {"crosshatch", 24}, {"dots", 25},       {"finegrid", 26},    {"circle", 27},       {"barswindow", 28},
    {"black", 37},      {"white", 38},      {"yellow", 39},      {"cyan", 40},         {"green", 41},
    {"magenta", 42},    {"red", 43},        {"blue", 44},        {"darkgrey", 45},     {"midgrey", 46},
    {"lightgrey", 47},  {"noise", 48},      {"colournoise", 49}, {"gradient", 50},     {"hramp", 51},
    {"clear", 52},
};

std::string patternNames() {
    std::string s;
    for (const auto &p : kPatterns) {
        if (!s.empty()) s += ", ";
        s += p.name;
    }
    return s;
}

bool parseInteger(const std::string &text, long long &out) {
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

uint32_t parsePattern(const std::string &text) {
    for (const auto &p : kPatterns)
        if (text == p.name) return p.code;
    long long v;
    if (parseInteger(text, v) && v >= 0 && v <= std::numeric_limits<uint32_t>::max())
        return static_cast<uint32_t>(v);
    throw Error("unknown pattern '" + text + "' (a code 0-52 or one of: " + patternNames() + ")");
}

long long parseRanged(const std::string &key, const std::string &value, long long lo, long long hi) {
    long long v;
    if (!parseInteger(value, v) || v < lo || v > hi)
        throw Error("bad value '" + value + "' for --params " + key + " (an integer from " +
                    std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return v;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// "key=value" items separated by commas; color takes three values separated by ':'.
void applyParams(const std::string &list, GenParams &p) {
    size_t pos = 0;
    while (pos <= list.size()) {
        const size_t end = std::min(list.find(',', pos), list.size());
        const std::string item = list.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        if (eq == std::string::npos) throw Error("bad --params item '" + item + "' (use key=value)");
        const std::string key = lower(item.substr(0, eq));
        const std::string value = item.substr(eq + 1);
        constexpr long long kI16 = 32767;
        if (key == "colorspace" || key == "colourspace") {
            p.colorSpace = static_cast<uint32_t>(parseRanged(key, value, 0, 1));
        } else if (key == "adjustmode") {
            p.adjustMode = static_cast<uint32_t>(parseRanged(key, value, 0, 1));
        } else if (key == "alpha") {
            p.alpha = static_cast<uint8_t>(parseRanged(key, value, 0, 255));
        } else if (key == "brightness") {
            p.brightness = static_cast<int16_t>(parseRanged(key, value, -100, 100));
        } else if (key == "contrast") {
            p.contrast = static_cast<int16_t>(parseRanged(key, value, -100, 100));
        } else if (key == "hue") {
            p.hue = static_cast<int16_t>(parseRanged(key, value, -360, 360));
        } else if (key == "saturation") {
            p.saturation = static_cast<int16_t>(parseRanged(key, value, -100, 100));
        } else if (key == "color" || key == "colour") {
            std::string parts[3];
            size_t from = 0;
            for (int i = 0; i < 3; ++i) {
                const size_t colon = value.find(':', from);
                if ((i < 2) == (colon == std::string::npos))
                    throw Error("bad --params color '" + value + "' (use three values: color=A:B:C)");
                parts[i] = value.substr(from, i < 2 ? colon - from : std::string::npos);
                from = colon + 1;
            }
            for (int i = 0; i < 3; ++i)
                p.color[i] = static_cast<int16_t>(parseRanged(key, parts[i], -kI16 - 1, kI16));
        } else {
            throw Error(
                "unknown --params key '" + item.substr(0, eq) +
                "' (known: colorSpace, adjustMode, alpha, brightness, contrast, hue, saturation, color)");
        }
    }
}

void parseOffset(const std::string &text, int32_t &x, int32_t &y) {
    const size_t comma = text.find(',');
    long long a, b;
    if (comma == std::string::npos || !parseInteger(text.substr(0, comma), a) ||
        !parseInteger(text.substr(comma + 1), b) || a < INT32_MIN || a > INT32_MAX || b < INT32_MIN ||
        b > INT32_MAX)
        throw Error("bad --offset '" + text + "' (use X,Y, for example 100,-20)");
    x = static_cast<int32_t>(a);
    y = static_cast<int32_t>(b);
}

bool hasSuffix(const std::string &s, const char *suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && lower(s.substr(s.size() - n)) == suffix;
}

enum class Container { Raw, Y4m, Png, Mov, Mkv };

struct GenOptions {
    std::string pattern;
    std::string size = "1920x1080";
    std::string format = "uyvy";
    uint64_t frames = 1;
    std::vector<std::string> params;
    std::string rect;
    std::string offset;
    bool centre = false;
    bool bottomUp = false;
    std::string output = "-";
    std::string container;
    std::string rate = "25";
    std::string codec;
    std::string startTimecode;
};

Container chooseContainer(const GenOptions &o) {
    if (!o.container.empty()) {
        const std::string c = lower(o.container);
        if (c == "raw") return Container::Raw;
        if (c == "y4m" || c == "yuv4mpeg2") return Container::Y4m;
        if (c == "png") return Container::Png;
        if (c == "mov") return Container::Mov;
        if (c == "mkv" || c == "matroska") return Container::Mkv;
        throw Error("unknown --container '" + o.container + "' (raw, y4m, png, mov or mkv)");
    }
    if (hasSuffix(o.output, ".png")) return Container::Png;
    if (hasSuffix(o.output, ".mov")) return Container::Mov;
    if (hasSuffix(o.output, ".mkv")) return Container::Mkv;
    if (hasSuffix(o.output, ".y4m") || o.output == "-") return Container::Y4m;
    return Container::Raw;
}

struct Descriptor {
    KXBITMAPINFOHEADER header;
    uint8_t palette[256 * 4];
};

int runGen(const GenOptions &o) {
    const uint32_t code = parsePattern(o.pattern);
    const LibraryLayout &layout = findLibraryLayout(o.format);
    uint32_t width = 0, height = 0;
    parseSize(o.size, width, height);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        throw Error("--size must be between 1x1 and " + std::to_string(kMaxSide) + "x" +
                    std::to_string(kMaxSide));
    if (layout.evenWidth && width % 2)
        throw Error(std::string("format '") + layout.name + "' needs an even width");
    if (layout.evenHeight && height % 2)
        throw Error(std::string("format '") + layout.name + "' needs an even height");
    uint32_t rectW = width, rectH = height;
    if (!o.rect.empty()) {
        parseSize(o.rect, rectW, rectH);
        if (rectW == 0 || rectH == 0) throw Error("--rect must not be empty");
    }
    int32_t offset[2] = {0, 0};
    if (!o.offset.empty()) parseOffset(o.offset, offset[0], offset[1]);
    GenParams params{};
    params.reserved2 = 1.0f;
    params.colorSpace = layout.compression == 0 || layout.compression == 3 ? 0 : 1;
    for (const std::string &list : o.params) applyParams(list, params);
    if (o.frames == 0) throw Error("--frames must be at least 1");
    const Container container = chooseContainer(o);
    if (o.bottomUp && container != Container::Raw) throw Error("--bottom-up applies to raw output only");
    if (container != Container::Raw && !layout.frameOutput)
        throw Error(std::string("format '") + layout.name +
                    "' can only be written as raw frames (--container raw)");
    if (container == Container::Png && o.frames != 1)
        throw Error("a PNG file holds one picture; use --frames 1, or raw or YUV4MPEG2 output");
    if (container == Container::Png && o.output == "-" && o.container.empty())
        throw Error("PNG output needs a file name (-o NAME.png) or --container png");
    const Rational rate = parseRate(o.rate);

    Descriptor desc{};
    desc.header.biSize = sizeof desc.header;
    desc.header.biWidth = static_cast<int32_t>(width);
    desc.header.biHeight = o.bottomUp ? static_cast<int32_t>(height) : -static_cast<int32_t>(height);
    desc.header.biPlanes = 1;
    desc.header.biBitCount = layout.bitCount;
    desc.header.biCompression = layout.compression;
    const size_t bytes = libraryLayoutBytes(layout, width, height);
    desc.header.biSizeImage = static_cast<uint32_t>(bytes);
    std::vector<uint8_t> buffer(bytes);
    GenParams *paramsPtr = o.params.empty() ? nullptr : &params;

    std::unique_ptr<ByteSink> raw;
    std::unique_ptr<FrameSink> y4m;
    if (container == Container::Raw) raw = std::make_unique<ByteSink>(o.output);
    if (container == Container::Y4m) y4m = openSink(o.output, SinkKind::Y4m, PixelFormat::UYVY, rate);
    if (container == Container::Mov || container == Container::Mkv) {
        // Generated Y'CbCr signals are BT.709 (BT.601 below 720 lines), limited range.
        ContainerOptions c;
        c.codec = o.codec;
        c.timecode = {rate, 0, dropFrameRate(rate)};
        if (!o.startTimecode.empty()) {
            bool drop = false;
            c.timecode.start = parseTimecode(o.startTimecode, rate, &drop);
            c.timecode.drop = drop;
            c.haveTimecode = true;
        }
        const uint32_t code = height >= 720 ? 1 : 6;
        c.colourPrimaries = c.transfer = c.matrix = code;
        y4m = openSink(o.output, container == Container::Mov ? SinkKind::Mov : SinkKind::Mkv,
                       PixelFormat::UYVY, rate, Interlace::Progressive, c);
    }
    Progress progress("gen", o.frames);
    for (uint64_t i = 0; i < o.frames; ++i) {
        desc.header.biClrImportant = 0; // a fresh palette for every frame
        int32_t off[2] = {offset[0], offset[1]};
        if (paramsPtr) {
            GenParams perFrame = params; // flat colours are written back; keep the user's values
            videoGen(&desc.header, buffer.data(), rectW, rectH, code, &perFrame, o.centre ? 1 : 0, off);
        } else {
            videoGen(&desc.header, buffer.data(), rectW, rectH, code, nullptr, o.centre ? 1 : 0, off);
        }
        if (raw) {
            raw->write(buffer.data(), buffer.size());
        } else {
            Frame frame = libraryLayoutToFrame(layout, buffer.data(), width, height, desc.palette);
            frame.index = i;
            if (y4m)
                y4m->write(frame);
            else
                writeFramePng(o.output, frame);
        }
        progress.update(i + 1);
    }
    if (raw) raw->close();
    if (y4m) y4m->close();
    progress.finish();
    if (o.output != "-")
        std::fprintf(stderr, "kxvideo gen: wrote %llu frame%s of %ux%u %s (pattern %u) to %s\n",
                     static_cast<unsigned long long>(o.frames), o.frames == 1 ? "" : "s", width, height,
                     layout.name, code, o.output.c_str());
    return 0;
}

const Registrar
    reg("gen", "Generate test signals (bars, ramps, grids, noise ...) as raw, YUV4MPEG2 or PNG",
        [](CLI::App &sub) {
            auto o = std::make_shared<GenOptions>();
            sub.add_option("pattern", o->pattern, "pattern name or code: " + patternNames())->required();
            sub.add_option("--size", o->size, "frame size WIDTHxHEIGHT (default 1920x1080)");
            sub.add_option("--format", o->format, "frame format: " + libraryLayoutNames());
            sub.add_option("--frames", o->frames, "number of frames (default 1)");
            sub.add_option("--params", o->params,
                           "record fields, key=value[,key=value]: colorSpace (0 RGB, 1 Y'CbCr), "
                           "adjustMode, alpha, brightness, contrast, hue, saturation, color=A:B:C")
                ->allow_extra_args(false);
            sub.add_option("--rect", o->rect, "size of the generated rectangle (default: the frame)");
            sub.add_option("--offset", o->offset, "rectangle position X,Y (Y up from the bottom row)");
            sub.add_flag("--centre,--center", o->centre, "centre the rectangle in the frame");
            sub.add_flag("--bottom-up", o->bottomUp, "raw output: store the bottom row first");
            sub.add_option("-o,--output", o->output,
                           "output file or - (standard output, the default); .y4m, .png, .mov and "
                           ".mkv choose the container");
            sub.add_option("--container", o->container,
                           "raw, y4m, png, mov or mkv (default: from the name; "
                           "YUV4MPEG2 on standard output)");
            sub.add_option("--rate", o->rate, "frame rate written into YUV4MPEG2, MOV and MKV (default 25)");
            sub.add_option("--codec", o->codec,
                           "MOV and MKV: ffv1, uncompressed or prores (default: "
                           "uncompressed 4:2:2 in MOV, FFV1 in MKV)");
            sub.add_option("--start-timecode", o->startTimecode, "MOV and MKV: timecode of the first frame");
            return [o] { return runGen(*o); };
        });

} // namespace
} // namespace kxtool
