#include "qc/events/stuck_pixels.h"

#include <algorithm>
#include <cstdlib>

#include "qc/events/pixels.h"

namespace kxv::qcev {

namespace {

// Levels at 10-bit scale, as the scan's stuck-pixel detector uses them (2 % inside black and
// white, a contrast of 15 % of full scale to the neighbours, 1 % for "unchanged").
constexpr int kBlack = 64, kWhite = 940;
constexpr int kStuckBlack = kBlack + 18, kStuckWhite = kWhite - 18;
constexpr int kContrast = 153, kStill = 10;

struct Rows {
    std::vector<uint16_t> cur[5], prev[5];
};

} // namespace

std::vector<StuckPosition> stuckCandidates(const KXPixel &f, const KXPixel &p, const Area &a, double aroundChange) {
    std::vector<StuckPosition> out;
    const uint32_t left = std::max(a.left, 2u), top = std::max(a.top, 2u);
    const uint32_t right = std::min(a.right, f.width > 2 ? f.width - 2 : 0u);
    const uint32_t bottom = std::min(a.bottom, f.height > 2 ? f.height - 2 : 0u);
    if (right <= left || bottom <= top) return out;
    const int around = static_cast<int>(aroundChange * 1023.0 * 16.0); // sum over the 16 ring pixels
    // Rows y-2 .. y+2 of both frames over columns left-2 .. right+2, refreshed as y moves down.
    const uint32_t x0 = left - 2, x1 = right + 2;
    Rows r;
    for (int k = 0; k < 4; ++k) {
        lumaRow(f, top - 2 + k, x0, x1, 1, r.cur[k + 1]);
        lumaRow(p, top - 2 + k, x0, x1, 1, r.prev[k + 1]);
    }
    for (uint32_t y = top; y < bottom; ++y) {
        for (int k = 0; k < 4; ++k) {
            std::swap(r.cur[k], r.cur[k + 1]);
            std::swap(r.prev[k], r.prev[k + 1]);
        }
        lumaRow(f, y + 2, x0, x1, 1, r.cur[4]);
        lumaRow(p, y + 2, x0, x1, 1, r.prev[4]);
        const std::vector<uint16_t> &c = r.cur[2];
        for (uint32_t x = left; x < right; ++x) {
            const size_t i = x - x0;
            const int v = c[i];
            const bool white = v >= kStuckWhite, black = v <= kStuckBlack;
            if (!white && !black) continue;
            if (std::abs(v - static_cast<int>(r.prev[2][i])) > kStill) continue;
            // Isolated: every 3 x 3 neighbour far from it; not a clipped highlight: no other pixel of
            // the 5 x 5 window at the same extreme.
            bool isolated = true;
            for (int dy = -2; dy <= 2 && isolated; ++dy)
                for (int dx = -2; dx <= 2 && isolated; ++dx) {
                    if (!dx && !dy) continue;
                    const int n = r.cur[2 + dy][i + dx];
                    const bool inner = std::abs(dx) <= 1 && std::abs(dy) <= 1;
                    if (white) isolated = inner ? n <= v - kContrast : n < kStuckWhite;
                    else isolated = inner ? n >= v + kContrast : n > kStuckBlack;
                }
            if (!isolated) continue;
            int change = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (std::abs(dx) == 2 || std::abs(dy) == 2)
                        change += std::abs(static_cast<int>(r.cur[2 + dy][i + dx]) - r.prev[2 + dy][i + dx]);
            if (change < around) continue;
            if (out.size() == kMaxStuckCandidates) return {};
            out.push_back({x, y});
        }
    }
    return out;
}

void StuckTracker::add(uint64_t frame, const std::vector<StuckPosition> &candidates, uint64_t gapFrames,
                       std::vector<StuckTrack> &ended) {
    // End the tracks not seen for more than the gap.
    auto keep = std::stable_partition(open_.begin(), open_.end(), [&](const StuckTrack &t) {
        return frame <= t.last + gapFrames + 1;
    });
    ended.insert(ended.end(), keep, open_.end());
    open_.erase(keep, open_.end());
    for (const StuckPosition &c : candidates) {
        auto it = std::find_if(open_.begin(), open_.end(), [&](const StuckTrack &t) { return t.x == c.x && t.y == c.y; });
        if (it != open_.end()) {
            it->last = frame;
            ++it->hits;
        } else if (open_.size() < 4 * kMaxStuckCandidates) {
            open_.push_back({c.x, c.y, frame, frame, 1});
        }
    }
}

void StuckTracker::finish(std::vector<StuckTrack> &ended) {
    ended.insert(ended.end(), open_.begin(), open_.end());
    open_.clear();
}

} // namespace kxv::qcev
