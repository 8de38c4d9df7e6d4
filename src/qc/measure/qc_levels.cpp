// Code levels of the frame scan, all fixed fractions of the code range so that the detectors
// behave alike for 8-bit and 10-bit frames.
#include <cmath>

#include "qc/measure/qc_scan.h"

namespace kxv::qc {

namespace {

// round(M x factor), halves away from zero (the levels are never negative).
int32_t level(int32_t maxCode, double factor) {
    return static_cast<int32_t>(maxCode * factor + 0.5);
}

} // namespace

void qcDeriveJobLevels(QcScanJob &job, bool tenBit, double flashStep) {
    const int32_t M = tenBit ? 1023 : 255;
    const int32_t B = tenBit ? 64 : 16;
    const int32_t W = tenBit ? 940 : 235;
    const int32_t half = tenBit ? 512 : 128;
    const int32_t range = W - B;
    job.maxCode = M;
    job.black = B;
    job.white = W;
    job.high90 = level(M, 0.9);
    job.low10 = level(M, 0.1);
    job.lumaFloor = level(M, 0.019685);
    job.lumaCeiling = level(M, 0.968504);
    job.chromaFloor = level(M, 0.019685);
    job.chromaCeiling = level(M, 0.988189);
    job.nearBlack = static_cast<uint32_t>(B + level(range, 0.1));
    job.nearWhite = static_cast<uint32_t>(W - level(range, 0.05));
    job.gradientLimit = level(M, 0.08);
    job.ringStep = level(M, 0.25);
    job.ringDeviation = level(M, 0.055);
    job.ringSwing = level(M, 0.031);
    job.flashDelta = static_cast<int32_t>(std::round(flashStep * M));
    job.flashDark = level(M, 0.8);
    job.redDelta = level(M, 0.2);
    job.redCr = level(M, 0.2) + half;
    job.redCb = half + level(M, 0.1);
    job.blockEdgeStep = level(M, 0.078);
    job.strongEdge = level(M, 0.45);
    job.textureSum = level(M, 0.3);
    job.textureMin = level(M, 0.08);
    job.flatLimit = level(M, 0.063);
    job.fineSum = level(M, 0.047);
    job.chromaEdgeSum = level(M, 0.22);
    job.chromaEdgeMin = level(M, 0.06);
    job.impulseRange = level(M, 0.2);
    job.impulseDeviation = level(M, 0.32);
    job.impulseMotion = level(M, 0.18);
    job.spotLuma = level(M, 0.1);
    job.spotSpread = level(M, 0.16);
    job.spotDeviation = level(M, 0.24);
    job.spotMotion = level(M, 0.16);
    job.combLine = level(M, 0.12);
    job.combField = level(M, 0.05);
    job.spotRange = level(M, 0.31);
    job.stuckBlack = static_cast<uint32_t>(B + level(range, 0.02));
    job.stuckWhite = static_cast<uint32_t>(W - level(range, 0.02));
    job.stuckMotion = level(M, 0.01);
    job.stuckContrast = level(M, 0.15);
    job.darkMotion = level(M, 0.03);
    job.darkDip = level(M, 0.12);
    job.darkLift = level(M, 0.03);
    job.darkMaxDip = level(M, 0.45);
    job.tableStride = static_cast<uint32_t>(M) + 1;
}

void qcDeriveColourFactors(QcScanJob &job) {
    const bool hd = job.width >= 1280 || job.height >= 720;
    const double kr = hd ? 0.2126 : 0.299;
    const double kb = hd ? 0.0722 : 0.114;
    const double kg = 1.0 - kr - kb;
    const double range = static_cast<double>(job.white - job.black);
    const double gain = range != 0.0 ? 1.0 / range : 0.0;
    job.colour[0] = gain;
    job.colour[1] = -job.black * gain;
    job.colour[2] = (job.maxCode + 1) / 2.0;
    job.colour[3] = (8.0 / 7.0) / (job.maxCode + 1);
    job.colour[4] = 2.0 - 2.0 * kr;
    job.colour[5] = 2.0 - 2.0 * kb;
    job.colour[6] = kb * (2.0 - 2.0 * kb) / kg;
    job.colour[7] = kr * (2.0 - 2.0 * kr) / kg;
}

} // namespace kxv::qc
