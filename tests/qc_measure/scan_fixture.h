// Jobs over test frames, whole-frame and split scans, and a field-by-field merge and comparison
// of scan totals.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qc/measure/qc_scan.h"
#include "qc/measure/qc_tables.h"
#include "support/qc_frames.h"

namespace kxv::qc::test {

using kxv::test::QcFrame;

// The flags a job may carry, as a set.
enum Flag : uint32_t {
    kNearBlack = 1u << 0,
    kNearWhite = 1u << 1,
    kBorder = 1u << 2,
    kHue = 1u << 3,
    kLight = 1u << 4,
    kGradient = 1u << 5,
    kGridEdges = 1u << 6,
    kRowHash = 1u << 7,
    kRowProfile = 1u << 8,
    kColumnProfile = 1u << 9,
    kStuck = 1u << 10,
    kDark = 1u << 11,
    kTexture = 1u << 12,
    kRinging = 1u << 13,
    kImpulses = 1u << 14,
    kSpots = 1u << 15,
    kCombing = 1u << 16,
    kFrameDiff = 1u << 17,
    kChromaDiff = 1u << 18,
    kChromaStats = 1u << 19,
    kSaturation = 1u << 20,
    kOutOfRange = 1u << 21,
    kOutsideLegal = 1u << 22,
    kRgbStats = 1u << 23,
    kRgbAll = 1u << 24,
    kMotion = 1u << 25,
    kPrevious = 1u << 26, // read the previous frame (set automatically when one is given)
};
// First-order work only (the basic scans of layouts 11 and 14 can run).
constexpr uint32_t kBasicFlags =
    kNearBlack | kNearWhite | kChromaStats | kOutOfRange | kOutsideLegal | kRgbStats | kRgbAll;
// Everything the scan performs.
constexpr uint32_t kAllFlags = (kPrevious << 1) - 1;

void applyFlags(QcScanJob &job, uint32_t flags);

// A job covering `roi` (the whole frame when empty) of `frame` with levels, colour factors and
// flags; the job's band is every sampled line. The tables are the process tables (light, chroma
// polar) and the RGB tables held by the fixture.
struct JobSetup {
    QcScanJob job;
    QcRgbTables rgb;

    JobSetup(const QcFrame &frame, const QcFrame *previous, uint32_t flags, uint32_t step = 1,
             QcRegion roi = {}, bool tables = true);
    JobSetup(const JobSetup &) = delete;
    uint32_t sampledRows() const { return (job.y1 - job.y0 + job.step - 1) / job.step; }
};

// Adds `from` into `into`: counters added, extremes combined (blocks without samples ignored),
// lists added element by element, row hashes appended, rowsDone added, firstRowSamples from the
// first job that did a line.
void mergeTotals(QcScanTotals &into, const QcScanTotals &from);

// The job's sampled lines scanned as `jobs` bands ([i R / n, (i + 1) R / n)) one after another,
// merged in band order.
QcScanTotals scanSplit(const QcScanJob &job, uint32_t rows, uint32_t jobs);
QcScanTotals scanWhole(const QcScanJob &job, uint32_t rows);

// Every counter, extreme and list equal; sums held as doubles equal within a relative 1e-9 (their
// order of addition differs between splits).
void expectSameTotals(const QcScanTotals &a, const QcScanTotals &b);

} // namespace kxv::qc::test
