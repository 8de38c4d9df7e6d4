// Turning the per-frame measures into failure and warning ranges: flash failures (luminance,
// red), extended-flashing runs and pattern runs, closed as the stream goes on.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "kxvideo/pse.h"

namespace kxv::pse {

// What the analysis measured at one frame.
struct FrameFacts {
    uint64_t frame = 0;
    uint32_t lumTransitions = 0, redTransitions = 0; // per second, over the area limit
    double lumArea = 0, redArea = 0;                 // share with a transition at this frame
    bool lumCounted = false, redCounted = false;     // those transitions passed the area limit
    bool pattern = false;                            // a harmful pattern over its area limit
    double patternArea = 0;
};

class RangeTracker {
  public:
    void configure(const KXPseRules &rules, uint32_t windowFrames, double framesPerSecond);
    // Returns the KX_PSE_FRAME_* flags of the frame.
    uint32_t update(const FrameFacts &facts);
    void finish();
    bool next(KXPseRange &range);
    int32_t verdict() const;
    // The earliest first frame of a range open or waiting to close; false when none.
    bool openSince(uint64_t &first) const;

  private:
    struct FlashChannel {
        uint32_t kind = 0;
        bool open = false, pendingValid = false;
        KXPseRange current{}, pending{};
        std::vector<uint8_t> counted; // counted transitions at the last windowFrames frames
        // extended-flashing run
        bool runActive = false, runOver = false;
        uint64_t runFirst = 0, runLast = 0;
    };

    void updateFlash(FlashChannel &c, uint64_t frame, uint32_t transitions, bool counted, uint32_t &flags,
                     uint32_t failFlag);
    void closeRun(FlashChannel &c);
    void closeFlash(FlashChannel &c);
    void closePattern();
    uint64_t firstTransition(const FlashChannel &c, uint64_t frame) const;
    void emit(const KXPseRange &r);

    double failTransitions_ = 6, bandTransitions_ = 4, extendedSeconds_ = 5, patternSeconds_ = 0.5;
    uint32_t window_ = 25;
    double fps_ = 25;
    FlashChannel lum_, red_;
    bool patternActive_ = false;
    uint64_t patternFirst_ = 0, patternLast_ = 0;
    double patternPeak_ = 0;
    KXPseRange lastExtended_{};
    bool haveExtended_ = false;
    std::deque<KXPseRange> out_;
    bool failed_ = false, warned_ = false;
};

} // namespace kxv::pse
