// The rounding rule shared by the metric code and the exported numeric helpers: truncate
// toward zero, then step a positive value up when its remaining fraction is at least 0.5.
// Negative values are therefore always truncated (-2.5 gives -2).
//
// Internal to each unit (and written with compiler built-ins only) because the vector units
// include it too: no out-of-line copy compiled for another instruction set can be shared.
#pragma once

namespace kxv::metrics {
namespace {

// The rule on a float, as an int; NaN gives 0 and values beyond the int range saturate.
inline int roundPositiveHalfUp(float a) {
    if (__builtin_isnan(a)) return 0;
    if (a >= 2147483648.0f) return 2147483647;
    if (a < -2147483648.0f) return -2147483647 - 1;
    const int t = static_cast<int>(a);
    if (a - static_cast<float>(t) >= 0.5f) return a > 0.0f ? t + 1 : t - 1;
    return t;
}

// The rule on a double, kept in a double so that no value is out of range.
inline double roundPositiveHalfUp(double v) {
    const double t = __builtin_trunc(v);
    return v - t >= 0.5 ? t + 1.0 : t;
}

} // namespace
} // namespace kxv::metrics
