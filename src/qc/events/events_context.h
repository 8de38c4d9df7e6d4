// The event context: frame records (and optional surfaces) in, finished events out.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "kxvideo/pse.h"
#include "kxvideo/qc_events.h"
#include "platform/textdraw/textdraw.h"
#include "qc/events/event_threads.h"
#include "qc/events/events_tables.h"
#include "qc/events/field_evidence.h"
#include "qc/events/gamut_area.h"
#include "qc/events/line_streaks.h"
#include "qc/events/pixels.h"
#include "qc/events/stuck_pixels.h"

namespace kxv::qcev {

// A run of frames of one kind that becomes an event once it is long enough.
struct Run {
    bool active = false;
    uint64_t first = 0, last = 0;
    uint64_t offFrames = 0; // frames without the finding since `last`
    double value = 0;
    KXQCEVENT where{}; // whereType and the place
    std::string detail;
    std::string key; // a run ends where this changes (the bar variant, the cadence)
};

class StrictRules;

class EventContext {
  public:
    EventContext(bool strict, double fps);
    ~EventContext();

    Limits limits;
    std::array<bool, KXQC_EVENT_KIND_COUNT> enabled{};

    int32_t push(const QCRECORD &r, uint64_t frame, const KXDraw *cur, const KXDraw *prev);
    void addFileEvent(uint32_t kind, uint64_t frame, const char *detail);
    void finish();
    bool next(KXQCEVENT &out);
    bool finished() const { return finished_; }
    // Gamut share of the last pushed picture; -1 where it was not measured.
    double lastGamutShare = -1;
    // The photosensitivity analyser's curves of the last pushed picture, when it took that picture.
    bool lastPseFrame(KXPseFrame &frame) const {
        if (!psePushed_ || !pse_ || kxPseGetFrame(pse_.get(), &frame) != 0) return false;
        frame.frame += pseBase_;
        return true;
    }

    // Threads of the per-picture work (0: the processors the process may use; 1: the calling
    // thread only). The events do not depend on it.
    void setThreads(uint32_t threads);
    uint32_t threads() const { return threads_; }

    // Frames in `seconds` of the stream (at least 1).
    uint64_t frames(double seconds) const;

    // For streams cut into segments (events_segments.cpp): the history the rules hold, the first
    // frame of anything that may still make an event, and each frame's field-order inputs.
    uint64_t memoryFrames() const;
    bool openSince(uint64_t from, uint64_t &first) const;
    bool lastFieldOrder(KXQCFIELDORDERFRAME &out) const;
    int32_t pushFieldOrder(const KXQCFIELDORDERFRAME &in);
    void emit(uint32_t kind, uint64_t first, uint64_t last, double value, double limit,
              const KXQCEVENT *where, const std::string &detail);

  private:
    struct RunRule {
        uint32_t kind;
        LimitId minSeconds; // kLimitCount: one frame
        uint64_t gapFrames;
        double limit;
    };
    // Extends or ends the run of `kind`; `on` frames join it, runs shorter than minFrames vanish.
    void step(uint32_t kind, bool on, uint64_t frame, double value, double limit, uint64_t minFrames,
              uint64_t gapFrames, const std::string &detail, const KXQCEVENT *where = nullptr,
              const std::string &splitKey = std::string());
    void close(uint32_t kind, double limit, uint64_t minFrames);

    void pushBroadcast(const QCRECORD &r, uint64_t frame, const KXPixel *cur, const KXPixel *prev);
    // What the pixel searches of one picture found; each is measured only where its rule uses it.
    struct PixelWork {
        std::array<uint32_t, 32> histogram{}; // counts of the sampled luma, 32 bins
        double histogramSamples = 0;
        FieldEvidence fields{};
        std::vector<LineStreak> streaks;
        std::vector<StuckPosition> candidates;
        GamutArea gamut;
        double blockScore = -1; // -1: not measured
    };
    // Runs the analyser's push and the pixel searches of the picture side by side.
    void pixelWork(const QCRECORD &r, const KXPixel *cur, const KXPixel *prev, bool blank, bool combed,
                   bool gamutExcursion, bool blockCheck, bool psePush, PixelWork &w);
    void sceneRule(double change, bool valid, bool blank, uint64_t frame, double histogram, double borders);
    void flashRule(const QCRECORD &r, uint64_t frame, bool valid);
    StuckLimits stuckLimits() const;
    Area stuckArea(const QCRECORD &r, const KXPixel &cur) const;
    void stuckRule(uint64_t frame, const KXPixel *cur, const KXPixel *prev, bool blank, PixelWork &w);
    std::vector<LineStreak> streaks(const QCRECORD &r, const KXPixel &cur, const KXPixel &prev) const;
    void dropoutRule(const QCRECORD &r, uint64_t frame, const KXPixel *cur, const KXPixel *prev, bool blank,
                     const PixelWork &w);
    void gamutRule(const QCRECORD &r, uint64_t frame, const KXPixel *cur, bool blank, const GamutArea &g);
    void cadenceRule(const QCRECORD &r, uint64_t frame, bool blank, bool frozen);
    void flushStuck(bool all);
    void emitStuck(const std::vector<StuckTrack> &episode);
    void finishFieldOrder();
    void closeAllRuns();

    bool strict_;
    double fps_;
    bool finished_ = false;
    bool any_ = false;
    uint64_t lastFrame_ = 0;
    std::deque<KXQCEVENT> ready_;
    std::array<Run, KXQC_EVENT_KIND_COUNT> runs_{};
    std::array<double, KXQC_EVENT_KIND_COUNT> runLimit_{};
    std::array<uint64_t, KXQC_EVENT_KIND_COUNT> runMin_{};

    // Scene: changes of the last frames, the candidate waiting for its successor.
    struct Change {
        uint64_t frame;
        double change;
        bool valid, blank;
        double histogram; // distance of the luma histograms to the previous picture, -1 unknown
        double borders;   // share of the height and width in black borders
    };
    std::array<double, 32> histogram_{};
    bool haveHistogram_ = false;
    std::deque<Change> changes_;
    double previousMean_ = -1;
    // Flash: signed transitions of the last second, and the open flash event.
    struct Transition {
        uint64_t frame;
        int sign;
    };
    std::deque<Transition> transitions_;
    bool flashOpen_ = false;
    uint64_t flashFirst_ = 0, flashLast_ = 0;
    uint32_t flashPeak_ = 0;
    // Stuck pixels.
    StuckTracker stuck_;
    std::vector<StuckTrack> stuckDone_;
    // Cadence: field-repeat codes of the last 12 frames.
    std::deque<std::pair<uint64_t, uint8_t>> repeats_;
    bool pulldown_ = false; // a repeated-field cadence is being seen
    std::vector<uint8_t> orderPulldown_;
    // Field order: the decision of every frame, judged at the end against the usual order.
    std::vector<uint64_t> orderFrames_;
    std::vector<uint8_t> orders_, orderMismatch_;
    std::vector<float> orderEvidence_; // fieldOrderEvidence of every frame, NaN without surfaces
    std::deque<std::pair<uint64_t, double>> evidence_; // the last 0.5 s of it
    // Sampled luma of the current and the previous picture, tagged with the push that read them.
    SampledLuma lumaNow_, lumaBefore_;
    uint64_t pushes_ = 0;
    // Adds this frame's field evidence; true when it and its mean over the last 0.5 s say interlaced.
    bool fieldEvidenceWindow();
    FieldEvidence fields_{}; // of the frame being pushed against the previous one
    uint32_t expectedOrder_ = 0, expectedCadence_ = 0;

    std::unique_ptr<StrictRules> strictRules_;

    uint32_t threads_ = 1;
    EventThreads pool_;

    // The photosensitivity analyser, opened on the first picture pushed with its surface: its
    // failures are the flash (and pattern) events; the record's flash rule is the fallback for
    // streams pushed without surfaces.
    struct PseCloser {
        void operator()(KXPse *p) const { kxPseClose(p); }
    };
    std::unique_ptr<KXPse, PseCloser> pse_;
    bool pseTried_ = false;
    bool psePushed_ = false; // the analyser took the picture pushed last
    uint64_t pseBase_ = 0;   // the stream frame of the analyser's first picture
    uint32_t rateNum_ = 25, rateDen_ = 1;
    // Opens the analyser on the first picture; true when it is there to take `cur`.
    bool pseReady(const KXDraw *cur);
    const KXDraw *currentDraw_ = nullptr; // the surface of the frame being pushed
    void drainPse();

  public:
    void setRate(uint32_t num, uint32_t den) { rateNum_ = num, rateDen_ = den; }
};

std::string barsDescription(const QcBarsResult &r);
std::string bordersDescription(const QCRECORD &r);
std::string fmt(const char *format, ...);

} // namespace kxv::qcev
