#include "qc/events/field_evidence.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "qc/events/pixels.h"

namespace kxv::qcev {

FieldEvidence fieldEvidence(const KXPixel &cur, const KXPixel &prev) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!sameGeometry(&cur, &prev) || cur.height < 16 || cur.width < 16) return {nan, nan, nan};
    // Every 4th column (every 8th from 1280 pixels on) of every line: each line of the current
    // frame against the previous frame's lines above and below it, which belong to the other
    // field. Every line counts, so edges of still content weigh on both fields alike.
    const uint32_t step = cur.width >= 1280 ? 8 : 4;
    // p[0], p[1], p[2]: lines y - 1, y, y + 1 of the previous frame.
    std::vector<uint16_t> c, p[3];
    lumaRow(prev, 0, 0, cur.width, step, p[1]);
    lumaRow(prev, 1, 0, cur.width, step, p[2]);
    double sum[2] = {0, 0}, same[2] = {0, 0};
    size_t n[2] = {0, 0};
    for (uint32_t y = 1; y + 1 < cur.height; ++y) {
        std::swap(p[0], p[1]);
        std::swap(p[1], p[2]);
        lumaRow(prev, y + 1, 0, cur.width, step, p[2]);
        lumaRow(cur, y, 0, cur.width, step, c);
        double s = 0, t = 0;
        for (size_t i = 0; i < c.size(); ++i) {
            s += std::abs(2 * static_cast<int>(c[i]) - p[0][i] - p[2][i]);
            t += std::abs(static_cast<int>(c[i]) - p[1][i]);
        }
        sum[y % 2] += s;
        same[y % 2] += t;
        n[y % 2] += c.size();
    }
    if (n[0] == 0 || n[1] == 0) return {nan, nan, nan};
    // Mean differences at 10-bit scale (the sums are of twice the difference); 2 codes keep still
    // pictures, whose differences are noise, near 0.
    const double floor = 2.0;
    const double top = sum[0] / (2.0 * static_cast<double>(n[0])),
                 bottom = sum[1] / (2.0 * static_cast<double>(n[1]));
    return {std::log((top + floor) / (bottom + floor)), same[0] / static_cast<double>(n[0]),
            same[1] / static_cast<double>(n[1])};
}

} // namespace kxv::qcev
