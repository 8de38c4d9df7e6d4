// Kernel choice of the analyser.
#include "pse/pse_dsp.h"

#include "platform/sysutil/sysutil.h"

namespace kxv::pse {

// Starts from the portable defaults of PseDsp and, when the CPU-feature word has the AVX2 bit,
// replaces all eight kernels together, so the two forms never mix.
PseDsp choosePseDsp() {
    PseDsp d;
    if (CPUFeatureFlags() & kCpuAvx2) {
        d.linear = linearSamples_avx2;
        d.pairCells = pairCells_avx2;
        d.uyvyPairCells = uyvyPairCells_avx2;
        d.v210PairCells = v210PairCells_avx2;
        d.cellLight = cellLight_avx2;
        d.cellSteps = cellSteps_avx2;
        d.findEdges8 = findEdges8_avx2;
        d.shiftDifferences = addShiftDifferences_avx2;
    }
    return d;
}

} // namespace kxv::pse
