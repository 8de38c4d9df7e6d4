// kxvideo convert: converts a stream into another pixel format and/or size through the
// library's conversion pipeline (vidSetConversion / vidConvert).
#include <cstdio>

#include "command.h"
#include "io/analysis_frame.h"
#include "io/library_frame.h"
#include "io/report.h"

namespace kxtool {
namespace {

struct ConvertOptions {
    std::string input;
    std::string output = "-";
    std::string to;
    std::string size;
    std::string inputSize, inputFormat, rate = "25";
    bool quiet = false;
    std::string container, codec, startTimecode;
};

struct Plan {
    VidConversion *p = nullptr;
    ~Plan() { vidFreeConversion(p); }
};

int runConvert(const ConvertOptions &o) {
    const PixelFormat target = parsePixelFormat(o.to);
    if (formatInfo(target).planar)
        throw Error("--to takes a packed format: uyvy, 2vuy, yuy2, v210, bgra, rgb24");
    RawOptions raw;
    if (!o.inputSize.empty()) parseSize(o.inputSize, raw.width, raw.height);
    if (!o.inputFormat.empty()) {
        raw.format = parsePixelFormat(o.inputFormat);
        raw.haveFormat = true;
    }
    raw.rate = parseRate(o.rate);
    raw.startTimecode = o.startTimecode;

    auto source = openSource(o.input, raw);
    const StreamInfo &info = source->info();
    uint32_t tw = info.width, th = info.height;
    if (!o.size.empty()) parseSize(o.size, tw, th);

    const PixelFormat from = libraryFormatFor(info.format), to = libraryFormatFor(target);
    const KQMVIDEO sourceFormat = describeFormat(from, info.width, info.height, info.rate);
    const KQMVIDEO targetFormat = describeFormat(to, tw, th, info.rate);
    Plan plan;
    uint32_t bufferSize = 0;
    plan.p = vidSetConversion(&sourceFormat, &targetFormat, 0, &bufferSize);
    const bool same = from == to && tw == info.width && th == info.height;
    if (!plan.p && !same)
        throw Error(std::string("no conversion from ") + formatInfo(from).name + " " +
                    std::to_string(info.width) + "x" + std::to_string(info.height) + " to " +
                    formatInfo(to).name + " " + std::to_string(tw) + "x" + std::to_string(th));
    const size_t capacity =
        std::max<size_t>({bufferSize, frameBytes(from, info.width, info.height), frameBytes(to, tw, th)});

    ContainerOptions copts = containerOptionsFrom(info);
    copts.codec = o.codec;
    auto sink =
        openSink(o.output, sinkKindFor(o.container, o.output, true), target, info.rate,
                 info.interlace == Interlace::Unknown ? Interlace::Progressive : info.interlace, copts);
    Progress progress("convert", info.frameCount);
    Frame frame, converted, packed;
    uint64_t read = 0, written = 0;
    // The frames are reused from call to call; vidConvert may exchange their buffers.
    HeapFrame in = allocHeapFrame(capacity), out = allocHeapFrame(capacity);
    // The file's colour codes and HDR metadata travel with the frames.
    applyStreamHdr(info, in.get());
    auto emit = [&] {
        if (out->dataSize == 0) return; // held inside a codec
        readHeapFrame(out.get(), to, tw, th, written++, converted);
        sink->write(converted);
    };
    while (source->next(frame)) {
        if (frame.format == from) {
            fillHeapFrame(in.get(), frame);
        } else {
            // Planar input is packed into a buffer kept from frame to frame.
            if (analysisFormat(frame) == from)
                toAnalysisFrame(frame, packed);
            else
                packed = convertFrame(frame, from);
            fillHeapFrame(in.get(), packed);
        }
        out->dataSize = 0;
        if (vidConvert(plan.p, in.get(), out.get(), 0) != 0)
            throw Error("conversion of frame " + std::to_string(read) + " failed");
        emit();
        progress.update(++read);
    }
    // Drain frames still held inside the codecs.
    HeapFrame empty = allocHeapFrame(capacity);
    for (uint64_t i = 0; plan.p && written < read && i < read; ++i) {
        empty->dataSize = 0;
        out->dataSize = 0;
        if (vidConvert(plan.p, empty.get(), out.get(), 0) != 0 || out->dataSize == 0) break;
        emit();
    }
    sink->close();
    progress.finish();
    if (!o.quiet)
        std::fprintf(stderr, "converted %llu frames: %ux%u %s -> %ux%u %s%s\n",
                     static_cast<unsigned long long>(written), info.width, info.height,
                     formatInfo(info.format).name, tw, th, formatInfo(target).name,
                     plan.p ? "" : " (no conversion needed)");
    return 0;
}

const Registrar reg("convert", "Convert a stream to another pixel format and/or size", [](CLI::App &sub) {
    auto o = std::make_shared<ConvertOptions>();
    sub.add_option("input", o->input, "input: a media file, raw frames, .y4m, or - for standard input")
        ->required();
    sub.add_option("--to", o->to, "target pixel format: uyvy, 2vuy, yuy2, v210, bgra, rgb24")->required();
    sub.add_option("--size", o->size, "target picture size WIDTHxHEIGHT (default: the input's)");
    sub.add_option("-o,--output", o->output,
                   "output: raw frames in the target format, .y4m, .mov, .mkv, or - (YUV4MPEG2)");
    sub.add_option("--input-size", o->inputSize, "picture size of raw input, WIDTHxHEIGHT");
    sub.add_option("--input-format", o->inputFormat, "pixel format of raw input: " + pixelFormatNames());
    sub.add_option("--rate", o->rate, "frame rate of raw input (25, 29.97, 30000/1001)");
    sub.add_flag("-q,--quiet", o->quiet, "no summary line on standard error");
    sub.add_option("--container", o->container,
                   "output container: raw, y4m, mov, mkv (default: from the name)");
    sub.add_option("--codec", o->codec, "MOV and MKV: ffv1, uncompressed or prores");
    sub.add_option("--start-timecode", o->startTimecode, "timecode of the first frame, HH:MM:SS:FF");
    return [o] { return runConvert(*o); };
});

} // namespace
} // namespace kxtool
