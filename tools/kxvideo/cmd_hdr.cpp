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

// Converts the picture in place in bands of rows on several threads: each pixel's conversion
// depends on that pixel alone (chroma pairs lie within a row), so bands are independent.
bool convertInBands(ConvertFn fn, Frame &picture, int width, float sdrWhite, float hdrRef) {
    const uint32_t rows = picture.height;
    const uint32_t bands = std::clamp<uint32_t>(std::thread::hardware_concurrency(), 1, 8);
    const uint32_t per = std::max<uint32_t>(16, (rows + bands - 1) / bands);
    const auto stride = static_cast<int32_t>(picture.stride);
    std::vector<std::thread> threads;
    std::vector<char> ok((rows + per - 1) / per, 1);
    auto run = [&](uint32_t band) {
        const uint32_t first = band * per, count = std::min(per, rows - first);
        uint8_t *data = picture.data.data() + static_cast<size_t>(first) * picture.stride;
        ok[band] =
            fn(data, stride, data, stride, width, static_cast<int32_t>(count), sdrWhite, hdrRef) ? 1 : 0;
    };
    for (uint32_t band = 1; band < ok.size(); ++band) threads.emplace_back(run, band);
    run(0);
    for (std::thread &t : threads) t.join();
    return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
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
    Frame frame, picture, back;
    uint64_t frames = 0;
    const PixelFormat work = outDepth > 8 ? PixelFormat::V210 : PixelFormat::UYVY;
    while (src->next(frame)) {
        // The buffers are kept from frame to frame.
        if (analysisFormat(frame) == work)
            toAnalysisFrame(frame, picture);
        else
            picture = convertFrame(frame, work);
        const bool v210 = work == PixelFormat::V210;
        // The line buffers hold whole pairs (8-bit) and 48-pixel blocks (v210): a width that is
        // not a multiple of 2 or 6 is converted up to the next one, inside the padding.
        const int unit = v210 ? 6 : 2;
        const int width = static_cast<int>((picture.width + unit - 1) / unit * unit);
        const ConvertFn fn = exportFor(v210, pq, o.lumaOnly);
        if (!convertInBands(fn, picture, width, o.sdrWhite, o.hdrRef))
            throw Error("the library refused a " + std::to_string(picture.width) + "x" +
                        std::to_string(picture.height) + " picture");
        if (picture.format == outFormat) {
            sink->write(picture);
        } else {
            fromAnalysisFrame(picture, outFormat, back);
            sink->write(back);
        }
        progress.update(++frames);
    }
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
