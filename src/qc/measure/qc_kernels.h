// AVX2 kernels of the frame scan. Each gives exactly the counts of the scalar rules in qc_scan.cpp
// for the pixels it covers; the caller chooses a kernel only when the processor has AVX2
// (qcVectorKernels) and the kernel's own conditions hold, and does every pixel the kernel leaves
// with the scalar rules. Component values are codes 0..1023, as the line readers and the direct
// unpacking of layouts 11 and 14 deliver them.
//
// The kernels live in *_avx2.cpp units built with AVX2 code generation. Whatever those units share
// with the rest of the library must not be an inline function or template used elsewhere (the
// linker could keep the AVX2 copy for everyone), so this header holds only plain records and
// function declarations, and the kernels use only their own helpers.
#pragma once

#include <cstdint>

#include "qc/measure/qc_scan.h"

namespace kxv::qc {

// True when the processor-feature word has AVX2 (bit 23); read on every call so that a changed
// mask takes effect at once.
bool qcVectorKernels();

namespace avx2 {

// ---- Line reading, layout 11 --------------------------------------------------------------------

// Unpacks the first `pixels` pixels (even, at least 16) of a Cb Y Cr Y line into Y, Cb and Cr
// in blocks of sixteen; returns how many pixels it did (a multiple of 16).
uint32_t readUyvyComponents(const uint8_t *row, uint32_t pixels, uint32_t *Y, uint32_t *Cb, uint32_t *Cr);
// The same for luma only (any count of at least 16).
uint32_t readUyvyLuma(const uint8_t *row, uint32_t pixels, uint32_t *Y);

// ---- Basic scans ----------------------------------------------------------------------------------

// First-order sums of a set of pixels: luma, Cb, Cr blocks (index 0, 1, 2), the luma classes,
// out of range and R', G', B' (index 0, 1, 2). Minima and maxima are those of the samples seen
// (valid only when the matching count is not zero). Zero-initialised by the caller; every kernel
// adds to it, so one record collects any number of calls.
struct LevelSums {
    uint64_t count[3], sum[3], aboveHigh[3], belowLow[3], aboveCeiling[3], belowFloor[3];
    int32_t min[3], max[3];
    uint64_t nearBlack, nearWhite, outsideLegal, outOfRange;
    uint64_t rgbCount;
    int64_t rgbSum[3];
    int32_t rgbMin[3], rgbMax[3];
};

// The part of every line a basic kernel does: columns xs .. xv (end exclusive) of frame lines
// firstLine .. endLine (end exclusive). The caller does the columns outside with the scalar rule.
// Both layouts take xs even; xv - xs is a multiple of 16 for layout 11 and of 32 for layout 14.
struct BasicSpan {
    uint32_t firstLine, endLine;
    uint32_t xs, xv;
};

// Layout 11, step 1, no RGB: luma, chroma, the luma classes and out of range of the span. The
// job's levels must be comparable as bytes: every "above" level at least 0 and every "below"
// level at most 255 (true of levels derived from any code range).
void basicUyvy(const QcScanJob &job, const BasicSpan &span, LevelSums &out);

// Layout 14, step 1: everything of the basic scan for the span, RGB included when the job asks
// for it. `rgbTables` are the five term tables (all five, or null for the floating-point rule).
// `scratch` holds at least 3 * (xv - xs) + 64 entries.
void basicV210(const QcScanJob &job, const BasicSpan &span, const int32_t *const *rgbTables,
               uint16_t *scratch, LevelSums &out);

// ---- Per-line work of the general scan (step 1) -----------------------------------------------------

// The first-order work of columns x0 .. xEnd of one component line (Y, Cb, Cr as the line readers
// give them): luma, chroma at even columns, RGB, the luma classes and out of range, added to
// `out`. `rgbTables` as for basicV210.
void lineLevels(const QcScanJob &job, const int32_t *const *rgbTables, const uint32_t *Y, const uint32_t *Cb,
                const uint32_t *Cr, uint32_t x0, uint32_t xEnd, LevelSums &out);

// Change from the previous frame over columns x0 .. xEnd: frame difference, motion residual (PA is
// the previous frame's line above, or null) and chroma difference, each when its flag is on.
struct PreviousSums {
    uint64_t lumaSum, lumaSq, cbSum, crSum, cbSq, crSq, motionSum;
};
void previousLine(const QcScanJob &job, const uint32_t *Y, const uint32_t *Cb, const uint32_t *Cr,
                  const uint32_t *P, const uint32_t *Pb, const uint32_t *Pr, const uint32_t *PA, uint32_t x0,
                  uint32_t xEnd, PreviousSums &out);

// Border profile of one line: columnNearBlack[x] + 1 for every column x0 .. xEnd whose luma is at
// most nearBlack; returns how many there were.
uint32_t borderLine(const QcScanJob &job, const uint32_t *Y, uint32_t x0, uint32_t xEnd,
                    uint32_t *columnNearBlack);
// Column profile of one line: columnLumaSum[x] + Y[x] for every column x0 .. xEnd.
void columnLine(const uint32_t *Y, uint32_t x0, uint32_t xEnd, uint64_t *columnLumaSum);

// Counters the detector kernels add to. Zero-initialised by the caller.
struct DetectorSums {
    uint64_t gradientSum, gradientOver, gridSum, verticalSum, gridEdgeHits, offGridEdgeHits;
    uint64_t textureHits, fineHits, fineCount, combHits;
    uint64_t chromaEdgeHits, chromaOnFlatSum, chromaOnFlatCount, spotHits;
    uint64_t impulseHits, stuckHits, darkHits;
};

// The component lines one detector call sees. Y, A, A2, P have `width` entries, the chroma lines
// `chromaEntries`; A2 and P may be null (no line two above, no previous frame).
struct DetectorLines {
    const uint32_t *Y, *Cb, *Cr;
    const uint32_t *A, *Ab, *Ar;
    const uint32_t *A2;
    const uint32_t *P, *Pb, *Pr;
    uint32_t width, chromaEntries;
    uint32_t line; // frame line (for the 8 x 8 grid)
};

// A range of columns done by a kernel, end exclusive (empty when lo == hi).
struct ColumnSpan {
    uint32_t lo, hi;
};

// Gradient with the 16-pixel grid edges, texture (luma part) and combing, each when its flag is
// on (combing only with A2), for columns from x0 + 2 in groups of eight while the group's right
// neighbour lies inside the region. Returns the columns done.
ColumnSpan neighbourhoodLine(const QcScanJob &job, const DetectorLines &l, uint32_t x0, uint32_t xEnd,
                             DetectorSums &out);
// Colour edges (textureOn) and colour spots (chromaSpotsOn) at the even columns of the region,
// in groups of eight chroma entries with the entry after the group inside the line. Returns the
// columns whose even pixels were done.
ColumnSpan chromaLine(const QcScanJob &job, const DetectorLines &l, uint32_t x0, uint32_t xEnd,
                      DetectorSums &out);
// Impulses, stuck and dark pixels (each when its flag is on) for the columns with both
// neighbours in the region, in groups of eight. Returns the columns done.
ColumnSpan innerLine(const QcScanJob &job, const DetectorLines &l, uint32_t x0, uint32_t xEnd,
                     DetectorSums &out);

// Line profile of columns x0 .. xEnd of one line (every column; chroma at the even ones).
// The minima start at maxCode.
struct LineProfile {
    uint64_t lumaSum, lumaSq, cbSum, crSum, cbSq, crSq;
    uint32_t dark, bright, lumaMin, lumaMax, cbMin, cbMax, crMin, crMax;
};
void lineProfile(const QcScanJob &job, const uint32_t *Y, const uint32_t *Cb, const uint32_t *Cr, uint32_t x0,
                 uint32_t xEnd, LineProfile &out);

} // namespace avx2
} // namespace kxv::qc
