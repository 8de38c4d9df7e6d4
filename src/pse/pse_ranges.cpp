// Range logic. Flash failures: frames whose transitions in the last second exceed twice the
// allowed flashes. A range starts at the first frame of its first failing second that has
// counted transitions (over the area limit) and ends at the last such frame while the count stays
// over the limit; two ranges less than a window apart are one.
// Extended flashing: runs of frames in the band (at least twice extendedMinFlashes transitions)
// that never pass the flash limit; longer than extendedSeconds from first to last transition they
// fail, else they warn. Patterns: runs of pattern frames held patternSeconds or longer.
#include "pse/pse_ranges.h"

#include <algorithm>
#include <cmath>

namespace kxv::pse {

void RangeTracker::configure(const KXPseRules &rules, uint32_t windowFrames, double framesPerSecond) {
    failTransitions_ = 2.0 * rules.maxFlashes;
    bandTransitions_ = std::max(1.0, 2.0 * rules.extendedMinFlashes);
    extendedSeconds_ = rules.extendedSeconds;
    patternSeconds_ = rules.patternSeconds;
    window_ = std::max(1u, windowFrames);
    fps_ = framesPerSecond;
    lum_ = FlashChannel{};
    red_ = FlashChannel{};
    lum_.kind = KX_PSE_KIND_LUMINANCE_FLASH;
    red_.kind = KX_PSE_KIND_RED_FLASH;
    lum_.counted.assign(window_, 0);
    red_.counted.assign(window_, 0);
}

void RangeTracker::emit(const KXPseRange &r) {
    if (r.severity == KX_PSE_SEVERITY_FAILURE)
        failed_ = true;
    else
        warned_ = true;
    out_.push_back(r);
}

uint64_t RangeTracker::firstTransition(const FlashChannel &c, uint64_t frame) const {
    const uint64_t from = frame + 1 >= window_ ? frame + 1 - window_ : 0;
    for (uint64_t j = from; j <= frame; ++j)
        if (c.counted[j % window_]) return j;
    return frame;
}

void RangeTracker::closeFlash(FlashChannel &c) {
    if (c.pendingValid) emit(c.pending);
    c.pending = c.current;
    c.pendingValid = true;
    c.open = false;
}

void RangeTracker::closeRun(FlashChannel &c) {
    c.runActive = false;
    if (c.runOver) return; // reported as a flash failure
    const double seconds = static_cast<double>(c.runLast - c.runFirst) / fps_;
    KXPseRange r{};
    r.kind = KX_PSE_KIND_EXTENDED_FLASHING;
    r.severity = seconds > extendedSeconds_ ? KX_PSE_SEVERITY_FAILURE : KX_PSE_SEVERITY_WARNING;
    r.first = c.runFirst;
    r.last = c.runLast;
    r.peak = seconds;
    // The luminance and the red run of the same flashing are one extended-flashing range.
    if (haveExtended_ && r.first <= lastExtended_.last && r.last >= lastExtended_.first &&
        r.severity >= lastExtended_.severity)
        return;
    lastExtended_ = r;
    haveExtended_ = true;
    emit(r);
}

void RangeTracker::updateFlash(FlashChannel &c, uint64_t frame, uint32_t transitions, bool counted,
                               uint32_t &flags, uint32_t failFlag) {
    c.counted[frame % window_] = counted;
    const bool fails = transitions > failTransitions_;
    if (fails) {
        flags |= failFlag;
        if (c.open) {
            if (counted) c.current.last = frame;
            c.current.peak = std::max(c.current.peak, static_cast<double>(transitions));
        } else {
            const uint64_t first = firstTransition(c, frame);
            if (c.pendingValid && first <= c.pending.last + window_) {
                c.current = c.pending; // less than a window after the last range: the same one
                c.pendingValid = false;
            } else {
                c.current = KXPseRange{c.kind, KX_PSE_SEVERITY_FAILURE, first, first, 0.0};
            }
            if (counted) c.current.last = std::max(c.current.last, frame);
            c.current.peak = std::max(c.current.peak, static_cast<double>(transitions));
            c.open = true;
        }
    } else if (c.open) {
        // The failing seconds end where their last transition lies; a transition that comes after
        // the count fell under the limit belongs to no failing second.
        closeFlash(c);
    }
    if (c.pendingValid && !c.open && frame > c.pending.last + window_) {
        emit(c.pending);
        c.pendingValid = false;
    }

    const bool band = transitions >= bandTransitions_;
    if (band) {
        if (!c.runActive) {
            c.runActive = true;
            c.runOver = false;
            c.runFirst = firstTransition(c, frame);
            c.runLast = c.runFirst;
        }
        if (counted) c.runLast = frame;
        if (fails) c.runOver = true;
        if (!fails) flags |= KX_PSE_FRAME_EXTENDED;
    } else if (c.runActive) {
        closeRun(c);
    }
}

void RangeTracker::closePattern() {
    patternActive_ = false;
    // Held for patternSeconds or longer: frames x frame duration.
    if (static_cast<double>(patternLast_ - patternFirst_ + 1) / fps_ >= patternSeconds_ - 1e-9)
        emit(KXPseRange{KX_PSE_KIND_PATTERN, KX_PSE_SEVERITY_FAILURE, patternFirst_, patternLast_,
                        patternPeak_});
}

uint32_t RangeTracker::update(const FrameFacts &f) {
    uint32_t flags = 0;
    updateFlash(lum_, f.frame, f.lumTransitions, f.lumCounted, flags, KX_PSE_FRAME_LUMINANCE_FLASH);
    updateFlash(red_, f.frame, f.redTransitions, f.redCounted, flags, KX_PSE_FRAME_RED_FLASH);

    if (f.pattern) {
        flags |= KX_PSE_FRAME_PATTERN;
        if (!patternActive_) {
            patternActive_ = true;
            patternFirst_ = f.frame;
            patternPeak_ = 0;
        }
        patternLast_ = f.frame;
        patternPeak_ = std::max(patternPeak_, f.patternArea);
    } else if (patternActive_) {
        closePattern();
    }
    return flags;
}

void RangeTracker::finish() {
    for (FlashChannel *c : {&lum_, &red_}) {
        if (c->open) closeFlash(*c);
        if (c->pendingValid) {
            emit(c->pending);
            c->pendingValid = false;
        }
        if (c->runActive) closeRun(*c);
    }
    if (patternActive_) closePattern();
}

bool RangeTracker::next(KXPseRange &range) {
    if (out_.empty()) return false;
    range = out_.front();
    out_.pop_front();
    return true;
}

bool RangeTracker::openSince(uint64_t &first) const {
    uint64_t f = UINT64_MAX;
    for (const FlashChannel *c : {&lum_, &red_}) {
        if (c->open) f = std::min(f, c->current.first);
        if (c->pendingValid) f = std::min(f, c->pending.first);
        if (c->runActive) f = std::min(f, c->runFirst);
    }
    if (patternActive_) f = std::min(f, patternFirst_);
    if (f == UINT64_MAX) return false;
    first = f;
    return true;
}

int32_t RangeTracker::verdict() const {
    return failed_ ? KX_PSE_FAIL : (warned_ ? KX_PSE_PASS_WITH_WARNING : KX_PSE_PASS);
}

} // namespace kxv::pse
