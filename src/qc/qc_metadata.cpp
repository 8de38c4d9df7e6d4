// The format metadata check: a KQMVIDEO against the caller's expectations.
#include <bit>
#include <cmath>
#include <cstring>

#include "qc/qc_metadata.h"
#include "core/guard.h"

#include "kxvideo/qc.h"

namespace kxv::qc {

namespace {

constexpr double kDefaultRateTolerance = 0.01;

// |v| of a signed header field; INT32_MIN has its magnitude too.
uint32_t magnitude(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    return v < 0 ? 0u - u : u;
}

} // namespace

int32_t checkVideoMetadata(const KQMVIDEO &video, const QCMETAEXPECT &expected, QCMETARESULT &result) {
    std::memset(&result, 0, sizeof result);
    const uint32_t rate = video.rate, rateScale = video.rateScale;
    result.width = magnitude(video.biWidth);
    result.height = magnitude(video.biHeight);
    result.frameRate =
        rate != 0 && rateScale != 0 ? static_cast<double>(rate) / static_cast<double>(rateScale) : 0.0;
    result.fourcc = video.biCompression != 0 ? video.biCompression : video.codecFourcc;
    result.bitCount = video.biBitCount;
    result.colourPrimaries = video.colourPrimaries;
    result.transferCharacteristics = video.transferCharacteristics;
    result.matrixCoefficients = video.matrixCoefficients;
    result.status = KX_QC_PASS;
    result.score = 1.0;

    const uint32_t mask = expected.checkMask;
    uint32_t compared = 0, mismatch = 0;
    auto item = [&](uint32_t bit, bool differs) {
        if ((mask & bit) == 0) return;
        ++compared;
        if (differs) mismatch |= bit;
    };
    item(KX_QCMETA_WIDTH, result.width != expected.width);
    item(KX_QCMETA_HEIGHT, result.height != expected.height);
    if (mask & KX_QCMETA_FRAME_RATE) {
        const double tolerance =
            expected.frameRateTolerance > 0.0 ? expected.frameRateTolerance : kDefaultRateTolerance;
        result.frameRateError = std::fabs(result.frameRate - expected.frameRate);
        // Written so that an expected rate that is not a number never passes.
        item(KX_QCMETA_FRAME_RATE, !(result.frameRateError <= tolerance));
    }
    item(KX_QCMETA_FOURCC, result.fourcc != expected.fourcc);
    item(KX_QCMETA_BIT_COUNT, result.bitCount != expected.bitCount);
    item(KX_QCMETA_PRIMARIES, result.colourPrimaries != expected.colourPrimaries);
    item(KX_QCMETA_TRANSFER, result.transferCharacteristics != expected.transferCharacteristics);
    item(KX_QCMETA_MATRIX, result.matrixCoefficients != expected.matrixCoefficients);

    result.mismatchMask = mismatch;
    if (mismatch != 0) result.status = KX_QC_DETECTED;
    if (compared > 0) {
        const double score =
            static_cast<double>(compared - static_cast<uint32_t>(std::popcount(mismatch))) / compared;
        result.score = score > 0.0 ? score : 0.0;
    }
    return 0;
}

} // namespace kxv::qc

extern "C" KX_API int32_t kxqcCheckVideoMetadata(const KQMVIDEO *video, const QCMETAEXPECT *expected,
                                                 QCMETARESULT *result) {
    KXV_GUARD_BEGIN
    if (!video || !expected || !result) return -1;
    return kxv::qc::checkVideoMetadata(*video, *expected, *result);
    KXV_GUARD_END(-1)
}
