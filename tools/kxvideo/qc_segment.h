// Segment-parallel quality control: `kxvideo qc FILE --segment START:DURATION -o PART` analyses
// one piece of a file into a part, and `kxvideo qc-merge PART...` joins the parts into the report
// of one whole-file run.
//
// A part starts its sequence kQcWarmupFrames frames before START, so every window of the sequence
// interface (30 pictures of flashes, frozen pictures, scene changes and displacements, the
// 12-picture cadence ring) holds at START what it holds in a whole-file run. What reaches back
// further is rebuilt by the merge from the joined records, in frame order: the run lengths of the
// frozen, scene-change and displacement checks, the cadence mismatch count, and the change-spike
// check (its 12 held samples may lie any distance back).
//
// Events: the strict rules judge the records alone, so the merge runs them over the joined
// records. The broadcast rules also judge the pictures, which only the parts have: a part runs
// them from a warm-up longer by the rules' memory (kxqcEventsMemoryFrames), goes on past its end
// until every event that begins in it has closed (kxqcEventsOpenSince), and keeps the events that
// begin in its own frames; each event is thus judged whole by the one part it begins in. The field
// order, judged over the whole stream, is judged by the merge from each frame's inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/media.h"
#include "io/report.h"
#include "qc_engine.h"
#include "qc_event_layer.h"

namespace kxtool {

// One restart frame and the 30 pictures of the longest window.
constexpr uint64_t kQcWarmupFrames = 31;

struct QcSegmentJob {
    std::string input;
    RawOptions raw;
    QcSettingsText settings;
    std::string rules;
    std::string segment; // START:DURATION
    std::string output;  // the part (JSON); "-" or empty: standard output
    std::string evidence; // folder for the evidence pictures of the events the part owns
};

// "START:DURATION" in frames ("250:250") or as two timecodes counted from the first frame
// ("00:00:10:00:00:00:10:00"); throws Error for anything else or a zero duration.
struct QcSegmentRange {
    uint64_t start = 0, count = 0;
};
QcSegmentRange parseQcSegment(const std::string &text, const Rational &rate);

int runQcSegment(const QcSegmentJob &job);

// One analysed frame of a joined sequence.
struct QcSegmentFrame {
    uint64_t index = 0;
    bool restart = false; // analysed without a previous picture
    QCRECORD record{};
};

// Rebuilds, in frame order, the fields that depend on more history than a part's warm-up holds:
// the run lengths, the cadence mismatch count and the change-spike check, as the sequence
// interface computes them.
void qcRecountSequence(std::vector<QcSegmentFrame> &frames);

// Defined with `kxvideo qc`: splits --threshold and --disable between the record and the event
// layer; and the "stream" object of the qc JSON report.
void splitSettings(QcSettingsText &record, QcEventLayer &events);
Json qcStreamJson(const std::string &input, const std::string &rules, const StreamInfo &info);

} // namespace kxtool
