// Numeric helpers exported with C++ linkage for callers of the metric functions.
#include "metrics/numeric.h"

#include <cmath>
#include <cstdint>

#include "kxvideo/metrics.h"

KX_API int _round(float a) {
    return kxv::metrics::roundPositiveHalfUp(a);
}

KX_API int _min(int a, int b) {
    return a < b ? a : b;
}

KX_API int _max(int a, int b) {
    return a > b ? a : b;
}

KX_API int _cmp_float(float a, float b, int digits) {
    const double scale = std::pow(10.0, digits);
    const double ra = kxv::metrics::roundPositiveHalfUp(static_cast<double>(a) * scale);
    const double rb = kxv::metrics::roundPositiveHalfUp(static_cast<double>(b) * scale);
    return ra == rb ? 0 : 1;
}

KX_API int _matrix_cmp(const float *a, const float *b, int w, int h, int digits) {
    if (w < 1 || h < 1) return 0;
    const int64_t n = static_cast<int64_t>(w) * h;
    for (int64_t i = 0; i < n; ++i)
        if (_cmp_float(a[i], b[i], digits) != 0) return 1;
    return 0;
}
