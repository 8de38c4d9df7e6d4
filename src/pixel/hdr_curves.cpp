#include "pixel/hdr_curves.h"

#include <cmath>
#include <functional>
#include <memory>

#include "pixel/hdr_math.h"

namespace kxv::pixel {
namespace {

// Value of the float bit pattern (segment << 19) + t * 2^19, for t in [0, 1], in double.
double segmentPoint(uint32_t segment, double t) {
    const uint32_t exponent = segment >> 4;
    const double mantissa = static_cast<double>(segment & 15u) + t;
    if (exponent == 0) return std::ldexp(mantissa / 16.0, -126); // subnormal range
    return std::ldexp(1.0 + mantissa / 16.0, static_cast<int>(exponent) - 127);
}

// Cubic through f at the four Chebyshev nodes of [0, 1], as monomial coefficients in t.
CubicSegment fitSegment(uint32_t segment, const std::function<double(double)> &f) {
    static const double kPi = 3.14159265358979323846;
    double t[4], v[4];
    for (int k = 0; k < 4; ++k) {
        t[k] = 0.5 - 0.5 * std::cos((2 * k + 1) * kPi / 8.0);
        v[k] = f(segmentPoint(segment, t[k]));
    }
    // Lagrange basis polynomials expanded into monomials.
    double c[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        double poly[4] = {1, 0, 0, 0}; // product of (t - t_j) over j != i
        double denom = 1.0;
        int degree = 0;
        for (int j = 0; j < 4; ++j) {
            if (j == i) continue;
            for (int d = degree + 1; d > 0; --d) poly[d] = poly[d - 1] - t[j] * poly[d];
            poly[0] = -t[j] * poly[0];
            ++degree;
            denom *= t[i] - t[j];
        }
        for (int d = 0; d < 4; ++d) c[d] += v[i] * poly[d] / denom;
    }
    return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
            static_cast<float>(c[3])};
}

double pqCoreExact(double n) {
    const double p = std::pow(n, static_cast<double>(kPqM1));
    return std::pow((kPqC1 + kPqC2 * p) / (1.0 + kPqC3 * p), static_cast<double>(kPqM2));
}

std::unique_ptr<CurveTables> buildTables() {
    auto t = std::make_unique<CurveTables>();
    const auto pow24 = [](double x) { return std::pow(x, static_cast<double>(kSdrGamma)); };
    const auto hlg = [](double e) { return kHlgA * std::log(12.0 * e - kHlgB) + kHlgC; };
    const float sixteenth = 0.0625f;
    uint32_t bits;
    std::memcpy(&bits, &sixteenth, sizeof bits);
    const uint32_t hlgFirst = bits >> 19;
    for (uint32_t s = 0; s < kCurveTableSize; ++s) {
        const uint32_t fit = s < kCurveSegments ? s : kCurveSegments - 1;
        t->pow24[s] = fitSegment(fit, pow24);
        t->pqCore[s] = fitSegment(fit, pqCoreExact);
        t->hlgLog[s] = fit >= hlgFirst ? fitSegment(fit, hlg) : CubicSegment{0, 0, 0, 0};
    }
    return t;
}

} // namespace

const CurveTables &curveTables() {
    static const std::unique_ptr<CurveTables> tables = buildTables();
    return *tables;
}

} // namespace kxv::pixel
