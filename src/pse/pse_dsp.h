// The kernels of one frame, chosen from the CPU-feature word (read at every call, so a feature
// mask set between frames takes effect). Every form gives bit-identical results.
#pragma once

#include "pse/pse_cells.h"
#include "pse/pse_light.h"
#include "pse/pse_pattern.h"

namespace kxv::pse {

struct PseDsp {
    LinearSamplesFn linear = linearSamples_c;
    PairCellsFn pairCells = pairCells_c;
    PackedPairCellsFn uyvyPairCells = uyvyPairCells_c;
    PackedPairCellsFn v210PairCells = v210PairCells_c;
    CellLightFn cellLight = cellLight_c;
    CellStepsFn cellSteps = cellSteps_c;
    FindEdges8Fn findEdges8 = findEdges8_c;
    ShiftDifferencesFn shiftDifferences = addShiftDifferences;
};
PseDsp choosePseDsp();

} // namespace kxv::pse
