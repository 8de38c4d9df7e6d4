// kxvideo hdr: converts BT.709 SDR frames to HLG or PQ (BT.2020), or maps only their luma
// through the curve, and writes a sequence of the same kind.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "io/analysis_frame.h"
#include "io/filter_stream.h"
#include "io/ordered_work.h"
#include "io/report.h"
#include "kxvideo.h"

namespace kxtool {
namespace {

struct HdrOptions {
    std::string input;
    std::string output = "-";
    std::string to;
    bool lumaOnly = false;
    float sdrWhite = 100.0f;
    float hdrRef = 203.0f;
    std::string json;
    InputOptions in;
    std::string container, codec;
    uint32_t bitDepth = 0; // 0: the input's
};

using ConvertFn = int32_t (*)(const uint8_t *, int32_t, uint8_t *, int32_t, int32_t, int32_t, float, float);

ConvertFn exportFor(bool v210, bool pq, bool lumaOnly) {
    if (v210) {
        if (lumaOnly)
            return pq ? ConvertV210_SDR709_LumaOnly_to_V210_HDR10_PQ
                      : ConvertV210_SDR709_LumaOnly_to_V210_HLG;
        return pq ? ConvertV210_SDR709_to_V210_HDR10_PQ2020 : ConvertV210_SDR709_to_V210_HLG2020;
    }
    if (lumaOnly)
        return pq ? ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HDR10_PQ
                  : ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HLG;
    return pq ? ConvertUYVY8_SDR709_to_UYVY8_HDR10_PQ2020 : ConvertUYVY8_SDR709_to_UYVY8_HLG2020;
}

// The format of the same chroma layout at another depth (8 or 10 bits).
PixelFormat withDepth(PixelFormat f, int depth) {
    struct Pair {
        PixelFormat eight, ten;
    };
    static const Pair kPairs[] = {{PixelFormat::UYVY, PixelFormat::V210},
                                  {PixelFormat::YUY2, PixelFormat::V210},
                                  {PixelFormat::YUV420P, PixelFormat::YUV420P10},
                                  {PixelFormat::YUV422P, PixelFormat::YUV422P10},
                                  {PixelFormat::YUV444P, PixelFormat::YUV444P10}};
    for (const Pair &p : kPairs) {
        if (p.eight == f || p.ten == f)
            return depth > 8 ? p.ten
                             : (p.eight == PixelFormat::YUY2 && f == PixelFormat::V210 ? PixelFormat::UYVY
                                                                                       : p.eight);
    }
    throw Error(std::string("no ") + std::to_string(depth) + "-bit form of " + formatInfo(f).name);
}

// Converts the picture in place in one call.
bool convertPicture(ConvertFn fn, Frame &picture, int width, float sdrWhite, float hdrRef) {
    const auto stride = static_cast<int32_t>(picture.stride);
    uint8_t *data = picture.data.data();
    return fn(data, stride, data, stride, width, static_cast<int32_t>(picture.height), sdrWhite, hdrRef) != 0;
}

void checkLuminance(const char *option, float v) {
    if (!(v > 0.0f) || v > 10000.0f)
        throw Error(std::string(option) + " must be a luminance above 0 and at most 10000 cd/m2");
}

int runHdr(const HdrOptions &o) {
    if (o.to != "hlg" && o.to != "pq") throw Error("--to must be 'hlg' or 'pq'");
    checkLuminance("--sdr-white", o.sdrWhite);
    checkLuminance("--hdr-ref", o.hdrRef);
    if (o.json == "-" && o.output == "-")
        throw Error("--json - and frames on standard output cannot share it");
    const bool pq = o.to == "pq";

    auto src = openSource(o.input, o.in.raw());
    const StreamInfo &info = src->info();
    if (formatInfo(info.format).rgb)
        throw Error(std::string("hdr converts Y'CbCr pictures; the input is ") +
                    formatInfo(info.format).name);
    if (o.bitDepth != 0 && o.bitDepth != 8 && o.bitDepth != 10) throw Error("--bit-depth is 8 or 10");
    // The output keeps the input's chroma format and depth, unless --bit-depth asks for another.
    const int inDepth = formatInfo(info.format).bitDepth;
    const int outDepth = o.bitDepth ? static_cast<int>(o.bitDepth) : inDepth;
    PixelFormat outFormat = info.format;
    if (outDepth != inDepth) outFormat = withDepth(info.format, outDepth);
    if (outDepth == 8)
        std::fprintf(stderr,
                     "kxvideo hdr: writing 8-bit %s (banding is likely; --bit-depth 10 writes 10-bit)\n",
                     pq ? "PQ" : "HLG");
    ContainerOptions copts = containerOptionsFrom(info);
    copts.codec = o.codec;
    copts.transfer = pq ? 16 : 18;
    if (!o.lumaOnly) copts.colourPrimaries = copts.matrix = 9;
    StreamInfo outInfo = info;
    outInfo.format = outFormat;
    auto sink = openMatchingSink(o.output, outInfo, info.interlace, o.container, copts);

    Progress progress("hdr", info.frameCount);
    uint64_t frames = 0;
    const PixelFormat work = outDepth > 8 ? PixelFormat::V210 : PixelFormat::UYVY;
    const bool v210 = work == PixelFormat::V210;
    const ConvertFn fn = exportFor(v210, pq, o.lumaOnly);
    // Frames are converted on several workers at once (each pixel's result depends on that pixel
    // alone) and written in stream order; each slot's buffers are kept from frame to frame.
    struct Slot {
        Frame frame, picture, back;
    };
    const unsigned workers = frameWorkers();
    std::vector<Slot> slots(workers + 1);
    OrderedWork pool(workers);
    auto convert = [&, v210, fn](Slot &s) {
        if (analysisFormat(s.frame) == work)
            toAnalysisFrame(s.frame, s.picture);
        else
            s.picture = convertFrame(s.frame, work);
        // The line buffers hold whole pairs (8-bit) and 48-pixel blocks (v210): a width that is
        // not a multiple of 2 or 6 is converted up to the next one, inside the padding.
        const int unit = v210 ? 6 : 2;
        const int width = static_cast<int>((s.picture.width + unit - 1) / unit * unit);
        if (!convertPicture(fn, s.picture, width, o.sdrWhite, o.hdrRef))
            throw Error("the library refused a " + std::to_string(s.picture.width) + "x" +
                        std::to_string(s.picture.height) + " picture");
        if (s.picture.format != outFormat) fromAnalysisFrame(s.picture, outFormat, s.back);
    };
    for (uint64_t k = 0;; ++k) {
        pool.finishReady();
        pool.finishUntil(slots.size() - 1); // the slot's last frame is written
        Slot &s = slots[k % slots.size()];
        if (!src->next(s.frame)) break;
        Slot *slot = &s;
        pool.submit([&convert, slot] { convert(*slot); },
                    [&, slot] {
                        sink->write(slot->picture.format == outFormat ? slot->picture : slot->back);
                        progress.update(++frames);
                    });
    }
    pool.drain();
    sink->close();
    progress.finish();

    const std::string kind = std::string(pq ? "PQ" : "HLG") + (o.lumaOnly ? " luma only" : " BT.2020");
    char line[256];
    std::snprintf(line, sizeof line, "hdr: %llu frames %ux%u %s -> %s, SDR white %g cd/m2 at %g cd/m2",
                  static_cast<unsigned long long>(frames), info.width, info.height,
                  formatInfo(info.format).name, kind.c_str(), o.sdrWhite, o.hdrRef);
    if (!o.json.empty()) {
        Json doc;
        doc["frames"] = frames;
        doc["width"] = info.width;
        doc["height"] = info.height;
        doc["format"] = formatInfo(info.format).name;
        doc["system"] = pq ? "pq" : "hlg";
        doc["lumaOnly"] = o.lumaOnly;
        doc["sdrWhite"] = o.sdrWhite;
        doc["hdrReference"] = o.hdrRef;
        writeJson(o.json, doc);
    } else {
        printSummary(o.output, line);
    }
    return 0;
}

const Registrar
    reg("hdr", "Convert BT.709 SDR frames to HLG or PQ with BT.2020 colour (or luma only)",
        [](CLI::App &sub) {
            auto o = std::make_shared<HdrOptions>();
            sub.add_option("input", o->input, "input: raw frames, .y4m, or - for standard input")->required();
            sub.add_option("-o,--output", o->output,
                           "output (default - : standard output); the same kind as the input, "
                           "YUV4MPEG2 for a .y4m name");
            sub.add_option("--to", o->to, "HDR system: hlg or pq")->required();
            sub.add_flag("--luma-only", o->lumaOnly,
                         "map only luma through the curve, keep chroma (no BT.2020 colour conversion)");
            sub.add_option("--sdr-white", o->sdrWhite, "luminance of SDR peak white, cd/m2 (default 100)");
            sub.add_option("--hdr-ref", o->hdrRef,
                           "luminance SDR white is placed at in the HDR signal, cd/m2 (default 203)");
            sub.add_option("--json", o->json, "write a JSON summary to this file (- : standard output)");
            sub.add_option("--bit-depth", o->bitDepth, "output depth, 8 or 10 (default: the input's)");
            sub.add_option("--container", o->container,
                           "output container: raw, y4m, mov, mkv (default: from the name)");
            sub.add_option("--codec", o->codec, "MOV and MKV: ffv1, uncompressed or prores");
            o->in.add(sub);
            return [o] { return runHdr(*o); };
        });

} // namespace
} // namespace kxtool
