// Fast approximations of the transcendental steps of the SDR-to-HDR conversion, for the full
// conversion's fast path: x^2.4, the PQ curve of a normalised luminance and the logarithmic
// branch of HLG.
//
// Each is a table of cubic polynomials indexed by the top bits of the float (exponent and four
// mantissa bits), so it holds a relative accuracy of about 1e-7 everywhere in [0, 1], down to
// the smallest values where PQ is steepest. The tables are built once, in double precision.
// The fast path never decides an output code from these values alone when the code is close
// to a rounding boundary; see hdr_full.cpp.
#pragma once

#include <cstdint>
#include <cstring>

namespace kxv::pixel {

struct alignas(16) CubicSegment {
    float c0, c1, c2, c3;
};

// A table covers the float bit patterns of [0, 1]: segment (bits >> 19), whose local variable
// is the remaining 19 bits scaled to [0, 1). Segments past 1.0 repeat the last one, so that
// any index masked to kCurveIndexMask stays inside the table.
inline constexpr uint32_t kCurveSegments = (0x3F800000u >> 19) + 1;
inline constexpr uint32_t kCurveTableSize = 2048;
inline constexpr uint32_t kCurveIndexMask = kCurveTableSize - 1;

struct CurveTables {
    CubicSegment pow24[kCurveTableSize];  // x^2.4 (the exponent is the float 2.4f)
    CubicSegment pqCore[kCurveTableSize]; // ((c1 + c2 n^m1) / (1 + c3 n^m1))^m2, unclamped
    CubicSegment hlgLog[kCurveTableSize]; // a ln(12 e - b) + c from e = 1/16 up; zero below
};

const CurveTables &curveTables();

// One value of [0, 1].
inline float evalCurve(const CubicSegment *table, float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const CubicSegment &s = table[(bits >> 19) & kCurveIndexMask];
    const float t = static_cast<float>(static_cast<int32_t>(bits & 0x7FFFFu)) * (1.0f / 524288.0f);
    return s.c0 + t * (s.c1 + t * (s.c2 + t * s.c3));
}

} // namespace kxv::pixel
