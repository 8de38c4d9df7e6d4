// Burnt-in frame-number reader: a yellow start mark, a sync track of alternating yellow and
// dark cells, then eleven data cells (yellow 1), all scaled with the picture width.
#include <cstdint>

#include "kxvideo/ancillary.h"
#include "core/guard.h"

namespace kxv::frame_number {
namespace {

constexpr int kDataCells = 11;

struct Geometry {
    int64_t cell;      // data cell width U
    int64_t margin;    // Q
    int64_t syncStep;  // S
    int64_t syncCells; // N
};

Geometry geometry(uint32_t width) {
    Geometry g;
    g.cell = int64_t{width} / 240 * 6;
    g.margin = int64_t{width} / 960 * 6;
    g.syncStep = int64_t{width} / 1920 * 6;
    if (g.syncStep < 6) {
        g.syncStep = 6;
        g.syncCells = g.cell / 6;
    } else {
        g.syncCells = int64_t{width} / 40 / g.syncStep;
    }
    return g;
}

class Picture {
  public:
    Picture(const uint32_t *pixels, uint32_t width)
        : px_(reinterpret_cast<const uint8_t *>(pixels)), w_(width) {}

    // A mark at column x of row y: that pixel and the one to its right both yellow (or dark).
    bool yellowMark(int64_t x, int64_t y) const { return yellow(x, y) && yellow(x + 1, y); }
    bool darkMark(int64_t x, int64_t y) const { return dark(x, y) && dark(x + 1, y); }

  private:
    const uint8_t *at(int64_t x, int64_t y) const { return px_ + 4 * (y * w_ + x); } // B, G, R, A
    bool yellow(int64_t x, int64_t y) const {
        const uint8_t *p = at(x, y);
        return p[2] > 200 && p[1] > 200 && p[0] < 120;
    }
    bool dark(int64_t x, int64_t y) const {
        const uint8_t *p = at(x, y);
        return p[2] < 32 && p[1] < 32 && p[0] < 32;
    }
    const uint8_t *px_;
    int64_t w_;
};

} // namespace

int32_t identify(const uint32_t *pixels, uint32_t height, uint32_t width) {
    if (!pixels) return -1;
    const Geometry g = geometry(width);
    const int64_t U = g.cell, Q = g.margin, S = g.syncStep, N = g.syncCells;
    const int64_t rows = U + Q;
    // Every position read must lie in the picture: the farthest start column searched, the sync
    // track after it and the last data cell, each mark two pixels wide, from column Q at most.
    const int64_t lastSync = rows + 2 + (N > 0 ? (N - 1) * S : 0);
    const int64_t lastData = Q + U / 2 + kDataCells * U;
    const int64_t farthest = Q + (lastSync > lastData ? lastSync : lastData) + 1;
    if (U == 0 || farthest >= int64_t{width} || int64_t{height} < rows || height < 2) return -1;

    const Picture pic(pixels, width);
    // Reference row and the column its reference positions count from.
    int64_t refRow = 1, refColumn = Q, start = Q, tries = Q;
    if (!pic.yellowMark(refColumn + Q + 2, refRow)) {
        bool found = false;
        for (int64_t r = 0; r < rows && !found; ++r)
            for (int64_t x = 0; x <= rows && !found; x += 2)
                if (pic.yellowMark(x, r)) {
                    found = true;
                    refRow = r;
                    refColumn = 0;
                    start = x;
                    tries = r;
                }
        if (!found) return -1;
    }
    auto yellowAt = [&](int64_t p) { return pic.yellowMark(refColumn + p, refRow); };
    auto darkAt = [&](int64_t p) { return pic.darkMark(refColumn + p, refRow); };

    // Sync track: yellow at even cells, dark at odd ones. A missing first cell moves the start
    // back to the margin and tries again, a limited number of times; any other break fails.
    for (int64_t i = 0; i < N;) {
        const int64_t p = start + 2 + i * S;
        if ((i % 2 == 0) ? yellowAt(p) : darkAt(p)) {
            ++i;
            continue;
        }
        if (i != 0) return -1;
        start = Q;
        if (++tries >= rows) break;
    }

    int32_t number = 0;
    for (int k = 1; k <= kDataCells; ++k)
        if (yellowAt(Q + U / 2 + k * U)) number |= 1 << (kDataCells - k);
    return number;
}

} // namespace kxv::frame_number

extern "C" KX_API int32_t kxIdentifyFrameNumber(const uint32_t *pixels, uint32_t height, uint32_t width) {
    KXV_GUARD_BEGIN
    return kxv::frame_number::identify(pixels, height, width);
    KXV_GUARD_END(-1)
}
