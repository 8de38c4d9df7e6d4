#include "qc/events/line_streaks.h"

#include <algorithm>
#include <cstdlib>

#include "qc/events/pixels.h"

namespace kxv::qcev {

namespace {

// Columns sampled: every 4th, every 8th from 1280 pixels on (a streak of a tenth of the width
// still spans 24 samples or more).
uint32_t columnStep(uint32_t width) {
    return width >= 1280 ? 8 : 4;
}

// Samples where line b differs from line a by the step: a streak needs `need` of them, which
// most lines of a picture do not have, so the run searches below are skipped for them.
size_t stepCount(const uint16_t *a, const uint16_t *b, size_t n, int limit) {
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = static_cast<int>(b[i]) - static_cast<int>(a[i]);
        count += (d >= limit) | (d <= -limit);
    }
    return count;
}

// The longest run of samples where `hit` holds, two misses in a row allowed inside the run. A
// sample where the streak meets a background of its own level (`level` within `tol` of the run's
// mean, no step to either neighbour: `flat`) neither extends nor breaks the run, so a streak across
// a bright patch is one streak; such samples may not outnumber the hits.
struct Run {
    size_t start = 0, length = 0, hits = 0, flat = 0;
    double sum = 0, level = 0;
};

template <typename Hit, typename Level, typename Flat>
Run longestRun(size_t n, Hit hit, Level level, Flat flat, int tol) {
    Run best, cur;
    size_t misses = 0, pending = 0; // flat samples since the last hit
    auto keep = [&best](const Run &r) {
        if (r.hits >= r.flat && r.length > best.length) best = r;
    };
    for (size_t i = 0; i < n; ++i) {
        double d = 0;
        if (hit(i, d)) {
            if (cur.length == 0) cur = Run{i, 0, 0, 0, 0, 0};
            cur.length = i - cur.start + 1;
            cur.sum += d;
            cur.level += level(i);
            ++cur.hits;
            cur.flat += pending;
            misses = pending = 0;
        } else if (cur.length > 0 && flat(i) &&
                   std::abs(level(i) - cur.level / static_cast<double>(cur.hits)) <= tol) {
            ++pending;
        } else if (cur.length > 0 && ++misses > 2) {
            keep(cur);
            cur = Run{};
            misses = pending = 0;
        }
    }
    keep(cur);
    return best;
}

} // namespace

std::vector<LineStreak> lineStreaks(const KXPixel &f, const KXPixel *p, uint32_t top, uint32_t bottom,
                                    double minWidth, double minStep, const SampledLuma *luma) {
    std::vector<LineStreak> out;
    const uint32_t step = columnStep(f.width);
    if (luma && (!luma->valid || luma->step != step || luma->width != f.width || luma->height != f.height))
        luma = nullptr;
    // The lines of this frame: from its sampled luma when that was read already.
    auto line = [&](uint32_t y, std::vector<uint16_t> &row) {
        if (luma)
            luma->row(y, row);
        else
            lumaRow(f, y, 0, f.width, step, row);
    };
    top = std::max(top, 1u);
    bottom = std::min(bottom, f.height > 2 ? f.height - 2 : 0u);
    if (bottom <= top + 1 || f.width < 16) return out;
    const size_t need = std::max<size_t>(8, static_cast<size_t>(minWidth * f.width / step));
    const int limit = static_cast<int>(minStep * 1023.0);
    std::vector<uint16_t> rows[4], prevRows[3];
    for (int k = 0; k < 3; ++k) line(top - 1 + k, rows[k + 1]);
    for (uint32_t y = top; y + 1 < bottom && out.size() < 8; ++y) {
        // rows[0..3] = lines y-1, y, y+1, y+2
        for (int k = 0; k < 3; ++k) std::swap(rows[k], rows[k + 1]);
        line(y + 2, rows[3]);
        const auto &a = rows[0], &b = rows[1], &c = rows[2], &d = rows[3];
        const size_t n = a.size();
        if (stepCount(a.data(), b.data(), n, limit) < need) continue;
        // One line: b differs from a and c (both the same way) by more than they differ from each
        // other, so texture that changes line by line does not count.
        Run one = longestRun(
            n,
            [&](size_t i, double &diff) {
                const int up = static_cast<int>(b[i]) - a[i], down = static_cast<int>(b[i]) - c[i];
                const int step = std::min(std::abs(up), std::abs(down));
                diff = 0.5 * (std::abs(up) + std::abs(down)) / 1023.0;
                return step >= limit && (up > 0) == (down > 0) &&
                       std::abs(static_cast<int>(a[i]) - c[i]) <= step;
            },
            [&](size_t i) { return static_cast<double>(b[i]); },
            [&](size_t i) {
                return std::abs(static_cast<int>(b[i]) - a[i]) < limit &&
                       std::abs(static_cast<int>(b[i]) - c[i]) < limit;
            },
            limit / 2);
        // Two lines: b and c alike, both differing from a and d the same way.
        Run two = longestRun(
            n,
            [&](size_t i, double &diff) {
                const int up = static_cast<int>(b[i]) - a[i], down = static_cast<int>(c[i]) - d[i];
                const int step = std::min(std::abs(up), std::abs(down));
                diff = 0.5 * (std::abs(up) + std::abs(down)) / 1023.0;
                return step >= limit && (up > 0) == (down > 0) &&
                       std::abs(static_cast<int>(a[i]) - d[i]) <= step &&
                       std::abs(static_cast<int>(b[i]) - c[i]) <= step / 2;
            },
            [&](size_t i) { return 0.5 * (b[i] + c[i]); },
            [&](size_t i) {
                return std::abs(static_cast<int>(b[i]) - a[i]) < limit &&
                       std::abs(static_cast<int>(c[i]) - d[i]) < limit;
            },
            limit / 2);
        const bool isTwo = two.length >= need && two.length >= one.length;
        const Run &r = isTwo ? two : one;
        if (r.length < need) continue;
        // Not there in the previous frame: its same lines follow their neighbours there.
        if (p) {
            for (int k = 0; k < 3; ++k)
                lumaRow(*p, y - 1 + k + (k == 2 && isTwo ? 1 : 0), 0, p->width, step, prevRows[k]);
            size_t same = 0;
            for (size_t i = r.start; i < r.start + r.length; ++i) {
                const int up = static_cast<int>(prevRows[1][i]) - prevRows[0][i];
                const int down = static_cast<int>(prevRows[1][i]) - prevRows[2][i];
                if (std::abs(up) >= limit && std::abs(down) >= limit) ++same;
            }
            if (same * 2 >= r.length) continue;
        }
        out.push_back({y, isTwo ? 2u : 1u, static_cast<uint32_t>(r.start * step),
                       static_cast<uint32_t>(std::min<size_t>(r.length * step, f.width - r.start * step)),
                       r.sum / static_cast<double>(r.length)});
        if (isTwo) {
            ++y; // the second line is part of this streak
            for (int k = 0; k < 3; ++k) std::swap(rows[k], rows[k + 1]);
            line(y + 2, rows[3]);
        }
    }
    return out;
}

} // namespace kxv::qcev
