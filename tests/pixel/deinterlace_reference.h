// A plain reference of the motion-adaptive deinterlacing filter, written from its steps, on
// one plane of samples (one channel, or one component of 4:2:2) at a time. The library works
// on interleaved lines; the tests split pictures into planes, filter each here and compare.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace deintref {

struct Plane {
    int width = 0, height = 0;
    std::vector<int> v;
    int at(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
    int &at(int x, int y) { return v[static_cast<size_t>(y) * width + x]; }
};

inline Plane makePlane(int width, int height) {
    return {width, height, std::vector<int>(static_cast<size_t>(width) * height)};
}

// Heights of 3 and more.
inline Plane filter(const Plane &p, const Plane &c, const Plane &n, int mode, int parity, int tff) {
    const int w = c.width, h = c.height;
    Plane out = makePlane(w, h);
    const bool f = ((parity & 1) != 0) != (tff != 0);
    const Plane &prev2 = f ? p : c;
    const Plane &next2 = f ? c : n;
    for (int y = 0; y < h; ++y) {
        if ((y & 1) == (parity & 1)) {
            for (int x = 0; x < w; ++x) out.at(x, y) = c.at(x, y);
            continue;
        }
        const int lineMode = (y == 1 || y == h - 2) ? 2 : mode;
        const int up = y == 0 ? 1 : y - 1;
        const int down = y == h - 1 ? y - 1 : y + 1;
        const int up2 = up + (up - y), down2 = down + (down - y); // two lines away, same side
        for (int x = 0; x < w; ++x) {
            const int a = c.at(x, up), e = c.at(x, down);
            const int d = (prev2.at(x, y) + next2.at(x, y)) >> 1;
            const int td0 = std::abs(prev2.at(x, y) - next2.at(x, y));
            const int td1 = (std::abs(p.at(x, up) - a) + std::abs(p.at(x, down) - e)) >> 1;
            const int td2 = (std::abs(n.at(x, up) - a) + std::abs(n.at(x, down) - e)) >> 1;
            int diff = std::max({td0 >> 1, td1, td2});
            int pred = (a + e) >> 1;
            if (x >= 3 && x < w - 3) {
                const auto A = [&](int dx) { return c.at(x + dx, up); };
                const auto E = [&](int dx) { return c.at(x + dx, down); };
                int best = std::abs(A(-1) - E(-1)) + std::abs(a - e) + std::abs(A(1) - E(1)) - 1;
                int s = std::abs(A(-2) - E(0)) + std::abs(A(-1) - E(1)) + std::abs(A(0) - E(2));
                if (s < best) {
                    best = s;
                    pred = (A(-1) + E(1)) >> 1;
                    s = std::abs(A(-3) - E(1)) + std::abs(A(-2) - E(2)) + std::abs(A(-1) - E(3));
                    if (s < best) {
                        best = s;
                        pred = (A(-2) + E(2)) >> 1;
                    }
                }
                s = std::abs(A(0) - E(-2)) + std::abs(A(1) - E(-1)) + std::abs(A(2) - E(0));
                if (s < best) {
                    best = s;
                    pred = (A(1) + E(-1)) >> 1;
                    s = std::abs(A(1) - E(-3)) + std::abs(A(2) - E(-2)) + std::abs(A(3) - E(-1));
                    if (s < best) pred = (A(2) + E(-2)) >> 1;
                }
            }
            if (!(lineMode & 2)) {
                const int b = (prev2.at(x, up2) + next2.at(x, up2)) >> 1;
                const int g = (prev2.at(x, down2) + next2.at(x, down2)) >> 1;
                const int hi = std::max({d - e, d - a, std::min(b - a, g - e)});
                const int lo = std::min({d - e, d - a, std::max(b - a, g - e)});
                diff = std::max({diff, lo, -hi});
            }
            out.at(x, y) = std::clamp(pred, d - diff, d + diff);
        }
    }
    return out;
}

} // namespace deintref
