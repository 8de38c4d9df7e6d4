#include "qc/measure/qc_tables.h"

#include <cmath>
#include <memory>
#include <mutex>

namespace kxv::qc {

namespace {

// Rounds half away from zero.
int32_t roundTerm(double v) {
    return static_cast<int32_t>(std::round(v));
}

std::vector<double> buildPqLuminance(int32_t maxCode) {
    constexpr double m1 = 0.1593017578125, m2 = 78.84375;
    constexpr double c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    std::vector<double> table(static_cast<size_t>(maxCode) + 1);
    for (int32_t v = 0; v <= maxCode; ++v) {
        double e = (static_cast<double>(v) / maxCode - 0.0625) * 1.168949771689498; // 256 / 219
        e = std::fmin(std::fmax(e, 0.0), 1.0);
        const double p = std::pow(e, 1.0 / m2);
        const double num = std::fmax(p - c1, 0.0);
        const double den = c2 - c3 * p;
        table[v] = (num > 0.0 && den > 0.0) ? 10000.0 * std::pow(num / den, 1.0 / m1) : 0.0;
    }
    return table;
}

std::unique_ptr<QcChromaPolarTable> buildChromaPolar(int32_t maxCode) {
    auto t = std::make_unique<QcChromaPolarTable>();
    const uint32_t n = static_cast<uint32_t>(maxCode) + 1;
    const double half = maxCode / 2.0; // 127.5 or 511.5
    t->stride = n;
    t->saturation.resize(static_cast<size_t>(n) * n + 1); // one entry of padding: see the header
    t->hue.resize(static_cast<size_t>(n) * n);
    for (uint32_t cb = 0; cb < n; ++cb) {
        for (uint32_t cr = 0; cr < n; ++cr) {
            const size_t i = static_cast<size_t>(cb) * n + cr;
            // Saturation around the integer centre (127 or 511), as the direct formula of the scan.
            const double hb = static_cast<double>(cb) - maxCode / 2,
                         hr = static_cast<double>(cr) - maxCode / 2;
            t->saturation[i] = static_cast<uint16_t>(std::round(std::sqrt(hr * hr + hb * hb)));
            double h = std::atan2(cr - half, cb - half) * 57.29577951308232;
            if (h < 0.0) h += 360.0;
            t->hue[i] = h;
        }
    }
    return t;
}

struct DepthTables {
    std::once_flag pqOnce, polarOnce;
    std::vector<double> pq;
    std::unique_ptr<QcChromaPolarTable> polar;
};

// Index 0: 8-bit codes, 1: 10-bit codes; null for any other code range.
DepthTables *depthTables(int32_t maxCode) {
    static DepthTables tables[2];
    if (maxCode == 255) return &tables[0];
    if (maxCode == 1023) return &tables[1];
    return nullptr;
}

} // namespace

const double *qcPqLuminanceTable(int32_t maxCode) {
    DepthTables *t = depthTables(maxCode);
    if (!t) return nullptr;
    std::call_once(t->pqOnce, [t, maxCode] { t->pq = buildPqLuminance(maxCode); });
    return t->pq.data();
}

const QcChromaPolarTable *qcChromaPolarTable(int32_t maxCode) {
    DepthTables *t = depthTables(maxCode);
    if (!t) return nullptr;
    std::call_once(t->polarOnce, [t, maxCode] { t->polar = buildChromaPolar(maxCode); });
    return t->polar.get();
}

void QcRgbTables::assign(const int32_t *(&tables)[5]) const {
    const std::vector<int32_t> *v[5] = {&lumaByY, &blueByCb, &greenByCb, &redByCr, &greenByCr};
    for (int i = 0; i < 5; ++i) tables[i] = v[i]->empty() ? nullptr : v[i]->data();
}

void qcBuildRgbTables(int32_t maxCode, const double colour[8], QcRgbTables &out) {
    const size_t n = static_cast<size_t>(maxCode < 0 ? 0 : maxCode) + 1;
    constexpr double unit = 1048576.0; // 2^20
    out.lumaByY.resize(n);
    out.blueByCb.resize(n);
    out.greenByCb.resize(n);
    out.redByCr.resize(n);
    out.greenByCr.resize(n);
    for (size_t v = 0; v < n; ++v) {
        const double code = static_cast<double>(v);
        const double c = (code - colour[2]) * colour[3];
        out.lumaByY[v] = roundTerm(unit * (code * colour[0] + colour[1]));
        out.blueByCb[v] = roundTerm(unit * (c * colour[5]));
        out.greenByCb[v] = roundTerm(unit * (-c * colour[6]));
        out.redByCr[v] = roundTerm(unit * (c * colour[4]));
        out.greenByCr[v] = roundTerm(unit * (-c * colour[7]));
    }
}

} // namespace kxv::qc
