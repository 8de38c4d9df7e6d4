// Colour-bar recogniser: decides whether the region of interest shows a seven-bar test signal and
// which variant (amplitude, signal range, luma matrix, transfer function).
#pragma once

#include <cstdint>

#include "kxvideo/qc.h"
#include "qc/measure/qc_scan.h"

namespace kxv::qc {

// Bar means of the five measured lines and over all of them (code values).
struct QcBarMeans {
    double line[5][7][3]; // line, bar, component (Y, Cb, Cr)
    double all[7][3];
};

// Measures the seven bars of `roi` on five lines. False when the region is 14 columns wide or
// narrower, has no line, or a bar of some line keeps no luma or chroma sample.
bool qcMeasureBars(const KXPixel *surface, const QcRegion &roi, QcBarMeans &means);

// One computed bar template: variant 0..3, amplitude 0.75 or 1.0, range 1 narrow / 2 full,
// matrix 1 BT.601 / 2 BT.709 / 3 BT.2020, transfer 1 as is / 2 HLG / 3 PQ.
struct QcBarTemplate {
    uint32_t variant = 0;
    double amplitude = 0.75;
    uint32_t range = 1, matrix = 1, transfer = 1;
};
constexpr uint32_t kQcBarTemplateCount = 144;
// The templates in search order: variant, range, amplitude, matrix (BT.601, BT.2020, BT.709),
// transfer (1, 2, 3).
QcBarTemplate qcBarTemplate(uint32_t index);
// Y, Cb, Cr codes of the seven bars of a template at largest code maxCode (no rounding).
void qcBarTemplateCodes(const QcBarTemplate &t, int32_t maxCode, double codes[7][3]);
// Mean absolute difference of bar means to bar codes, as a fraction of maxCode.
double qcBarError(const double means[7][3], const double codes[7][3], int32_t maxCode);

// Writes the finding into `result`: status 1 (none) or 2 (bars), the variant, confidence and the
// fit error. roi ends are exclusive and must lie inside the surface.
void qcDetectColourBars(const KXPixel *surface, const QcRegion &roi, int32_t maxCode, QcBarsResult &result);

// The driver's last step: on a layout-11 or layout-14 picture with `colourBars` enabled, runs the
// recogniser on the job's region (or takes `measured`, the recogniser's result for that picture
// and region when the caller ran it already, beside other work); recognised bars set
// `columnBanding` and `ringing` (when enabled) to pass, since bars are made of exactly such
// columns and edges.
bool qcColourBarsWanted(const QcScanJob &job, const QCRECORD &record);
void qcColourBarStep(const QcScanJob &job, QCRECORD &record, const QcBarsResult *measured = nullptr);

} // namespace kxv::qc
