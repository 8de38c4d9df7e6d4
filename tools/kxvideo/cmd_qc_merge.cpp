// kxvideo qc-merge PART...: joins the parts of `kxvideo qc --segment` into the report of one
// whole-file run: the per-frame records, the events and the summary.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <unistd.h>

#include "command.h"
#include "delivery_profile.h"
#include "io/file_findings.h"
#include "qc_segment.h"

namespace kxtool {
namespace {

// Exit status when an event of a --fail-on check occurred, as kxvideo qc.
constexpr int kFailStatus = 2;

struct QcMergeOptions {
    std::vector<std::string> parts;
    bool json = false;
    std::string output;
    std::string failOn;
    std::vector<std::string> expect;
    std::string report;
};

struct Part {
    std::string path;
    Json head; // everything but the frames, events and measures
    uint64_t start = 0, count = 0;
    std::vector<QcSegmentFrame> frames;
    bool judged = false; // the part judged its events (broadcast rules)
    std::vector<QcEvent> events;
    std::vector<KXQCFIELDORDERFRAME> fieldOrder;
    std::vector<Json> measures;
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A record of the part's own layout from its hexadecimal text.
template <typename T>
T bytesOf(const std::string &hex, const std::string &path, const char *what) {
    T r{};
    if (hex.size() != 2 * sizeof r) throw Error("'" + path + "': " + what + " of the wrong size");
    auto *bytes = reinterpret_cast<uint8_t *>(&r);
    for (size_t i = 0; i < sizeof r; ++i) {
        const int hi = hexDigit(hex[2 * i]), lo = hexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) throw Error("'" + path + "': " + what + " that is not hexadecimal");
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return r;
}

Part loadPart(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot open the part '" + path + "'");
    Json j;
    try {
        j = Json::parse(in);
        const int version = j.value("kxvideoQcPart", 0);
        if (version == 1)
            throw Error("'" + path + "' was written by an older kxvideo: write the parts again");
        if (version != 2) throw Error("'" + path + "' is not a part of kxvideo qc --segment");
        if (j.at("recordBytes").get<uint64_t>() != sizeof(QCRECORD) ||
            j.at("eventBytes").get<uint64_t>() != sizeof(QcEvent))
            throw Error("'" + path + "' was written by a kxvideo with another record layout");
        Part p;
        p.path = path;
        p.start = j.at("start").get<uint64_t>();
        p.count = j.at("count").get<uint64_t>();
        for (const Json &f : j.at("frames"))
            p.frames.push_back({f.at(0).get<uint64_t>(), f.at(1).get<bool>(),
                                bytesOf<QCRECORD>(f.at(2).get<std::string>(), path, "a frame record")});
        p.judged = !j.at("events").is_null();
        if (p.judged) {
            for (const Json &e : j.at("events"))
                p.events.push_back(bytesOf<QcEvent>(e.get<std::string>(), path, "an event"));
            for (const Json &f : j.at("fieldOrder"))
                p.fieldOrder.push_back(
                    bytesOf<KXQCFIELDORDERFRAME>(f.get<std::string>(), path, "a field-order frame"));
            for (const Json &m : j.at("frameMeasures")) p.measures.push_back(m);
            if (p.fieldOrder.size() != p.frames.size() || p.measures.size() != p.frames.size())
                throw Error("'" + path + "': the field orders or measures do not match its frames");
        }
        for (const char *key : {"frames", "events", "fieldOrder", "frameMeasures"}) j.erase(key);
        p.head = std::move(j);
        return p;
    } catch (const Json::exception &e) {
        throw Error("'" + path + "' is not a readable part: " + e.what());
    }
}

// Orders the parts and checks that they are pieces of one run that join without gap or overlap.
void checkParts(std::vector<Part> &parts) {
    std::sort(parts.begin(), parts.end(), [](const Part &a, const Part &b) { return a.start < b.start; });
    const Part &first = parts.front();
    uint64_t at = 0;
    for (const Part &p : parts) {
        for (const char *key : {"input", "rules", "settings", "raw", "stream", "timecode"})
            if (p.head.at(key) != first.head.at(key))
                throw Error("'" + p.path + "' and '" + first.path + "' differ in " + key +
                            ": parts of one run are needed");
        if (p.start != at)
            throw Error(p.start < at ? "'" + p.path + "' overlaps the part before it (it starts at frame " +
                                           std::to_string(p.start) + ", expected " + std::to_string(at) + ")"
                                     : "frames " + std::to_string(at) + "-" + std::to_string(p.start - 1) +
                                           " are in no part");
        if (p.head.at("ended").get<bool>() && &p != &parts.back())
            throw Error("'" + p.path + "' reached the end of the input, but parts follow it");
        at = p.start + p.count;
    }
    if (!parts.back().head.at("ended").get<bool>())
        throw Error("the last part ends at frame " + std::to_string(at - 1) +
                    " before the end of the input: a part is missing");
}

// The metadata findings of --expect: the input, read as the parts read it, against the profile.
std::vector<FileFinding> expectFindings(const Json &head, const DeliveryProfile &profile, uint64_t count) {
    const Json &raw = head.at("raw");
    RawOptions r;
    r.width = raw.at("width").get<uint32_t>();
    r.height = raw.at("height").get<uint32_t>();
    r.format = parsePixelFormat(raw.at("format").get<std::string>());
    r.haveFormat = raw.at("haveFormat").get<bool>();
    r.rate = {raw.at("rate").at(0).get<uint32_t>(), raw.at("rate").at(1).get<uint32_t>()};
    r.startTimecode = raw.at("startTimecode").get<std::string>();
    const std::string input = head.at("input").get<std::string>();
    if (input == "-")
        throw Error("--expect reads the input's metadata again: the parts were read from standard input");
    return checkDeliveryProfile(profile, openSource(input, r)->info(), count);
}

int runQcMerge(const QcMergeOptions &o) {
    if (!o.report.empty())
        throw Error("--report needs the pictures (thumbnails, scopes, zoom crops), which parts do not carry: "
                    "run kxvideo qc --report on the whole file");
    std::vector<uint32_t> failKinds;
    std::string pictureFailOn = o.failOn;
    const std::vector<std::string> fileFailKinds = takeFileChecks(pictureFailOn);
    if (!pictureFailOn.empty()) failKinds = parseQcEventKinds(pictureFailOn);
    std::optional<DeliveryProfile> profile;
    if (!o.expect.empty()) profile = loadDeliveryProfile(o.expect);

    std::vector<Part> parts;
    for (const std::string &path : o.parts) parts.push_back(loadPart(path));
    checkParts(parts);
    const Json &head = parts.front().head, &last = parts.back().head;

    std::vector<QcSegmentFrame> frames;
    for (Part &p : parts)
        for (QcSegmentFrame &f : p.frames) {
            if (!frames.empty() && f.index <= frames.back().index)
                throw Error("'" + p.path + "': frame " + std::to_string(f.index) + " out of order");
            frames.push_back(f);
        }
    qcRecountSequence(frames);

    const Json &tc = head.at("timecode");
    TimecodeBase timecode;
    timecode.rate = {tc.at("num").get<uint32_t>(), tc.at("den").get<uint32_t>()};
    timecode.start = tc.at("start").get<uint64_t>();
    timecode.drop = tc.at("drop").get<bool>();
    const std::string rules = head.at("rules").get<std::string>();
    const Json &st = head.at("settings");
    QcSettingsText settings;
    settings.thresholds = st.at("thresholds").get<std::vector<std::string>>();
    settings.disabled = st.at("disable").get<std::string>();
    QcEventLayer events(rules, timecode.rate);
    splitSettings(settings, events);
    const bool judged = parts.front().judged;
    for (const Part &p : parts)
        if (p.judged != judged)
            throw Error("'" + p.path + "' and '" + parts.front().path + "' differ in rules");
    std::string measuresText;
    auto addMeasures = [&measuresText](const Json &m) {
        measuresText += std::string(measuresText.empty() ? "\n  " : ",\n  ") + m.dump();
    };
    std::vector<QcEvent> found;
    if (judged) {
        // The broadcast rules: each part judged the events that begin in it; the field order is
        // judged here over every frame, as a whole-file run does at its end.
        for (const Part &p : parts) {
            found.insert(found.end(), p.events.begin(), p.events.end());
            for (const KXQCFIELDORDERFRAME &f : p.fieldOrder) events.pushFieldOrder(f);
            for (const Json &m : p.measures) addMeasures(m);
        }
    } else {
        // The strict rules judge the records alone: from the joined records, in frame order. The
        // layer's own measures need the pictures, which the strict rules do not take: null, as in
        // a whole-file run.
        for (const QcSegmentFrame &f : frames) {
            events.push(f.record, f.index, nullptr, nullptr);
            addMeasures(events.frameMeasures(f.index));
        }
    }

    const uint64_t count = frames.size();
    const std::string inputError = last.at("inputError").get<std::string>();
    const bool endedEarly = last.at("endedEarly").get<bool>();
    std::vector<FileFinding> fileEvents;
    for (const Part &p : parts)
        for (const Json &f : p.head.at("fileFindings"))
            fileEvents.push_back({f.at("kind").get<std::string>(), f.at("hasFrame").get<bool>(),
                                  f.at("frame").get<uint64_t>(), f.at("message").get<std::string>()});
    // In frame order, as a whole-file run lists them, after the metadata findings.
    std::stable_sort(fileEvents.begin(), fileEvents.end(),
                     [](const FileFinding &a, const FileFinding &b) { return a.frame < b.frame; });
    if (count == 0 && inputError.empty())
        throw Error("'" + head.at("input").get<std::string>() + "' holds no frame");
    if (profile) {
        const std::vector<FileFinding> m = expectFindings(head, *profile, count);
        fileEvents.insert(fileEvents.begin(), m.begin(), m.end());
    }
    if (!inputError.empty())
        events.addFileEvent(inputError.find("truncated") != std::string::npos ? KXQC_EVENT_TRUNCATED
                                                                              : KXQC_EVENT_DECODE_ERROR,
                            count ? count - 1 : 0, inputError);
    for (const FileFinding &f : fileEvents) {
        const bool early = f.message.find("truncated") != std::string::npos || endedEarly;
        const uint32_t kind = f.kind == kFileCheckMetadata ? KXQC_EVENT_METADATA
                              : early                      ? KXQC_EVENT_TRUNCATED
                                                           : KXQC_EVENT_DECODE_ERROR;
        events.addFileEvent(kind, f.hasFrame ? f.frame : (count ? count - 1 : 0), f.message);
    }
    {
        const std::vector<QcEvent> rest = events.finish();
        found.insert(found.end(), rest.begin(), rest.end());
        std::stable_sort(found.begin(), found.end(), [](const QcEvent &a, const QcEvent &b) {
            return a.firstFrame != b.firstFrame ? a.firstFrame < b.firstFrame : a.kind < b.kind;
        });
    }

    uint64_t failures = countFileFindings(fileEvents, fileFailKinds);
    for (const QcEvent &e : found)
        if (std::find(failKinds.begin(), failKinds.end(), e.kind) != failKinds.end()) ++failures;

    const bool json = o.json || !o.output.empty();
    const bool onStdout = json && (o.output.empty() || o.output == "-");
    if (json) {
        // The layout of `kxvideo qc --json`.
        TextOut out(o.output.empty() ? "-" : o.output);
        out.put("{\n\"stream\": " + head.at("stream").dump() + ",\n\"frames\": [");
        for (size_t i = 0; i < frames.size(); ++i)
            out.put(std::string(i ? ",\n  " : "\n  ") +
                    qcFrameJson(frames[i].record, frames[i].index, timecode.at(frames[i].index)).dump());
        Json summary;
        summary["frames"] = count;
        summary["events"] = found.size();
        if (!fileEvents.empty() || profile) summary["fileEvents"] = fileEvents.size();
        if (!inputError.empty()) summary["inputError"] = inputError;
        if (!failKinds.empty() || !fileFailKinds.empty()) {
            Json keys = Json::array();
            for (uint32_t k : failKinds) keys.push_back(qcEventKey(k));
            for (const std::string &k : fileFailKinds) keys.push_back(k);
            summary["failOn"] = keys;
            summary["failed"] = failures > 0;
        }
        out.put("\n],\n\"events\": " + qcEventsJson(found, timecode).dump(2) + ",\n\"fileEvents\": " +
                fileFindingsJson(fileEvents, timecode).dump(2) + ",\n\"frameMeasures\": [" + measuresText +
                "\n]" + ",\n\"summary\": " + summary.dump() + "\n}\n");
        out.close();
    }
    FILE *human = onStdout ? (isatty(STDERR_FILENO) ? stderr : nullptr) : stdout;
    if (human) {
        const Json &s = head.at("stream");
        std::fprintf(human, "%s: %llux%llu %s, %s fps, %llu frames (%s - %s), %s rules, %zu parts\n",
                     s.at("input").get<std::string>().c_str(),
                     static_cast<unsigned long long>(s.at("width").get<uint64_t>()),
                     static_cast<unsigned long long>(s.at("height").get<uint64_t>()),
                     s.at("format").get<std::string>().c_str(), s.at("rate").get<std::string>().c_str(),
                     static_cast<unsigned long long>(count), timecode.at(0).c_str(),
                     timecode.at(frames.empty() ? 0 : frames.back().index).c_str(), rules.c_str(),
                     parts.size());
        std::fprintf(human, "events:\n");
        qcPrintEvents(human, found, timecode);
        if (!fileEvents.empty() || profile) {
            std::fprintf(human, "file events:\n");
            printFileFindings(human, fileEvents, timecode);
        }
    }
    if (!inputError.empty() || endedEarly) {
        std::fprintf(stderr, "kxvideo qc-merge: the input ended early; %llu frames were analysed\n",
                     static_cast<unsigned long long>(count));
        return 1;
    }
    if (failures > 0) {
        std::fprintf(stderr, "kxvideo qc-merge: %llu event%s of the --fail-on checks\n",
                     static_cast<unsigned long long>(failures), failures == 1 ? "" : "s");
        return kFailStatus;
    }
    return 0;
}

const Registrar reg(
    "qc-merge", "Joins the parts of kxvideo qc --segment into the whole file's report", [](CLI::App &sub) {
        auto o = std::make_shared<QcMergeOptions>();
        sub.add_option("parts", o->parts, "the parts, in any order")->required();
        sub.add_flag("--json", o->json, "write the report as kxvideo qc --json does (on by itself with -o)");
        sub.add_option("-o,--output", o->output, "file for --json (default: standard output)");
        sub.add_option("--fail-on", o->failOn,
                       "exit with status 2 when an event of these checks occurs, as kxvideo qc --fail-on");
        sub.add_option("--expect", o->expect,
                       "delivery profile to check the input's metadata against, as kxvideo qc --expect "
                       "(reads the input named in the parts again); repeatable");
        sub.add_option("--report", o->report,
                       "refused: the HTML report needs the pictures (run kxvideo qc --report)");
        return [o] { return runQcMerge(*o); };
    });

} // namespace
} // namespace kxtool
