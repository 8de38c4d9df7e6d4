// The tool's side of the library's event layer (kxvideo/qc_events.h): rule sets and rule files,
// kind keys, and the event list as JSON, terminal lines and evidence pictures.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/frame.h"
#include "io/media.h"
#include "io/report.h"
#include "kxvideo.h"

namespace kxtool {

using QcEvent = KXQCEVENT;

const char *qcEventKey(uint32_t kind);
const char *qcEventLabel(uint32_t kind);
// "black,frozen", "all" -> kinds; throws Error naming the known keys for an unknown one.
std::vector<uint32_t> parseQcEventKinds(const std::string &list);
bool isQcEventKey(const std::string &key);
// The kinds a check group of the record feeds ("lumaLegalRange" -> range); empty for none.
std::vector<uint32_t> qcKindsOfGroup(const std::string &group);
// Names of the event limits, for help texts.
std::string qcEventLimitNames();

class QcEventLayer {
  public:
    // rules: "broadcast", "strict" or the path of a JSON rule file
    //   {"rules": "broadcast"|"strict", "limits": {"black.minSeconds": 1.5, ...}, "disable": ["borders"]}
    QcEventLayer(const std::string &rules, const Rational &rate);
    ~QcEventLayer();
    QcEventLayer(const QcEventLayer &) = delete;
    QcEventLayer &operator=(const QcEventLayer &) = delete;

    void setLimit(const std::string &name, double value); // throws Error for an unknown name
    double limit(const std::string &name) const;          // NaN for an unknown name
    void disable(uint32_t kind);
    // Threads of the layer's per-picture work (0: every processor the process may use).
    void setThreads(uint32_t threads);
    // Hands one frame to the event layer. The rules run on the layer's own thread while the caller
    // analyses the next frame: push waits for the frame before it, so `current` and `previous`
    // must stay valid until the next push, finish or addFileEvent (QcSequenceRunner keeps them so).
    // A failure of a frame is thrown by a later call.
    void push(const QCRECORD &record, uint64_t frame, const KXDraw *current, const KXDraw *previous);
    void addFileEvent(uint32_t kind, uint64_t frame, const std::string &detail);
    // Share of the last pushed picture outside the RGB gamut bounds; NaN where not measured.
    double lastGamutShare() const;
    // The layer's own measures of the last pushed picture (`frame`): {"frame", "gamut": {"share"},
    // "pse": {the photosensitivity analyser's curves}}, null where not measured. Waits for that
    // frame's rules to finish: call it before the next push to keep the overlap.
    Json frameMeasures(uint64_t frame);
    // Every event, ordered by first frame, then kind.
    std::vector<QcEvent> finish();
    // Segments (kxvideo qc --segment): the base rule set, the frames of history the rules hold
    // (0 for the strict rules), the earliest first frame from `from` on of an event still to come
    // (false: none),
    // the field-order inputs of the last pushed frame, and a frame's inputs for a context that
    // judges only the field order of joined parts.
    bool strict() const { return strict_; }
    uint64_t memoryFrames();
    bool openSince(uint64_t from, uint64_t &first);
    KXQCFIELDORDERFRAME lastFieldOrder();
    void pushFieldOrder(const KXQCFIELDORDERFRAME &frame);
    // Waits for the frame handed over, dropping its failure: for a caller about to release the
    // surfaces it was given (an error path).
    void settle() noexcept;

  private:
    void drain();
    void run();  // the layer's thread
    void wait(); // until the frame handed over is done; throws its failure
    kxqcEvents *ctx_ = nullptr;
    bool strict_ = false;
    std::vector<QcEvent> events_;
    // The frame handed to the layer's thread.
    struct Pending {
        QCRECORD record;
        uint64_t frame = 0;
        const KXDraw *current = nullptr, *previous = nullptr;
    } pending_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool busy_ = false, stop_ = false;
    std::exception_ptr error_;
    std::thread worker_;
};

// "frame 10" or "frames 10-13".
std::string qcFrameRange(const QcEvent &event);
// Where and how much: "value 0.031 (limit 0.010); lines 540-541, columns 200-699".
std::string qcEvidenceText(const QcEvent &event);
Json qcEventsJson(const std::vector<QcEvent> &events, const Rational &rate);
void qcPrintEvents(FILE *out, const std::vector<QcEvent> &events, const Rational &rate);
// The same with timecodes from a stream's start timecode.
Json qcEventsJson(const std::vector<QcEvent> &events, const TimecodeBase &timecode);
void qcPrintEvents(FILE *out, const std::vector<QcEvent> &events, const TimecodeBase &timecode);

// PNG crops of the first frame of each event with the spot marked, written to `dir` as
// NNN-key-frame.png; `frame` is an RGB-convertible frame of that index.
std::string qcEvidencePath(const std::string &dir, size_t number, const QcEvent &event);
void qcWriteEvidence(const std::string &path, const Frame &frame, const QcEvent &event);

} // namespace kxtool
