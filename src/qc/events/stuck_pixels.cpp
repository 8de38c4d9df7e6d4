#include "qc/events/stuck_pixels.h"

#include <algorithm>
#include <cstdlib>

#include "qc/events/pixels.h"

namespace kxv::qcev {

namespace {

// Levels at 10-bit scale. A candidate lies near black or white (within 8 % of the range, so that
// a compressed stuck pixel still counts), stands out from each of its 8 neighbours by 6 % of full
// scale and from the ring around them by 15 % (the scan's contrast), and changed by at most 3 %
// since the previous frame.
constexpr int kBlack = 64, kWhite = 940;
constexpr int kStuckBlack = kBlack + 70, kStuckWhite = kWhite - 70;
constexpr int kPeak = 61, kContrast = 153, kStill = 31;
// A hidden stuck pixel stays within the near-white or near-black tolerance of its level.
constexpr int kLevelDrift = 70;

// 5 x 5 luma windows of both frames around a position: c[dy + 2][dx + 2].
struct Window {
    int c[5][5], p[5][5];
};

// The current frame's part of the test: an isolated near-black or near-white spot. Every
// neighbour and every ring pixel lies well away from it (not part of a clipped highlight or a
// dark detail), and the ring's mean differs from it by the scan's contrast.
bool isolatedAt(const int (&c)[5][5]) {
    const int v = c[2][2];
    const bool white = v >= kStuckWhite, black = v <= kStuckBlack;
    if (!white && !black) return false;
    int ring = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            if (!dx && !dy) continue;
            const int n = c[2 + dy][2 + dx];
            if (white ? n > v - kPeak : n < v + kPeak) return false;
            if (std::abs(dx) == 2 || std::abs(dy) == 2) ring += n;
        }
    const int mean = ring / 16;
    return white ? v - mean >= kContrast : mean - v >= kContrast;
}

// 0: not stuck there; 1: stuck, the picture around it still; 2: stuck while the picture around
// it changes.
int candidateAt(const Window &w, int around) {
    if (std::abs(w.c[2][2] - w.p[2][2]) > kStill || !isolatedAt(w.c)) return 0;
    int change = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (std::abs(dx) == 2 || std::abs(dy) == 2)
                change += std::abs(w.c[2 + dy][2 + dx] - w.p[2 + dy][2 + dx]);
    return change >= around ? 2 : 1;
}

int aroundSum(double aroundChange) {
    return static_cast<int>(aroundChange * 1023.0 * 16.0); // summed over the 16 ring pixels
}

// The 5 x 5 luma window of `s` around (x, y), which lies at least 2 pixels inside it.
void readWindow(const KXPixel &s, uint32_t x, uint32_t y, int (&out)[5][5], std::vector<uint16_t> &row) {
    for (int dy = 0; dy < 5; ++dy) {
        lumaRow(s, y + dy - 2, x - 2, x + 3, 1, row);
        for (int dx = 0; dx < 5; ++dx) out[dy][dx] = row[dx];
    }
}

} // namespace

std::vector<StuckPosition> stuckCandidates(const KXPixel &f, const KXPixel &p, const Area &a,
                                           double aroundChange) {
    std::vector<StuckPosition> out;
    const uint32_t left = std::max(a.left, 2u), top = std::max(a.top, 2u);
    const uint32_t right = std::min(a.right, f.width > 2 ? f.width - 2 : 0u);
    const uint32_t bottom = std::min(a.bottom, f.height > 2 ? f.height - 2 : 0u);
    if (right <= left || bottom <= top) return out;
    const int around = aroundSum(aroundChange);
    // Rows y-2 .. y+2 of the frame over columns left-2 .. right+2, refreshed as y moves down; the
    // previous frame is read only around spots that pass the test on this one.
    const uint32_t x0 = left - 2, x1 = right + 2;
    std::vector<uint16_t> cur[5], row;
    for (int k = 0; k < 4; ++k) lumaRow(f, top - 2 + k, x0, x1, 1, cur[k + 1]);
    Window w;
    for (uint32_t y = top; y < bottom; ++y) {
        for (int k = 0; k < 4; ++k) std::swap(cur[k], cur[k + 1]);
        lumaRow(f, y + 2, x0, x1, 1, cur[4]);
        const uint16_t *mid = cur[2].data();
        for (uint32_t x = left; x < right; ++x) {
            const size_t i = x - x0;
            const int v = mid[i];
            if (v > kStuckBlack && v < kStuckWhite) continue; // the cheap test first
            for (int dy = 0; dy < 5; ++dy)
                for (int dx = 0; dx < 5; ++dx) w.c[dy][dx] = cur[dy][i + dx - 2];
            if (!isolatedAt(w.c)) continue;
            readWindow(p, x, y, w.p, row);
            const int state = candidateAt(w, around);
            if (state == 0) continue;
            if (out.size() == kMaxStuckCandidates) return {};
            out.push_back({x, y, state == 2, v});
        }
    }
    return out;
}

int stuckAt(const KXPixel &f, const KXPixel &p, uint32_t x, uint32_t y, double aroundChange, int level,
            int *value) {
    if (x < 2 || y < 2 || x + 2 >= f.width || y + 2 >= f.height) return 0;
    Window w;
    std::vector<uint16_t> row;
    readWindow(f, x, y, w.c, row);
    readWindow(p, x, y, w.p, row);
    const int v = w.c[2][2];
    if (value) *value = v;
    const int state = candidateAt(w, aroundSum(aroundChange));
    if (state != 0 || level < 0) return state;
    // Not told apart from its surroundings, but unchanged and still at its stuck level.
    return std::abs(v - w.p[2][2]) <= kStill && std::abs(v - level) <= kLevelDrift ? 3 : 0;
}

void StuckTracker::add(uint64_t frame, const std::vector<StuckPosition> &candidates, uint64_t gapFrames,
                       std::vector<StuckTrack> &ended) {
    for (StuckTrack &t : open_) {
        // Positions still stuck on a still picture keep their track without counting.
        if (t.stillFrame == frame) t.last = frame;
        // Hidden ones keep it open without lengthening it.
        if (t.hiddenFrame == frame) ++t.hiddenRun;
    }
    // End the tracks not seen for more than the gap.
    auto keep = std::stable_partition(open_.begin(), open_.end(), [&](const StuckTrack &t) {
        return frame <= std::max(t.last, t.hiddenFrame) + gapFrames + 1;
    });
    ended.insert(ended.end(), keep, open_.end());
    open_.erase(keep, open_.end());
    for (const StuckPosition &c : candidates) {
        auto it = std::find_if(open_.begin(), open_.end(),
                               [&](const StuckTrack &t) { return t.x == c.x && t.y == c.y; });
        if (it != open_.end()) {
            // Seen again after hiding: the hidden frames join the track but not its length.
            it->hidden += it->hiddenRun;
            it->hiddenRun = 0;
            it->last = frame;
            it->level = c.level;
            it->hits += c.changing ? 1 : 0;
        } else if (open_.size() < 4 * kMaxStuckCandidates) {
            StuckTrack t{};
            t.x = c.x, t.y = c.y, t.first = t.last = frame, t.hits = c.changing ? 1u : 0u, t.level = c.level;
            open_.push_back(t);
        }
    }
    for (StuckTrack &t : open_)
        if (t.stillFrame == frame && t.hiddenRun) t.hidden += t.hiddenRun, t.hiddenRun = 0;
}

void StuckTracker::finish(std::vector<StuckTrack> &ended) {
    ended.insert(ended.end(), open_.begin(), open_.end());
    open_.clear();
}

} // namespace kxv::qcev
