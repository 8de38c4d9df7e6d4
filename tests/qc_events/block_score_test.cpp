// The block score passes over each line by column phase; its result must be, bit for bit, that of
// the plain form that visits every pixel in turn, kept here as the reference.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qc/events/block_edges.h"
#include "qc/events/pixels.h"
#include "support/qc_frames.h"

namespace kxv::test {
namespace {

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

double plainBlockScore(const KXPixel &f, const qcev::Area &a, const qcev::OutlineLimits &L) {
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
    std::vector<uint16_t> above, row;
    qcev::lumaRow(f, y0, x0, x1, 1, above);
    for (uint32_t y = y0; y < y1; ++y) {
        if (y > y0) qcev::lumaRow(f, y, x0, x1, 1, row);
        const std::vector<uint16_t> &Y = y > y0 ? row : above;
        const uint32_t j = (y - y0) / 8;
        for (uint32_t x = x0; x < x1; ++x) {
            const size_t k = x - x0;
            const int v = Y[k];
            Block &b = blocks[static_cast<size_t>(j) * nx + k / 8];
            b.lo = std::min(b.lo, v), b.hi = std::max(b.hi, v), b.sum += v;
            // The first line and column of the area have no neighbour inside it (a border bar's
            // edge lies there).
            if (y == y0 || x == x0) continue;
            const int h = std::abs(v - Y[k - 1]);
            const uint64_t g = static_cast<uint64_t>(h + std::abs(v - above[k]));
            const size_t i = static_cast<size_t>(j) * nx + k / 8;
            if (x % 8 == 0) {
                vertical[i].gradient += g, ++vertical[i].pixels;
            } else if (y % 8 == 0) {
                horizontal[i].gradient += g, ++horizontal[i].pixels;
            } else {
                interior += g, ++interiorPixels;
            }
            if (x < x0 + 2 || x + 1 >= x1) continue;
            // A lone step: of the steps either side, the larger in size is at most half of it.
            const int left = static_cast<int>(Y[k - 1]) - static_cast<int>(Y[k - 2]);
            const int next = static_cast<int>(Y[k + 1]) - v;
            const int m = std::abs(left) >= std::abs(next) ? left : next;
            const bool edge = h >= kEdgeStep && std::abs(m) <= h / 2 && std::abs(m) <= kEdgeStep / 2;
            const uint32_t phase = x % 16;
            if (phase == 0) {
                vertical[i].hits += edge, ++vertical[i].positions;
            } else if (phase >= 2 && phase <= 14) {
                offHits += edge, ++offPositions;
            }
        }
        if (y > y0) std::swap(above, row);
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

enum class Picture {
    Noise,  // luma anywhere from 0 to full scale
    Blocky, // 8 x 8 blocks of their own level with fine noise: steps on the grid
    Wide,   // noisy columns 16 pixels wide: lone steps on the 16-pixel grid only
    Mixed,  // blocky texture under flat patches and bars, off the grid's phase too
};

QcFrame picture(uint32_t layout, uint32_t W, uint32_t H, Picture p, uint32_t seed) {
    QcFrame f(layout, W, H, 8);
    std::mt19937 rng(seed);
    const uint32_t top = f.tenBit() ? 1023 : 255;
    std::vector<uint32_t> level((W / 8 + 1) * (H / 8 + 1));
    for (uint32_t &v : level) v = 40 + rng() % 170;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            uint32_t v = rng() % (top + 1);
            if (p != Picture::Noise) {
                v = p == Picture::Wide ? f.code(((x / 16) % 2 ? 125 : 100) + rng() % 12)
                                       : f.code(level[(y / 8) * (W / 8 + 1) + x / 8] + rng() % 3);
                if (p == Picture::Mixed && x >= 21 && x < 61 && y >= 13 && y < 50) v = f.code(180);
                if (p == Picture::Mixed && x >= W - 30) v = f.code((x / 10) % 2 ? 16 : 235);
            }
            f.setLuma(x, y, v);
        }
    return f;
}

TEST(QcBlockScore, EqualsThePlainFormBitForBit) {
    constexpr uint32_t kAll = 1u << 30;
    struct Case {
        const char *name;
        Picture picture;
        uint32_t W, H;
        qcev::Area area;
    } cases[] = {
        {"noise, whole picture", Picture::Noise, 131, 67, {0, 0, kAll, kAll}},
        {"blocky, whole picture", Picture::Blocky, 203, 77, {0, 0, kAll, kAll}},
        {"blocky, area on an odd 8-column", Picture::Blocky, 203, 77, {8, 3, 190, 70}},
        {"blocky, area on a 16-column", Picture::Blocky, 203, 77, {13, 9, 201, 75}},
        {"wide, area on an odd 8-column", Picture::Wide, 203, 77, {8, 3, 190, 70}},
        {"wide, area on a 16-column", Picture::Wide, 203, 77, {13, 9, 201, 75}},
        {"mixed, whole picture", Picture::Mixed, 250, 90, {0, 0, kAll, kAll}},
        {"mixed, odd area", Picture::Mixed, 250, 90, {5, 1, 243, 89}},
        {"mixed, four blocks wide", Picture::Mixed, 250, 90, {24, 16, 56, 48}},
        {"three blocks wide: no score", Picture::Blocky, 203, 77, {0, 0, 31, kAll}},
    };
    const qcev::OutlineLimits limits[] = {qcev::OutlineLimits{}, qcev::OutlineLimits{200, 40, 20}};
    int scored = 0;
    for (const Case &c : cases)
        for (const uint32_t layout : {uint32_t(KX_SURFACE_UYVY), uint32_t(KX_SURFACE_V210)})
            for (size_t l = 0; l < std::size(limits); ++l) {
                SCOPED_TRACE(std::string(c.name) + (layout == KX_SURFACE_V210 ? ", 10-bit" : ", 8-bit") +
                             ", limits " + std::to_string(l));
                const QcFrame f = picture(layout, c.W, c.H, c.picture, 7);
                const double want = plainBlockScore(*f.pixel(), c.area, limits[l]);
                EXPECT_EQ(qcev::blockScore(*f.pixel(), c.area, limits[l]), want);
                scored += want > 0.0;
            }
    // Scores other than 0 take part in the comparison.
    EXPECT_GE(scored, 8);
}

} // namespace
} // namespace kxv::test
