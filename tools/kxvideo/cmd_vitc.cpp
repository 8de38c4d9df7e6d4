// kxvideo vitc: writes a vertical-interval timecode line into every frame of a stream
// (encode), or reads it back (decode) and prints timecode and user bits per frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "command.h"
#include "io/report.h"
#include "kxvideo.h"

namespace kxtool {
namespace {

struct VitcOptions {
    std::string input, output;
    InputOptions in;
    std::string layout; // empty: from the stream's pixel format
    uint32_t line = 0;  // first line written / the line read, from 0
    std::string timecode = "00:00:00:00";
    std::string userBits = "0";
    std::string tcFormat; // empty: from the frame rate
    bool json = false;
    std::string container, codec;
};

// The library's line layouts and the frame format each one works on.
struct LayoutChoice {
    uint32_t code;
    PixelFormat format;
};

LayoutChoice layoutFor(const std::string &name, PixelFormat streamFormat) {
    if (name.empty()) {
        switch (streamFormat) {
        case PixelFormat::RGB24:
            return {3, PixelFormat::RGB24};
        case PixelFormat::BGRA:
            return {4, PixelFormat::BGRA};
        case PixelFormat::V210:
            return {6, PixelFormat::V210};
        default:
            return formatInfo(streamFormat).bitDepth > 8 ? LayoutChoice{6, PixelFormat::V210}
                                                         : LayoutChoice{2, PixelFormat::UYVY};
        }
    }
    if (name == "2" || name == "uyvy") return {2, PixelFormat::UYVY};
    if (name == "3" || name == "rgb24") return {3, PixelFormat::RGB24};
    if (name == "4" || name == "bgra") return {4, PixelFormat::BGRA};
    if (name == "5") return {5, PixelFormat::BGRA};
    if (name == "6" || name == "v210") return {6, PixelFormat::V210};
    throw Error("unknown VITC layout '" + name + "' (2/uyvy, 3/rgb24, 4/bgra, 5, 6/v210)");
}

uint32_t parseNumber(const std::string &text, const char *what) {
    try {
        size_t used = 0;
        const unsigned long v = std::stoul(text, &used, 0);
        if (used == text.size() && v <= 0xFFFFFFFFul) return static_cast<uint32_t>(v);
    } catch (const std::exception &) {
    }
    throw Error(std::string("bad ") + what + " '" + text + "'");
}

// The timecode-format word of a frame rate, when the rate has one.
uint32_t formatForRate(const Rational &rate) {
    struct Known {
        double fps;
        uint32_t format;
    };
    static constexpr Known known[] = {{24, KX_TC_24},
                                      {24000.0 / 1001, KX_TC_23_976},
                                      {25, KX_TC_25},
                                      {30000.0 / 1001, KX_TC_29_97_DF},
                                      {30, KX_TC_30},
                                      {50, KX_TC_50_PAIRS},
                                      {60000.0 / 1001, KX_TC_59_94_PAIRS},
                                      {60, KX_TC_60_PAIRS}};
    for (const Known &k : known)
        if (std::fabs(rate.value() - k.fps) < 0.001) return k.format;
    return 0xFFFFFFFFu;
}

uint32_t tcFormatOf(const VitcOptions &o, const Rational &rate, bool required) {
    uint32_t f = o.tcFormat.empty() ? formatForRate(rate) : parseNumber(o.tcFormat, "timecode format");
    if (f == 0xFFFFFFFFu) {
        if (required)
            throw Error("no timecode format for a rate of " + std::to_string(rate.num) + "/" +
                        std::to_string(rate.den) + " fps: give --tc-format");
        f = KX_TC_UNSPECIFIED;
    }
    if (kxTimecodeFrameCount(f) == 0) throw Error("unknown timecode format " + std::to_string(f));
    return f;
}

std::string timecodeText(uint32_t tc, uint32_t format) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X%c%02X", tc >> 24, (tc >> 16) & 0xFF, (tc >> 8) & 0xFF,
                  format == KX_TC_29_97_DF ? ';' : ':', tc & 0xFF);
    return text;
}

// Timecode frames since midnight and back, dropping frame numbers 0 and 1 of every minute
// but each tenth for the drop-frame format.
struct Counter {
    uint32_t format;
    uint64_t fps;
    bool drop;

    explicit Counter(uint32_t f) : format(f), fps(kxTimecodeFrameCount(f)), drop(f == KX_TC_29_97_DF) {}

    uint64_t toCount(uint32_t tc) const {
        auto v = [](uint32_t b) { return (b >> 4) * 10 + (b & 15); };
        const uint64_t h = v(tc >> 24), m = v((tc >> 16) & 0xFF), s = v((tc >> 8) & 0xFF), f = v(tc & 0xFF);
        const uint64_t minutes = 60 * h + m;
        uint64_t n = ((60 * minutes + s) * fps) + f;
        if (drop) n -= 2 * (minutes - minutes / 10);
        return n;
    }
    uint32_t fromCount(uint64_t n) const {
        const uint64_t day = drop ? (24 * 6 * 17982ull) : 24 * 3600 * fps;
        n %= day;
        if (drop) {
            const uint64_t tens = n / 17982, rest = n % 17982;
            n += 18 * tens + (rest >= 2 ? 2 * ((rest - 2) / 1798) : 0);
        }
        auto b = [](uint64_t v) { return static_cast<uint32_t>((v / 10) << 4 | (v % 10)); };
        return b(n / (3600 * fps) % 24) << 24 | b(n / (60 * fps) % 60) << 16 | b(n / fps % 60) << 8 |
               b(n % fps);
    }
};

uint32_t parseTimecode(const std::string &text, uint32_t format) {
    unsigned h, m, s, f;
    char sep1, sep2, sep3, end;
    if (std::sscanf(text.c_str(), "%2u%c%2u%c%2u%c%2u%c", &h, &sep1, &m, &sep2, &s, &sep3, &f, &end) != 7 ||
        sep1 != ':' || sep2 != ':' || (sep3 != ':' && sep3 != ';' && sep3 != '.'))
        throw Error("bad timecode '" + text + "' (HH:MM:SS:FF)");
    auto b = [](unsigned v) { return (v / 10) << 4 | (v % 10); };
    const uint32_t tc = b(h) << 24 | b(m) << 16 | b(s) << 8 | b(f);
    uint8_t bcd[4];
    if (h > 99 || m > 99 || s > 99 || f > 99 || kxTimecodeToBCD(tc, format, bcd) != 0)
        throw Error("timecode '" + text + "' is not valid at format " + std::to_string(format) + " (" +
                    std::to_string(kxTimecodeFrameCount(format)) + " frames per second)");
    return tc;
}

// Pixels per line as the library counts them, so that its line pitch is the frame's stride.
uint32_t linePixels(const Frame &f, uint32_t layout) {
    switch (layout) {
    case 2:
        return f.stride / 2;
    case 3:
        return f.stride / 3;
    case 6:
        return f.stride / 16 * 6;
    default:
        return f.stride / 4;
    }
}

void checkGeometry(const Frame &f, uint32_t layout, uint32_t line, uint32_t linesNeeded) {
    if (linePixels(f, layout) < KX_VITC_SAMPLES)
        throw Error("a VITC line needs 702 pixels; the picture is " + std::to_string(f.width) + " wide");
    if (uint64_t{line} + linesNeeded > f.height)
        throw Error("line " + std::to_string(line) + " needs lines up to " +
                    std::to_string(line + linesNeeded - 1) + "; the picture has " + std::to_string(f.height));
}

int runEncode(const VitcOptions &o) {
    auto src = openSource(o.input, o.in.raw());
    const StreamInfo &info = src->info();
    const LayoutChoice layout = layoutFor(o.layout, info.format);
    const uint32_t format = tcFormatOf(o, info.rate, true);
    const Counter counter(format);
    const uint64_t start = counter.toCount(parseTimecode(o.timecode, format));
    const uint32_t userBits = parseNumber(o.userBits, "user bits");
    // Frames above the timecode rate (50, 59.94, 60) count frame pairs.
    const uint64_t step = std::max<uint64_t>(1, std::llround(info.rate.value() / counter.fps));
    ContainerOptions copts = containerOptionsFrom(info);
    copts.codec = o.codec;
    auto sink = openSink(o.output, sinkKindFor(o.container, o.output, true), info.format, info.rate,
                         info.interlace, copts);
    Frame frame;
    uint64_t frames = 0;
    while (src->next(frame)) {
        Frame work = frame.format == layout.format ? std::move(frame) : convertFrame(frame, layout.format);
        checkGeometry(work, layout.code, o.line, 5);
        const uint32_t tc = counter.fromCount(start + work.index / step);
        if (vitcEncode(work.row(o.line), layout.code, linePixels(work, layout.code), tc, userBits, format) !=
            1)
            throw Error("VITC could not be written into frame " + std::to_string(work.index));
        sink->write(work);
        ++frames;
    }
    sink->close();
    if (o.output != "-")
        std::fprintf(stderr, "kxvideo: wrote VITC into %llu frames\n",
                     static_cast<unsigned long long>(frames));
    return 0;
}

int runDecode(const VitcOptions &o) {
    auto src = openSource(o.input, o.in.raw());
    const StreamInfo &info = src->info();
    const LayoutChoice layout = layoutFor(o.layout, info.format);
    const uint32_t format = tcFormatOf(o, info.rate, false);
    Json doc;
    doc["line"] = o.line;
    doc["layout"] = layout.code;
    doc["tcFormat"] = format;
    Json list = Json::array();
    Frame frame;
    uint64_t found = 0;
    while (src->next(frame)) {
        const Frame work =
            frame.format == layout.format ? std::move(frame) : convertFrame(frame, layout.format);
        checkGeometry(work, layout.code, o.line, 1);
        uint32_t tc = 0, userBits = 0;
        const bool ok = vitcDecode(work.row(o.line), layout.code, linePixels(work, layout.code), &tc,
                                   &userBits, &format) == 1;
        Json item;
        item["frame"] = work.index;
        item["valid"] = ok;
        char bits[16];
        std::snprintf(bits, sizeof bits, "%08X", userBits);
        if (ok) {
            item["timecode"] = timecodeText(tc, format);
            item["userBits"] = bits;
            ++found;
        }
        if (!o.json) {
            if (ok)
                std::printf("frame %llu: %s user bits %s\n", static_cast<unsigned long long>(work.index),
                            timecodeText(tc, format).c_str(), bits);
            else
                std::printf("frame %llu: no VITC\n", static_cast<unsigned long long>(work.index));
        }
        list.push_back(item);
    }
    doc["frames"] = list;
    if (o.json) writeJson("-", doc);
    if (found == 0) throw Error("no VITC found on line " + std::to_string(o.line));
    return 0;
}

const Registrar
    reg("vitc", "Write or read vertical-interval timecode (VITC) in a frame line", [](CLI::App &sub) {
        auto o = std::make_shared<VitcOptions>();
        auto encode = std::make_shared<bool>(false);
        sub.require_subcommand(1);
        CLI::App *enc =
            sub.add_subcommand("encode", "write VITC into line --line (and lines +1, +3, +4) of every frame");
        enc->add_option("input", o->input, "input: a media file, raw frames, .y4m or -")->required();
        enc->add_option("output", o->output,
                        "output (raw in the input's format, .y4m, .mov, .mkv, or - for YUV4MPEG2)")
            ->required();
        enc->add_option("--container", o->container,
                        "output container: raw, y4m, mov, mkv (default: from the name)");
        enc->add_option("--codec", o->codec, "MOV and MKV: ffv1, uncompressed or prores");
        enc->add_option("--timecode", o->timecode,
                        "timecode of the first frame, HH:MM:SS:FF (default 00:00:00:00)");
        enc->add_option("--user-bits", o->userBits,
                        "32-bit user bits, decimal or 0x hexadecimal (default 0)");
        enc->callback([encode] { *encode = true; });
        CLI::App *dec = sub.add_subcommand("decode", "read VITC from line --line of every frame");
        dec->add_option("input", o->input, "input (raw, .y4m or -)")->required();
        dec->add_flag("--json", o->json, "machine-readable output");
        for (CLI::App *s : {enc, dec}) {
            s->add_option("--line", o->line, "line of the VITC, from 0 (default 0)");
            s->add_option("--layout", o->layout,
                          "line layout: 2/uyvy, 3/rgb24, 4/bgra, 5, 6/v210 (default: the input's)");
            s->add_option(
                "--tc-format", o->tcFormat,
                "timecode-format word: 1 24, 2 30, 4 29.97 drop, 8 29.97, 16 23.976, 32 59.94, 64 60, "
                "128 25, 132 50 fps (default: from the rate)");
            o->in.add(*s);
        }
        return [o, encode] { return *encode ? runEncode(*o) : runDecode(*o); };
    });

} // namespace
} // namespace kxtool
