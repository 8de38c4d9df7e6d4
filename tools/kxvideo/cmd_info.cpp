// kxvideo info: library version, processor variant and processor count; with an input, the
// stream's description.
#include <cstdio>
#include <thread>

#include "command.h"
#include "io/cpus.h"
#include "io/report.h"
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
    Json doc;
    doc["version"] = kxGetVersion();
    doc["cpuFeatures"] = flags;
    doc["variant"] = variantName(flags);
    doc["processors"] = processorCount();
    if (!o.input.empty()) {
        auto src = openSource(o.input, o.in.raw());
        const StreamInfo &i = src->info();
        Json s;
        s["container"] = i.isY4m ? "yuv4mpeg2" : "raw";
        s["width"] = i.width;
        s["height"] = i.height;
        s["format"] = formatInfo(i.format).name;
        s["rate"] = std::to_string(i.rate.num) + "/" + std::to_string(i.rate.den);
        if (i.frameCount) s["frames"] = i.frameCount;
        doc["input"] = s;
    }
    if (o.json) {
        writeJson("-", doc);
        return 0;
    }
    std::printf("KXVideo %s\n", kxGetVersion());
    std::printf("processor variant: %s (feature word 0x%08X)\n", variantName(flags), flags);
    std::printf("processors: %u\n", processorCount());
    if (doc.contains("input")) {
        const Json &s = doc["input"];
        std::printf("input: %s %ux%u %s at %s fps\n", s["container"].get<std::string>().c_str(),
                    s["width"].get<uint32_t>(), s["height"].get<uint32_t>(), s["format"].get<std::string>().c_str(),
                    s["rate"].get<std::string>().c_str());
        if (s.contains("frames")) std::printf("frames: %llu\n", static_cast<unsigned long long>(s["frames"].get<uint64_t>()));
    }
    return 0;
}

const Registrar reg("info", "Show the library version, processor variant and an input's description",
                    [](CLI::App &sub) {
                        auto o = std::make_shared<InfoOptions>();
                        sub.add_option("input", o->input, "optional input to describe (raw, .y4m or - )");
                        o->in.add(sub);
                        sub.add_flag("--json", o->json, "machine-readable output");
                        return [o] { return runInfo(*o); };
                    });

} // namespace
} // namespace kxtool
