#include "qc/events/field_evidence.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace kxv::qcev {

FieldEvidence fieldEvidence(const KXPixel &cur, const KXPixel &prev) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!sameGeometry(&cur, &prev)) return {nan, nan, nan};
    SampledLuma c, p;
    sampleLuma(cur, 1, c);
    sampleLuma(prev, 0, p);
    return fieldEvidence(c, p);
}

FieldEvidence fieldEvidence(const SampledLuma &cur, const SampledLuma &prev) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!cur.valid || !prev.valid || cur.format != prev.format || cur.width != prev.width ||
        cur.height != prev.height || cur.height < 16 || cur.width < 16)
        return {nan, nan, nan};
    // Every 4th column (every 8th from 1280 pixels on) of every line: each line of the current
    // frame against the previous frame's lines above and below it, which belong to the other
    // field. Every line counts, so edges of still content weigh on both fields alike.
    const size_t n = cur.columns;
    double sum[2] = {0, 0}, same[2] = {0, 0};
    size_t count[2] = {0, 0};
    for (uint32_t y = 1; y + 1 < cur.height; ++y) {
        const uint16_t *c = cur.line(y), *above = prev.line(y - 1), *at = prev.line(y),
                       *below = prev.line(y + 1);
        // Whole numbers: a line's sums are exact in 64 bits, as they are in a double.
        int64_t s = 0, t = 0;
        for (size_t i = 0; i < n; ++i) {
            s += std::abs(2 * static_cast<int>(c[i]) - above[i] - below[i]);
            t += std::abs(static_cast<int>(c[i]) - at[i]);
        }
        sum[y % 2] += static_cast<double>(s);
        same[y % 2] += static_cast<double>(t);
        count[y % 2] += n;
    }
    if (count[0] == 0 || count[1] == 0) return {nan, nan, nan};
    // Mean differences at 10-bit scale (the sums are of twice the difference); 2 codes keep still
    // pictures, whose differences are noise, near 0.
    const double floor = 2.0;
    const double top = sum[0] / (2.0 * static_cast<double>(count[0])),
                 bottom = sum[1] / (2.0 * static_cast<double>(count[1]));
    return {std::log((top + floor) / (bottom + floor)), same[0] / static_cast<double>(count[0]),
            same[1] / static_cast<double>(count[1])};
}

} // namespace kxv::qcev
