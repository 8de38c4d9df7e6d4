// kxvideo burn: burns a line of text into every frame of a stream with the library's built-in
// font ("{frame}" and "{timecode}" in the text are replaced per frame).
#include <algorithm>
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

// Rows [first, last) of a planar frame as a frame of their own (4:2:0: `first` and `last`
// even, or `last` the height).
void copyRows(const Frame &in, uint32_t first, uint32_t last, Frame &band) {
    const FormatInfo &fi = formatInfo(in.format);
    const size_t bps = fi.bitDepth > 8 ? 2 : 1;
    const size_t lumaRow = in.width * bps;
    const size_t chromaRow = ((in.width + (1u << fi.chromaShiftX) - 1) >> fi.chromaShiftX) * bps;
    const uint32_t rows = last - first, sy = fi.chromaShiftY;
    const uint32_t c0 = first >> sy, c1 = (last + (1u << sy) - 1) >> sy;
    const uint32_t inChromaRows = (in.height + (1u << sy) - 1) >> sy;
    band.format = in.format;
    band.width = in.width;
    band.height = rows;
    band.stride = 0;
    band.data.resize(frameBytes(in.format, in.width, rows));
    uint8_t *d = band.data.data();
    std::memcpy(d, in.data.data() + first * lumaRow, rows * lumaRow);
    if (in.format == PixelFormat::GRAY8) return;
    const uint8_t *cb = in.data.data() + in.height * lumaRow;
    const uint8_t *cr = cb + inChromaRows * chromaRow;
    d += rows * lumaRow;
    std::memcpy(d, cb + c0 * chromaRow, (c1 - c0) * chromaRow);
    std::memcpy(d + (c1 - c0) * chromaRow, cr + c0 * chromaRow, (c1 - c0) * chromaRow);
}

// Writes a band made by copyRows back at row `first`.
void pasteRows(const Frame &band, uint32_t first, Frame &out) {
    const FormatInfo &fi = formatInfo(out.format);
    const size_t bps = fi.bitDepth > 8 ? 2 : 1;
    const size_t lumaRow = out.width * bps;
    const size_t chromaRow = ((out.width + (1u << fi.chromaShiftX) - 1) >> fi.chromaShiftX) * bps;
    const uint32_t rows = band.height, sy = fi.chromaShiftY;
    const uint32_t c0 = first >> sy, c1 = (first + rows + (1u << sy) - 1) >> sy;
    const uint32_t outChromaRows = (out.height + (1u << sy) - 1) >> sy;
    const uint8_t *s = band.data.data();
    std::memcpy(out.data.data() + first * lumaRow, s, rows * lumaRow);
    if (out.format == PixelFormat::GRAY8) return;
    uint8_t *cb = out.data.data() + out.height * lumaRow;
    uint8_t *cr = cb + outChromaRows * chromaRow;
    s += rows * lumaRow;
    std::memcpy(cb + c0 * chromaRow, s, (c1 - c0) * chromaRow);
    std::memcpy(cr + c0 * chromaRow, s + (c1 - c0) * chromaRow, (c1 - c0) * chromaRow);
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
    auto sink = openSink(o.output, sinkKindFor(o.container, o.output, true), info.format, info.rate,
                         info.interlace, copts);
    // The text is drawn on packed 4:2:2 (planar input is packed for it, then returned to its own
    // chroma format and depth); the buffers are kept from frame to frame.
    const bool planar = formatInfo(info.format).planar;
    Frame work, back, bandIn;

    Progress progress("burn", info.frameCount);
    Frame frame;
    uint64_t frames = 0;
    while (src->next(frame)) {
        // Planar frames: only the band of rows the text box covers is packed, drawn and returned.
        uint32_t band0 = 0;
        const uint64_t index = frame.index;
        if (planar) {
            band0 = o.y & ~1u;
            const uint32_t band1 =
                std::min<uint64_t>(info.height, (uint64_t{o.y} + 10ull * o.scale + 2) & ~1ull);
            copyRows(frame, band0, band1, bandIn);
            toAnalysisFrame(bandIn, work);
        } else {
            std::swap(work, frame);
        }
        work.index = index;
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
        print(&header, work.data.data(), o.x, o.y - band0, o.scale, text.c_str(), mark);
        if (planar) {
            fromAnalysisFrame(work, info.format, back);
            pasteRows(back, band0, frame);
            sink->write(frame);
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
        sub.add_option("input", o->input, "input: a media file, raw frames, .y4m or - for standard input")
            ->required();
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
        sub.add_option("--container", o->container,
                       "output container: raw, y4m, mov, mkv (default: from the name)");
        sub.add_option("--codec", o->codec, "MOV and MKV: ffv1, uncompressed or prores");
        return [o] { return runBurn(*o); };
    });

} // namespace
} // namespace kxtool
