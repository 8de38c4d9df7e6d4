#include "qc/qc_merge.h"

#include <algorithm>

namespace kxv::qc {

namespace {

void mergeBlock(QcComponentStats &a, const QcComponentStats &b) {
    if (b.count == 0) return;
    if (a.count == 0) {
        a.min = b.min;
        a.max = b.max;
    } else {
        a.min = std::min(a.min, b.min);
        a.max = std::max(a.max, b.max);
    }
    a.count += b.count;
    a.sum += b.sum;
    a.aboveHigh += b.aboveHigh;
    a.belowLow += b.belowLow;
    a.aboveCeiling += b.aboveCeiling;
    a.belowFloor += b.belowFloor;
}

void mergeBlock(QcRgbStats &a, const QcRgbStats &b) {
    if (b.count == 0) return;
    if (a.count == 0) {
        a.min = b.min;
        a.max = b.max;
    } else {
        a.min = std::min(a.min, b.min);
        a.max = std::max(a.max, b.max);
    }
    a.count += b.count;
    a.sum += b.sum;
}

enum class Combine { Add, Min, Max };

template <typename T>
void mergeList(std::vector<T> &a, const std::vector<T> &b, Combine how) {
    if (b.empty()) return;
    if (a.empty()) {
        a = b;
        return;
    }
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        switch (how) {
        case Combine::Add:
            a[i] += b[i];
            break;
        case Combine::Min:
            a[i] = std::min(a[i], b[i]);
            break;
        case Combine::Max:
            a[i] = std::max(a[i], b[i]);
            break;
        }
    }
}

} // namespace

// Every field of QcScanTotals is handled below; a change of the record must be reflected here.
static_assert(sizeof(QcScanTotals) == 1512, "QcScanTotals changed: update qcMergeTotals");

void qcMergeTotals(QcScanTotals &a, const QcScanTotals &b) {
    mergeBlock(a.luma, b.luma);
    mergeBlock(a.cb, b.cb);
    mergeBlock(a.cr, b.cr);
    mergeBlock(a.saturation, b.saturation);
    mergeBlock(a.red, b.red);
    mergeBlock(a.green, b.green);
    mergeBlock(a.blue, b.blue);
    mergeBlock(a.rgbAll, b.rgbAll);
    a.outOfRange += b.outOfRange;
    a.nearBlackCount += b.nearBlackCount;
    a.nearWhiteCount += b.nearWhiteCount;
    a.outsideLegal += b.outsideLegal;
    a.hueCount += b.hueCount;
    a.hueSum += b.hueSum;

    a.diffLumaSum += b.diffLumaSum;
    a.diffCbSum += b.diffCbSum;
    a.diffCrSum += b.diffCrSum;
    a.motionSum += b.motionSum;
    a.diffLumaSq += b.diffLumaSq;
    a.diffCbSq += b.diffCbSq;
    a.diffCrSq += b.diffCrSq;
    a.diffLumaCount += b.diffLumaCount;
    a.diffChromaCount += b.diffChromaCount;
    a.motionCount += b.motionCount;

    a.gradientOver += b.gradientOver;
    a.gradientSum += b.gradientSum;
    a.gradientCount += b.gradientCount;
    a.gridSum += b.gridSum;
    a.interiorSum += b.interiorSum;
    a.gridCount += b.gridCount;
    a.interiorCount += b.interiorCount;
    a.gridEdgeHits += b.gridEdgeHits;
    a.gridPositions += b.gridPositions;
    a.offGridEdgeHits += b.offGridEdgeHits;
    a.offGridPositions += b.offGridPositions;
    a.verticalSum += b.verticalSum;
    a.verticalCount += b.verticalCount;

    a.evenCrossSum += b.evenCrossSum;
    a.oddCrossSum += b.oddCrossSum;
    a.evenTemporalSum += b.evenTemporalSum;
    a.oddTemporalSum += b.oddTemporalSum;
    a.interlineSum += b.interlineSum;
    a.evenCrossCount += b.evenCrossCount;
    a.oddCrossCount += b.oddCrossCount;
    a.evenTemporalCount += b.evenTemporalCount;
    a.oddTemporalCount += b.oddTemporalCount;
    a.interlineCount += b.interlineCount;

    a.repeats += b.repeats;
    a.alternateRepeats += b.alternateRepeats;
    a.dropouts += b.dropouts;
    a.spikes += b.spikes;
    a.bandCount += b.bandCount;

    a.combHits += b.combHits;
    a.combCount += b.combCount;
    a.stuckHits += b.stuckHits;
    a.darkHits += b.darkHits;
    a.textureHits += b.textureHits;
    a.textureCount += b.textureCount;
    a.chromaEdgeHits += b.chromaEdgeHits;
    a.chromaEdgeCount += b.chromaEdgeCount;
    a.fineHits += b.fineHits;
    a.fineCount += b.fineCount;
    a.chromaOnFlatSum += b.chromaOnFlatSum;
    a.chromaOnFlatCount += b.chromaOnFlatCount;
    a.ringHits += b.ringHits;
    a.ringEdges += b.ringEdges;
    a.impulseHits += b.impulseHits;
    a.impulseCount += b.impulseCount;
    a.spotHits += b.spotHits;
    a.spotCount += b.spotCount;

    a.lumaLineErrors += b.lumaLineErrors;
    a.chromaLineErrors += b.chromaLineErrors;

    a.lightSum += b.lightSum;
    a.lightCount += b.lightCount;
    a.lightMax = std::max(a.lightMax, b.lightMax);

    a.flashSamples += b.flashSamples;
    a.lumaFlashes += b.lumaFlashes;
    a.redFlashes += b.redFlashes;
    a.patternHits += b.patternHits;
    a.patternSamples += b.patternSamples;
    a.maxStep = std::max(a.maxStep, b.maxStep);

    mergeList(a.rowNearBlack, b.rowNearBlack, Combine::Add);
    mergeList(a.rowSamples, b.rowSamples, Combine::Add);
    mergeList(a.columnNearBlack, b.columnNearBlack, Combine::Add);
    mergeList(a.columnSamples, b.columnSamples, Combine::Add);
    mergeList(a.rowLumaSum, b.rowLumaSum, Combine::Add);
    mergeList(a.rowLumaSq, b.rowLumaSq, Combine::Add);
    mergeList(a.rowCbSum, b.rowCbSum, Combine::Add);
    mergeList(a.rowCrSum, b.rowCrSum, Combine::Add);
    mergeList(a.rowCbSq, b.rowCbSq, Combine::Add);
    mergeList(a.rowCrSq, b.rowCrSq, Combine::Add);
    mergeList(a.rowDark, b.rowDark, Combine::Add);
    mergeList(a.rowBright, b.rowBright, Combine::Add);
    mergeList(a.rowLumaCount, b.rowLumaCount, Combine::Add);
    mergeList(a.rowChromaCount, b.rowChromaCount, Combine::Add);
    mergeList(a.rowCbMin, b.rowCbMin, Combine::Min);
    mergeList(a.rowCbMax, b.rowCbMax, Combine::Max);
    mergeList(a.rowCrMin, b.rowCrMin, Combine::Min);
    mergeList(a.rowCrMax, b.rowCrMax, Combine::Max);
    mergeList(a.columnLumaSum, b.columnLumaSum, Combine::Add);
    mergeList(a.columnCount, b.columnCount, Combine::Add);
    mergeList(a.rowLumaMin, b.rowLumaMin, Combine::Min);
    mergeList(a.rowLumaMax, b.rowLumaMax, Combine::Max);
    a.rowHashes.insert(a.rowHashes.end(), b.rowHashes.begin(), b.rowHashes.end());
    mergeList(a.blockSamples, b.blockSamples, Combine::Add);
    mergeList(a.blockDifference, b.blockDifference, Combine::Add);
    mergeList(a.blockActivity, b.blockActivity, Combine::Add);

    if (a.rowsDone == 0 && b.rowsDone != 0) a.firstRowSamples = b.firstRowSamples;
    a.rowsDone += b.rowsDone;
}

} // namespace kxv::qc
