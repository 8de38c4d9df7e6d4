// What a context cut into segments needs: the history its rules hold, the first frame of anything
// still open, and the field-order inputs of each frame (judged over the whole stream at finish).
#include <algorithm>
#include <cmath>
#include <limits>

#include "qc/events/events_context.h"

namespace kxv::qcev {

uint64_t EventContext::memoryFrames() const {
    if (strict_) return 0;
    // Windows: one second of flashes (the analyser's counts too), 12 cadence pictures, half a
    // second of field evidence. A stuck track from before the warm-up must be as long there as
    // the wait for overlapping tracks asks. Gaps: a run that spans the warm-up's first frame in a
    // gap picks up within the longest gap. The minimum durations of the other runs do not reach
    // back: a run from before the warm-up begins before the segment, and its copy in the warm-up
    // closes at the same frame.
    const uint64_t window = std::max({frames(1.0), frames(0.5), uint64_t{12}, frames(limits[kStuckSeconds])});
    const uint64_t gap = std::max({frames(0.5), frames(0.25), frames(limits[kStuckGapSeconds]), uint64_t{1}});
    return window + gap + 1;
}

bool EventContext::openSince(uint64_t from, uint64_t &first) const {
    if (strict_ || finished_ || !any_) return false;
    uint64_t f = std::numeric_limits<uint64_t>::max();
    // Known first frames count from `from` on; a bound below which an event cannot begin counts
    // as `from` when it lies before it.
    auto known = [&](uint64_t v) {
        if (v >= from) f = std::min(f, v);
    };
    auto bound = [&](uint64_t v) { f = std::min(f, std::max(v, from)); };
    for (const Run &r : runs_)
        if (r.active) known(r.first);
    // A stuck episode begins one picture before its first candidate.
    for (const StuckTrack &t : stuck_.open()) known(t.first ? t.first - 1 : 0);
    for (const StuckTrack &t : stuckDone_) known(t.first ? t.first - 1 : 0);
    // Flash windows: an event begins at the first transition of its window.
    if (flashOpen_) known(flashFirst_);
    if (!transitions_.empty()) bound(transitions_.front().frame);
    // The analyser's open ranges; one still to open begins at a counted transition of its last
    // second.
    if (pse_) {
        uint64_t open = 0;
        if (kxPseOpenSince(pse_.get(), &open) == 1) known(open + pseBase_);
        KXPseFrame p{};
        const uint64_t second = frames(1.0);
        if (kxPseGetFrame(pse_.get(), &p) == 0 && (p.transitions || p.redTransitions))
            bound(lastFrame_ + 1 > second ? lastFrame_ + 1 - second : 0);
    }
    // A cadence run begins at the first repeat of its window, a combing run by evidence at the
    // window's first frame.
    for (const auto &[frame, code] : repeats_)
        if (code != 0) {
            bound(frame);
            break;
        }
    if (!evidence_.empty()) bound(evidence_.front().first);
    // The last picture is a cut candidate until its successor comes.
    known(lastFrame_);
    if (f == std::numeric_limits<uint64_t>::max()) return false;
    first = f;
    return true;
}

bool EventContext::lastFieldOrder(KXQCFIELDORDERFRAME &out) const {
    if (strict_ || orderFrames_.empty()) return false;
    out = KXQCFIELDORDERFRAME{};
    out.frame = orderFrames_.back();
    out.order = orders_.back();
    out.mismatch = orderMismatch_.back();
    out.pulldown = orderPulldown_.back();
    out.expectedOrder = expectedOrder_;
    out.evidence = orderEvidence_.back();
    return true;
}

int32_t EventContext::pushFieldOrder(const KXQCFIELDORDERFRAME &in) {
    if (strict_ || finished_ || (any_ && in.frame <= lastFrame_)) return -1;
    any_ = true;
    lastFrame_ = in.frame;
    expectedOrder_ = in.expectedOrder;
    orderFrames_.push_back(in.frame);
    orders_.push_back(static_cast<uint8_t>(std::min<uint32_t>(in.order, 3)));
    orderMismatch_.push_back(in.mismatch ? 1 : 0);
    orderPulldown_.push_back(in.pulldown ? 1 : 0);
    orderEvidence_.push_back(static_cast<float>(in.evidence));
    return 0;
}

} // namespace kxv::qcev
