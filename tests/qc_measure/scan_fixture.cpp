#include "scan_fixture.h"

#include <algorithm>
#include <cmath>

namespace kxv::qc::test {

void applyFlags(QcScanJob &job, uint32_t f) {
    auto on = [f](uint32_t bit) -> uint8_t { return (f & bit) ? 1 : 0; };
    job.nearBlackOn = on(kNearBlack);
    job.nearWhiteOn = on(kNearWhite);
    job.borderProfileOn = on(kBorder);
    job.hueOn = on(kHue);
    job.lightLevelOn = on(kLight);
    job.gradientOn = on(kGradient);
    job.gridEdgesOn = on(kGridEdges);
    job.rowHashOn = on(kRowHash);
    job.rowProfileOn = on(kRowProfile);
    job.columnProfileOn = on(kColumnProfile);
    job.stuckPixelsOn = on(kStuck);
    job.darkSpotsOn = on(kDark);
    job.textureOn = on(kTexture);
    job.ringingOn = on(kRinging);
    job.impulsesOn = on(kImpulses);
    job.chromaSpotsOn = on(kSpots);
    job.combingOn = on(kCombing);
    job.frameDifferenceOn = on(kFrameDiff);
    job.chromaDifferenceOn = on(kChromaDiff);
    job.chromaStatsOn = on(kChromaStats);
    job.saturationOn = on(kSaturation);
    job.outOfRangeOn = on(kOutOfRange);
    job.outsideLegalOn = on(kOutsideLegal);
    job.rgbStatsOn = on(kRgbStats);
    job.rgbAllOn = on(kRgbAll);
    job.motionOn = on(kMotion);
    job.previousOn = on(kPrevious);
}

JobSetup::JobSetup(const QcFrame &frame, const QcFrame *previous, uint32_t flags, uint32_t step, QcRegion roi,
                   bool tables) {
    job.frame = frame.pixel();
    job.previous = previous ? previous->pixel() : nullptr;
    job.width = frame.width();
    job.height = frame.height();
    if (roi.x1 == 0 && roi.y1 == 0) roi = {0, frame.width(), 0, frame.height()};
    job.x0 = roi.x0;
    job.x1 = roi.x1;
    job.y0 = roi.y0;
    job.y1 = roi.y1;
    job.step = step;
    qcDeriveJobLevels(job, frame.tenBit(), 0.1);
    qcDeriveColourFactors(job);
    if (!previous)
        flags &= ~kPrevious;
    else if (flags & (kFrameDiff | kChromaDiff | kMotion | kImpulses | kSpots))
        flags |= kPrevious;
    applyFlags(job, flags);
    if (tables) {
        job.lightTable = qcPqLuminanceTable(job.maxCode);
        const QcChromaPolarTable *polar = qcChromaPolarTable(job.maxCode);
        job.saturationTable = polar->saturation.data();
        job.hueTable = polar->hue.data();
        job.tableStride = polar->stride;
        qcBuildRgbTables(job.maxCode, job.colour, rgb);
        rgb.assign(job.rgbTables);
    }
    job.blocksAcross = (job.x1 - job.x0 + 15) / 16;
    job.blocksDown = (job.y1 - job.y0 + 15) / 16;
    job.firstRow = 0;
    job.endRow = sampledRows();
}

namespace {

void mergeComponent(QcComponentStats &a, const QcComponentStats &b) {
    if (b.count == 0) return;
    a.min = a.count ? std::min(a.min, b.min) : b.min;
    a.max = a.count ? std::max(a.max, b.max) : b.max;
    a.count += b.count;
    a.sum += b.sum;
    a.aboveHigh += b.aboveHigh;
    a.belowLow += b.belowLow;
    a.aboveCeiling += b.aboveCeiling;
    a.belowFloor += b.belowFloor;
}

void mergeRgb(QcRgbStats &a, const QcRgbStats &b) {
    if (b.count == 0) return;
    a.min = a.count ? std::min(a.min, b.min) : b.min;
    a.max = a.count ? std::max(a.max, b.max) : b.max;
    a.count += b.count;
    a.sum += b.sum;
}

template <typename T>
void addList(std::vector<T> &a, const std::vector<T> &b) {
    if (a.empty()) {
        a = b;
        return;
    }
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) a[i] += b[i];
}

template <typename T, typename F>
void combineList(std::vector<T> &a, const std::vector<T> &b, F f) {
    if (a.empty()) {
        a = b;
        return;
    }
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) a[i] = f(a[i], b[i]);
}

// One field of another band folded in by its combine rule (the test's own implementation of the
// rules the field lists name).
void mergeField(QcComponentStats &a, const QcComponentStats &b, QcCombine) {
    mergeComponent(a, b);
}
void mergeField(QcRgbStats &a, const QcRgbStats &b, QcCombine) {
    mergeRgb(a, b);
}
template <typename T>
void mergeField(T &a, const T &b, QcCombine how) {
    a = how == QcCombine::Add ? a + b : (how == QcCombine::Max ? std::max(a, b) : std::min(a, b));
}
template <typename T>
void mergeField(std::vector<T> &a, const std::vector<T> &b, QcCombine how) {
    if (how == QcCombine::Append)
        a.insert(a.end(), b.begin(), b.end());
    else if (how == QcCombine::Add)
        addList(a, b);
    else
        combineList(a, b,
                    [how](T p, T q) { return how == QcCombine::Max ? std::max(p, q) : std::min(p, q); });
}

} // namespace

void mergeTotals(QcScanTotals &a, const QcScanTotals &b) {
#define X(type, name, combine) mergeField(a.name, b.name, QcCombine::combine);
    KXV_QC_SCAN_COUNTS(X)
    KXV_QC_SCAN_LISTS(X)
#undef X
    if (a.rowsDone == 0) a.firstRowSamples = b.firstRowSamples;
    a.rowsDone += b.rowsDone;
}

QcScanTotals scanSplit(const QcScanJob &job, uint32_t rows, uint32_t jobs) {
    QcScanTotals merged;
    for (uint32_t i = 0; i < jobs; ++i) {
        QcScanJob band = job;
        band.firstRow = static_cast<uint32_t>(static_cast<uint64_t>(i) * rows / jobs);
        band.endRow = static_cast<uint32_t>(static_cast<uint64_t>(i + 1) * rows / jobs);
        QcScanTotals part;
        qcScanRows(band, part);
        if (i == 0)
            merged = std::move(part);
        else
            mergeTotals(merged, part);
    }
    return merged;
}

QcScanTotals scanWhole(const QcScanJob &job, uint32_t rows) {
    return scanSplit(job, rows, 1);
}

namespace {

void expectSameComponent(const char *name, const QcComponentStats &a, const QcComponentStats &b) {
    EXPECT_EQ(a.count, b.count) << name;
    EXPECT_EQ(a.sum, b.sum) << name;
    EXPECT_EQ(a.aboveHigh, b.aboveHigh) << name;
    EXPECT_EQ(a.belowLow, b.belowLow) << name;
    EXPECT_EQ(a.aboveCeiling, b.aboveCeiling) << name;
    EXPECT_EQ(a.belowFloor, b.belowFloor) << name;
    EXPECT_EQ(a.min, b.min) << name;
    EXPECT_EQ(a.max, b.max) << name;
}

void expectSameRgb(const char *name, const QcRgbStats &a, const QcRgbStats &b) {
    EXPECT_EQ(a.count, b.count) << name;
    EXPECT_EQ(a.sum, b.sum) << name;
    EXPECT_EQ(a.min, b.min) << name;
    EXPECT_EQ(a.max, b.max) << name;
}

void expectClose(const char *name, double a, double b) {
    EXPECT_NEAR(a, b, 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)})) << name;
}

} // namespace

void expectSameField(const char *name, const QcComponentStats &a, const QcComponentStats &b) {
    expectSameComponent(name, a, b);
}
void expectSameField(const char *name, const QcRgbStats &a, const QcRgbStats &b) {
    expectSameRgb(name, a, b);
}
void expectSameField(const char *name, double a, double b) {
    expectClose(name, a, b);
}
template <typename T>
void expectSameField(const char *name, const T &a, const T &b) {
    EXPECT_EQ(a, b) << name;
}

void expectSameTotals(const QcScanTotals &a, const QcScanTotals &b) {
#define X(type, name, combine) expectSameField(#name, a.name, b.name);
    KXV_QC_SCAN_COUNTS(X)
    KXV_QC_SCAN_LISTS(X)
#undef X
    EXPECT_EQ(a.rowsDone, b.rowsDone);
    EXPECT_EQ(a.firstRowSamples, b.firstRowSamples);
}

} // namespace kxv::qc::test
