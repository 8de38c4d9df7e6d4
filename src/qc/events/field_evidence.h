// Field order from the pictures: which field of the previous frame the current one follows.
#pragma once

#include "qc/events/pixels.h"

namespace kxv::qcev {

// log(a / b), a: mean difference of the current top field from the previous bottom field, b: of
// the current bottom field from the previous top field (each interpolated to the other's lines).
// Fields one field period apart differ less than fields three periods apart, so top field first
// material gives a negative value, bottom field first a positive one, and progressive pictures
// (both pairs one frame apart) about 0. NaN when the surfaces differ in size or are too small.
double fieldOrderEvidence(const KXPixel &cur, const KXPixel &prev);
// The same from the sampled luma of both pictures (sampleLuma of cur and of prev).
double fieldOrderEvidence(const SampledLuma &cur, const SampledLuma &prev);

} // namespace kxv::qcev
