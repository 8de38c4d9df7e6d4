// The quality-control engine of `kxvideo qc` and `kxvideo demo`: the record built from the
// command-line settings, the sequence runner over the library's sequence interface, the per-frame
// report (JSON object, CSV row), the events and the terminal summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/frame.h"
#include "io/media.h"
#include "io/qc_events.h"
#include "io/report.h"
#include "kxvideo.h"

namespace kxtool {

// Settings of a run as the user gives them.
struct QcSettingsText {
    std::vector<std::string> thresholds; // NAME=VALUE, NAME a threshold of qcThresholdNames()
    std::string region;                  // LEFT,TOP,WIDTH,HEIGHT (empty: the whole picture)
    uint32_t samplingPercent = 0;        // 0 or 100: every row and column
    std::string disabled;                // check groups of the record, comma-separated
    std::string expectFieldOrder;        // progressive, tff, bff
    std::string expectCadence;           // progressive, interlaced, fields, frames
    bool pq = false;                     // luma is PQ coded: measure the light level
};

std::string qcThresholdNames();
std::string qcCheckGroupNames();
// Every threshold with its default, unit and meaning, then every check group, one a line.
std::string qcSettingsList();

// The record every frame of the run starts from; throws Error for a bad setting. The region is
// checked against the picture size.
QCRECORD qcBuildRecord(const QcSettingsText &settings, uint32_t width, uint32_t height);

// Runs frames through one sequence context: each frame is analysed against the one before it, in
// the library's layout 11 (8-bit content) or 14 (10-bit content).
class QcSequenceRunner {
  public:
    explicit QcSequenceRunner(const QCRECORD &config);
    ~QcSequenceRunner();
    QcSequenceRunner(const QcSequenceRunner &) = delete;
    QcSequenceRunner &operator=(const QcSequenceRunner &) = delete;

    // Analyses the next frame; a change of size or depth starts a new sequence.
    const QCRECORD &analyse(const Frame &frame);
    const QCRECORD &record() const { return record_; }

  private:
    struct Surface;
    kxqcThreaded *context_ = nullptr;
    QCRECORD config_;
    QCRECORD record_;
    std::unique_ptr<Surface> current_, previous_;
    std::unique_ptr<Surface> spare_; // the picture before the previous one, its buffer reused
};

// What the record of one frame shows, for the event builder.
QcObservation qcObserve(const QCRECORD &record, uint64_t frame);

// One frame's measures and verdicts, as a JSON object and as a CSV row (same fields).
Json qcFrameJson(const QCRECORD &record, uint64_t frame, const std::string &timecode);
std::string qcCsvHeader();
std::string qcCsvRow(const QCRECORD &record, uint64_t frame, const std::string &timecode);

Json qcEventsJson(const std::vector<QcEvent> &events, const Rational &rate);
// "frames 10-13  00:00:00:10 - 00:00:00:13" style lines, one per event, or "no events".
void qcPrintEvents(FILE *out, const std::vector<QcEvent> &events, const Rational &rate);
// The same with timecodes from a stream's start timecode.
Json qcEventsJson(const std::vector<QcEvent> &events, const TimecodeBase &timecode);
void qcPrintEvents(FILE *out, const std::vector<QcEvent> &events, const TimecodeBase &timecode);
// "frame 10" or "frames 10-13".
std::string qcFrameRange(const QcEvent &event);

} // namespace kxtool
