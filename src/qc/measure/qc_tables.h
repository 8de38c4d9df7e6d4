// Lookup tables of the frame scan. The display-light and chroma polar tables are process-wide,
// built once per bit depth on first use (thread-safe) and then only read; the five RGB term
// tables depend on the frame size and are built per call by the driver.
#pragma once

#include <cstdint>
#include <vector>

namespace kxv::qc {

// SMPTE ST 2084 display light in cd/m2 of every narrow-range luma code 0..maxCode; maxCode is 255
// or 1023 (null for any other value). The table has maxCode + 1 entries.
const double *qcPqLuminanceTable(int32_t maxCode);

// Saturation round(sqrt((Cb - M/2)^2 + (Cr - M/2)^2)) and hue atan2(Cr - M/2, Cb - M/2) in degrees
// 0..360 (M/2 = 127.5 or 511.5) of every (Cb, Cr), index Cb * stride + Cr. The saturation list ends
// with one entry of padding (0), so that a 32-bit vector load of its last entry stays inside it.
struct QcChromaPolarTable {
    uint32_t stride = 0; // maxCode + 1
    std::vector<uint16_t> saturation;
    std::vector<double> hue;
};
// The table of maxCode 255 or 1023; null for any other value.
const QcChromaPolarTable *qcChromaPolarTable(int32_t maxCode);

// The five RGB term tables of a frame (maxCode + 1 entries each, units of 2^-20): luma by Y,
// B by Cb, G by Cb, R by Cr, G by Cr. `colour` is QcScanJob::colour.
struct QcRgbTables {
    std::vector<int32_t> lumaByY, blueByCb, greenByCb, redByCr, greenByCr;
    // The five pointers in QcScanJob::rgbTables order (null when not built).
    void assign(const int32_t *(&tables)[5]) const;
};
void qcBuildRgbTables(int32_t maxCode, const double colour[8], QcRgbTables &out);

} // namespace kxv::qc
