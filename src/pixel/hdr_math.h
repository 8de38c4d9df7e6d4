// SDR (BT.709) to HDR (HLG or PQ, BT.2020) arithmetic: the constants, the transfer curves and
// the per-pixel formulas, exactly as the exports define their results. Everything is single
// precision; the reciprocals of the range constants are multiplied, never divided.
#pragma once

#include <cmath>
#include <cstdint>

namespace kxv::pixel {

enum class Curve : uint8_t { Hlg, Pq };

// Limits v to lo..hi; a NaN becomes lo, so that no NaN ever reaches a rounding.
inline float clampf(float v, float lo, float hi) {
    v = v > lo ? v : lo;
    return v < hi ? v : hi;
}

// Sample ranges of the two layouts.
struct SampleRange {
    float lumaOffset;   // 16 or 64
    float lumaRecip;    // 1/219 or 1/876 as a single-precision constant
    float lumaScale;    // 219 or 876
    float chromaOffset; // 128 or 512
    float chromaRecip;  // 1/224 or 1/896
    float chromaScale;  // 224 or 896
    int lumaMin, lumaMax, chromaMin, chromaMax;
};
inline constexpr SampleRange kRange8{16.0f,  0.00456621f, 219.0f, 128.0f, 0.004464286f,
                                     224.0f, 16,          235,    16,     240};
inline constexpr SampleRange kRange10{64.0f, 0.0011415525f, 876.0f, 512.0f, 0.0011160715f, 896.0f,
                                      64,    940,           64,     960};

// SMPTE ST 2084 (PQ) and ARIB STD-B67 (HLG) constants.
inline constexpr float kPqM1 = 0.15930176f;
inline constexpr float kPqM2 = 78.84375f;
inline constexpr float kPqC1 = 0.8359375f;
inline constexpr float kPqC2 = 18.851563f;
inline constexpr float kPqC3 = 18.6875f;
inline constexpr float kHlgKnee = 0.083333336f; // 1/12
inline constexpr float kHlgA = 0.17883277f;
inline constexpr float kHlgB = 0.28466892f;
inline constexpr float kHlgC = 0.5599107f;
inline constexpr float kSdrGamma = 2.4f;

// Normalised samples: luma 0..1, chroma -0.5..0.5.
inline float normLuma(int code, const SampleRange &r) {
    return clampf((static_cast<float>(code) - r.lumaOffset) * r.lumaRecip, 0.0f, 1.0f);
}
inline float normChroma(int code, const SampleRange &r) {
    return clampf((static_cast<float>(code) - r.chromaOffset) * r.chromaRecip, -0.5f, 0.5f);
}

// Round to nearest, halves away from zero, then limit.
inline int roundLimit(float v, int lo, int hi) {
    const int c = static_cast<int>(std::round(v));
    return c < lo ? lo : (c > hi ? hi : c);
}
inline int lumaCode(float y, const SampleRange &r) {
    return roundLimit(clampf(y, 0.0f, 1.0f) * r.lumaScale + r.lumaOffset, r.lumaMin, r.lumaMax);
}
inline int chromaCode(float c, const SampleRange &r) {
    return roundLimit(clampf(c, -0.5f, 0.5f) * r.chromaScale + r.chromaOffset, r.chromaMin, r.chromaMax);
}

// PQ signal of a luminance in cd/m2.
inline float pqOfLuminance(float L) {
    const float n = clampf(L, 0.0f, 10000.0f) * 0.0001f;
    const float p = std::pow(n, kPqM1);
    return clampf(std::pow((kPqC1 + kPqC2 * p) / (1.0f + kPqC3 * p), kPqM2), 0.0f, 1.0f);
}

// HLG signal of a relative scene value.
inline float hlgOfRelative(float e) {
    e = clampf(e, 0.0f, 1.0f);
    const float r = e <= kHlgKnee ? std::sqrt(3.0f * e) : kHlgA * std::log(12.0f * e - kHlgB) + kHlgC;
    return clampf(r, 0.0f, 1.0f);
}

// Parameters of one call, derived once.
struct HdrParams {
    Curve curve;
    float sdrWhite;     // Lw
    float hdrRef;       // Lref
    float scale;        // k = Lref / max(Lw, 1) when Lref > 0, else 1
    float recipRef;     // 1 / Lref, or 0 when Lref is not above 0 (no reference: black)
    bool haveReference; // Lref > 0
};

inline HdrParams makeParams(Curve curve, float sdrWhite, float hdrRef) {
    HdrParams p{};
    p.curve = curve;
    p.sdrWhite = sdrWhite;
    p.hdrRef = hdrRef;
    p.haveReference = hdrRef > 0.0f;
    const float whiteFloor = sdrWhite > 1.0f ? sdrWhite : 1.0f;
    p.scale = p.haveReference ? hdrRef / whiteFloor : 1.0f;
    p.recipRef = p.haveReference ? 1.0f / hdrRef : 0.0f;
    return p;
}

// Display light of one non-linear BT.709 component, relative to the reference.
inline float relativeLight(float component, const HdrParams &p) {
    return clampf(p.scale * (std::pow(component, kSdrGamma) * p.sdrWhite) * p.recipRef, 0.0f, 1.0f);
}

inline float hdrCurve(float relative, const HdrParams &p) {
    return p.curve == Curve::Pq ? pqOfLuminance(relative * p.hdrRef) : hlgOfRelative(relative);
}

// Result of the full conversion of one pixel: the output luma code and the BT.2020 chroma
// before the pair mean.
struct PixelHdr {
    int lumaCode;
    float cb, cr;
};

inline float redPrime(float y, float cr) {
    return clampf(y + 1.5748f * cr, 0.0f, 1.0f);
}
inline float greenPrime(float y, float cb, float cr) {
    return clampf(y - 0.1873f * cb - 0.4681f * cr, 0.0f, 1.0f);
}
inline float bluePrime(float y, float cb) {
    return clampf(y + 1.8556f * cb, 0.0f, 1.0f);
}

// The conversion from the display light of R and B on (they depend on two samples only, so
// callers may take them from a table of the same formula).
inline PixelHdr convertPixelFromLight(float y, float cb, float cr, float r, float b, const HdrParams &p,
                                      const SampleRange &range) {
    const float g = relativeLight(greenPrime(y, cb, cr), p);
    const float r2 = clampf(0.627404f * r + 0.329282f * g + 0.0433136f * b, 0.0f, 1.0f);
    const float g2 = clampf(0.069097f * r + 0.91954f * g + 0.0113612f * b, 0.0f, 1.0f);
    const float b2 = clampf(0.0163916f * r + 0.0880132f * g + 0.895595f * b, 0.0f, 1.0f);
    const float r2e = hdrCurve(r2, p);
    const float g2e = hdrCurve(g2, p);
    const float b2e = hdrCurve(b2, p);
    const float ye = clampf(0.2627f * r2e + 0.678f * g2e + 0.0593f * b2e, 0.0f, 1.0f);
    PixelHdr out;
    out.lumaCode = lumaCode(ye, range);
    out.cb = clampf((b2e - ye) * 0.53151906f, -0.5f, 0.5f);
    out.cr = clampf((r2e - ye) * 0.67815f, -0.5f, 0.5f);
    return out;
}

inline PixelHdr convertPixel(float y, float cb, float cr, const HdrParams &p, const SampleRange &range) {
    return convertPixelFromLight(y, cb, cr, relativeLight(redPrime(y, cr), p),
                                 relativeLight(bluePrime(y, cb), p), p, range);
}

// Output chroma code of a pixel pair from the two pixels' results.
inline int pairChromaCode(float a, float b, const SampleRange &range) {
    return chromaCode((a + b) / 2.0f, range);
}

// Luma-only conversion of one luma code.
inline int lumaOnlyCode(int code, const HdrParams &p, const SampleRange &range) {
    const float y = normLuma(code, range);
    const float L = p.scale * std::pow(y, kSdrGamma) * p.sdrWhite;
    const float ye =
        p.curve == Curve::Pq ? pqOfLuminance(L) : hlgOfRelative(p.haveReference ? L / p.hdrRef : 0.0f);
    return lumaCode(ye, range);
}

} // namespace kxv::pixel
