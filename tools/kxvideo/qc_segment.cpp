// kxvideo qc --segment: one piece of a file analysed into a part, and the sequence fields the
// merge rebuilds over the joined parts.
#include "qc_segment.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "delivery_profile.h"
#include "io/file_findings.h"

namespace kxtool {
namespace {

constexpr double kSpikeDefaultRatio = 2.5; // the sequence interface's default ratioLimit
constexpr double kSpikeFloor = 0.002;      // smallest change that is a sample, and smallest mean
constexpr uint32_t kSpikeSamples = 12;     // samples the change-spike check holds

uint64_t framesOf(const std::string &text, const Rational &rate) {
    if (text.find(':') == std::string::npos && text.find(';') == std::string::npos) {
        char *end = nullptr;
        const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
        if (text.empty() || text[0] == '-' || *end != '\0')
            throw Error("bad --segment position '" + text + "'");
        return v;
    }
    // A timecode counted from the first frame: 00:00:10:00 is frame 250 at 25 fps.
    return parseTimecode(text, rate);
}

// The change-spike rule of the sequence interface over the held samples `ring` (oldest first).
void spikeStep(std::vector<double> &ring, uint32_t &count, QCRECORD &r) {
    QcSpikeCheck &s = r.changeSpike;
    const double v = s.difference;
    const double limit = s.ratioLimit > 0.0 ? s.ratioLimit : kSpikeDefaultRatio;
    const bool sceneChange = r.sceneChange.status == KX_QC_DETECTED,
               frozen = r.frozenFrame.status == KX_QC_DETECTED;
    double mean = 0.0, ratio = 0.0;
    bool spike = false;
    if (!ring.empty()) {
        double sum = 0.0;
        for (double x : ring) sum += x;
        mean = sum / static_cast<double>(ring.size());
        if (ring.size() >= 3 && mean >= kSpikeFloor) {
            ratio = v / mean;
            if (!sceneChange) spike = !frozen && ratio >= limit;
            if (spike) ++count;
        }
    }
    if (!spike && !sceneChange && !frozen && v >= kSpikeFloor) {
        if (ring.size() == kSpikeSamples) ring.erase(ring.begin());
        ring.push_back(v);
    }
    s.status = spike ? KX_QC_DETECTED : KX_QC_PASS;
    s.spikeCount = count;
    s.windowMean = mean;
    s.ratio = ratio;
    s.windowSamples = static_cast<uint32_t>(ring.size());
    s.score = ratio > 0.0 ? std::min(ratio / limit, 1.0) : 0.0;
}

} // namespace

QcSegmentRange parseQcSegment(const std::string &text, const Rational &rate) {
    // Frames "START:DURATION" have one separator; timecodes "HH:MM:SS:FF:HH:MM:SS:FF" seven.
    std::vector<size_t> cuts;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == ':' || text[i] == ';') cuts.push_back(i);
    const bool frames = cuts.size() == 1, timecodes = cuts.size() == 7;
    if (!frames && !timecodes)
        throw Error(
            "bad --segment '" + text +
            "' (use START:DURATION in frames, 250:250, or as two timecodes, 00:00:10:00:00:00:10:00)");
    const size_t cut = frames ? cuts[0] : cuts[3];
    QcSegmentRange r;
    r.start = framesOf(text.substr(0, cut), rate);
    r.count = framesOf(text.substr(cut + 1), rate);
    if (r.count == 0) throw Error("--segment '" + text + "' has no frame");
    return r;
}

namespace {

// The first frame of each owned event, read again from the file (seeking where it can).
void writePartEvidence(const QcSegmentJob &job, const std::vector<QcEvent> &owned) {
    std::error_code ec;
    std::filesystem::create_directories(job.evidence, ec);
    if (ec) throw Error("cannot create the folder '" + job.evidence + "': " + ec.message());
    if (owned.empty()) return;
    uint64_t firstNeeded = UINT64_MAX, lastNeeded = 0;
    for (const QcEvent &e : owned)
        if (e.kind != KXQC_EVENT_TRUNCATED)
            firstNeeded = std::min(firstNeeded, e.firstFrame),
            lastNeeded = std::max(lastNeeded, e.firstFrame);
    if (firstNeeded == UINT64_MAX) return;
    auto src = openSource(job.input, job.raw);
    if (firstNeeded > 0 && src->skipTo(firstNeeded)) {
        // Check that the seek landed at or before the first frame needed.
        Frame probe;
        if (!src->next(probe) || probe.index > firstNeeded)
            src = openSource(job.input, job.raw);
        else if (probe.index == firstNeeded)
            for (size_t i = 0; i < owned.size(); ++i)
                if (owned[i].firstFrame == probe.index && owned[i].kind != KXQC_EVENT_TRUNCATED)
                    qcWriteEvidence(qcEvidencePath(job.evidence, i + 1, owned[i]), probe, owned[i]);
    }
    Frame frame;
    try {
        while (src->next(frame) && frame.index <= lastNeeded)
            for (size_t i = 0; i < owned.size(); ++i)
                if (owned[i].firstFrame == frame.index && owned[i].kind != KXQC_EVENT_TRUNCATED)
                    qcWriteEvidence(qcEvidencePath(job.evidence, i + 1, owned[i]), frame, owned[i]);
    } catch (const Error &) {
        // A damaged end of the input: the pictures before it are written.
    }
}

template <typename T>
std::string hexOfBytes(const T &v) {
    static const char digits[] = "0123456789abcdef";
    const auto *bytes = reinterpret_cast<const uint8_t *>(&v);
    std::string out(2 * sizeof v, '0');
    for (size_t i = 0; i < sizeof v; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

} // namespace

int runQcSegment(const QcSegmentJob &job) {
    auto src = openSource(job.input, job.raw);
    src->collectFindings();
    const StreamInfo info = src->info();
    const QcSegmentRange range = parseQcSegment(job.segment, info.rate);
    // The same settings as a whole-file run, refused the same way.
    QcEventLayer events(job.rules, info.rate);
    events.setThreads(0); // every processor, or the library's Threads setting (--threads)
    QcSettingsText settings = job.settings;
    splitSettings(settings, events);
    if (info.transfer == 16) settings.pq = true;
    const QCRECORD config = qcBuildRecord(settings, info.width, info.height);
    QcSequenceRunner runner(config);
    // The broadcast rules judge the pictures, which only a part has: it runs them itself, from a
    // warm-up as long as their memory, and on past its end until every event that begins in it has
    // closed. The strict rules judge the records alone; the merge runs them over the joined records.
    const bool judge = !events.strict();
    if (!judge && !job.evidence.empty())
        throw Error("with the strict rules a part does not judge events (the merge does, from the joined "
                    "records): --evidence with --segment needs the broadcast rules");
    struct Settle {
        QcEventLayer &layer;
        ~Settle() { layer.settle(); }
    } settle{events};

    const uint64_t memory = judge ? events.memoryFrames() : 0;
    const uint64_t warmup = std::min(range.start, kQcWarmupFrames + memory);
    const uint64_t first = range.start - warmup, end = range.start + range.count;
    // Seek to the key picture before the warm-up where the container allows; frames before it
    // are then never decoded.
    bool seeked = first > 0 && src->skipTo(first);
    Json frames = Json::array(), measures = Json::array(), fieldOrder = Json::array();
    Frame frame;
    bool eof = false, started = false, pastEnd = false;
    bool ownedPending = false; // the frame pushed last is one of the part's own
    uint64_t lastPushed = 0, analysedTo = 0;
    std::string inputError;
    auto collect = [&] {
        if (!ownedPending) return;
        measures.push_back(events.frameMeasures(lastPushed));
        fieldOrder.push_back(hexOfBytes(events.lastFieldOrder()));
        ownedPending = false;
    };
    Progress progress("qc", range.count);
    while (true) {
        try {
            if (!src->next(frame)) {
                eof = true;
                break;
            }
        } catch (const Error &e) {
            // Damage after the part's own frames is the next part's to report; the rules stop
            // there as a whole-file run does.
            if (!pastEnd) inputError = e.what();
            eof = !pastEnd;
            break;
        }
        if (seeked && !started && frame.index > first) {
            // The seek went past the warm-up (an index that is not exact): read from the start.
            src = openSource(job.input, job.raw);
            src->collectFindings();
            seeked = false;
            continue;
        }
        started = true;
        if (frame.index >= end) {
            pastEnd = true;
            if (!judge) break;
        }
        // Frames before the warm-up are only decoded.
        if (frame.index < first) continue;
        const QCRECORD &r = runner.analyse(frame);
        analysedTo = frame.index;
        const bool own = frame.index >= range.start && frame.index < end;
        if (judge) {
            collect();
            events.push(r, frame.index, runner.currentSurface(), runner.previousSurface());
            lastPushed = frame.index;
            ownedPending = own;
        }
        if (own) {
            frames.push_back(Json::array({frame.index, runner.previousSurface() == nullptr, hexOfBytes(r)}));
            progress.update(frame.index - range.start + 1);
        }
        if (judge && frame.index + 1 >= end) {
            collect();
            uint64_t open = 0;
            if (!events.openSince(range.start, open) || open >= end) break;
        }
    }
    progress.finish();
    if (judge) collect();
    Json owned = Json::array();
    std::vector<QcEvent> ownedEvents;
    if (judge)
        for (const QcEvent &e : events.finish())
            // Field orders are judged over the whole stream by the merge, from the frames' inputs.
            if (e.firstFrame >= range.start && e.firstFrame < end && e.kind != KXQC_EVENT_FIELDORDER) {
                owned.push_back(hexOfBytes(e));
                ownedEvents.push_back(e);
            }
    if (!job.evidence.empty()) writePartEvidence(job, ownedEvents);

    Json part;
    part["kxvideoQcPart"] = 2;
    part["input"] = job.input;
    part["rules"] = job.rules;
    part["settings"] = {{"thresholds", job.settings.thresholds},
                        {"region", job.settings.region},
                        {"sampling", job.settings.samplingPercent},
                        {"disable", job.settings.disabled},
                        {"expectFieldOrder", job.settings.expectFieldOrder},
                        {"expectCadence", job.settings.expectCadence},
                        {"pq", job.settings.pq}};
    // How the input is read, for a merge that checks its metadata (--expect).
    part["raw"] = {{"width", job.raw.width},
                   {"height", job.raw.height},
                   {"format", formatInfo(job.raw.format).name},
                   {"haveFormat", job.raw.haveFormat},
                   {"rate", {job.raw.rate.num, job.raw.rate.den}},
                   {"startTimecode", job.raw.startTimecode}};
    part["recordBytes"] = sizeof(QCRECORD);
    part["eventBytes"] = sizeof(QcEvent);
    part["stream"] = qcStreamJson(job.input, job.rules, info);
    part["timecode"] = {{"num", info.timecode.rate.num},
                        {"den", info.timecode.rate.den},
                        {"start", info.timecode.start},
                        {"drop", info.timecode.drop}};
    part["start"] = range.start;
    part["count"] = range.count;
    part["warmup"] = warmup;
    part["analysedTo"] = analysedTo; // the last frame analysed (past the end while events were open)
    // A part reports the damage of its own frames; the part that reached the end of the input
    // also what a whole-file run learns there.
    const bool ended = eof && !pastEnd;
    part["ended"] = ended;
    part["inputError"] = inputError;
    part["endedEarly"] = ended && src->endedEarly();
    Json findings = Json::array();
    for (const FileFinding &f : qcFileFindings(*src, nullptr, 0))
        if (f.hasFrame ? f.frame >= range.start && (f.frame < end || ended) : ended)
            findings.push_back(
                {{"kind", f.kind}, {"hasFrame", f.hasFrame}, {"frame", f.frame}, {"message", f.message}});
    part["fileFindings"] = findings;
    // The broadcast rules' events that begin in the part, the field-order inputs and the event
    // layer's own measures of its frames; null where the merge judges the joined records.
    part["events"] = judge ? owned : Json(nullptr);
    part["fieldOrder"] = judge ? fieldOrder : Json(nullptr);
    part["frameMeasures"] = judge ? measures : Json(nullptr);
    part["frames"] = frames;
    TextOut out(job.output.empty() ? "-" : job.output);
    out.put(part.dump() + "\n");
    out.close();
    return 0;
}

void qcRecountSequence(std::vector<QcSegmentFrame> &frames) {
    uint32_t frozenRun = 0, sceneRun = 0, displacementRun = 0, mismatches = 0, spikes = 0;
    std::vector<double> ring;
    auto run = [](uint32_t &n, QcWindowCheck &c) {
        n = c.disable != 0 || c.status != KX_QC_DETECTED ? 0 : n + 1;
        c.runLength = n;
    };
    for (QcSegmentFrame &f : frames) {
        QCRECORD &r = f.record;
        if (f.restart) {
            // A restart clears all history; the record already holds the cleared fields.
            frozenRun = sceneRun = displacementRun = mismatches = spikes = 0;
            ring.clear();
            continue;
        }
        run(frozenRun, r.frozenFrame);
        run(sceneRun, r.sceneChange);
        run(displacementRun, r.displacement);
        if (r.cadence.disable == 0) {
            if (r.cadence.cadence == KX_QC_CADENCE_MISMATCH) ++mismatches;
            r.cadence.mismatchCount = mismatches;
        }
        if (r.changeSpike.disable == 0) spikeStep(ring, spikes, r);
    }
}

} // namespace kxtool
