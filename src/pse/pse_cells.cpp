// Portable per-cell kernels. The vector forms reproduce these operation by operation.
#include "pse/pse_cells.h"

#include <algorithm>

namespace kxv::pse {

// Reduces the summed light of a row of cells to a light value, a red value and a saturated-red
// flag per cell, then follows each cell over time to find rises and falls. cellStart must seed the
// state from a cell's first values before cellSteps_c is given later ones. Light and red keep
// separate directions and extremes, so one can step without the other. The frame totals are added
// to, not reset, so rows can be accumulated.
void cellLight_c(const CellConstants &k, const CellRow &row, uint32_t n, float *v, float *rv, uint8_t *sat,
                 double &lightSum, double &redSum) {
    double ls = lightSum, rs = redSum;
    for (uint32_t i = 0; i < n; ++i) {
        // The product turns sums into means: with factors 0.5 and 0.25, a sum of 8 becomes 1.
        const float inv = row.lineInverse * row.columnInverse[i];
        const float r = row.sumR[i] * inv, g = row.sumG[i] * inv, bl = row.sumB[i] * inv;
        v[i] = (k.wR * r + k.wG * g + k.wB * bl) * k.unit;
        const float rgb = r + g + bl;
        // Red counts only by its excess over green and blue: 0.5, 0.1, 0.1 gives 0.3 before
        // scaling, while 0.2, 0.2, 0.1 is clamped to 0.
        rv[i] = std::max(0.0f, r - g - bl) * k.redScale;
        // Without the test for rgb above zero, a black cell would pass as 0 >= 0 and count as
        // saturated.
        sat[i] = rgb > 0.0f && r >= k.redSaturation * rgb;
        ls += static_cast<double>(v[i]) * row.weight[i];
        rs += static_cast<double>(rv[i]) * row.weight[i];
    }
    lightSum = ls;
    redSum = rs;
}

// Direction 0 means no transition yet, so both extremes start at the first value and no step is
// reported for it.
void cellStart(const float *v, const float *rv, const uint8_t *sat, uint32_t n, const CellState &s) {
    for (uint32_t i = 0; i < n; ++i) {
        s.lumDir[i] = 0;
        s.lumExt[i] = s.lumAux[i] = v[i];
        s.redDir[i] = 0;
        s.redExt[i] = s.redAux[i] = rv[i];
        s.redExtSat[i] = s.redAuxSat[i] = sat[i];
        s.lumStep[i] = s.redStep[i] = 0;
    }
}

// Steps are measured from the running extreme, not the previous value. With flashDelta 0.1 and
// dark 0.8, light of 0.3, 0.35, 0.42 rises at 0.42; going on to 0.5 moves the extreme, 0.45 does
// nothing and 0.38 is a fall.
void cellSteps_c(const CellConstants &k, const float *vs, const float *rvs, const uint8_t *sats, uint32_t n,
                 const CellState &s) {
    const float flashDelta = k.flashDelta, dark = k.dark, redDelta = k.redDelta;
    for (uint32_t i = 0; i < n; ++i) {
        const float v = vs[i], rv = rvs[i];
        const uint8_t sat = sats[i];
        bool lumT = false;
        {
            int8_t &d = s.lumDir[i];
            float &e = s.lumExt[i], &a = s.lumAux[i];
            if (d == 0) { // e: lowest so far, a: highest so far
                // The darker end of the swing must be below dark: that is e for a rise and v for a
                // fall.
                if (v - e >= flashDelta && e < dark) {
                    d = 1;
                    e = v;
                    lumT = true;
                } else if (a - v >= flashDelta && v < dark) {
                    d = -1;
                    e = v;
                    lumT = true;
                } else {
                    e = std::min(e, v);
                    a = std::max(a, v);
                }
            } else if (d > 0) { // e: highest since the rise; a fall lies below it (flashDelta > 0)
                // A fall that ends too bright leaves e in place, so it can still count once v
                // drops below dark.
                if (e - v >= flashDelta && v < dark) {
                    d = -1;
                    e = v;
                    lumT = true;
                } else {
                    e = std::max(e, v);
                }
            } else { // e: lowest since the fall
                if (v - e >= flashDelta && e < dark) {
                    d = 1;
                    e = v;
                    lumT = true;
                } else {
                    e = std::min(e, v);
                }
            }
        }
        bool redT = false;
        {
            int8_t &d = s.redDir[i];
            float &e = s.redExt[i], &a = s.redAux[i];
            uint8_t &es = s.redExtSat[i], &as = s.redAuxSat[i];
            if (d == 0) {
                // Unlike light, a red swing equal to the threshold does not count, and one of its
                // two ends must be saturated.
                if (rv - e > redDelta && (es || sat)) {
                    d = 1;
                    e = rv;
                    es = sat;
                    redT = true;
                } else if (a - rv > redDelta && (as || sat)) {
                    d = -1;
                    e = rv;
                    es = sat;
                    redT = true;
                } else {
                    // The flag moves with its extreme, so it describes the value stored there; a
                    // tie keeps the older flag.
                    if (rv < e) {
                        e = rv;
                        es = sat;
                    }
                    if (rv > a) {
                        a = rv;
                        as = sat;
                    }
                }
            } else if (d > 0) {
                if (rv > e) {
                    e = rv;
                    es = sat;
                } else if (e - rv > redDelta && (es || sat)) {
                    d = -1;
                    e = rv;
                    es = sat;
                    redT = true;
                }
            } else {
                if (rv < e) {
                    e = rv;
                    es = sat;
                } else if (rv - e > redDelta && (es || sat)) {
                    d = 1;
                    e = rv;
                    es = sat;
                    redT = true;
                }
            }
        }
        // A step holds the new direction for this call only and is overwritten by the next, so it
        // must be read in between.
        s.lumStep[i] = static_cast<int8_t>(lumT ? s.lumDir[i] : 0);
        s.redStep[i] = static_cast<int8_t>(redT ? s.redDir[i] : 0);
    }
}

} // namespace kxv::pse
