// kxvideo qc INPUT: quality control of a whole sequence through the library's sequence
// interface, with a summary of events as frame and timecode ranges, per-frame JSON or CSV, and an
// exit status for chosen checks (--fail-on).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <optional>
#include <unistd.h>

#include "command.h"
#include "delivery_profile.h"
#include "io/analysis_frame.h"
#include "io/cpus.h"
#include "io/file_findings.h"
#include "io/read_ahead.h"
#include "io/stream_report.h"
#include "qc_engine.h"
#include "qc_report.h"
#include "qc_segment.h"

namespace kxtool {
namespace {

// Exit status when an event of a --fail-on check occurred (1 is kept for errors).
constexpr int kFailStatus = 2;
// Frames read and packed ahead of the analysis: a few, so that a slow read or decode of one
// frame does not stall it.
constexpr size_t kReadAhead = 3;

// Frames analysed at once: one picture's analysis leaves cores idle in its serial steps, and the
// next picture's fills them; more than three gain little on common machines and hold more
// buffers. One for one or two threads (--threads 1: segments side by side).
unsigned framesInFlight(uint32_t threads) {
    return std::clamp<uint32_t>((threads ? threads : processorCount()) / 2, 1, 3);
}

struct QcCommandOptions {
    std::string input;
    InputOptions in;
    QcSettingsText settings;
    uint64_t frames = 0;
    bool json = false;
    bool csv = false;
    std::string output;
    std::string failOn;
    std::vector<std::string> expect;    // delivery profile: JSON files or KEY=VALUE items
    std::string rules = "broadcast";    // broadcast, strict or a JSON rule file
    std::string evidence;               // folder for the evidence pictures
    std::string report;                 // --report: the HTML report
    std::vector<uint64_t> reportFrames; // --report-frames: frames with scopes in the report
    std::string segment;                // --segment START:DURATION: a part for kxvideo qc-merge
    uint32_t threads = 0;               // --threads: the library's threads (0: every processor)
};

} // namespace

// Splits --threshold and --disable between the record (its thresholds and check groups) and the
// event layer (its limits "kind.name" and its kind keys); a record group also switches off the
// events it feeds.
void splitSettings(QcSettingsText &record, QcEventLayer &events) {
    std::vector<std::string> recordThresholds;
    for (const std::string &t : record.thresholds) {
        const size_t eq = t.find('=');
        const std::string name = t.substr(0, eq);
        if (eq == std::string::npos || name.find('.') == std::string::npos) {
            recordThresholds.push_back(t);
            continue;
        }
        char *end = nullptr;
        const double v = std::strtod(t.c_str() + eq + 1, &end);
        if (end == t.c_str() + eq + 1 || *end != '\0')
            throw Error("bad --threshold '" + t + "' (use NAME=VALUE)");
        events.setLimit(name, v);
    }
    record.thresholds = recordThresholds;
    std::string groups;
    size_t pos = 0;
    const std::string &list = record.disabled;
    while (pos <= list.size()) {
        const size_t end = std::min(list.find(',', pos), list.size());
        const std::string key = list.substr(pos, end - pos);
        pos = end + 1;
        if (key.empty()) continue;
        if (isQcEventKey(key)) {
            events.disable(static_cast<uint32_t>(kxqcEventKindByKey(key.c_str())));
            continue;
        }
        for (uint32_t k : qcKindsOfGroup(key)) events.disable(k);
        groups += (groups.empty() ? "" : ",") + key;
    }
    record.disabled = groups;
}

namespace {

// The frames the evidence pictures show, read again from a file input.
void writeEvidence(const QcCommandOptions &o, const std::vector<QcEvent> &events) {
    std::error_code ec;
    std::filesystem::create_directories(o.evidence, ec);
    if (ec) throw Error("cannot create the folder '" + o.evidence + "': " + ec.message());
    if (o.input == "-") {
        std::fprintf(stderr,
                     "kxvideo qc: --evidence needs a file input (standard input cannot be read twice)\n");
        return;
    }
    uint64_t lastNeeded = 0;
    for (const QcEvent &e : events) lastNeeded = std::max(lastNeeded, e.firstFrame);
    auto src = openSource(o.input, o.in.raw());
    Frame frame;
    try {
        while (src->next(frame) && frame.index <= lastNeeded)
            for (size_t i = 0; i < events.size(); ++i)
                if (events[i].firstFrame == frame.index && events[i].kind != KXQC_EVENT_TRUNCATED)
                    qcWriteEvidence(qcEvidencePath(o.evidence, i + 1, events[i]), frame, events[i]);
    } catch (const Error &) {
        // A damaged end of the input: the pictures before it are written.
    }
}

} // namespace

static const char *interlaceName(Interlace i) {
    switch (i) {
    case Interlace::Progressive:
        return "progressive";
    case Interlace::TopFirst:
        return "top field first";
    case Interlace::BottomFirst:
        return "bottom field first";
    case Interlace::Mixed:
        return "mixed";
    default:
        return "unknown";
    }
}

Json qcStreamJson(const std::string &input, const std::string &rules, const StreamInfo &info) {
    Json stream;
    stream["input"] = input;
    stream["width"] = info.width;
    stream["height"] = info.height;
    stream["format"] = formatInfo(info.format).name;
    stream["rate"] = std::to_string(info.rate.num) + "/" + std::to_string(info.rate.den);
    stream["interlace"] = interlaceName(info.interlace);
    stream["rules"] = rules;
    stream["startTimecode"] = info.timecodeAt(0);
    stream["file"] = streamJson(info); // what the file says about itself (as kxvideo info --json)
    return stream;
}

namespace {

int runQc(const QcCommandOptions &opts) {
    QcCommandOptions o = opts;
    if (o.threads) kxSetConfigDword("KXVideo", "Threads", o.threads);
    if (!o.segment.empty()) {
        if (o.json || o.csv || !o.report.empty() || !o.expect.empty() || !o.failOn.empty() || o.frames)
            throw Error("--segment writes a part for kxvideo qc-merge: give --expect and --fail-on to "
                        "qc-merge, --json, --csv, --report and --frames to a whole-file run");
        return runQcSegment({o.input, o.in.raw(), o.settings, o.rules, o.segment, o.output, o.evidence});
    }
    std::vector<uint32_t> failKinds;
    // File-level checks (decode, metadata) are taken out of the list before the picture checks.
    std::string pictureFailOn = o.failOn;
    const std::vector<std::string> fileFailKinds = takeFileChecks(pictureFailOn);
    if (!pictureFailOn.empty()) failKinds = parseQcEventKinds(pictureFailOn);
    std::optional<DeliveryProfile> profile;
    if (!o.expect.empty()) profile = loadDeliveryProfile(o.expect);

    auto src = openSource(o.input, o.in.raw());
    src->collectFindings();
    src->viewFileBytes(); // frames are packed from the file's bytes, not from a copy
    const StreamInfo info = src->info();
    // The next frames are read and packed into the analysis layout on a thread of their own
    // while this one is analysed.
    const FrameSource &file = *src;
    auto ahead = std::make_unique<ReadAheadSource>(std::move(src), o.frames ? o.frames : UINT64_MAX, kReadAhead,
                                                   [&file](const Frame &read, Frame &packed) {
                                                       toAnalysisFrame(read, packed);
                                                       file.checkViewed(read);
                                                   });
    ReadAheadSource &reader = *ahead;
    src = std::move(ahead);
    // A file that says it is PQ coded gets its light level measured, as --pq asks.
    QcEventLayer events(o.rules, info.rate);
    events.setThreads(o.threads);
    QcSettingsText settings = o.settings;
    splitSettings(settings, events);
    if (info.transfer == 16) settings.pq = true;
    const QCRECORD config = qcBuildRecord(settings, info.width, info.height);
    QcSequenceRunner runner(config, framesInFlight(o.threads));
    // The event layer's thread reads the runner's surfaces: it is done before they are released.
    struct Settle {
        QcEventLayer &layer;
        ~Settle() { layer.settle(); }
    } settle{events};

    const bool machine = o.json || o.csv;
    const bool machineOnStdout = machine && (o.output.empty() || o.output == "-");
    std::unique_ptr<TextOut> out;
    if (machine) out = std::make_unique<TextOut>(o.output.empty() ? "-" : o.output);

    const Json stream = qcStreamJson(o.input, o.rules, info);
    if (o.json) out->put("{\n\"stream\": " + stream.dump() + ",\n\"frames\": [");
    if (o.csv) out->put(qcCsvHeader() + "\n");

    const uint64_t limit = o.frames ? o.frames : std::numeric_limits<uint64_t>::max();
    Progress progress("qc", o.frames ? std::min(o.frames, info.frameCount ? info.frameCount : o.frames)
                                     : info.frameCount);
    // --report: gathers the run's own values for the HTML report.
    std::unique_ptr<QcReportCollector> report;
    if (!o.report.empty()) report = std::make_unique<QcReportCollector>(o.report, o.input, info, config);
    if (report) report->setScopeFrames(o.reportFrames);

    Frame packed;
    std::deque<Frame> read;  // the frames being analysed, as read, oldest first
    std::vector<Frame> used; // their buffers, for the next reads
    uint64_t count = 0;
    std::string measuresText; // the "frameMeasures" list of the JSON output
    auto addMeasures = [&measuresText](const Json &m) {
        measuresText += std::string(measuresText.empty() ? "\n  " : ",\n  ") + m.dump();
    };
    uint64_t lastIndex = 0; // the frame pushed last to the event layer
    std::string inputError; // damage the source reports by throwing ends the run with what was read
    bool inputDone = false;
    for (;;) {
        // The runner's frames in flight are kept full; the frames before damage are all analysed.
        while (!inputDone && runner.pending() < runner.inFlight() && count + runner.pending() < limit) {
            Frame next;
            if (!used.empty()) {
                next = std::move(used.back());
                used.pop_back();
            }
            try {
                if (!reader.next(next, packed)) {
                    inputDone = true;
                    break;
                }
            } catch (const Error &e) {
                inputError = e.what();
                inputDone = true;
                break;
            }
            runner.submit(packed);
            read.push_back(std::move(next));
        }
        if (runner.pending() == 0) break;
        const QCRECORD &r = runner.collect();
        Frame frame = std::move(read.front());
        read.pop_front();
        // The event layer's own measures of each picture: a list of their own in the JSON, beside
        // the record's in the report. For the JSON alone they are taken one frame late, once the
        // layer's thread has finished that frame, so the rules keep running beside the analysis.
        if (o.json && !report && count) addMeasures(events.frameMeasures(lastIndex));
        events.push(r, frame.index, runner.currentSurface(), runner.previousSurface());
        lastIndex = frame.index;
        const std::string tc = info.timecodeAt(frame.index);
        Json frameJson = qcFrameJson(r, frame.index, tc);
        Json measures;
        if (report) measures = events.frameMeasures(frame.index);
        if (o.json) {
            out->put(std::string(count ? ",\n  " : "\n  ") + frameJson.dump());
            if (report) addMeasures(measures);
        }
        if (report) {
            frameJson["gamut"] = std::move(measures["gamut"]);
            frameJson["pse"] = std::move(measures["pse"]);
            report->addFrame(frameJson, frame);
        }
        if (o.csv) out->put(qcCsvRow(r, frame.index, tc) + "\n");
        ++count;
        progress.update(count);
        used.push_back(std::move(frame));
    }
    progress.finish();
    if (o.json && !report && count) addMeasures(events.frameMeasures(lastIndex));
    if (count == 0 && inputError.empty()) throw Error("'" + o.input + "' holds no frame");
    if (!inputError.empty())
        events.addFileEvent(inputError.find("truncated") != std::string::npos ? KXQC_EVENT_TRUNCATED
                                                                              : KXQC_EVENT_DECODE_ERROR,
                            count ? count - 1 : 0, inputError);
    const std::vector<FileFinding> fileEvents = qcFileFindings(*src, profile ? &*profile : nullptr, count);
    // The file's own findings join the event list under the event keys too.
    for (const FileFinding &f : fileEvents) {
        const bool early = f.message.find("truncated") != std::string::npos || src->endedEarly();
        const uint32_t kind = f.kind == kFileCheckMetadata ? KXQC_EVENT_METADATA
                              : early                      ? KXQC_EVENT_TRUNCATED
                                                           : KXQC_EVENT_DECODE_ERROR;
        events.addFileEvent(kind, f.hasFrame ? f.frame : (count ? count - 1 : 0), f.message);
    }
    const std::vector<QcEvent> found = events.finish();

    uint64_t failures = countFileFindings(fileEvents, fileFailKinds);
    for (const QcEvent &e : found)
        if (std::find(failKinds.begin(), failKinds.end(), e.kind) != failKinds.end()) ++failures;

    if (o.json) {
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
        out->put("\n],\n\"events\": " + qcEventsJson(found, info.timecode).dump(2) + ",\n\"fileEvents\": " +
                 fileFindingsJson(fileEvents, info.timecode).dump(2) + ",\n\"frameMeasures\": [" +
                 measuresText + "\n]" + ",\n\"summary\": " + summary.dump() + "\n}\n");
    }
    if (out) out->close();
    if (!o.evidence.empty() && !found.empty()) writeEvidence(o, found);

    if (report) {
        std::vector<std::string> failKeys;
        for (uint32_t k : failKinds) failKeys.push_back(qcEventKey(k));
        for (const std::string &k : fileFailKinds) failKeys.push_back(k);
        const RawOptions raw = o.in.raw();
        report->write(
            qcEventsJson(found, info.timecode), fileFindingsJson(fileEvents, info.timecode), failKeys,
            profile ? &*profile : nullptr, failures > 0, o.rules,
            [&]() -> std::unique_ptr<FrameSource> {
                if (o.input == "-") return nullptr;
                return openSource(o.input, raw);
            },
            [&](const std::string &name) { return events.limit(name); });
    }

    // The summary goes to the terminal; with the machine output on standard output it moves to
    // standard error, and only when that is a terminal.
    FILE *human = machineOnStdout ? (isatty(STDERR_FILENO) ? stderr : nullptr) : stdout;
    if (human) {
        std::fprintf(human, "%s: %ux%u %s, %s fps, %llu frames (%s - %s), %s rules\n", o.input.c_str(),
                     info.width, info.height, formatInfo(info.format).name,
                     stream["rate"].get<std::string>().c_str(), static_cast<unsigned long long>(count),
                     info.timecodeAt(0).c_str(), info.timecodeAt(lastIndex).c_str(), o.rules.c_str());
        std::fprintf(human, "events:\n");
        qcPrintEvents(human, found, info.timecode);
        if (!fileEvents.empty() || profile) {
            std::fprintf(human, "file events:\n");
            printFileFindings(human, fileEvents, info.timecode);
        }
    }
    if (!inputError.empty()) {
        std::fprintf(stderr, "kxvideo qc: %s\n", inputError.c_str());
        return 1;
    }
    if (src->endedEarly()) {
        // The frames before the damage were analysed and reported; the run still failed.
        std::fprintf(stderr, "kxvideo qc: the input ended early; %llu frames were analysed\n",
                     static_cast<unsigned long long>(count));
        return 1;
    }
    if (failures > 0) {
        std::fprintf(stderr, "kxvideo qc: %llu event%s of the --fail-on checks\n",
                     static_cast<unsigned long long>(failures), failures == 1 ? "" : "s");
        return kFailStatus;
    }
    return 0;
}

const Registrar
    reg("qc", "Quality control of a whole sequence: events as frame and timecode ranges", [](CLI::App &sub) {
        auto o = std::make_shared<QcCommandOptions>();
        sub.add_option(
               "input", o->input,
               "input: a media file (MOV, MP4, MXF, MKV, TS ...), raw frames, .y4m, or - for standard input")
            ->required();
        o->in.add(sub);
        sub.add_option("--frames", o->frames, "analyse at most this many frames");
        sub.add_flag_callback(
            "--list-thresholds",
            [] {
                std::fputs(qcSettingsList().c_str(), stdout);
                throw CLI::Success();
            },
            "print every threshold (default, unit, meaning) and check group, then exit");
        sub.add_option(
            "--rules", o->rules,
            "event rules: broadcast (default), strict (every finding of the record) or a JSON rule file");
        sub.add_option("--threshold", o->settings.thresholds,
                       "NAME=VALUE, repeatable; NAME a record threshold (" + qcThresholdNames() +
                           ") or an event limit (" + qcEventLimitNames() + ")");
        sub.add_option("--region", o->settings.region,
                       "region of interest LEFT,TOP,WIDTH,HEIGHT (default: the picture)");
        sub.add_option("--sampling", o->settings.samplingPercent,
                       "percentage of rows and columns analysed (1-100; 25 analyses every 4th)");
        sub.add_option(
            "--disable", o->settings.disabled,
            "checks to switch off, comma-separated: event keys (as --fail-on) or check groups of the "
            "record (" +
                qcCheckGroupNames() + ")");
        sub.add_option("--expect-field-order", o->settings.expectFieldOrder, "progressive, tff or bff");
        sub.add_option("--expect-cadence", o->settings.expectCadence,
                       "progressive, interlaced, fields or frames");
        sub.add_flag("--pq", o->settings.pq,
                     "luma is PQ coded: measure the display light level (on by itself for files tagged PQ)");
        auto *json = sub.add_flag("--json", o->json, "write one JSON object per frame and the event list");
        auto *csv = sub.add_flag("--csv", o->csv, "write one CSV row per frame");
        json->excludes(csv);
        sub.add_option("-o,--output", o->output, "file for --json or --csv (default: standard output)");
        sub.add_option(
            "--evidence", o->evidence,
            "folder for a PNG crop of the first frame of each event, the spot marked (file input)");
        std::string kinds;
        for (uint32_t k = 0; k < KXQC_EVENT_KIND_COUNT; ++k)
            kinds += std::string(kinds.empty() ? "" : ", ") + qcEventKey(k);
        sub.add_option("--fail-on", o->failOn,
                       "exit with status 2 when an event of these checks occurs (comma-separated: " + kinds +
                           ", decode, metadata, all)");
        sub.add_option(
            "--expect", o->expect,
            "delivery profile to check the file's metadata against: a JSON file, or KEY=VALUE items "
            "(width, height, frameRate, scan, fieldOrder, bitDepth, chroma, colourPrimaries, transfer, "
            "matrix, range, startTimecode, minDuration, maxDuration ...); repeatable");
        sub.add_option(
            "--report", o->report,
            "write a self-contained HTML report (timeline, graphs, thumbnails, scopes) to this file");
        sub.add_option("--report-frames", o->reportFrames,
                       "frames whose waveform and vectorscope the report shows, comma-separated (default: "
                       "the middle frame)")
            ->delimiter(',');
        sub.add_option("--segment", o->segment,
                       "analyse one piece START:DURATION, frames (250:250) or timecodes from the first "
                       "frame (00:00:10:00:00:00:10:00), into a part (-o) for kxvideo qc-merge");
        sub.add_option(
            "--threads", o->threads,
            "threads of the analysis (default: every processor; 1 when segments run side by side); "
            "half as many frames, at most 3, are analysed at once");
        return [o] { return runQc(*o); };
    });

} // namespace
} // namespace kxtool
