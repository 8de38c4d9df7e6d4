#include "qc/events/stuck_pixels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/packing.h"
#include "qc/events/pixels.h"

namespace kxv::qcev {

namespace {

// Video black and white at 10-bit scale. A candidate lies near black or white (within
// StuckLimits::nearLevel, so that a compressed stuck pixel still counts), stands out from each of
// its 8 neighbours and from the ring around them, and hardly changed since the previous frame.
constexpr int kBlack = 64, kWhite = 940;

// 5 x 5 luma windows of both frames around a position: c[dy + 2][dx + 2].
struct Window {
    int c[5][5], p[5][5];
};

// The current frame's part of the test: an isolated near-black or near-white spot. Every
// neighbour and every ring pixel lies well away from it (not part of a clipped highlight or a
// dark detail), and the ring's mean differs from it by the scan's contrast.
bool isolatedAt(const int (&c)[5][5], const StuckLimits &L) {
    const int v = c[2][2];
    const bool white = v >= kWhite - L.nearLevel, black = v <= kBlack + L.nearLevel;
    if (!white && !black) return false;
    int ring = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            if (!dx && !dy) continue;
            const int n = c[2 + dy][2 + dx];
            if (white ? n > v - L.peak : n < v + L.peak) return false;
            if (std::abs(dx) == 2 || std::abs(dy) == 2) ring += n;
        }
    const int mean = ring / 16;
    return white ? v - mean >= L.contrast : mean - v >= L.contrast;
}

// 0: not stuck there; 1: stuck, the picture around it still; 2: stuck while the picture around
// it changes.
int candidateAt(const Window &w, int around, const StuckLimits &L) {
    if (std::abs(w.c[2][2] - w.p[2][2]) > L.still || !isolatedAt(w.c, L)) return 0;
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

// Spots of line y in [x0, x1): near black or white and standing out from the pixels left and
// right of it by StuckLimits::peak, the only places a candidate can lie. `row` is scratch. UYVY and v210
// lines are read in place, a chunk at a time tested for any extreme level before one by one.
void spotsInRow(const KXPixel &f, uint32_t y, uint32_t x0, uint32_t x1, const StuckLimits &L,
                std::vector<uint16_t> &row, std::vector<uint32_t> &out) {
    out.clear();
    const int stuckBlack = kBlack + L.nearLevel, stuckWhite = kWhite - L.nearLevel, peak10 = L.peak;
    auto spot = [=](int v, int l, int r) {
        return v >= stuckWhite ? v - l >= peak10 && v - r >= peak10
                               : v <= stuckBlack && l - v >= peak10 && r - v >= peak10;
    };
    if (f.format == KX_SURFACE_UYVY) {
        const uint8_t *bytes = f.row(y), *Y = bytes + 1; // luma of pixel x at Y[2 x]
        // The same test at 8-bit scale on the luma bytes alone, copied a chunk at a time into
        // 16-bit lanes, without branches so that it runs on vectors. Limits outside the 8-bit
        // codes are clamped to them: the exact test below still decides.
        const int16_t lo = static_cast<int16_t>(std::clamp(stuckBlack / 4, 0, 255)),
                      hi = static_cast<int16_t>(std::clamp((stuckWhite + 3) / 4, 0, 255));
        const int16_t peak = static_cast<int16_t>(std::clamp((peak10 + 3) / 4, 0, 255)),
                      top = static_cast<int16_t>(255 - peak);
        constexpr uint32_t kChunk = 128;
        // Luma of pixels x - 1 ... end, and each raised by the peak (at most to 255).
        int16_t v[kChunk + 2], raised[kChunk + 2];
        for (uint32_t x = x0; x < x1;) {
            const uint32_t end = std::min(x1, x + kChunk);
            const size_t n = end - x;
            // First the extremes of the chunk's luma: most chunks hold no near-black or
            // near-white pixel.
            uint8_t least = 255, most = 0;
            for (size_t i = 2 * static_cast<size_t>(x); i < 2 * static_cast<size_t>(end); i += 2) {
                least = std::min(least, Y[i]);
                most = std::max(most, Y[i]);
            }
            if (least > lo && most < hi) {
                x = end;
                continue;
            }
            const uint8_t *from = Y + 2 * (static_cast<size_t>(x) - 1);
            for (size_t j = 0; j < n + 2; ++j) v[j] = from[2 * j];
            // It may pass a pixel the exact test below drops (a white neighbour above 255 - peak),
            // never the other way round.
            for (size_t j = 0; j < n + 2; ++j) raised[j] = static_cast<int16_t>(std::min(v[j], top) + peak);
            int16_t any = 0;
            for (size_t j = 1; j <= n; ++j) {
                const int16_t c = v[j];
                const bool white = (c >= hi) & (c >= raised[j - 1]) & (c >= raised[j + 1]);
                const bool black = (c <= lo) & (v[j - 1] >= raised[j]) & (v[j + 1] >= raised[j]);
                any = static_cast<int16_t>(any | white | black);
            }
            if (any)
                for (uint32_t i = x; i < end; ++i)
                    if (spot(4 * Y[2 * i], 4 * Y[2 * i - 2], 4 * Y[2 * i + 2])) out.push_back(i);
            x = end;
        }
        return;
    }
    if (f.format == KX_SURFACE_V210) {
        // Read in place too: the six luma fields of each group of six pixels (four words) give the
        // extremes of up to 126 pixels at a time, and only a chunk reaching black or white is
        // unpacked and tested pixel by pixel. The groups at either end may hold pixels outside
        // [x0, x1): they only cost the closer look.
        const uint8_t *bytes = f.row(y);
        for (uint32_t x = x0; x < x1;) {
            const uint32_t end = std::min(x1, (x / 6 + 21) * 6);
            uint32_t least = 1023, most = 0;
            for (uint32_t g = x / 6; g < (end + 5) / 6; ++g) {
                uint32_t l[6];
                unpackV210Luma(bytes + static_cast<size_t>(g) * kV210GroupBytes, l);
                for (uint32_t v : l) least = std::min(least, v), most = std::max(most, v);
            }
            if (static_cast<int>(least) > stuckBlack && static_cast<int>(most) < stuckWhite) {
                x = end;
                continue;
            }
            lumaRow(f, y, x - 1, end + 1, 1, row);
            // The exact test without branches over the chunk first (it runs on vectors): few
            // chunks that reach black or white hold a spot.
            const uint16_t *q = row.data();
            int any = 0;
            for (size_t k = 1; k <= end - x; ++k) {
                const int v = q[k], l = q[k - 1], r = q[k + 1];
                const int white = (v >= stuckWhite) & (v - l >= peak10) & (v - r >= peak10);
                const int black =
                    (v < stuckWhite) & (v <= stuckBlack) & (l - v >= peak10) & (r - v >= peak10);
                any |= white | black;
            }
            if (any)
                for (uint32_t i = x; i < end; ++i) {
                    const size_t k = i - x + 1;
                    if (spot(row[k], row[k - 1], row[k + 1])) out.push_back(i);
                }
            x = end;
        }
        return;
    }
    lumaRow(f, y, x0 - 1, x1 + 1, 1, row);
    for (uint32_t x = x0; x < x1; ++x) {
        const size_t i = x - x0 + 1;
        if (spot(row[i], row[i - 1], row[i + 1])) out.push_back(x);
    }
}

} // namespace

std::vector<StuckPosition> stuckCandidates(const KXPixel &f, const KXPixel &p, const Area &a,
                                           const StuckLimits &L) {
    std::vector<StuckPosition> out;
    const uint32_t left = std::max(a.left, 2u), top = std::max(a.top, 2u);
    const uint32_t right = std::min(a.right, f.width > 2 ? f.width - 2 : 0u);
    const uint32_t bottom = std::min(a.bottom, f.height > 2 ? f.height - 2 : 0u);
    if (right <= left || bottom <= top) return out;
    const int around = aroundSum(L.aroundChange);
    // Each line is searched for spots; only around them are the 5 x 5 windows of both frames read.
    std::vector<uint16_t> row;
    std::vector<uint32_t> spots;
    Window w;
    for (uint32_t y = top; y < bottom; ++y) {
        spotsInRow(f, y, left, right, L, row, spots);
        for (uint32_t x : spots) {
            readWindow(f, x, y, w.c, row);
            if (!isolatedAt(w.c, L)) continue;
            readWindow(p, x, y, w.p, row);
            const int state = candidateAt(w, around, L);
            if (state == 0) continue;
            if (out.size() == kMaxStuckCandidates) return {};
            out.push_back({x, y, state == 2, w.c[2][2]});
        }
    }
    return out;
}

int stuckAt(const KXPixel &f, const KXPixel &p, uint32_t x, uint32_t y, const StuckLimits &L, int level,
            int *value) {
    if (x < 2 || y < 2 || x + 2 >= f.width || y + 2 >= f.height) return 0;
    Window w;
    std::vector<uint16_t> row;
    readWindow(f, x, y, w.c, row);
    readWindow(p, x, y, w.p, row);
    const int v = w.c[2][2];
    if (value) *value = v;
    const int state = candidateAt(w, aroundSum(L.aroundChange), L);
    if (state != 0 || level < 0) return state;
    // Not told apart from its surroundings, but unchanged and still at its stuck level.
    return std::abs(v - w.p[2][2]) <= L.still && std::abs(v - level) <= L.nearLevel ? 3 : 0;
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
