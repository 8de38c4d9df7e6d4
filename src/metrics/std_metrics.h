// Plane-level standard metrics on an explicit kernel table (the exports pass the table of the
// current feature word; tests pass each table to compare them). Arguments are checked by the
// exports; these return a KX_STD_* status.
#pragma once

#include "kxvideo/metrics_std.h"
#include "metrics/std_dsp.h"

namespace kxv::metrics::std_ {

int32_t ssimPlane(const StdDsp &dsp, const KxPlane &ref, const KxPlane &test, double *score);
// ssim, when not null, also receives the SSIM of scale 1 (the full-resolution SSIM, written even
// where the plane is too small for MS-SSIM but not for SSIM).
int32_t msssimPlane(const StdDsp &dsp, const KxPlane &ref, const KxPlane &test, double *score,
                    double *ssim = nullptr);
int32_t ssimBlocksPlane(const StdDsp &dsp, const KxPlane &ref, const KxPlane &test, double *score);
uint64_t ssePlane(const StdDsp &dsp, const KxPlane &ref, const KxPlane &test);

// MS-SSIM exponents of scales 1..5 (Wang, Simoncelli, Bovik 2003, table of the reference code).
inline constexpr double kMsssimWeights[5] = {0.0448, 0.2856, 0.3001, 0.2363, 0.1333};

} // namespace kxv::metrics::std_
