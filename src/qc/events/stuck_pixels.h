// Stuck pixels: bounded candidate positions of one frame, and the tracks that follow a position
// over frames. A candidate is an isolated near-black or near-white pixel, unchanged from the
// previous frame while the picture around it changed; clipped highlights (bright neighbours),
// picture-edge lines and positions inside the black borders are never candidates.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/textdraw/textdraw.h"

namespace kxv::qcev {

struct StuckPosition {
    uint32_t x, y;
    bool changing = true; // the picture around it changed since the previous frame
    int level = -1;       // its luma at 10-bit scale
};

// The inner picture a candidate may lie in (inside the borders, away from the edge lines).
struct Area {
    uint32_t left, top, right, bottom; // right and bottom exclusive
};

constexpr size_t kMaxStuckCandidates = 64;

// The limits of the search, luma at 10-bit scale (1023 full scale).
struct StuckLimits {
    int nearLevel = 70; // a candidate lies within this of black (64) or white (940)
    int peak = 61;      // and stands out from each of its 8 neighbours by this
    int contrast = 153; // and from the mean of the 16-pixel ring around them by this
    int still = 31;     // and changed by at most this since the previous frame
    // The mean absolute change of the ring (fraction of full scale) that counts as a changing
    // picture.
    double aroundChange = 0.01;
};

// Candidates of `frame` against `previous` (same geometry). More than kMaxStuckCandidates
// positions mean a noisy or combed picture: the result is empty.
std::vector<StuckPosition> stuckCandidates(const KXPixel &frame, const KXPixel &previous, const Area &area,
                                           const StuckLimits &limits);

// The same test at one position (the positions of open tracks are followed on every frame): 0 not
// stuck, 1 stuck while the picture around it is still, 2 stuck while it changes, 3 (with the
// track's level, 10-bit scale, >= 0) hidden: unchanged and at that level, but on surroundings of
// its own level, so not told apart from them. `value`, when given, receives its luma.
// A hidden one stays within limits.nearLevel of the track's level.
int stuckAt(const KXPixel &frame, const KXPixel &previous, uint32_t x, uint32_t y, const StuckLimits &limits,
            int level = -1, int *value = nullptr);

struct StuckTrack {
    uint32_t x, y;
    uint64_t first, last;
    uint32_t hits;            // frames seen stuck while the picture around it changed
    uint64_t stillFrame = 0;  // the last frame seen stuck on a still picture
    uint64_t hiddenFrame = 0; // the last frame seen hidden (stuckAt 3)
    uint64_t hiddenRun = 0;   // hidden frames since it was last seen stuck
    uint64_t hidden = 0;      // hidden frames between first and last (not part of its length)
    int level = -1;           // luma when last seen stuck
    // Frames seen stuck or bridged by short gaps, without the hidden stretches.
    uint64_t length() const { return last - first + 1 - hidden; }
};

// Follows candidate positions from frame to frame; tracks end after a gap of more than gapFrames
// in which the position was neither stuck nor hidden. A stuck pixel that lies on a patch of its
// own level for a while is one track across that stretch when it is told apart again; where it
// never is, the track ends with the last frame it was seen (what can be shown on the picture).
class StuckTracker {
  public:
    // Adds a frame's candidates; the tracks that ended before `frame` are appended to `ended`.
    void add(uint64_t frame, const std::vector<StuckPosition> &candidates, uint64_t gapFrames,
             std::vector<StuckTrack> &ended);
    // Ends every track.
    void finish(std::vector<StuckTrack> &ended);
    const std::vector<StuckTrack> &open() const { return open_; }
    std::vector<StuckTrack> &open() { return open_; }

  private:
    std::vector<StuckTrack> open_;
};

} // namespace kxv::qcev
