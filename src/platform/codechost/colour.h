// Y'CbCr <-> R'G'B' matrices of the built-in codecs: limited-range Y'CbCr, BT.709 for pictures
// of 720 lines and more, BT.601 below.
#pragma once

#include <cmath>
#include <cstdint>

namespace kxv::colour {

struct Matrix {
    double kr, kb; // luma weights of red and blue; green is 1 - kr - kb
};

constexpr Matrix kBT601{0.299, 0.114};
constexpr Matrix kBT709{0.2126, 0.0722};

inline Matrix matrixForHeight(uint32_t lines) {
    return lines >= 720 ? kBT709 : kBT601;
}

// Integer form of Y'CbCr (10-bit code values) -> 8-bit R'G'B', 20 fractional bits:
//   R = (ky*(Y-64) + krv*(Cr-512) + 2^19) >> 20
//   G = (ky*(Y-64) - kgu*(Cb-512) - kgv*(Cr-512) + 2^19) >> 20
//   B = (ky*(Y-64) + kbu*(Cb-512) + 2^19) >> 20, each clamped to 0..255.
// Every term fits in 32 bits for 10-bit inputs.
struct YccToRgb8 {
    int32_t ky, krv, kgu, kgv, kbu;
};

inline YccToRgb8 yccToRgb8(Matrix m) {
    const double kg = 1.0 - m.kr - m.kb;
    const double one = 1048576.0; // 2^20
    const double ys = 255.0 / 876.0, cs = 255.0 / 896.0;
    auto q = [&](double v) { return static_cast<int32_t>(std::lround(v * one)); };
    return {q(ys), q(cs * 2.0 * (1.0 - m.kr)), q(cs * 2.0 * (1.0 - m.kb) * m.kb / kg),
            q(cs * 2.0 * (1.0 - m.kr) * m.kr / kg), q(cs * 2.0 * (1.0 - m.kb))};
}

// Integer form of 8-bit R'G'B' -> Y'CbCr at 8 or 10 bits, 20 fractional bits:
//   Y  = ((yr*R + yg*G + yb*B + 2^19) >> 20) + 16 s
//   Cb = ((ur*R + ug*G + ub*B + 2^19) >> 20) + 128 s     (Cr likewise with vr, vg, vb)
// with s = 1 at 8 bits and 4 at 10 bits. The chroma of a 4:2:2 pair uses the sums of both
// pixels' R, G, B and 21 bits: the mean of the two exact values, rounded once. Results are
// limited to the legal range (Y 16 s..235 s, C 16 s..240 s).
struct RgbToYcc {
    int32_t yr, yg, yb, ur, ug, ub, vr, vg, vb;
    int32_t yOffset, cOffset, yMin, yMax, cMin, cMax;
};

inline RgbToYcc rgbToYcc(Matrix m, int bits) {
    const double s = bits == 10 ? 4.0 : 1.0;
    const double kg = 1.0 - m.kr - m.kb;
    const double one = 1048576.0;
    const double ys = 219.0 * s / 255.0, cs = 224.0 * s / 255.0;
    const double cb = cs / (2.0 * (1.0 - m.kb)), cr = cs / (2.0 * (1.0 - m.kr));
    auto q = [&](double v) { return static_cast<int32_t>(std::lround(v * one)); };
    const int32_t k = static_cast<int32_t>(s);
    return {q(ys * m.kr),
            q(ys * kg),
            q(ys * m.kb),
            q(-cb * m.kr),
            q(-cb * kg),
            q(cb * (1 - m.kb)),
            q(cr * (1 - m.kr)),
            q(-cr * kg),
            q(-cr * m.kb),
            16 * k,
            128 * k,
            16 * k,
            235 * k,
            16 * k,
            240 * k};
}

inline int32_t clampTo(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace kxv::colour
