// The frame scan of quality control: one job describes a band of sampled lines of the region of
// interest; qcScanRows reads those lines (and the previous frame's) and adds first-order
// statistics and detector counts into the job's own totals. The driver merges the totals of all
// jobs and turns them into verdicts; nothing here decides anything.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/textdraw/textdraw.h"

namespace kxv::qc {

// Region of interest: columns x0..x1 and lines y0..y1, ends exclusive.
struct QcRegion {
    uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

struct QcScanTotals;

// The buffers a scan job works in (line copies, sums, histograms), some 150 KB: kept by the caller
// from call to call, one per thread that runs jobs, so that they are not allocated and faulted in
// again for every job. qcSizeScanWorkspace sizes them for the jobs of a picture beforehand, so
// that a job allocates nothing in them.
struct QcScanWorkspace;
struct QcScanWorkspaceDeleter {
    void operator()(QcScanWorkspace *w) const;
};
using QcScanWorkspacePtr = std::unique_ptr<QcScanWorkspace, QcScanWorkspaceDeleter>;
QcScanWorkspacePtr qcNewScanWorkspace();
struct QcScanJob;
void qcSizeScanWorkspace(QcScanWorkspace &workspace, const QcScanJob &job);

// One band of the frame scan, built by the driver and only read by the scan. Code values are at
// the frame's bit depth (maxCode 255 or 1023); every level is derived from maxCode, black and white
// by qcDeriveJobLevels.
struct QcScanJob {
    const KXPixel *frame = nullptr;    // current frame
    const KXPixel *previous = nullptr; // previous frame, or null
    uint32_t x0 = 0, x1 = 0;           // region columns, end exclusive
    uint32_t y0 = 0, y1 = 0;           // region lines, end exclusive
    uint32_t width = 0, height = 0;    // surface size
    uint32_t step = 1;                 // sampling step for lines and columns
    uint32_t firstRow = 0, endRow = 0; // sampled-line indices of this job; index i is line i * step + y0

    int32_t maxCode = 255;
    int32_t high90 = 0;        // round(0.9 M)
    int32_t low10 = 0;         // round(0.1 M)
    int32_t lumaFloor = 0;     // round(0.019685 M)
    int32_t lumaCeiling = 0;   // round(0.968504 M)
    int32_t chromaFloor = 0;   // round(0.019685 M)
    int32_t chromaCeiling = 0; // round(0.988189 M)
    int32_t black = 0, white = 0;
    uint32_t nearBlack = 0;    // B + round(0.1 (W - B))
    uint32_t nearWhite = 0;    // W - round(0.05 (W - B))
    int32_t gradientLimit = 0; // round(0.08 M)
    int32_t ringStep = 0;      // round(0.25 M)
    int32_t ringDeviation = 0; // round(0.055 M)
    int32_t ringSwing = 0;     // round(0.031 M)
    // Levels of the flash pass.
    int32_t flashDelta = 0, flashDark = 0, redDelta = 0, redCr = 0, redCb = 0;
    int32_t blockEdgeStep = 0;                 // round(0.078 M)
    int32_t strongEdge = 0;                    // round(0.45 M), flash pass
    int32_t textureSum = 0;                    // round(0.3 M)
    int32_t textureMin = 0;                    // round(0.08 M)
    int32_t flatLimit = 0;                     // round(0.063 M)
    int32_t fineSum = 0;                       // round(0.047 M)
    int32_t chromaEdgeSum = 0;                 // round(0.22 M)
    int32_t chromaEdgeMin = 0;                 // round(0.06 M)
    int32_t impulseRange = 0;                  // round(0.2 M)
    int32_t impulseDeviation = 0;              // round(0.32 M)
    int32_t impulseMotion = 0;                 // round(0.18 M)
    int32_t spotLuma = 0;                      // round(0.1 M)
    int32_t spotSpread = 0;                    // round(0.16 M)
    int32_t spotDeviation = 0;                 // round(0.24 M)
    int32_t spotMotion = 0;                    // round(0.16 M)
    int32_t combLine = 0;                      // round(0.12 M)
    int32_t combField = 0;                     // round(0.05 M)
    int32_t spotRange = 0;                     // round(0.31 M)
    uint32_t stuckBlack = 0;                   // B + round(0.02 (W - B))
    uint32_t stuckWhite = 0;                   // W - round(0.02 (W - B))
    int32_t stuckMotion = 0;                   // round(0.01 M)
    int32_t stuckContrast = 0;                 // round(0.15 M)
    int32_t darkMotion = 0;                    // round(0.03 M)
    int32_t darkDip = 0;                       // round(0.12 M)
    int32_t darkLift = 0;                      // round(0.03 M)
    int32_t darkMaxDip = 0;                    // round(0.45 M)
    double flashArea = 0.0, patternArea = 0.0; // flash pass area limits

    const double *lightTable = nullptr;        // M + 1 display-light values (cd/m2) by luma code
    const uint16_t *saturationTable = nullptr; // (M + 1)^2 saturations, index Cb * tableStride + Cr
    const double *hueTable = nullptr;          // (M + 1)^2 hue angles in degrees, same index
    uint32_t tableStride = 0;                  // M + 1

    // Luma gain 1 / (W - B); luma offset -B / (W - B); chroma centre (M + 1) / 2; chroma gain
    // (8/7) / (M + 1); R from Cr 2 - 2Kr; B from Cb 2 - 2Kb; G from Cb Kb (2 - 2Kb) / Kg;
    // G from Cr Kr (2 - 2Kr) / Kg.
    double colour[8] = {};
    // M + 1 terms each in units of 2^-20: luma by Y, B by Cb, G by Cb, R by Cr, G by Cr (null: absent).
    const int32_t *rgbTables[5] = {};

    // Detector flags, non-zero = on.
    uint8_t nearBlackOn = 0;
    uint8_t nearWhiteOn = 0;
    uint8_t borderProfileOn = 0;
    uint8_t hueOn = 0;
    uint8_t lightLevelOn = 0;
    uint8_t gradientOn = 0;
    uint8_t gridEdgesOn = 0;
    uint8_t rowHashOn = 0;
    uint8_t rowProfileOn = 0;
    uint8_t columnProfileOn = 0;
    uint8_t stuckPixelsOn = 0;
    uint8_t darkSpotsOn = 0;
    uint8_t textureOn = 0;
    uint8_t ringingOn = 0;
    uint8_t impulsesOn = 0;
    uint8_t chromaSpotsOn = 0;
    uint8_t combingOn = 0;
    uint8_t previousOn = 0; // the previous frame's lines are read
    uint8_t frameDifferenceOn = 0;
    uint8_t chromaDifferenceOn = 0;
    uint8_t chromaStatsOn = 0;
    uint8_t saturationOn = 0;
    uint8_t outOfRangeOn = 0;
    uint8_t outsideLegalOn = 0;
    uint8_t rgbStatsOn = 0;
    uint8_t rgbAllOn = 0;
    uint8_t flashOn = 0;   // never done by the scan (flash pass)
    uint8_t patternOn = 0; // never done by the scan (flash pass)
    uint8_t motionOn = 0;
    uint8_t blockActivityOn = 0; // never done by the scan (qcBlockDifferences)
    uint8_t fieldParityOn = 0;   // never done by the scan (qcFieldDifferences)
    // The flash and pattern pass at full resolution (step 1 only; flashes need the previous
    // frame's lines): the counts of qcFlashMeasure at step 1, into the full* counters.
    uint8_t fullFlashOn = 0;
    uint8_t fullPatternOn = 0;
    // The same pass's first measurement on the grid of step gridStep (> 1; scan at step 1 only):
    // the counts of qcFlashMeasure at that step, into the grid* counters.
    uint8_t gridFlashOn = 0;
    uint8_t gridPatternOn = 0;
    uint32_t gridStep = 0;

    uint32_t blockSize = 16;
    uint32_t blocksAcross = 0, blocksDown = 0; // (x1 - x0 + 15) / 16, (y1 - y0 + 15) / 16

    // Where the per-line lists go (null: the job's own totals): the sized lists of the whole
    // picture, of which the job resets and writes only the lines it covers (from its first sampled
    // line to the next job's), so that the jobs of one picture share them on any threads.
    QcScanTotals *lineTotals = nullptr;
    // Where the per-column lists are added (null: the job's own totals): lists that no other
    // thread writes while the job runs, zeroed by the job when they are empty.
    QcScanTotals *columnTotals = nullptr;
    // The buffers of the thread running the job (null: the job makes its own).
    QcScanWorkspace *workspace = nullptr;
};

// Statistics of one component: count, sum, the four tolerance counts and the extremes.
struct QcComponentStats {
    uint64_t count = 0;
    uint64_t sum = 0;
    uint64_t aboveHigh = 0;
    uint64_t belowLow = 0;
    uint64_t aboveCeiling = 0;
    uint64_t belowFloor = 0;
    int32_t min = 0; // starts at M
    int32_t max = 0; // starts at 0
};

// Statistics of R', G' or B' in units of 2^-20.
struct QcRgbStats {
    uint64_t count = 0;
    int64_t sum = 0;
    int32_t min = 0; // starts at INT32_MAX
    int32_t max = 0; // starts at INT32_MIN
};

// How a field of a producer's record combines with the same field of another job's record:
// first-order blocks by count, sum, tolerance counts and extremes (blocks without samples left
// out), counters added, largest kept; lists element by element, line hashes appended in job order.
enum class QcCombine { Block, Add, Max, Min, Append };

// The counters and sums of the frame scan, X(type, name, combine), in one list from which the
// record, its merge and the tests' comparison are generated.
#define KXV_QC_SCAN_COUNTS(X)                                                                                \
    /* First-order statistics; extremes start at M (components) and INT32_MAX / INT32_MIN (RGB). */          \
    X(QcComponentStats, luma, Block)                                                                         \
    X(QcComponentStats, cb, Block)                                                                           \
    X(QcComponentStats, cr, Block)                                                                           \
    X(QcComponentStats, saturation, Block)                                                                   \
    X(QcRgbStats, red, Block)                                                                                \
    X(QcRgbStats, green, Block)                                                                              \
    X(QcRgbStats, blue, Block)                                                                               \
    X(QcRgbStats, rgbAll, Block)                                                                             \
    X(uint64_t, outOfRange, Add)     /* Y, Cb or Cr outside its floor..ceiling */                            \
    X(uint64_t, nearBlackCount, Add) /* Y <= nearBlack */                                                    \
    X(uint64_t, nearWhiteCount, Add) /* Y >= nearWhite */                                                    \
    X(uint64_t, outsideLegal, Add)   /* Y < black or Y > white */                                            \
    X(uint64_t, hueCount, Add)                                                                               \
    X(double, hueSum, Add)                                                                                   \
    /* Change from the previous frame. */                                                                    \
    X(uint64_t, diffLumaSum, Add)                                                                            \
    X(uint64_t, diffCbSum, Add)                                                                              \
    X(uint64_t, diffCrSum, Add)                                                                              \
    X(uint64_t, motionSum, Add)                                                                              \
    X(double, diffLumaSq, Add)                                                                               \
    X(double, diffCbSq, Add)                                                                                 \
    X(double, diffCrSq, Add)                                                                                 \
    X(uint64_t, diffLumaCount, Add)                                                                          \
    X(uint64_t, diffChromaCount, Add)                                                                        \
    X(uint64_t, motionCount, Add)                                                                            \
    /* Gradient, 8 x 8 grid and 16-pixel grid edges. */                                                      \
    X(uint64_t, gradientOver, Add)                                                                           \
    X(uint64_t, gradientSum, Add)                                                                            \
    X(uint64_t, gradientCount, Add)                                                                          \
    X(uint64_t, gridSum, Add)                                                                                \
    X(uint64_t, interiorSum, Add)                                                                            \
    X(uint64_t, gridCount, Add)                                                                              \
    X(uint64_t, interiorCount, Add)                                                                          \
    X(uint64_t, gridEdgeHits, Add)                                                                           \
    X(uint64_t, gridPositions, Add)                                                                          \
    X(uint64_t, offGridEdgeHits, Add)                                                                        \
    X(uint64_t, offGridPositions, Add)                                                                       \
    X(uint64_t, verticalSum, Add)                                                                            \
    X(uint64_t, verticalCount, Add)                                                                          \
    /* Detector counts. */                                                                                   \
    X(uint64_t, combHits, Add)                                                                               \
    X(uint64_t, combCount, Add)                                                                              \
    X(uint64_t, stuckHits, Add)                                                                              \
    X(uint64_t, darkHits, Add)                                                                               \
    X(uint64_t, textureHits, Add)                                                                            \
    X(uint64_t, textureCount, Add)                                                                           \
    X(uint64_t, chromaEdgeHits, Add)                                                                         \
    X(uint64_t, chromaEdgeCount, Add)                                                                        \
    X(uint64_t, fineHits, Add)                                                                               \
    X(uint64_t, fineCount, Add)                                                                              \
    X(uint64_t, chromaOnFlatSum, Add)                                                                        \
    X(uint64_t, chromaOnFlatCount, Add)                                                                      \
    X(uint64_t, ringHits, Add)                                                                               \
    X(uint64_t, ringEdges, Add)                                                                              \
    X(uint64_t, impulseHits, Add)                                                                            \
    X(uint64_t, impulseCount, Add)                                                                           \
    X(uint64_t, spotHits, Add)                                                                               \
    X(uint64_t, spotCount, Add)                                                                              \
    /* Display light (cd/m2): sum and count over pixels above nearBlack, largest over all. */                \
    X(double, lightSum, Add)                                                                                 \
    X(uint64_t, lightCount, Add)                                                                             \
    X(double, lightMax, Max)                                                                                 \
    /* The flash and pattern pass at full resolution (fullFlashOn, fullPatternOn). */                        \
    X(uint64_t, fullFlashSamples, Add)                                                                       \
    X(uint64_t, fullLumaFlashes, Add)                                                                        \
    X(uint64_t, fullRedFlashes, Add)                                                                         \
    X(uint64_t, fullPatternHits, Add)                                                                        \
    X(uint64_t, fullPatternSamples, Add)                                                                     \
    X(int32_t, fullMaxStep, Max)                                                                             \
    /* Its first measurement on the grid (gridFlashOn, gridPatternOn). */                                    \
    X(uint64_t, gridFlashSamples, Add)                                                                       \
    X(uint64_t, gridLumaFlashes, Add)                                                                        \
    X(uint64_t, gridRedFlashes, Add)                                                                         \
    X(uint64_t, gridPatternHits, Add)                                                                        \
    X(uint64_t, gridPatternSamples, Add)                                                                     \
    X(int32_t, gridMaxStep, Max)

// The per-line and per-column lists of the scan, indexed by absolute frame line and column; a list
// the job's flags do not need is empty. A job writes only the entries of its own lines in the
// per-line lists (KXV_QC_SCAN_ROW_LISTS).
#define KXV_QC_SCAN_ROW_LISTS(X)                                                                             \
    /* Border profile per frame line. */                                                                     \
    X(uint32_t, rowNearBlack, Add)                                                                           \
    X(uint32_t, rowSamples, Add)                                                                             \
    /* Line profile; minima start at M. */                                                                   \
    X(uint64_t, rowLumaSum, Add)                                                                             \
    X(uint64_t, rowLumaSq, Add)                                                                              \
    X(uint64_t, rowCbSum, Add)                                                                               \
    X(uint64_t, rowCrSum, Add)                                                                               \
    X(uint64_t, rowCbSq, Add)                                                                                \
    X(uint64_t, rowCrSq, Add)                                                                                \
    X(uint32_t, rowDark, Add)                                                                                \
    X(uint32_t, rowBright, Add)                                                                              \
    X(uint32_t, rowLumaCount, Add)                                                                           \
    X(uint32_t, rowChromaCount, Add)                                                                         \
    X(uint32_t, rowCbMin, Min)                                                                               \
    X(uint32_t, rowCbMax, Max)                                                                               \
    X(uint32_t, rowCrMin, Min)                                                                               \
    X(uint32_t, rowCrMax, Max)                                                                               \
    X(uint32_t, rowLumaMin, Min)                                                                             \
    X(uint32_t, rowLumaMax, Max)
#define KXV_QC_SCAN_COLUMN_LISTS(X)                                                                          \
    /* Border profile per frame column. */                                                                   \
    X(uint32_t, columnNearBlack, Add)                                                                        \
    X(uint32_t, columnSamples, Add)                                                                          \
    /* Column profile. */                                                                                    \
    X(uint64_t, columnLumaSum, Add)                                                                          \
    X(uint32_t, columnCount, Add)
#define KXV_QC_SCAN_ORDER_LISTS(X)                                                                           \
    /* One hash per sampled line, in scan order. */                                                          \
    X(uint64_t, rowHashes, Append)                                                                           \
    /* Per sampled line, in scan order: the line's hue and display-light sums (qcOrderedSums). */            \
    X(double, rowHueSums, Append)                                                                            \
    X(double, rowLightSums, Append)
#define KXV_QC_SCAN_LISTS(X) KXV_QC_SCAN_ROW_LISTS(X) KXV_QC_SCAN_COLUMN_LISTS(X) KXV_QC_SCAN_ORDER_LISTS(X)

// The hue and display-light sums of the totals, added line by line in scan order from the line
// sums: a sum of fractions depends on its grouping, and this one does not depend on how the lines
// were split between threads. Totals that hold no line sums (one pixel at a time) are left as
// they are.
struct QcScanTotals;
void qcOrderedSums(QcScanTotals &totals);

#define KXV_QC_COUNTER_MEMBER(type, name, combine) type name{};
#define KXV_QC_LIST_MEMBER(type, name, combine) std::vector<type> name;

// The counters and sums of the totals, trivially copyable so that a scan can accumulate into a
// local copy.
struct QcScanCounts {
    KXV_QC_SCAN_COUNTS(KXV_QC_COUNTER_MEMBER)
};

// The output of one job: the counters, then the lists.
struct QcScanTotals : QcScanCounts {
    KXV_QC_SCAN_LISTS(KXV_QC_LIST_MEMBER)
    uint32_t rowsDone = 0;        // sampled lines processed
    uint32_t firstRowSamples = 0; // pixels processed in the first of them
};

// Starting value of every line hash.
constexpr uint64_t kQcRowHashSeed = 0x14650FB0739D0383ull;

// Sets entries [firstLine, endLine) of the per-line lists to their starting values (minima to
// `minStart`, the job's maxCode).
void qcResetLines(QcScanTotals &totals, uint32_t firstLine, uint32_t endLine, uint32_t minStart);

// Resets the totals and scans the job's lines into them. Runs on any thread; the surfaces and
// tables are only read. Raises std::bad_alloc when a line buffer cannot be allocated.
void qcScanRows(const QcScanJob &job, QcScanTotals &totals);

// Zeroes every counter, sets the extremes to their starting values and sizes the lists the job's
// flags need (empties the others). With `keepLines` the per-line lists are only sized, their
// entries left as they are, for totals whose lines are all written afterwards.
void qcResetTotals(QcScanTotals &totals, const QcScanJob &job, bool keepLines = false);

// Reads `count` pixels of frame line `line` into Y (count entries) and Cb, Cr ((count + 1) / 2
// entries; pixel x uses entry x / 2). Pixels beyond the surface width, and a line beyond its
// height, read as 0 (the result is then false). False also for a null surface.
bool qcReadComponentRow(const KXPixel *surface, uint32_t line, uint32_t count, std::vector<uint32_t> &Y,
                        std::vector<uint32_t> &Cb, std::vector<uint32_t> &Cr);
// The same for luma only.
bool qcReadLumaRow(const KXPixel *surface, uint32_t line, uint32_t count, std::vector<uint32_t> &Y);
// The luma of columns x0, x0 + c, ... below min(x1, surface width) of one line, as the line
// readers give them (0 for a line beyond the height).
void qcReadLumaColumns(const KXPixel *surface, uint32_t line, uint32_t x0, uint32_t x1, uint32_t c,
                       std::vector<uint32_t> &out);
// The luma of one pixel; false for a null surface or a position outside it.
bool qcReadLumaSample(const KXPixel *surface, uint32_t x, uint32_t y, uint32_t &out);

// First-order statistics of one pixel without its line: luma, RGB, chroma (even x), out of range,
// near black and white, outside legal. x is used only for its parity.
void qcAddPixel(const QcScanJob &job, QcScanTotals &totals, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t x);
// R', G', B' of one pixel into the RGB blocks (rgbStatsOn) and the pooled block (rgbAllOn).
void qcAddPixelRgb(const QcScanJob &job, QcScanTotals &totals, uint32_t Y, uint32_t Cb, uint32_t Cr);

// True when the job needs no neighbourhood, no previous frame and no per-line or per-column list,
// so the basic scans of layouts 11 and 14 can run.
bool qcBasicOnly(const QcScanJob &job);

// Fills maxCode, black, white and every derived level of the job for 8-bit (tenBit false) or
// 10-bit codes; flashDelta is round(flashStep x M).
void qcDeriveJobLevels(QcScanJob &job, bool tenBit, double flashStep);
// Fills job.colour from maxCode, black, white and the frame size (BT.709 weights when width >= 1280
// or height >= 720, else BT.601).
void qcDeriveColourFactors(QcScanJob &job);

} // namespace kxv::qc
