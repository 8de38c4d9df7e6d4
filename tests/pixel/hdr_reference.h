// A plain single-precision reference of the SDR-to-HDR conversions, written from their
// definition: normalise, BT.709 R'G'B', display light, BT.2020 primaries, transfer curve,
// BT.2020 encoding, pair mean of chroma, rounding halves away from zero. Valid for an HDR
// reference above 0 (the tests cover the other case separately).
#pragma once

#include <algorithm>
#include <cmath>

namespace hdrref {

struct Range {
    float yOff, yRecip, yScale, cOff, cRecip, cScale;
    int yMin, yMax, cMin, cMax;
};
inline const Range k8{16, 0.00456621f, 219, 128, 0.004464286f, 224, 16, 235, 16, 240};
inline const Range k10{64, 0.0011415525f, 876, 512, 0.0011160715f, 896, 64, 940, 64, 960};

inline float pq(float L) {
    const float n = std::clamp(L, 0.0f, 10000.0f) * 0.0001f;
    const float p = std::pow(n, 0.15930176f);
    return std::clamp(std::pow((0.8359375f + 18.851563f * p) / (1.0f + 18.6875f * p), 78.84375f), 0.0f, 1.0f);
}

inline float hlg(float e) {
    e = std::clamp(e, 0.0f, 1.0f);
    const float r = e <= 0.083333336f ? std::sqrt(3.0f * e)
                                      : 0.17883277f * std::log(12.0f * e - 0.28466892f) + 0.5599107f;
    return std::clamp(r, 0.0f, 1.0f);
}

inline int roundTo(float v, int lo, int hi) {
    return std::clamp(static_cast<int>(std::round(v)), lo, hi);
}

struct Pixel {
    int y;
    float cb, cr;
};

// One pixel of the full conversion (cb and cr before the pair mean).
inline Pixel full(int Y, int Cb, int Cr, float Lw, float Lref, bool isPq, const Range &r) {
    const float y = std::clamp((Y - r.yOff) * r.yRecip, 0.0f, 1.0f);
    const float cb = std::clamp((Cb - r.cOff) * r.cRecip, -0.5f, 0.5f);
    const float cr = std::clamp((Cr - r.cOff) * r.cRecip, -0.5f, 0.5f);
    const float k = Lref / std::max(Lw, 1.0f);
    const float R1 = std::clamp(y + 1.5748f * cr, 0.0f, 1.0f);
    const float G1 = std::clamp(y - 0.1873f * cb - 0.4681f * cr, 0.0f, 1.0f);
    const float B1 = std::clamp(y + 1.8556f * cb, 0.0f, 1.0f);
    const auto lin = [&](float v) {
        return std::clamp(k * (std::pow(v, 2.4f) * Lw) * (1.0f / Lref), 0.0f, 1.0f);
    };
    const float R = lin(R1), G = lin(G1), B = lin(B1);
    const float R2 = std::clamp(0.627404f * R + 0.329282f * G + 0.0433136f * B, 0.0f, 1.0f);
    const float G2 = std::clamp(0.069097f * R + 0.91954f * G + 0.0113612f * B, 0.0f, 1.0f);
    const float B2 = std::clamp(0.0163916f * R + 0.0880132f * G + 0.895595f * B, 0.0f, 1.0f);
    const auto curve = [&](float v) { return isPq ? pq(v * Lref) : hlg(v); };
    const float Re = curve(R2), Ge = curve(G2), Be = curve(B2);
    const float ye = std::clamp(0.2627f * Re + 0.678f * Ge + 0.0593f * Be, 0.0f, 1.0f);
    Pixel out;
    out.y = roundTo(ye * r.yScale + r.yOff, r.yMin, r.yMax);
    out.cb = std::clamp((Be - ye) * 0.53151906f, -0.5f, 0.5f);
    out.cr = std::clamp((Re - ye) * 0.67815f, -0.5f, 0.5f);
    return out;
}

inline int chroma(float a, float b, const Range &r) {
    return roundTo(std::clamp((a + b) / 2.0f, -0.5f, 0.5f) * r.cScale + r.cOff, r.cMin, r.cMax);
}

// Luma-only conversion of one luma code (any HDR reference).
inline int lumaOnly(int Y, float Lw, float Lref, bool isPq, const Range &r) {
    const float y = std::clamp((Y - r.yOff) * r.yRecip, 0.0f, 1.0f);
    const float k = Lref > 0 ? Lref / std::max(Lw, 1.0f) : 1.0f;
    const float L = k * std::pow(y, 2.4f) * Lw;
    const float ye = isPq ? pq(L) : hlg(Lref > 0 ? L / Lref : 0.0f);
    return roundTo(ye * r.yScale + r.yOff, r.yMin, r.yMax);
}

} // namespace hdrref
