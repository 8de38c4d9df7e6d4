// kxvideo burn: burns a line of text into every frame of a stream with the library's built-in
// font ("{frame}" and "{timecode}" in the text are replaced per frame).
#include <cstdio>
#include <cstring>

#include "command.h"
#include "io/analysis_frame.h"
#include "io/report.h"
#include "kxvideo.h"

namespace kxtool {
namespace {

struct BurnOptions {
    std::string text;
    std::string input;
    std::string output;
    InputOptions in;
    int32_t x = 16;
    uint32_t y = 16;
    uint32_t scale = 2;
    bool white = false;
    std::string mark;
    std::string container, codec;
};

// The library's code of a packed frame for vidPrint (grey) or vidPrintScale (white).
struct PrintLayout {
    uint32_t compression;
    uint16_t bitCount;
};
PrintLayout printLayout(PixelFormat format, bool white) {
    switch (format) {
    case PixelFormat::UYVY:
        return {white ? KX_FOURCC('2', 'v', 'u', 'y') : 0x59565955u, 16};
    case PixelFormat::YUY2:
        return {0x32595559u, 16};
    case PixelFormat::V210:
        return {KX_FOURCC('v', '2', '1', '0'), 20};
    case PixelFormat::BGRA:
        return {0, 32};
    case PixelFormat::RGB24:
        return {0, 24};
    default:
        break;
    }
    throw Error("burn: no text writer for this pixel format");
}

std::string expand(const std::string &text, const Frame &frame, const TimecodeBase &timecode) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 7, "{frame}") == 0) {
            out += std::to_string(frame.index);
            i += 7;
        } else if (text.compare(i, 10, "{timecode}") == 0) {
            out += timecode.at(frame.index);
            i += 10;
        } else {
            out += text[i++];
        }
    }
    return out;
}

int runBurn(const BurnOptions &o) {
    if (o.text.empty()) throw Error("burn: the text is empty");
    if (o.scale == 0 || (o.white && o.scale > 4))
        throw Error("burn: scale must be 1 or more (1 to 4 with --white)");
    int32_t mark = 0;
    if (o.mark == "dot")
        mark = KX_PRINT_MARK_DOT;
    else if (o.mark == "underscore")
        mark = KX_PRINT_MARK_UNDERSCORE;
    else if (!o.mark.empty())
        throw Error("burn: --mark is dot or underscore");

    auto src = openSource(o.input, o.in.raw());
    const StreamInfo &info = src->info();
    if (o.x < 0 || static_cast<uint32_t>(o.x) >= info.width || o.y >= info.height)
        throw Error("burn: the text position lies outside the " + std::to_string(info.width) + "x" +
                    std::to_string(info.height) + " picture");
    ContainerOptions copts = containerOptionsFrom(info);
    copts.codec = o.codec;
    auto sink = openSink(o.output, sinkKindFor(o.container, o.output, true), info.format, info.rate, info.interlace,
                         copts);
    // The text is drawn on packed 4:2:2 (planar input is packed for it, then returned to its own
    // chroma format and depth); the buffers are kept from frame to frame.
    const bool planar = formatInfo(info.format).planar;
    Frame work, back;

    Progress progress("burn", info.frameCount);
    Frame frame;
    uint64_t frames = 0;
    while (src->next(frame)) {
        if (planar) toAnalysisFrame(frame, work);
        else std::swap(work, frame);
        work.index = frame.index;
        const PrintLayout layout = printLayout(work.format, o.white);
        KQMVIDEO header;
        std::memset(&header, 0, sizeof header);
        header.biSize = 40;
        header.biWidth = static_cast<int32_t>(work.width);
        header.biHeight = -static_cast<int32_t>(work.height); // rows from the top
        header.biPlanes = 1;
        header.biBitCount = layout.bitCount;
        header.biCompression = layout.compression;
        header.biSizeImage = work.stride * work.height;
        const std::string text = expand(o.text, work, info.timecode);
        const auto print = o.white ? vidPrintScale : vidPrint;
        print(&header, work.data.data(), o.x, o.y, o.scale, text.c_str(), mark);
        if (planar) {
            fromAnalysisFrame(work, info.format, back);
            sink->write(back);
        } else {
            sink->write(work);
            std::swap(work, frame);
        }
        progress.update(++frames);
    }
    sink->close();
    progress.finish();
    if (frames == 0) throw Error("burn: the input has no frames");
    if (o.output != "-")
        std::fprintf(stderr, "burnt text into %llu frame%s, written to %s\n",
                     static_cast<unsigned long long>(frames), frames == 1 ? "" : "s", o.output.c_str());
    return 0;
}

const Registrar
    reg("burn", "Burn a line of text into every frame with the built-in 8x10 font", [](CLI::App &sub) {
        auto o = std::make_shared<BurnOptions>();
        sub.add_option("text", o->text, "text to burn; {frame} and {timecode} are replaced per frame")
            ->required();
        sub.add_option("input", o->input, "input: a media file, raw frames, .y4m or - for standard input")->required();
        sub.add_option("-o,--output", o->output,
                       "output (raw, .y4m, .mov, .mkv or - for standard output as YUV4MPEG2), in the input's "
                       "chroma format and depth")
            ->required();
        o->in.add(sub);
        sub.add_option("--x", o->x, "first column of the text (rounded down to even)");
        sub.add_option("--y", o->y, "row above the text box: the box covers rows y+1 to y+10*scale");
        sub.add_option("--scale", o->scale, "magnification (1 or more; 1 to 4 with --white)");
        sub.add_flag("--white", o->white,
                     "white text on black (vidPrintScale) instead of grey on a dark box");
        sub.add_option("--mark", o->mark, "append a mark drawn over the picture: dot or underscore");
        sub.add_option("--container", o->container, "output container: raw, y4m, mov, mkv (default: from the name)");
        sub.add_option("--codec", o->codec, "MOV and MKV: ffv1, uncompressed or prores");
        return [o] { return runBurn(*o); };
    });

} // namespace
} // namespace kxtool
