// kxvideo convert: converts a stream into another pixel format and/or size through the
// library's conversion pipeline (vidSetConversion / vidConvert).
#include <cstdio>

#include "command.h"
#include "io/analysis_frame.h"
#include "io/library_frame.h"
#include "io/ordered_work.h"
#include "io/report.h"
#ifdef KXV_HAVE_AV_PROVIDER
#include "kxvideo/av.h" // FFmpeg's codecs for the conversion pipeline
#endif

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
    std::string via; // a stream code each frame is encoded to and decoded from
};

struct Plan {
    VidConversion *p = nullptr;
    ~Plan() { vidFreeConversion(p); }
};

// The stream code of --via ("apch", "FFV1" ...), written most significant character first.
uint32_t streamCode(const std::string &text) {
    if (text.size() != 4) throw Error("--via takes a four-character code such as apch, AVdh, avc1 or FFV1");
    uint32_t code = 0;
    for (char c : text) code = code << 8 | static_cast<uint8_t>(c);
    return code;
}

// Why a plan through `code` was refused, from the codec provider when it is built in.
std::string refusal(uint32_t code, uint32_t direction) {
#ifdef KXV_HAVE_AV_PROVIDER
    char text[256];
    kxavDescribe(code, direction, text, sizeof text);
    return std::string(": ") + text;
#else
    (void)code;
    (void)direction;
    return {}; // --via is offered only with the provider
#endif
}

int runConvert(const ConvertOptions &o) {
#ifdef KXV_HAVE_AV_PROVIDER
    kxavRegister();
#endif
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
    if (o.via.empty()) plan.p = vidSetConversion(&sourceFormat, &targetFormat, 0, &bufferSize);
    const bool same = from == to && tw == info.width && th == info.height;
    if (!plan.p && !same && o.via.empty())
        throw Error(std::string("no conversion from ") + formatInfo(from).name + " " +
                    std::to_string(info.width) + "x" + std::to_string(info.height) + " to " +
                    formatInfo(to).name + " " + std::to_string(tw) + "x" + std::to_string(th));
    // --via: source -> stream code -> target, two plans run one after the other.
    Plan encode, decode;
    if (!o.via.empty()) {
        const uint32_t code = streamCode(o.via);
        KQMVIDEO stream = describeFormat(from, info.width, info.height, info.rate);
        stream.biCompression = stream.codecFourcc = code;
        stream.biBitCount = 24;
        stream.biSizeImage = 0;
        uint32_t encodeBytes = 0, decodeBytes = 0;
        encode.p = vidSetConversion(&sourceFormat, &stream, 0, &encodeBytes);
        if (!encode.p) throw Error("cannot encode to " + o.via + refusal(code, KX_CODEC_ENCODER));
        decode.p = vidSetConversion(&stream, &targetFormat, 0, &decodeBytes);
        if (!decode.p) throw Error("cannot decode " + o.via + refusal(code, KX_CODEC_DECODER));
        bufferSize = std::max(encodeBytes, decodeBytes);
    }
    const size_t capacity =
        std::max<size_t>({bufferSize, frameBytes(from, info.width, info.height), frameBytes(to, tw, th)});
    HeapFrame coded = allocHeapFrame(o.via.empty() ? 0 : capacity);
    // One step of the conversion; with --via, a frame the encoder holds gives no output yet.
    auto step = [&](DFRAME *in, DFRAME *out) {
        if (o.via.empty()) return vidConvert(plan.p, in, out, 0);
        coded->dataSize = 0;
        if (vidConvert(encode.p, in, coded.get(), 0) != 0) return -1;
        if (coded->dataSize == 0 && in->dataSize != 0) return 0;
        return vidConvert(decode.p, coded.get(), out, 0);
    };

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
    // Without --via the frames are independent: several are converted at once, each slot with
    // a plan and buffers of its own, and written in stream order.
    const unsigned workers = plan.p && o.via.empty() ? frameWorkers() : 0;
    if (workers > 0) {
        struct Slot {
            Plan plan;
            HeapFrame in, out;
            Frame frame, packed, converted;
            uint64_t index = 0;
        };
        std::vector<Slot> slots(workers + 1);
        for (Slot &s : slots) {
            uint32_t bytes = 0;
            s.plan.p = vidSetConversion(&sourceFormat, &targetFormat, 0, &bytes);
            if (!s.plan.p) throw Error("the library refused a second conversion plan");
            s.in = allocHeapFrame(capacity);
            s.out = allocHeapFrame(capacity);
            applyStreamHdr(info, s.in.get());
        }
        OrderedWork pool(workers);
        for (uint64_t k = 0;; ++k) {
            pool.finishReady();
            pool.finishUntil(slots.size() - 1); // the slot's last frame is written
            Slot *s = &slots[k % slots.size()];
            if (!source->next(s->frame)) break;
            s->index = k;
            pool.submit(
                [s, from, to, tw, th] {
                    if (s->frame.format == from) {
                        fillHeapFrame(s->in.get(), s->frame);
                    } else {
                        if (analysisFormat(s->frame) == from)
                            toAnalysisFrame(s->frame, s->packed);
                        else
                            s->packed = convertFrame(s->frame, from);
                        fillHeapFrame(s->in.get(), s->packed);
                    }
                    s->out->dataSize = 0;
                    if (vidConvert(s->plan.p, s->in.get(), s->out.get(), 0) != 0)
                        throw Error("conversion of frame " + std::to_string(s->index) + " failed");
                    if (s->out->dataSize != 0)
                        readHeapFrame(s->out.get(), to, tw, th, s->index, s->converted);
                },
                [&, s] {
                    if (s->out->dataSize != 0) {
                        sink->write(s->converted);
                        ++written;
                    }
                    progress.update(++read);
                });
        }
        pool.drain();
    }
    while (workers == 0 && source->next(frame)) {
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
        if (step(in.get(), out.get()) != 0)
            throw Error("conversion of frame " + std::to_string(read) + " failed");
        emit();
        progress.update(++read);
    }
    // Drain frames still held inside the codecs.
    HeapFrame empty = allocHeapFrame(capacity);
    for (uint64_t i = 0; (plan.p || encode.p) && written < read && i < 4 * read + 16; ++i) {
        empty->dataSize = 0;
        out->dataSize = 0;
        if (step(empty.get(), out.get()) != 0) break;
        // Done when nothing came out; with --via, a frame just coded may still be in the decoder.
        if (out->dataSize == 0 && (o.via.empty() || coded->dataSize == 0)) break;
        emit();
    }
    sink->close();
    progress.finish();
    if (!o.quiet)
        std::fprintf(stderr, "converted %llu frames: %ux%u %s -> %ux%u %s%s\n",
                     static_cast<unsigned long long>(written), info.width, info.height,
                     formatInfo(info.format).name, tw, th, formatInfo(target).name,
                     plan.p || encode.p ? "" : " (no conversion needed)");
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
#ifdef KXV_HAVE_AV_PROVIDER
    sub.add_option("--via", o->via,
                   "encode each frame to this stream code and decode it back (apch, apcn, apcs, apco, ap4h, "
                   "AVdn, AVdh, avc1, FFV1): shows the codec's generation loss");
#endif
    return [o] { return runConvert(*o); };
});

} // namespace
} // namespace kxtool
