// The per-pixel colour rules shared by the portable scan units (never by the AVX2 units): R', G',
// B', saturation, hue and the code range of one pixel.
#pragma once

#include <cmath>
#include <cstdint>

#include "qc/measure/qc_scan_dsp.h"

namespace kxv::qc {

#define KXV_HOT inline __attribute__((always_inline))

KXV_HOT int32_t fixed20(double v) {
    return static_cast<int32_t>(std::round(v * 1048576.0));
}

// R', G', B' of a pixel in units of 2^-20: table terms when all five tables are there, else the
// same coefficients in floating point with one rounding per value. Not clamped.
KXV_HOT void rgbOf(const QcScanJob &job, const QcScanTables &tb, uint32_t Y, uint32_t Cb, uint32_t Cr,
                   int32_t &r, int32_t &g, int32_t &b) {
    if (tb.rgbTables) {
        const int32_t ly = tb.rgb[0][Y];
        r = ly + tb.rgb[3][Cr];
        g = ly + tb.rgb[2][Cb] + tb.rgb[4][Cr];
        b = ly + tb.rgb[1][Cb];
    } else {
        const double *k = job.colour;
        const double ly = Y * k[0] + k[1];
        const double c = (Cb - k[2]) * k[3];
        const double rr = (Cr - k[2]) * k[3];
        r = fixed20(ly + rr * k[4]);
        g = fixed20(ly - c * k[6] - rr * k[7]);
        b = fixed20(ly + c * k[5]);
    }
}

// Saturation about the integer centre M / 2 rounded down.
KXV_HOT int32_t saturationOf(const QcScanJob &job, const QcScanTables &tb, uint32_t Cb, uint32_t Cr) {
    if (tb.saturation) return tb.saturation[Cb * tb.stride + Cr];
    const double h = job.maxCode / 2; // 127 or 511
    const double db = static_cast<double>(Cb) - h, dr = static_cast<double>(Cr) - h;
    return static_cast<int32_t>(std::round(std::sqrt(dr * dr + db * db)));
}

// Hue in degrees 0..360 about the exact centre M / 2.
KXV_HOT double hueOf(const QcScanJob &job, const QcScanTables &tb, uint32_t Cb, uint32_t Cr) {
    if (tb.hue) return tb.hue[Cb * tb.stride + Cr];
    const double half = job.maxCode / 2.0; // 127.5 or 511.5
    const double h = std::atan2(Cr - half, Cb - half) * 57.29577951308232;
    return h < 0.0 ? h + 360.0 : h;
}

KXV_HOT bool inRange(const QcScanJob &job, int32_t y, int32_t cb, int32_t cr) {
    return y >= job.lumaFloor && y <= job.lumaCeiling && cb >= job.chromaFloor && cb <= job.chromaCeiling &&
           cr >= job.chromaFloor && cr <= job.chromaCeiling;
}

} // namespace kxv::qc
