// The stuck-pixel search reads packed lines in place and skips the stretches that hold no
// near-black or near-white luma. Its candidates must be those of the plain search that tests
// every position from the surface's own per-pixel reader.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qc/events/stuck_pixels.h"
#include "support/qc_frames.h"

namespace kxv::test {
namespace {

using qcev::Area;
using qcev::StuckLimits;
using qcev::StuckPosition;

int luma10(const KXPixel &s, uint32_t x, uint32_t y) {
    uint32_t Y, Cb, Cr, A;
    s.readPixel10(x, y, &Y, &Cb, &Cr, &A);
    return static_cast<int>(Y);
}

// Every position of the area, two pixels in from the picture's edges, tested in full: near black
// (64) or white (940), every pixel of the 5 x 5 window farther than `peak` towards the other
// level, the ring's mean `contrast` away, unchanged within `still`; changing when the ring's
// summed change reaches aroundChange of full scale per pixel.
std::vector<StuckPosition> plainSearch(const KXPixel &f, const KXPixel &p, const Area &a,
                                       const StuckLimits &L) {
    std::vector<StuckPosition> out;
    const uint32_t left = std::max(a.left, 2u), top = std::max(a.top, 2u);
    const uint32_t right = std::min(a.right, f.width > 2 ? f.width - 2 : 0u);
    const uint32_t bottom = std::min(a.bottom, f.height > 2 ? f.height - 2 : 0u);
    const int around = static_cast<int>(L.aroundChange * 1023.0 * 16.0);
    for (uint32_t y = top; y < bottom; ++y)
        for (uint32_t x = left; x < right; ++x) {
            const int v = luma10(f, x, y);
            const bool white = v >= 940 - L.nearLevel, black = v <= 64 + L.nearLevel;
            if (!white && !black) continue;
            if (std::abs(v - luma10(p, x, y)) > L.still) continue;
            bool apart = true;
            int ring = 0, change = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    if (!dx && !dy) continue;
                    const int n = luma10(f, x + dx, y + dy);
                    apart = apart && (white ? n <= v - L.peak : n >= v + L.peak);
                    if (std::abs(dx) == 2 || std::abs(dy) == 2)
                        ring += n, change += std::abs(n - luma10(p, x + dx, y + dy));
                }
            if (!apart || (white ? v - ring / 16 : ring / 16 - v) < L.contrast) continue;
            if (out.size() == qcev::kMaxStuckCandidates) return {};
            out.push_back({x, y, change >= around, v});
        }
    return out;
}

enum class Scene {
    Noise,    // luma anywhere from 0 to full scale: extremes in every stretch
    Texture,  // mid-grey texture with planted spots at chunk and group boundaries
    Coloured, // a smooth ramp under saturated colour, a clipped highlight and planted spots
};

// A picture of the scene at 8-bit codes scaled to the frame's depth; `seed` draws its texture.
QcFrame scene(uint32_t layout, uint32_t W, uint32_t H, Scene s, uint32_t seed) {
    QcFrame f(layout, W, H, 12);
    std::mt19937 rng(seed);
    const uint32_t top = f.tenBit() ? 1023 : 255;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            if (s == Scene::Noise) {
                f.set(x, y, rng() % (top + 1), rng() % (top + 1), rng() % (top + 1));
            } else if (s == Scene::Texture) {
                f.set(x, y, f.code(90 + rng() % 80), f.code(128), f.code(128));
            } else {
                const bool saturated = (x / 16 + y / 8) % 2 == 0;
                f.set(x, y, f.code(60 + (x * 120) / W + rng() % 6), f.code(saturated ? 16 : 128),
                      f.code(saturated ? 240 : 128));
            }
        }
    if (s == Scene::Noise) return f;
    // Spots on both sides of every 6-pixel group and every 126- and 128-pixel chunk, and at the
    // picture's first and last searchable columns.
    std::vector<uint32_t> xs = {2, 3, W - 3, W - 4};
    for (uint32_t c : {6u, 126u, 128u, 132u, 252u, 256u})
        for (uint32_t d : {c - 1, c, c + 1})
            if (d + 3 < W) xs.push_back(d);
    uint32_t k = 0;
    for (uint32_t x : xs) {
        const uint32_t y = 2 + (k * 5) % (H - 4);
        // Black and white, and (10-bit) the limits of near black and near white themselves.
        const uint32_t levels[4] = {f.code(16), f.code(235), f.tenBit() ? 64u + 70u : f.code(33),
                                    f.tenBit() ? 940u - 70u : f.code(218)};
        f.setLuma(x, y, levels[k % 4]);
        ++k;
    }
    if (s == Scene::Coloured)
        for (uint32_t y = H / 2; y < H / 2 + 3; ++y)
            for (uint32_t x = 40; x < 43 && x < W; ++x) f.setLuma(x, y, f.code(235));
    return f;
}

TEST(QcStuckSearch, CandidatesAreThoseOfThePlainSearch) {
    struct Case {
        const char *name;
        Scene scene;
        uint32_t W, H;
        Area area;  // clipped to the picture by the search
        bool still; // the previous picture equals the current one
    } cases[] = {
        {"noise, whole picture", Scene::Noise, 101, 37, {0, 0, 1u << 30, 1u << 30}, false},
        {"noise, still", Scene::Noise, 263, 21, {0, 0, 1u << 30, 1u << 30}, true},
        {"texture, whole picture", Scene::Texture, 263, 40, {0, 0, 1u << 30, 1u << 30}, false},
        {"texture, odd area", Scene::Texture, 263, 40, {5, 3, 255, 33}, false},
        {"texture, area inside one group", Scene::Texture, 263, 40, {127, 0, 130, 40}, true},
        {"coloured, whole picture", Scene::Coloured, 301, 45, {0, 0, 1u << 30, 1u << 30}, false},
        {"coloured, odd area", Scene::Coloured, 301, 45, {1, 7, 299, 44}, true},
        {"too small to search", Scene::Texture, 4, 9, {0, 0, 1u << 30, 1u << 30}, false},
    };
    const StuckLimits limits[] = {StuckLimits{}, StuckLimits{120, 30, 60, 100, 0.002}};
    size_t found = 0;
    for (const Case &c : cases)
        for (const uint32_t layout : {uint32_t(KX_SURFACE_UYVY), uint32_t(KX_SURFACE_V210)})
            for (size_t l = 0; l < std::size(limits); ++l) {
                SCOPED_TRACE(std::string(c.name) + (layout == KX_SURFACE_V210 ? ", 10-bit" : ", 8-bit") +
                             ", limits " + std::to_string(l));
                const QcFrame cur = scene(layout, c.W, c.H, c.scene, 1);
                // The previous picture: the same spots, its texture changed around them.
                QcFrame prev = c.still ? cur : scene(layout, c.W, c.H, c.scene, 2);
                if (!c.still)
                    for (uint32_t y = 0; y < c.H; ++y)
                        for (uint32_t x = 0; x < c.W; ++x) {
                            const uint32_t v = cur.get(x, y).y;
                            if (v <= cur.code(40) || v >= cur.code(200)) prev.setLuma(x, y, v);
                        }
                const auto want = plainSearch(*cur.pixel(), *prev.pixel(), c.area, limits[l]);
                const auto got = qcev::stuckCandidates(*cur.pixel(), *prev.pixel(), c.area, limits[l]);
                ASSERT_EQ(got.size(), want.size());
                for (size_t i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(got[i].x, want[i].x) << i;
                    EXPECT_EQ(got[i].y, want[i].y) << i;
                    EXPECT_EQ(got[i].changing, want[i].changing) << i;
                    EXPECT_EQ(got[i].level, want[i].level) << i;
                }
                found += want.size();
            }
    // The scenes hold candidates for the comparison to check.
    EXPECT_GT(found, 100u);
}

} // namespace
} // namespace kxv::test
