// Per-cell kernels of one row of the cell grid: the mean light and red value of each cell from
// its sums, and the hysteresis that finds each cell's luminance and red transitions.
#pragma once

#include <cstdint>

namespace kxv::pse {

struct CellConstants {
    float wR = 0, wG = 0, wB = 0; // luminance weights of the matrix
    float unit = 1;               // light of normalised 1.0 (cd/m2, or 1 for relative rules)
    float redScale = 0, redSaturation = 0;
    float flashDelta = 0, dark = 0, redDelta = 0;
};

// Hysteresis state of a run of cells (pointers to the first cell), and the transition of each
// cell at this frame (+1 rise, -1 fall, 0 none).
struct CellState {
    int8_t *lumDir;
    float *lumExt, *lumAux; // the last extreme; while no direction is known, lowest and highest
    int8_t *redDir;
    float *redExt, *redAux;
    uint8_t *redExtSat, *redAuxSat; // the red value at the extreme was saturated red
    int8_t *lumStep, *redStep;
};

// Sums of a row of cells and what the cell light adds to the frame's totals.
struct CellRow {
    const float *sumR, *sumG, *sumB;
    const float *columnInverse; // 1 / sampled pixels across each cell
    float lineInverse;          // 1 / sampled lines of the row
    const uint32_t *weight;     // pixels of each cell
};

// Light v (luminance x unit), red value rv and saturated-red flag of n cells from their sums:
// each sum times lineInverse x columnInverse[i] is the cell's mean R, G, B. lightSum and redSum
// get v x weight and rv x weight added cell after cell (in that order: the double sums depend on it).
void cellLight_c(const CellConstants &k, const CellRow &row, uint32_t n, float *v, float *rv, uint8_t *sat,
                 double &lightSum, double &redSum);
void cellLight_avx2(const CellConstants &k, const CellRow &row, uint32_t n, float *v, float *rv, uint8_t *sat,
                    double &lightSum, double &redSum);
using CellLightFn = void (*)(const CellConstants &, const CellRow &, uint32_t, float *, float *, uint8_t *,
                             double &, double &);

// CellRow of cells [i, ...) of a row.
inline CellRow cellRowFrom(const CellRow &r, uint32_t i) {
    return {r.sumR + i, r.sumG + i, r.sumB + i, r.columnInverse + i, r.lineInverse, r.weight + i};
}

// One frame's step of the hysteresis of n cells. Luminance: a change of flashDelta or more from
// the last extreme, the darker side below dark. Red: a change of more than redDelta, saturated red
// in either state.
void cellSteps_c(const CellConstants &k, const float *v, const float *rv, const uint8_t *sat, uint32_t n,
                 const CellState &s);
void cellSteps_avx2(const CellConstants &k, const float *v, const float *rv, const uint8_t *sat, uint32_t n,
                    const CellState &s);
using CellStepsFn = void (*)(const CellConstants &, const float *, const float *, const uint8_t *, uint32_t,
                             const CellState &);

// The state of the first frame: no direction, both extremes at the frame's value, no transition.
void cellStart(const float *v, const float *rv, const uint8_t *sat, uint32_t n, const CellState &s);

// CellState of cells [i, ...) of a state.
inline CellState cellsFrom(const CellState &s, uint32_t i) {
    return {s.lumDir + i, s.lumExt + i,    s.lumAux + i,    s.redDir + i,  s.redExt + i,
            s.redAux + i, s.redExtSat + i, s.redAuxSat + i, s.lumStep + i, s.redStep + i};
}

} // namespace kxv::pse
