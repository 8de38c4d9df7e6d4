#include "qc/events/block_edges.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "qc/events/pixels.h"

namespace kxv::qcev {

namespace {

// The record's block-score rules (10-bit scale, M = 1023): grid against interior gradient from a
// ratio of 1.35 (score 1 at 2.0) and 1 % of M above it; lone steps of 7.8 % of M on the 16-pixel
// grid 1.25 times as common as between it, and 0.15 % of the positions more.
constexpr double kM = 1023.0;
constexpr double kGridRatio = 1.35, kGridRatioGain = 1.0 / 0.65, kGridExcess = 0.01;
constexpr double kEdgeRatio = 1.25, kEdgeExcess = 0.0015;
constexpr int kEdgeStep = 80; // round(0.078 M)

double clamp01(double x) {
    return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0;
}

struct Block {
    int lo = 1 << 30, hi = -1;
    int64_t sum = 0;
    bool flat(int range) const { return hi - lo <= range; }
};

// Gradient sums of one block edge: the pixels on it and, for vertical edges on the 16-pixel
// grid, its lone steps.
struct Edge {
    uint64_t gradient = 0, pixels = 0, hits = 0, positions = 0;
};

} // namespace

double blockScore(const KXPixel &f, const Area &a, const OutlineLimits &L) {
    const uint32_t right = std::min(a.right, f.width), bottom = std::min(a.bottom, f.height);
    const uint32_t bx0 = (a.left + 7) / 8, by0 = (a.top + 7) / 8;
    const uint32_t bx1 = right / 8, by1 = bottom / 8;
    if (bx1 < bx0 + 4 || by1 < by0 + 4) return 0.0;
    const uint32_t nx = bx1 - bx0, ny = by1 - by0;
    const uint32_t x0 = bx0 * 8, x1 = bx1 * 8, y0 = by0 * 8, y1 = by1 * 8;
    std::vector<Block> blocks(static_cast<size_t>(nx) * ny);
    // Vertical edges: left of block (i, j), i >= 1; horizontal edges: above block (i, j), j >= 1.
    std::vector<Edge> vertical(blocks.size()), horizontal(blocks.size());
    uint64_t interior = 0, interiorPixels = 0, offHits = 0, offPositions = 0;
    // Each line is read once and passed over by column phase: block extremes and sums, then the
    // gradients (to the left and above; the area's first line and column have no neighbour inside
    // it, a border bar's edge lies there), summed on the grid columns, and the lone steps.
    const size_t n = x1 - x0;
    const uint32_t p0 = x0 % 16; // x0 is a multiple of 8
    // Lone steps between the grid count at phases 2 to 14 of the 16-pixel grid.
    static constexpr uint8_t kOffGrid[16] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    uint64_t offPerLine = 0;
    for (size_t k = 2; k + 2 <= n; ++k) offPerLine += kOffGrid[(k + p0) & 15];
    // The first grid column at or after column 2 of the area.
    size_t gridK = (16 - p0) & 15;
    if (gridK < 2) gridK += 16;
    std::vector<uint16_t> above, row;
    std::vector<uint32_t> grad(n);
    std::vector<uint8_t> lone(n);
    lumaRow(f, y0, x0, x1, 1, above);
    for (uint32_t y = y0; y < y1; ++y) {
        if (y > y0) lumaRow(f, y, x0, x1, 1, row);
        const uint16_t *Y = (y > y0 ? row : above).data();
        const uint32_t j = (y - y0) / 8;
        Block *bj = blocks.data() + static_cast<size_t>(j) * nx;
        for (uint32_t i = 0; i < nx; ++i) {
            const uint16_t *p = Y + 8 * static_cast<size_t>(i);
            int lo = p[0], hi = p[0], sum = 0;
            for (int k = 0; k < 8; ++k)
                lo = std::min(lo, int(p[k])), hi = std::max(hi, int(p[k])), sum += p[k];
            bj[i].lo = std::min(bj[i].lo, lo), bj[i].hi = std::max(bj[i].hi, hi), bj[i].sum += sum;
        }
        if (y == y0) continue;
        const uint16_t *A = above.data();
        for (size_t k = 1; k < n; ++k)
            grad[k] = static_cast<uint32_t>(std::abs(Y[k] - Y[k - 1]) + std::abs(Y[k] - A[k]));
        Edge *vj = vertical.data() + static_cast<size_t>(j) * nx;
        Edge *hj = horizontal.data() + static_cast<size_t>(j) * nx;
        const bool blockTop = (y - y0) % 8 == 0;
        for (uint32_t i = 0; i < nx; ++i) {
            const uint32_t *g = grad.data() + 8 * static_cast<size_t>(i);
            if (i > 0) vj[i].gradient += g[0], ++vj[i].pixels;
            uint64_t inner = 0;
            for (int k = 1; k < 8; ++k) inner += g[k];
            if (blockTop) {
                hj[i].gradient += inner, hj[i].pixels += 7;
            } else {
                interior += inner;
            }
        }
        if (!blockTop) interiorPixels += 7 * static_cast<uint64_t>(nx);
        // A lone step: of the steps either side, the larger in size is at most half of it.
        for (size_t k = 2; k + 2 <= n; ++k) {
            const int h = std::abs(Y[k] - Y[k - 1]);
            const int m = std::max(std::abs(Y[k - 1] - Y[k - 2]), std::abs(Y[k + 1] - Y[k]));
            lone[k] = static_cast<uint8_t>((h >= kEdgeStep) & (m <= h / 2) & (m <= kEdgeStep / 2));
        }
        for (size_t k = 2; k + 2 <= n; ++k) offHits += lone[k] & kOffGrid[(k + p0) & 15];
        offPositions += offPerLine;
        for (size_t k = gridK; k + 2 <= n; k += 16) vj[k / 8].hits += lone[k], ++vj[k / 8].positions;
        std::swap(above, row);
    }
    auto at = [&](uint32_t i, uint32_t j) -> const Block & {
        return blocks[static_cast<size_t>(j) * nx + i];
    };
    // Block sums are of 64 pixels.
    const int64_t flatStep = 64 * static_cast<int64_t>(L.flatStep),
                  outlineStep = 64 * static_cast<int64_t>(L.outlineStep);
    auto wideFlat = [&](const Block &b, const Block &beyond) {
        return b.flat(L.flatRange) && beyond.flat(L.flatRange) && std::abs(b.sum - beyond.sum) <= flatStep;
    };
    // An edge between p and q, with p2 beyond p and q2 beyond q (null outside the area).
    auto apart = [&](const Block &p, const Block &q) {
        return !q.flat(L.flatRange) || std::abs(p.sum - q.sum) >= outlineStep;
    };
    auto outline = [&](const Block &p, const Block *p2, const Block &q, const Block *q2) {
        return (p2 && wideFlat(p, *p2) && apart(p, q)) || (q2 && wideFlat(q, *q2) && apart(q, p));
    };
    uint64_t grid = 0, gridPixels = 0, hits = 0, positions = 0;
    for (uint32_t j = 0; j < ny; ++j)
        for (uint32_t i = 0; i < nx; ++i) {
            const Edge &v = vertical[static_cast<size_t>(j) * nx + i];
            if (i >= 1 && !outline(at(i - 1, j), i >= 2 ? &at(i - 2, j) : nullptr, at(i, j),
                                   i + 1 < nx ? &at(i + 1, j) : nullptr)) {
                grid += v.gradient, gridPixels += v.pixels, hits += v.hits, positions += v.positions;
            }
            const Edge &h = horizontal[static_cast<size_t>(j) * nx + i];
            if (j >= 1 && !outline(at(i, j - 1), j >= 2 ? &at(i, j - 2) : nullptr, at(i, j),
                                   j + 1 < ny ? &at(i, j + 1) : nullptr)) {
                grid += h.gradient, gridPixels += h.pixels;
            }
        }
    double scoreA = 0.0, scoreB = 0.0;
    if (gridPixels > 0 && interiorPixels > 0) {
        const double b = static_cast<double>(grid) / static_cast<double>(gridPixels);
        const double i = static_cast<double>(interior) / static_cast<double>(interiorPixels);
        // The record adds one code of the source's depth to the interior gradient.
        const double code = f.tenBit() ? 1.0 : 4.0;
        scoreA = clamp01(clamp01((b / (i + code) - kGridRatio) * kGridRatioGain) *
                         clamp01((b - i - kGridExcess * kM) * 50.0 / kM));
    }
    if (positions > 0 && offPositions > 0) {
        const double h = static_cast<double>(hits) / static_cast<double>(positions);
        const double k = static_cast<double>(offHits) / static_cast<double>(offPositions);
        scoreB =
            clamp01(clamp01(2.0 * (h / (k + 1e-9) - kEdgeRatio)) * clamp01((h - k - kEdgeExcess) * 250.0));
    }
    return std::max(scoreA, scoreB);
}

} // namespace kxv::qcev
