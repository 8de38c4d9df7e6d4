// kxvideo pse INPUT: photosensitivity analysis of a whole sequence by a published rule set
// (luminance and red flashes, extended flashing, regular patterns): the verdict, every failing
// and warning range with its timecodes, and the per-frame curves as JSON or CSV. Exit status 2
// when the verdict is "fail".
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unistd.h>

#include "command.h"
#include "io/analysis_frame.h"
#include "io/report.h"
#include "kxvideo.h"
#include "pse_rules_file.h"

namespace kxtool {
namespace {

constexpr int kFailStatus = 2;

struct PseOptions {
    std::string input;
    InputOptions in;
    std::string rules = "itu";
    std::string hdr;
    double peak = 1000;
    uint64_t frames = 0;
    uint32_t threads = 0;
    bool json = false;
    bool csv = false;
    std::string output;
};

const char *kindKey(uint32_t kind) {
    switch (kind) {
    case KX_PSE_KIND_LUMINANCE_FLASH:
        return "luminance-flash";
    case KX_PSE_KIND_RED_FLASH:
        return "red-flash";
    case KX_PSE_KIND_EXTENDED_FLASHING:
        return "extended-flashing";
    default:
        return "pattern";
    }
}

const char *kindText(uint32_t kind) {
    switch (kind) {
    case KX_PSE_KIND_LUMINANCE_FLASH:
        return "luminance flash";
    case KX_PSE_KIND_RED_FLASH:
        return "red flash";
    case KX_PSE_KIND_EXTENDED_FLASHING:
        return "extended flashing";
    default:
        return "pattern";
    }
}

const char *verdictKey(int32_t v) {
    return v == KX_PSE_FAIL ? "fail" : (v == KX_PSE_PASS_WITH_WARNING ? "pass-with-warning" : "pass");
}

struct ContextDeleter {
    void operator()(KXPse *c) const { kxPseClose(c); }
};
struct SurfaceDeleter {
    void operator()(KXDraw *s) const { kxReleaseSurface(s); }
};

// Hands one tool frame to the analyser: planar pictures as planes (no copy), UYVY and v210 as
// surfaces, every other format converted to one of those two first.
class Feeder {
  public:
    explicit Feeder(KXPse *ctx) : ctx_(ctx) {}
    void push(const Frame &f) {
        const FormatInfo &fi = formatInfo(f.format);
        if (fi.planar && !fi.rgb) {
            pushPlanes(f, fi);
        } else if (f.format == PixelFormat::UYVY || f.format == PixelFormat::V210) {
            pushPacked(f);
        } else {
            pushPacked(toAnalysisFrame(f));
        }
    }

  private:
    void pushPlanes(const Frame &f, const FormatInfo &fi) {
        const uint32_t bytes = fi.bitDepth > 8 ? 2 : 1;
        KXPsePlanes p{};
        p.width = f.width;
        p.height = f.height;
        p.bitDepth = fi.bitDepth > 8 ? 10 : 8;
        p.strideY = f.width * bytes;
        p.y = f.data.data();
        if (f.format == PixelFormat::GRAY8) {
            // Luma only: a neutral chroma plane.
            neutral_.assign(static_cast<size_t>(f.width) * f.height, 128);
            p.chromaShiftX = p.chromaShiftY = 0;
            p.strideC = f.width;
            p.cb = p.cr = neutral_.data();
        } else {
            p.chromaShiftX = static_cast<uint32_t>(fi.chromaShiftX);
            p.chromaShiftY = static_cast<uint32_t>(fi.chromaShiftY);
            const uint32_t cw = (f.width + (1u << p.chromaShiftX) - 1) >> p.chromaShiftX;
            const uint32_t ch = (f.height + (1u << p.chromaShiftY) - 1) >> p.chromaShiftY;
            p.strideC = cw * bytes;
            const uint8_t *cb = f.data.data() + static_cast<size_t>(f.width) * f.height * bytes;
            p.cb = cb;
            p.cr = cb + static_cast<size_t>(cw) * ch * bytes;
        }
        if (kxPsePushPlanes(ctx_, &p) != 0) refused(f);
    }
    void pushPacked(const Frame &f) {
        const uint32_t layout = f.format == PixelFormat::V210 ? KX_SURFACE_V210 : KX_SURFACE_UYVY;
        std::unique_ptr<KXDraw, SurfaceDeleter> s(
            kxCreateSurface(layout, f.width, f.height, f.stride, const_cast<uint8_t *>(f.data.data())));
        if (!s || kxPsePushSurface(ctx_, s.get()) != 0) refused(f);
    }
    [[noreturn]] void refused(const Frame &f) {
        throw Error("the analyser refused frame " + std::to_string(f.index) + " (" + std::to_string(f.width) +
                    "x" + std::to_string(f.height) + "; every frame must have the first frame's size)");
    }
    KXPse *ctx_;
    std::vector<uint8_t> neutral_;
};

Json rangeJson(const KXPseRange &r, const StreamInfo &info) {
    Json j;
    j["kind"] = kindKey(r.kind);
    j["first"] = r.first;
    j["last"] = r.last;
    j["startTimecode"] = info.timecodeAt(r.first);
    j["endTimecode"] = info.timecodeAt(r.last);
    if (r.kind == KX_PSE_KIND_EXTENDED_FLASHING)
        j["seconds"] = r.peak;
    else if (r.kind == KX_PSE_KIND_PATTERN)
        j["area"] = r.peak;
    else
        j["transitionsPerSecond"] = r.peak;
    return j;
}

double round6(double v) {
    return std::round(v * 1e6) / 1e6;
}

Json frameJson(const KXPseFrame &f, const StreamInfo &info) {
    Json j;
    j["frame"] = f.frame;
    j["timecode"] = info.timecodeAt(f.frame);
    j["averageLight"] = round6(f.averageLight);
    j["flashArea"] = round6(f.flashArea);
    j["transitions"] = f.transitions;
    j["redMeasure"] = round6(f.redMeasure);
    j["redArea"] = round6(f.redArea);
    j["redTransitions"] = f.redTransitions;
    j["patternArea"] = round6(f.patternArea);
    j["patternPairs"] = f.patternPairs;
    j["flags"] = f.flags;
    return j;
}

const char *kCsvHeader = "frame,timecode,averageLight,flashArea,transitions,redMeasure,redArea,"
                         "redTransitions,patternArea,patternPairs,flags\n";

std::string csvRow(const KXPseFrame &f, const StreamInfo &info) {
    char line[320];
    std::snprintf(line, sizeof line, "%llu,%s,%.6f,%.6f,%u,%.6f,%.6f,%u,%.6f,%u,%u\n",
                  static_cast<unsigned long long>(f.frame), info.timecodeAt(f.frame).c_str(), f.averageLight,
                  f.flashArea, f.transitions, f.redMeasure, f.redArea, f.redTransitions, f.patternArea,
                  f.patternPairs, f.flags);
    return line;
}

// The coding: --hdr when given, else what the file says (H.273 transfer 16 PQ, 18 HLG; matrix 9
// BT.2020, 5 and 6 BT.601, 1 BT.709), else SDR with BT.709 from 720 lines up and BT.601 below.
KXPseCoding codingFor(const PseOptions &o, const StreamInfo &info, std::string &name) {
    KXPseCoding c{KX_PSE_TRANSFER_SDR, info.height >= 720 ? KX_PSE_MATRIX_BT709 : KX_PSE_MATRIX_BT601,
                  info.fullRange ? 1u : 0u, 0, 0.0};
    if (info.matrix == 9) c.matrix = KX_PSE_MATRIX_BT2020;
    if (info.matrix == 5 || info.matrix == 6) c.matrix = KX_PSE_MATRIX_BT601;
    if (info.matrix == 1) c.matrix = KX_PSE_MATRIX_BT709;
    std::string hdr = o.hdr;
    if (hdr.empty() && info.transfer == 16) hdr = "pq";
    if (hdr.empty() && info.transfer == 18) hdr = "hlg";
    name = hdr.empty() ? "sdr" : hdr;
    if (hdr.empty()) return c;
    if (hdr != "pq" && hdr != "hlg") throw Error("--hdr must be 'pq' or 'hlg'");
    if (!(o.peak > 0) || o.peak > 10000)
        throw Error("--peak must be a luminance above 0 and at most 10000 cd/m2");
    c.transfer = hdr == "pq" ? KX_PSE_TRANSFER_PQ : KX_PSE_TRANSFER_HLG;
    if (info.matrix == 2 || info.matrix == 1) c.matrix = KX_PSE_MATRIX_BT2020; // HDR without a stated matrix
    if (!o.hdr.empty()) c.matrix = KX_PSE_MATRIX_BT2020;
    c.peak = o.peak;
    return c;
}

int runPse(const PseOptions &o) {
    const PseRuleSet rules = loadPseRules(o.rules);
    auto src = openSource(o.input, o.in.raw());
    const StreamInfo info = src->info();
    std::string codingName;
    const KXPseCoding coding = codingFor(o, info, codingName);
    std::unique_ptr<KXPse, ContextDeleter> ctx(
        kxPseOpen(&rules.rules, info.rate.num, info.rate.den, &coding));
    if (!ctx)
        throw Error("the analyser cannot work at " + std::to_string(info.rate.num) + "/" +
                    std::to_string(info.rate.den) + " fps with these rules");
    kxPseSetThreads(ctx.get(), o.threads);
    Feeder feeder(ctx.get());

    const bool machine = o.json || o.csv;
    const bool machineOnStdout = machine && (o.output.empty() || o.output == "-");
    std::unique_ptr<TextOut> out;
    if (machine || !o.output.empty()) out = std::make_unique<TextOut>(o.output.empty() ? "-" : o.output);
    if (o.csv) out->put(kCsvHeader);

    std::vector<KXPseRange> failures, warnings;
    auto collect = [&] {
        KXPseRange r;
        while (kxPseNextRange(ctx.get(), &r) == 1)
            (r.severity == KX_PSE_SEVERITY_FAILURE ? failures : warnings).push_back(r);
    };
    Json frames = Json::array();
    const uint64_t limit = o.frames ? o.frames : std::numeric_limits<uint64_t>::max();
    Progress progress("pse", o.frames ? std::min(o.frames, info.frameCount ? info.frameCount : o.frames)
                                      : info.frameCount);
    Frame frame;
    uint64_t count = 0;
    while (count < limit && src->next(frame)) {
        feeder.push(frame);
        KXPseFrame f;
        kxPseGetFrame(ctx.get(), &f);
        if (o.json) frames.push_back(frameJson(f, info));
        if (o.csv) out->put(csvRow(f, info));
        collect();
        progress.update(++count);
    }
    progress.finish();
    if (count == 0) throw Error("'" + o.input + "' holds no frame");
    kxPseFinish(ctx.get());
    collect();
    const int32_t verdict = kxPseVerdict(ctx.get());

    if (o.json) {
        Json doc;
        doc["input"] = o.input;
        doc["verdict"] = verdictKey(verdict);
        doc["rules"] = pseRulesJson(rules);
        doc["frameRate"] = info.rate.value();
        doc["frameRateFraction"] = std::to_string(info.rate.num) + "/" + std::to_string(info.rate.den);
        doc["width"] = info.width;
        doc["height"] = info.height;
        doc["coding"] = codingName;
        if (coding.transfer != KX_PSE_TRANSFER_SDR) doc["peak"] = o.peak;
        doc["lightUnit"] = rules.rules.relative ? "relative" : "cd/m2";
        doc["frameCount"] = count;
        Json f = Json::array(), w = Json::array();
        for (const auto &r : failures) f.push_back(rangeJson(r, info));
        for (const auto &r : warnings) w.push_back(rangeJson(r, info));
        doc["failures"] = f;
        doc["warnings"] = w;
        doc["frames"] = frames;
        out->put(doc.dump(1) + "\n");
    }

    // The human summary: on standard output, or on standard error (when a terminal) when the
    // machine output takes standard output; into -o when that names a file without --json/--csv.
    FILE *human = machineOnStdout ? (isatty(STDERR_FILENO) ? stderr : nullptr) : (machine ? stdout : nullptr);
    std::string text;
    char line[512];
    std::snprintf(line, sizeof line, "%s: %ux%u, %s fps, %llu frames (%s - %s), rules %s\n", o.input.c_str(),
                  info.width, info.height,
                  (std::to_string(info.rate.num) + "/" + std::to_string(info.rate.den)).c_str(),
                  static_cast<unsigned long long>(count), info.timecodeAt(0).c_str(),
                  info.timecodeAt(count - 1).c_str(), rules.name.c_str());
    text += line;
    auto list = [&](const char *title, const std::vector<KXPseRange> &ranges) {
        for (const auto &r : ranges) {
            std::snprintf(line, sizeof line, "  %-8s %-18s frames %llu-%llu  %s - %s\n", title,
                          kindText(r.kind), static_cast<unsigned long long>(r.first),
                          static_cast<unsigned long long>(r.last), info.timecodeAt(r.first).c_str(),
                          info.timecodeAt(r.last).c_str());
            text += line;
        }
    };
    list("failure", failures);
    list("warning", warnings);
    text += std::string("verdict: ") + verdictKey(verdict) + "\n";
    if (!machine) {
        if (out)
            out->put(text);
        else
            std::fputs(text.c_str(), stdout);
    } else if (human) {
        std::fputs(text.c_str(), human);
    }
    if (out) out->close();
    return verdict == KX_PSE_FAIL ? kFailStatus : 0;
}

const Registrar
    reg("pse", "Photosensitivity analysis: flashes, red flashes, extended flashing and patterns",
        [](CLI::App &sub) {
            auto o = std::make_shared<PseOptions>();
            sub.add_option("input", o->input, "input file, or - for standard input (raw frames or YUV4MPEG2)")
                ->required();
            o->in.add(sub);
            sub.add_option("--rules", o->rules,
                           "rule set: itu (ITU-R BT.1702 / Ofcom, default), wcag (WCAG 2.x 2.3.1) or "
                           "a JSON rule file {\"base\": \"itu\", \"NAME\": VALUE ...}");
            sub.add_option("--hdr", o->hdr,
                           "the input is HDR: pq or hlg with BT.2020 colour (default: what the file "
                           "says, else SDR)");
            sub.add_option("--peak", o->peak,
                           "HDR display peak in cd/m2: the HLG nominal peak, the PQ display (default 1000)");
            sub.add_option("--frames", o->frames, "analyse at most this many frames");
            sub.add_option(
                   "--threads", o->threads,
                   "threads of the analysis (0: one per processor, up to 16; results do not depend on it)")
                ->check(CLI::Range(0u, 1024u));
            auto *json =
                sub.add_flag("--json", o->json, "write the verdict, ranges and per-frame curves as JSON");
            auto *csv = sub.add_flag("--csv", o->csv, "write the per-frame curves as CSV");
            json->excludes(csv);
            sub.add_option("-o,--output", o->output, "output file (default: standard output)");
            return [o] { return runPse(*o); };
        });

} // namespace
} // namespace kxtool
