// kxvideo info: library version, processor variant and processor count; with an input, what
// the file says about its video: container, codec, frames, start timecode, scan, colour, HDR.
#include <cstdio>
#include <thread>

#include "command.h"
#include "io/cpus.h"
#include "io/report.h"
#include "io/stream_report.h"
#include "kxvideo.h"

namespace kxtool {
namespace {

const char *variantName(uint32_t flags) {
    if (flags & KX_CPU_AVX2) return "avx2";
    if (flags & KX_CPU_SSE3) return "sse3";
    return "portable";
}

struct InfoOptions {
    std::string input;
    InputOptions in;
    bool json = false;
};

int runInfo(const InfoOptions &o) {
    const uint32_t flags = kxGetCPUFeatureFlags();
    if (!o.input.empty()) {
        // An input: its description (the library's version stays one key away).
        auto src = openSource(o.input, o.in.raw());
        const StreamInfo &i = src->info();
        if (o.json) {
            Json doc;
            doc["input"] = o.input;
            const Json stream = streamJson(i);
            for (auto it = stream.begin(); it != stream.end(); ++it) doc[it.key()] = it.value();
            doc["version"] = kxGetVersion();
            writeJson("-", doc);
        } else {
            printStream(stdout, o.input, i);
        }
        return 0;
    }
    Json doc;
    doc["version"] = kxGetVersion();
    doc["cpuFeatures"] = flags;
    doc["variant"] = variantName(flags);
    doc["processors"] = processorCount();
    if (o.json) {
        writeJson("-", doc);
        return 0;
    }
    std::printf("KXVideo %s\n", kxGetVersion());
    std::printf("processor variant: %s (feature word 0x%08X)\n", variantName(flags), flags);
    std::printf("processors: %u\n", processorCount());
    return 0;
}

const Registrar reg("info", "Show the library version, processor variant and an input's description",
                    [](CLI::App &sub) {
                        auto o = std::make_shared<InfoOptions>();
                        sub.add_option("input", o->input,
                                       "optional input to describe: a media file (MOV, MP4, MXF, MKV, TS "
                                       "...), raw frames, .y4m or -");
                        o->in.add(sub);
                        sub.add_flag("--json", o->json, "machine-readable output");
                        return [o] { return runInfo(*o); };
                    });

} // namespace
} // namespace kxtool
