// Field evidence from the pictures: which field of the previous frame the current one follows,
// and how much each field changed since the previous frame.
#pragma once

#include "qc/events/pixels.h"

namespace kxv::qcev {

struct FieldEvidence {
    // log(a / b), a: mean difference of the current top field from the previous bottom field, b: of
    // the current bottom field from the previous top field (each interpolated to the other's lines).
    // Fields one field period apart differ less than fields three periods apart, so top field first
    // material gives a negative value, bottom field first a positive one, and progressive pictures
    // (both pairs one frame apart) about 0.
    double order;
    // Mean absolute change of the top (even-row) and of the bottom field from the same field of
    // the previous frame, at 10-bit scale: a field repeated by pulldown changes by coding noise only.
    double topChange, bottomChange;
};

// Every value NaN when the surfaces differ in size or are too small.
FieldEvidence fieldEvidence(const KXPixel &cur, const KXPixel &prev);
// The same from the sampled luma of both pictures (sampleLuma of cur and of prev).
FieldEvidence fieldEvidence(const SampledLuma &cur, const SampledLuma &prev);

inline double fieldOrderEvidence(const KXPixel &cur, const KXPixel &prev) {
    return fieldEvidence(cur, prev).order;
}

} // namespace kxv::qcev
