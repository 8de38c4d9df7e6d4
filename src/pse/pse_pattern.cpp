// Stripes along a line: edges come from the same hysteresis as the flash transitions (a change of
// at least `delta` from the last extreme, the darker side below `dark`), so every edge separates a
// light and a dark stripe of enough contrast. A run of edges whose periods (edge to the next edge
// of the same kind) stay within kPeriodTolerance of the run's mean is one striped segment; its
// (edges + 1) stripes make (edges + 1) / 2 light-dark pairs.
#include "pse/pse_pattern.h"

#include <algorithm>
#include <cmath>

namespace kxv::pse {

uint32_t findEdges(const float *v, size_t step, uint32_t n, const PatternLimits &lim, uint32_t *edges) {
    if (n == 0) return 0;
    uint32_t m = 0;
    int dir = 0;
    float lo = v[0], hi = v[0], ext = v[0];
    for (uint32_t i = 1; i < n; ++i) {
        const float x = v[i * step];
        if (dir == 0) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
            if (x - lo >= lim.delta && lo < lim.dark) {
                dir = 1;
                ext = x;
                edges[m++] = i;
            } else if (hi - x >= lim.delta && x < lim.dark) {
                dir = -1;
                ext = x;
                edges[m++] = i;
            }
        } else if (dir > 0) {
            // An edge lies below the extreme (delta > 0); otherwise the extreme follows (max, no
            // branch to mispredict).
            if (ext - x >= lim.delta && x < lim.dark) {
                dir = -1;
                ext = x;
                edges[m++] = i;
            } else {
                ext = std::max(ext, x);
            }
        } else {
            if (x - ext >= lim.delta && ext < lim.dark) {
                dir = 1;
                ext = x;
                edges[m++] = i;
            } else {
                ext = std::min(ext, x);
            }
        }
    }
    return m;
}

void findEdges8_c(const float *v, size_t laneStride, size_t step, uint32_t n, const PatternLimits &limits,
                  uint32_t *edges, size_t edgeStride, uint32_t *counts) {
    for (uint32_t k = 0; k < 8; ++k)
        counts[k] = findEdges(v + k * laneStride, step, n, limits, edges + k * edgeStride);
}

namespace {

uint32_t markRun(const uint32_t *edges, uint32_t a, uint32_t b, uint32_t n, const PatternLimits &lim,
                 uint8_t *mask, size_t maskStep) {
    const uint32_t count = b - a + 1;
    const uint32_t pairs = (count + 1) / 2;
    if (count < 2 || pairs <= lim.pairs) return 0;
    // The stripes before the first edge and after the last one are as wide as the mean stripe.
    const double half = static_cast<double>(edges[b] - edges[a]) / (count - 1);
    const int64_t from = std::max<int64_t>(0, static_cast<int64_t>(std::llround(edges[a] - half)));
    const int64_t to = std::min<int64_t>(n, static_cast<int64_t>(std::llround(edges[b] + half)));
    for (int64_t i = from; i < to; ++i) mask[static_cast<size_t>(i) * maskStep] = 1;
    return pairs;
}

} // namespace

uint32_t scanPatternLine(const float *v, size_t step, uint32_t n, const PatternLimits &limits, uint8_t *mask,
                         size_t maskStep, uint32_t *edges) {
    for (uint32_t i = 0; i < n; ++i) mask[i * maskStep] = 0;
    return markPatterns(edges, findEdges(v, step, n, limits, edges), n, limits, mask, maskStep);
}

uint32_t markPatterns(const uint32_t *edges, uint32_t m, uint32_t n, const PatternLimits &limits,
                      uint8_t *mask, size_t maskStep) {
    uint32_t best = 0, start = 0;
    double periodSum = 0;
    uint32_t periods = 0;
    for (uint32_t i = 2; i < m; ++i) {
        const double p = edges[i] - edges[i - 2];
        if (periods > 0) {
            const double mean = periodSum / periods;
            if (std::fabs(p - mean) > kPeriodTolerance * mean) {
                best = std::max(best, markRun(edges, start, i - 1, n, limits, mask, maskStep));
                start = i - 1;
                periodSum = 0;
                periods = 0;
                continue;
            }
        }
        if (i - 2 >= start) {
            periodSum += p;
            ++periods;
        }
    }
    if (m > 0) best = std::max(best, markRun(edges, start, m - 1, n, limits, mask, maskStep));
    return best;
}

namespace {

// One shift k over one line: prev at i - k / kShiftSteps lies at cell i + a plus f / kShiftSteps.
template <size_t kStepConst>
void addShift(const float *now, const float *prev, size_t stepArg, const uint8_t *mask, size_t maskStep,
              uint32_t n, int k, double &sum, uint64_t &terms) {
    const size_t step = kStepConst ? kStepConst : stepArg;
    const int64_t a = -((k + kShiftSteps - 1 + kShiftRange * kShiftSteps) / kShiftSteps - kShiftRange);
    const int f = static_cast<int>(-k - a * kShiftSteps); // 0 .. kShiftSteps - 1
    const float w = static_cast<float>(f) / kShiftSteps;
    const int64_t from = std::max<int64_t>(0, -a);
    const int64_t to = std::min<int64_t>(n, static_cast<int64_t>(n) - a - (f > 0 ? 1 : 0));
    // Eight partial sums, so that the loop need not wait for each addition.
    float s[8] = {};
    uint32_t t = 0;
    for (int64_t i = from; i < to; ++i) {
        const size_t j = static_cast<size_t>(i + a);
        const float p0 = prev[j * step], p1 = f > 0 ? prev[(j + 1) * step] : p0;
        const float d = std::fabs(now[static_cast<size_t>(i) * step] - (p0 + (p1 - p0) * w));
        const bool m = mask[static_cast<size_t>(i) * maskStep] != 0;
        s[i & 7] += m ? d : 0.0f;
        t += m;
    }
    sum += ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    terms += t;
}

} // namespace

void addShiftDifferences(const float *now, const float *prev, size_t step, const uint8_t *mask,
                         size_t maskStep, uint32_t n, const int *ks, int count, double *sum,
                         uint64_t *terms) {
    for (int c = 0; c < count; ++c) {
        const int k = ks[c];
        if (step == 1)
            addShift<1>(now, prev, 1, mask, maskStep, n, k, sum[k + kShiftRange], terms[k + kShiftRange]);
        else
            addShift<0>(now, prev, step, mask, maskStep, n, k, sum[k + kShiftRange], terms[k + kShiftRange]);
    }
}

PatternMotion classifyMotion(const double *sum, const uint64_t *terms, float delta, int &shift) {
    shift = 0;
    auto mean = [&](int s) {
        const uint64_t t = terms[s + kShiftRange];
        return t ? sum[s + kShiftRange] / static_cast<double>(t) : 1e300;
    };
    const double still = mean(0), limit = delta / 4.0;
    // A shift explains the change when it leaves less than a quarter of delta and at most half of
    // the unshifted difference (so that noise, which interpolation smooths, is no motion).
    auto explains = [&](int s) { return mean(s) <= limit && mean(s) <= still / 2; };
    // The best shift; of equal ones the shortest.
    int best = 0;
    double bestMean = 1e300;
    for (int a = 1; a <= kShiftRange; ++a)
        for (int s : {a, -a})
            if (mean(s) < bestMean) {
                bestMean = mean(s);
                best = s;
            }
    // When the opposite shift explains the change as well (a contrast reversal matches half a
    // period either way) it is no motion in one direction.
    if (explains(best) && !explains(-best)) {
        shift = best;
        return PatternMotion::Shift;
    }
    return still <= limit ? PatternMotion::Still : PatternMotion::Other;
}

} // namespace kxv::pse
