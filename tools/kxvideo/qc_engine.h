// The quality-control engine of `kxvideo qc` and `kxvideo demo`: the record built from the
// command-line settings, the sequence runner over the library's sequence interface, the per-frame
// report (JSON object, CSV row), the events and the terminal summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "io/frame.h"
#include "io/media.h"
#include "io/ordered_work.h"
#include "io/report.h"
#include "kxvideo.h"
#include "qc_event_layer.h"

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
// the library's layout 11 (8-bit content) or 14 (10-bit content). Several frames can be analysed
// at once (submit, then collect in order): the library's analysis of one picture leaves cores
// idle in its serial steps, which the next picture's analysis fills. The windows over the
// sequence are applied in display order, so the records are those of one frame at a time.
class QcSequenceRunner {
  public:
    // `inFlight`: frames analysed at once at most (at least 1).
    explicit QcSequenceRunner(const QCRECORD &config, unsigned inFlight = 1);
    ~QcSequenceRunner();
    QcSequenceRunner(const QcSequenceRunner &) = delete;
    QcSequenceRunner &operator=(const QcSequenceRunner &) = delete;

    // Analyses the next frame; a change of size or depth starts a new sequence. Nothing may be
    // pending (submit).
    const QCRECORD &analyse(const Frame &frame);
    // The same for a frame already in the analysis layout (toAnalysisFrame): its buffer is taken
    // without a copy, and `packed` receives one the runner no longer needs, to pack a later frame.
    const QCRECORD &analysePacked(Frame &packed);

    // Starts the analysis of the next frame, in the analysis layout, on one of the runner's
    // threads (its buffer is taken as by analysePacked); at most inFlight() may be pending.
    void submit(Frame &packed);
    // Waits for the oldest pending frame and makes it the last analysed one: its record, with the
    // windows of the sequence, and its surfaces. Throws Error when its analysis failed.
    const QCRECORD &collect();
    size_t pending() const { return pending_.size(); }
    unsigned inFlight() const { return inFlight_; }

    const QCRECORD &record() const { return record_; }
    // The surfaces of the last analysed (collected) frame and of the frame before it (null at the
    // start of a sequence), and the last frame in the analysis layout, for the event layer's
    // evidence. Both surfaces stay valid until the second collect after this one (the event
    // layer reads them on its own thread while the next frames are analysed).
    const KXDraw *currentSurface() const;
    const KXDraw *previousSurface() const;
    const Frame *currentFrame() const;

  private:
    struct Surface;
    kxqcThreaded *context_ = nullptr;
    QCRECORD config_;
    QCRECORD record_;
    unsigned inFlight_;
    std::unique_ptr<OrderedWork> work_;
    Frame scratch_;                                // analyse's packing, its buffer kept
    std::deque<std::unique_ptr<Surface>> pending_; // submitted, not yet collected, oldest first
    std::unique_ptr<Surface> current_, previous_;  // last collected, and the one before it
    std::vector<std::unique_ptr<Surface>> held_;   // left those roles at the last collect
    std::vector<std::unique_ptr<Surface>> free_;   // buffers and surfaces for the next frames
};

// One frame's measures and verdicts, as a JSON object and as a CSV row (same fields).
Json qcFrameJson(const QCRECORD &record, uint64_t frame, const std::string &timecode);
std::string qcCsvHeader();
std::string qcCsvRow(const QCRECORD &record, uint64_t frame, const std::string &timecode);

} // namespace kxtool
