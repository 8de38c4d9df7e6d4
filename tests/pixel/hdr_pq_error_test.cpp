// The PQ error bound behind the fast path's margins: every float step of the formula against
// the exact curve computed in double precision (whose own error, about 1e-16, is far below the
// bounds' spare).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "pixel/hdr_curves.h"
#include "pixel/hdr_math.h"
#include "pixel/hdr_pq_error.h"

namespace {

using namespace kxv::pixel;

#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kStride = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr uint32_t kStride = 8;
#else
constexpr uint32_t kStride = 1;
#endif
#else
constexpr uint32_t kStride = 1;
#endif

float fromBits(uint32_t b) {
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}
uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double exactQuotient(double p) {
    return (double{kPqC1} + double{kPqC2} * p) / (1.0 + double{kPqC3} * p);
}
double exactCurve(double n) {
    return std::pow(exactQuotient(std::pow(n, double{kPqM1})), double{kPqM2});
}
double relativeError(double v, double exact) {
    return std::fabs(v / exact - 1.0);
}

// The quotient's five float roundings, for every float p from 2^-7 to 1 (below, a sample:
// the rounding argument of hdr_pq_error.h gives 2.6 u there).
TEST(PqErrorBound, QuotientOfEveryFloatBase) {
    double worst = 0.0, worstBelow = 0.0;
    const uint32_t from = bitsOf(0.0078125f), to = bitsOf(1.0f);
    for (uint32_t b = from; b <= to; b += kStride) {
        const float p = fromBits(b);
        const float q = (kPqC1 + kPqC2 * p) / (1.0f + kPqC3 * p);
        worst = std::max(worst, relativeError(q, exactQuotient(p)));
    }
    for (uint32_t b = 0; b < from; b += 101 * kStride) {
        const float p = fromBits(b);
        const float q = (kPqC1 + kPqC2 * p) / (1.0f + kPqC3 * p);
        worstBelow = std::max(worstBelow, relativeError(q, exactQuotient(p)));
    }
    EXPECT_LE(worst, double{kPqQuotientError});
    EXPECT_LE(worstBelow, 2.6 * double{kPqU});
    EXPECT_GT(worst, 3.0 * double{kPqU}) << "the bound is meant to be tight";
}

// p Q'(p) / Q(p) = p (c2 - c1 c3) / ((c1 + c2 p)(1 + c3 p)), on a fine grid of [0, 1].
TEST(PqErrorBound, QuotientLogSlope) {
    double worst = 0.0;
    for (int i = 1; i <= 1000000; ++i) {
        const double p = i / 1e6;
        const double num = double{kPqC1} + double{kPqC2} * p, den = 1.0 + double{kPqC3} * p;
        worst = std::max(worst, p * (double{kPqC2} - double{kPqC1} * double{kPqC3}) / (num * den));
    }
    EXPECT_LE(worst, double{kPqQuotientSlope});
    EXPECT_GT(worst, 0.046);
}

// The whole formula (both powers included) and the fast path's tables, over a sample of the
// floats of (0, 1].
TEST(PqErrorBound, FormulaAndTablesOnASampleOfFloats) {
    const CurveTables &t = curveTables();
    double formula = 0.0, pqTable = 0.0, powTable = 0.0;
    const uint32_t from = bitsOf(1e-12f), to = bitsOf(1.0f), powFrom = bitsOf(0x1p-20f);
    for (uint32_t b = from; b <= to; b += 257 * kStride) {
        const float n = fromBits(b);
        const double exact = exactCurve(n);
        const float p = std::pow(n, kPqM1);
        const float F = std::pow((kPqC1 + kPqC2 * p) / (1.0f + kPqC3 * p), kPqM2);
        formula = std::max(formula, relativeError(F, exact));
        pqTable = std::max(pqTable, relativeError(evalCurve(t.pqCore, n), exact));
        if (b >= powFrom)
            powTable = std::max(powTable,
                                relativeError(evalCurve(t.pow24, n), std::pow(double{n}, double{kSdrGamma})));
    }
    EXPECT_LE(formula, double{kPqFormulaError});
    EXPECT_LE(pqTable, 2.0 * double{kPqU});
    EXPECT_LE(powTable, 2.0 * double{kPqU});
}

} // namespace
