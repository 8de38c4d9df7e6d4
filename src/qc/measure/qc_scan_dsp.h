// The row functions of the frame scan and the table that holds them. Each entry does one family
// of rules for columns lo .. hi (end exclusive) of one sampled line (or, for the basic entries, of
// every line of a job) and adds to its own record. The portable entries are the complete rules for
// any step; a vector entry does whole groups of columns at step 1 and hands every column it
// leaves to the portable entry of the same family, so each entry alone gives the portable totals.
// qcScanDspInit fills the table from the processor-feature word at the top of every scan, so a
// changed mask takes effect at once.
//
// The vector entries live in *_avx2.cpp units built with AVX2 code generation. Whatever those
// units share with the rest of the library must not be an inline function or template used
// elsewhere (the linker could keep the AVX2 copy for everyone), so this header holds only plain
// records and function declarations.
#pragma once

#include <cstdint>

#include "qc/measure/qc_scan.h"

namespace kxv::qc {

// Every code value a layout can deliver (components are 0..1023).
constexpr uint32_t kQcCodes = 1024;

// The lookup tables a job may use; a table is taken only when it covers every code the frame's
// layout can deliver (qcScanTables).
struct QcScanTables {
    const double *light;
    const uint16_t *saturation;
    const double *hue;
    uint32_t stride;
    const int32_t *rgb[5];
    bool rgbTables; // all five RGB term tables are there
};
QcScanTables qcScanTables(const QcScanJob &job);

// First-order sums the vector entries collect: luma, Cb, Cr (index 0, 1, 2), the luma classes,
// out of range and R', G', B'. Extremes are valid only when the matching count is not zero.
struct QcVectorLevels {
    uint64_t count[3], sum[3], aboveHigh[3], belowLow[3], aboveCeiling[3], belowFloor[3];
    int32_t min[3], max[3];
    uint64_t nearBlack, nearWhite, outsideLegal, outOfRange;
    uint64_t rgbCount;
    int64_t rgbSum[3];
    int32_t rgbMin[3], rgbMax[3];
};

// First-order sums of the portable rules: what depends on one component alone as a histogram of
// its codes (one memory update per sample), R', G', B' as sums and extremes.
struct QcLevelHistogram {
    uint64_t codes[4][kQcCodes]; // luma, Cb, Cr, saturation (capped at the last code)
    int64_t rgbSum[3];
    int32_t rgbMin[3], rgbMax[3]; // start at INT32_MAX, INT32_MIN
    uint64_t outOfRange;
};

// What a first-order entry adds to: the vector part and the portable part, folded together at
// the end of the job. `scratch` (3 x width + 64 entries) is for the basic layout-14 entry.
struct QcLevelAccum {
    QcVectorLevels vector;
    QcLevelHistogram portable;
    uint16_t *scratch;
};
// Zeroes the sums and sets the extremes to their starting values.
void qcResetLevelAccum(QcLevelAccum &a);
// The first-order statistics of a job (the histograms read off, then the vector sums) into
// counters that hold their reset values.
void qcFoldLevels(const QcScanJob &job, const QcLevelAccum &a, QcScanCounts &t);

// What must be summed in pixel order, carried from line to line: the line hash (restarted per
// line by the caller), display light, hue, and saturation at the even columns. The hash runs in
// four lanes, column x in lane x mod 4, so that its multiplications overlap; qcLineHash folds them.
// Saturation counts may go to any of the histograms (their sum is the count); the vector entry
// keeps them as first-order sums instead (sat*, extremes valid when satCount is not zero).
struct QcOrderedSums {
    uint64_t hash[4];
    double lightSum;
    uint64_t lightCount;
    double hueSum;
    uint64_t hueCount;
    uint8_t seen[kQcCodes];           // luma codes seen (for the largest display light)
    uint64_t saturation[4][kQcCodes]; // four histograms, summed at the end of the job
    uint64_t satCount, satSum, satHigh, satLow, satCeiling; // above high90, below low10, above M
    int32_t satMin, satMax;
};

// Restarts the line hash; the hash of the line so far.
void qcStartLineHash(QcOrderedSums &s);
uint64_t qcLineHash(const QcOrderedSums &s);

// Change from the previous frame.
struct QcPreviousSums {
    uint64_t lumaSum, lumaSq, cbSum, crSum, cbSq, crSq, motionSum;
};

// Detector counts of the line entries.
struct QcDetectorSums {
    uint64_t gradientSum, gradientOver, gridSum, verticalSum, gridEdgeHits, offGridEdgeHits;
    uint64_t textureHits, fineHits, fineCount, combHits;
    uint64_t chromaEdgeHits, chromaOnFlatSum, chromaOnFlatCount, spotHits;
    uint64_t impulseHits, stuckHits, darkHits;
    uint64_t ringHits, ringEdges;
};

// The flash and pattern pass at full resolution: luminance and red flashes against the previous
// frame's line (P, Pb, Pr), positions next to a strong step, the largest step of a flash.
struct QcFlashSums {
    uint64_t lumaFlashes, redFlashes, patternHits;
    uint32_t maxStep;
};

// Line profile of one line: every visited column, chroma at the even ones. The caller starts the
// minima at maxCode and the rest at zero.
struct QcLineProfile {
    uint64_t lumaSum, lumaSq, cbSum, crSum, cbSq, crSq;
    uint32_t dark, bright, lumaMin, lumaMax, cbMin, cbMax, crMin, crMax;
};

// One sampled line and its neighbours as component lines (Y, Cb, Cr as the line readers give
// them: `width` luma entries, `chromaEntries` chroma entries, pixel x using entry x / 2). The line
// above is the previous sampled line (null at the first); A2 two above (combing at step 1, or
// null); P the previous frame's same line and PA its line above (motion at step 1), or null.
// Columns visited are lo, lo + step, ... of the region x0 .. xEnd.
struct QcScanLine {
    const QcScanJob *job;
    const QcScanTables *tables;
    const uint32_t *Y, *Cb, *Cr;
    const uint32_t *A, *Ab, *Ar;
    const uint32_t *A2;
    const uint32_t *P, *Pb, *Pr, *PA;
    uint32_t width, chromaEntries;
    uint32_t line; // frame line (for the 8 x 8 grid)
    uint32_t x0, xEnd, step;
};

using QcLevelsRow = void (*)(const QcScanLine &, uint32_t lo, uint32_t hi, QcLevelAccum &);
using QcOrderedRow = void (*)(const QcScanLine &, uint32_t lo, uint32_t hi, QcOrderedSums &);
using QcPreviousRow = void (*)(const QcScanLine &, uint32_t lo, uint32_t hi, QcPreviousSums &);
using QcDetectorRow = void (*)(const QcScanLine &, uint32_t lo, uint32_t hi, QcDetectorSums &);
using QcProfileRow = void (*)(const QcScanLine &, uint32_t lo, uint32_t hi, QcLineProfile &);
// A strong step beside a position (the pattern test at step 1): the step to its left or right
// neighbour is known on its own line, the step to the line below only with the next line. So each
// call counts the previous line's positions (when `count` is set) with the step between the two
// lines, and leaves this line's in `pending` (one byte per frame column: 1 for a strong step left,
// right or above). The line above A is null at the top of the region.
using QcPatternRow = void (*)(const QcScanLine &, uint32_t lo, uint32_t hi, uint8_t *pending, bool count,
                              QcFlashSums &);
using QcFlashRow = void (*)(const QcScanLine &, uint32_t lo, uint32_t hi, QcFlashSums &);
// Adds 1 to columnNearBlack[x] for every visited column at or below near black; returns how many.
using QcBorderRow = uint32_t (*)(const QcScanLine &, uint32_t lo, uint32_t hi, uint32_t *columnNearBlack);
// Adds Y[x] to columnLumaSum[x] for every visited column.
using QcColumnRow = void (*)(const QcScanLine &, uint32_t lo, uint32_t hi, uint64_t *columnLumaSum);
// First-order work of columns lo .. hi of every sampled line of the job, straight from the frame
// bytes of layout 11 or 14.
using QcBasicRows = void (*)(const QcScanJob &, const QcScanTables &, uint32_t lo, uint32_t hi,
                             QcLevelAccum &);

// The kernel table of the frame scan.
struct QcScanDsp {
    QcLevelsRow levels;          // luma, chroma, RGB, the luma classes, out of range
    QcOrderedRow ordered;        // line hash, display light, hue, saturation
    QcPreviousRow previous;      // frame difference, motion residual, chroma difference
    QcDetectorRow neighbourhood; // gradient, block grids, texture (luma), combing
    QcDetectorRow chroma;        // colour edges, colour spots
    QcDetectorRow inner;         // impulses, stuck and dark pixels
    QcDetectorRow ringing;       // ringing after strong steps
    QcProfileRow profile;        // line profile
    QcBorderRow border;          // border profile
    QcColumnRow columns;         // column profile
    QcFlashRow flash;            // flashes at full resolution (step 1)
    QcPatternRow pattern;        // pattern at full resolution (step 1)
    QcBasicRows basicUyvy;       // layout 11, first-order only
    QcBasicRows basicV210;       // layout 14, first-order only
    bool vector;                 // some entry is a vector kernel
};

// Fills the table for a scan at `step` with the processor features `cpuFlags` (vector entries
// only at step 1 and with AVX2).
void qcScanDspInit(QcScanDsp &dsp, uint32_t cpuFlags, uint32_t step);

// The portable entries (complete rules), and the per-line helpers of the basic ones.
namespace portable {
void levels(const QcScanLine &l, uint32_t lo, uint32_t hi, QcLevelAccum &out);
void ordered(const QcScanLine &l, uint32_t lo, uint32_t hi, QcOrderedSums &out);
void previous(const QcScanLine &l, uint32_t lo, uint32_t hi, QcPreviousSums &out);
void neighbourhood(const QcScanLine &l, uint32_t lo, uint32_t hi, QcDetectorSums &out);
void chroma(const QcScanLine &l, uint32_t lo, uint32_t hi, QcDetectorSums &out);
void inner(const QcScanLine &l, uint32_t lo, uint32_t hi, QcDetectorSums &out);
void ringing(const QcScanLine &l, uint32_t lo, uint32_t hi, QcDetectorSums &out);
void profile(const QcScanLine &l, uint32_t lo, uint32_t hi, QcLineProfile &out);
uint32_t border(const QcScanLine &l, uint32_t lo, uint32_t hi, uint32_t *columnNearBlack);
void columns(const QcScanLine &l, uint32_t lo, uint32_t hi, uint64_t *columnLumaSum);
void flash(const QcScanLine &l, uint32_t lo, uint32_t hi, QcFlashSums &out);
void pattern(const QcScanLine &l, uint32_t lo, uint32_t hi, uint8_t *pending, bool count, QcFlashSums &out);
// The pattern test of the flash pass's grid at step l.step (> 1) on one grid line Y: a strong step
// to the next column, to the line below B (null at the bottom of the region), to the grid column
// to the left or to the grid line above A (its luma at the grid columns; null at the top).
// `line` receives this line's luma at the grid columns; returns how many grid columns there are.
uint32_t gridPattern(const QcScanLine &l, const uint32_t *Y, const uint32_t *B, const uint32_t *A,
                     uint32_t *line, QcFlashSums &out);
void basicUyvy(const QcScanJob &job, const QcScanTables &tb, uint32_t lo, uint32_t hi, QcLevelAccum &out);
void basicV210(const QcScanJob &job, const QcScanTables &tb, uint32_t lo, uint32_t hi, QcLevelAccum &out);
// Columns lo, lo + step, ... before hi of one frame line of layout 11 or 14.
void basicUyvyRow(const QcScanJob &job, const QcScanTables &tb, const uint8_t *row, uint32_t lo, uint32_t hi,
                  uint32_t step, QcLevelHistogram &out);
void basicV210Row(const QcScanJob &job, const QcScanTables &tb, const uint8_t *row, uint32_t lo, uint32_t hi,
                  uint32_t step, QcLevelHistogram &out);
// The frame lines i * step + y0 of the job's sampled lines that lie on the surface: first and end.
void basicLines(const QcScanJob &job, uint32_t &first, uint32_t &end);
} // namespace portable

// The AVX2 entries.
namespace avx2 {
void levels(const QcScanLine &l, uint32_t lo, uint32_t hi, QcLevelAccum &out);
void ordered(const QcScanLine &l, uint32_t lo, uint32_t hi, QcOrderedSums &out);
void previous(const QcScanLine &l, uint32_t lo, uint32_t hi, QcPreviousSums &out);
void neighbourhood(const QcScanLine &l, uint32_t lo, uint32_t hi, QcDetectorSums &out);
void chroma(const QcScanLine &l, uint32_t lo, uint32_t hi, QcDetectorSums &out);
void inner(const QcScanLine &l, uint32_t lo, uint32_t hi, QcDetectorSums &out);
void ringing(const QcScanLine &l, uint32_t lo, uint32_t hi, QcDetectorSums &out);
void profile(const QcScanLine &l, uint32_t lo, uint32_t hi, QcLineProfile &out);
uint32_t border(const QcScanLine &l, uint32_t lo, uint32_t hi, uint32_t *columnNearBlack);
void columns(const QcScanLine &l, uint32_t lo, uint32_t hi, uint64_t *columnLumaSum);
void flash(const QcScanLine &l, uint32_t lo, uint32_t hi, QcFlashSums &out);
void pattern(const QcScanLine &l, uint32_t lo, uint32_t hi, uint8_t *pending, bool count, QcFlashSums &out);
void basicUyvy(const QcScanJob &job, const QcScanTables &tb, uint32_t lo, uint32_t hi, QcLevelAccum &out);
void basicV210(const QcScanJob &job, const QcScanTables &tb, uint32_t lo, uint32_t hi, QcLevelAccum &out);

// Line reading of layout 11: the first `pixels` pixels (even, at least 16) into Y, Cb and Cr in
// blocks of sixteen, or luma only (any count of at least 16); returns how many pixels were done.
uint32_t readUyvyComponents(const uint8_t *row, uint32_t pixels, uint32_t *Y, uint32_t *Cb, uint32_t *Cr);
uint32_t readUyvyLuma(const uint8_t *row, uint32_t pixels, uint32_t *Y);
// The same for layout 14, twelve pixels (two groups) at a time; the component reader leaves the
// last sixteen pixels or fewer, the luma reader those past the last block of twelve.
uint32_t readV210Components(const uint8_t *row, uint32_t pixels, uint32_t *Y, uint32_t *Cb, uint32_t *Cr);
uint32_t readV210Luma(const uint8_t *row, uint32_t pixels, uint32_t *Y);
} // namespace avx2

} // namespace kxv::qc
