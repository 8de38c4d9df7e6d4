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

inline Matrix matrixForHeight(uint32_t lines) { return lines >= 720 ? kBT709 : kBT601; }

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

} // namespace kxv::colour
