// Format metadata check: each item alone, the frame-rate tolerance, found values, score and the
// argument checks.
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "kxvideo/qc.h"
#include "kxvideo/qc_metadata.h"

namespace kxv::test {
namespace {

// A 1920 x 1080 v210 stream at 25 frames per second, BT.709.
KQMVIDEO hdFormat() {
    KQMVIDEO v;
    std::memset(&v, 0, sizeof v);
    v.biSize = 40;
    v.biWidth = 1920;
    v.biHeight = 1080;
    v.biBitCount = 20;
    v.biCompression = KX_FOURCC('v', '2', '1', '0');
    v.rate = 25;
    v.rateScale = 1;
    v.colourPrimaries = 1;
    v.transferCharacteristics = 1;
    v.matrixCoefficients = 1;
    return v;
}

QCMETAEXPECT hdExpectation(uint32_t mask) {
    QCMETAEXPECT e;
    std::memset(&e, 0, sizeof e);
    e.checkMask = mask;
    e.width = 1920;
    e.height = 1080;
    e.frameRate = 25.0;
    e.fourcc = KX_FOURCC('v', '2', '1', '0');
    e.bitCount = 20;
    e.colourPrimaries = 1;
    e.transferCharacteristics = 1;
    e.matrixCoefficients = 1;
    return e;
}

QCMETARESULT check(const KQMVIDEO &v, const QCMETAEXPECT &e) {
    QCMETARESULT r;
    std::memset(&r, 0x77, sizeof r);
    EXPECT_EQ(kxqcCheckVideoMetadata(&v, &e, &r), 0);
    return r;
}

constexpr uint32_t kAll = 0xFF;

TEST(QcMetadata, MatchingStreamPassesEveryItem) {
    const QCMETARESULT r = check(hdFormat(), hdExpectation(kAll));
    EXPECT_EQ(r.status, KX_QC_PASS);
    EXPECT_EQ(r.mismatchMask, 0u);
    EXPECT_EQ(r.score, 1.0);
    EXPECT_EQ(r.frameRateError, 0.0);
}

TEST(QcMetadata, NothingComparedStillReportsTheFoundValues) {
    for (uint32_t mask : {0u, 0xFFFFFF00u}) { // bits above 0x80 are not items
        const QCMETARESULT r = check(hdFormat(), hdExpectation(mask));
        EXPECT_EQ(r.status, KX_QC_PASS);
        EXPECT_EQ(r.mismatchMask, 0u);
        EXPECT_EQ(r.score, 1.0);
        EXPECT_EQ(r.frameRateError, 0.0);
        EXPECT_EQ(r.width, 1920u);
        EXPECT_EQ(r.height, 1080u);
        EXPECT_EQ(r.frameRate, 25.0);
        EXPECT_EQ(r.fourcc, KX_FOURCC('v', '2', '1', '0'));
        EXPECT_EQ(r.bitCount, 20u);
        EXPECT_EQ(r.colourPrimaries + r.transferCharacteristics + r.matrixCoefficients, 3u);
    }
}

// Each item differing alone: exactly its bit, seven of eight items matching.
struct ItemCase {
    const char *name;
    uint32_t bit;
    std::function<void(KQMVIDEO &)> change;
};

class QcMetadataItem : public ::testing::TestWithParam<ItemCase> {};

TEST_P(QcMetadataItem, OnlyThatItemDiffers) {
    KQMVIDEO v = hdFormat();
    GetParam().change(v);
    const QCMETARESULT all = check(v, hdExpectation(kAll));
    EXPECT_EQ(all.status, KX_QC_DETECTED);
    EXPECT_EQ(all.mismatchMask, GetParam().bit);
    EXPECT_DOUBLE_EQ(all.score, 7.0 / 8.0);
    // Not compared, it does not count.
    const QCMETARESULT others = check(v, hdExpectation(kAll & ~GetParam().bit));
    EXPECT_EQ(others.status, KX_QC_PASS);
    EXPECT_EQ(others.score, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Items, QcMetadataItem,
    ::testing::Values(ItemCase{"width", KX_QCMETA_WIDTH, [](KQMVIDEO &v) { v.biWidth = 1280; }},
                      ItemCase{"height", KX_QCMETA_HEIGHT, [](KQMVIDEO &v) { v.biHeight = 720; }},
                      ItemCase{"frame_rate", KX_QCMETA_FRAME_RATE, [](KQMVIDEO &v) { v.rate = 50; }},
                      ItemCase{"fourcc", KX_QCMETA_FOURCC,
                               [](KQMVIDEO &v) { v.biCompression = KX_FOURCC('2', 'v', 'u', 'y'); }},
                      ItemCase{"bit_count", KX_QCMETA_BIT_COUNT, [](KQMVIDEO &v) { v.biBitCount = 16; }},
                      ItemCase{"primaries", KX_QCMETA_PRIMARIES, [](KQMVIDEO &v) { v.colourPrimaries = 9; }},
                      ItemCase{"transfer", KX_QCMETA_TRANSFER,
                               [](KQMVIDEO &v) { v.transferCharacteristics = 18; }},
                      ItemCase{"matrix", KX_QCMETA_MATRIX, [](KQMVIDEO &v) { v.matrixCoefficients = 9; }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(QcMetadata, ThreeOfFourItemsGiveThreeQuarters) {
    KQMVIDEO v = hdFormat();
    v.biHeight = 1088;
    const QCMETARESULT r =
        check(v, hdExpectation(KX_QCMETA_WIDTH | KX_QCMETA_HEIGHT | KX_QCMETA_FOURCC | KX_QCMETA_MATRIX));
    EXPECT_EQ(r.status, KX_QC_DETECTED);
    EXPECT_EQ(r.mismatchMask, KX_QCMETA_HEIGHT);
    EXPECT_EQ(r.score, 0.75);
    EXPECT_EQ(r.height, 1088u);
}

TEST(QcMetadata, EveryItemDifferingScoresZero) {
    KQMVIDEO v;
    std::memset(&v, 0, sizeof v);
    const QCMETARESULT r = check(v, hdExpectation(kAll));
    EXPECT_EQ(r.mismatchMask, kAll);
    EXPECT_EQ(r.score, 0.0);
    EXPECT_EQ(r.frameRate, 0.0); // rate 0
}

struct RateCase {
    const char *name;
    uint32_t rate, rateScale;
    double expected, tolerance;
    bool mismatch;
    double error;
};

class QcMetadataRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(QcMetadataRate, ToleranceDecides) {
    const RateCase &c = GetParam();
    KQMVIDEO v = hdFormat();
    v.rate = c.rate;
    v.rateScale = c.rateScale;
    QCMETAEXPECT e = hdExpectation(KX_QCMETA_FRAME_RATE);
    e.frameRate = c.expected;
    e.frameRateTolerance = c.tolerance;
    const QCMETARESULT r = check(v, e);
    EXPECT_EQ(r.mismatchMask, c.mismatch ? KX_QCMETA_FRAME_RATE : 0u);
    EXPECT_EQ(r.status, c.mismatch ? 2u : 1u);
    EXPECT_NEAR(r.frameRateError, c.error, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QcMetadataRate,
    ::testing::Values(RateCase{"ntsc_against_29_97", 30000, 1001, 29.97, 0.0, false, 0.00003},
                      RateCase{"ntsc_against_30", 30000, 1001, 30.0, 0.0, true, 0.02997},
                      RateCase{"negative_tolerance_is_default", 30000, 1001, 30.0, -1.0, true, 0.02997},
                      RateCase{"wide_tolerance", 30000, 1001, 30.0, 0.05, false, 0.02997},
                      RateCase{"equal_to_tolerance", 50, 2, 25.5, 0.5, false, 0.5},
                      RateCase{"just_above_tolerance", 50, 2, 25.5, 0.4999, true, 0.5},
                      RateCase{"zero_scale", 25, 0, 25.0, 0.0, true, 25.0},
                      RateCase{"large_values", 0xFFFFFFFFu, 0xFFFFFFFFu, 1.0, 0.0, false, 0.0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(QcMetadata, ExpectedRateThatIsNotANumberNeverMatches) {
    QCMETAEXPECT e = hdExpectation(KX_QCMETA_FRAME_RATE);
    e.frameRate = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(check(hdFormat(), e).status, KX_QC_DETECTED);
    // A tolerance that is not a number is the default one.
    e.frameRate = 25.005;
    e.frameRateTolerance = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(check(hdFormat(), e).status, KX_QC_PASS);
    e.frameRate = 25.02;
    EXPECT_EQ(check(hdFormat(), e).status, KX_QC_DETECTED);
}

TEST(QcMetadata, SizesAreMagnitudes) {
    KQMVIDEO v = hdFormat();
    v.biHeight = -1080; // top line first
    EXPECT_EQ(check(v, hdExpectation(KX_QCMETA_HEIGHT)).status, KX_QC_PASS);
    v.biWidth = -1920;
    v.biHeight = INT32_MIN;
    QCMETAEXPECT e = hdExpectation(KX_QCMETA_WIDTH | KX_QCMETA_HEIGHT);
    e.height = 0x80000000u;
    const QCMETARESULT r = check(v, e);
    EXPECT_EQ(r.width, 1920u);
    EXPECT_EQ(r.height, 0x80000000u);
    EXPECT_EQ(r.status, KX_QC_PASS);
}

TEST(QcMetadata, CodecCodeStandsInForAMissingLayoutCode) {
    KQMVIDEO v = hdFormat();
    v.biCompression = 0;
    v.codecFourcc = KX_FOURCC('v', '2', '1', '0');
    const QCMETARESULT r = check(v, hdExpectation(KX_QCMETA_FOURCC));
    EXPECT_EQ(r.fourcc, KX_FOURCC('v', '2', '1', '0'));
    EXPECT_EQ(r.status, KX_QC_PASS);
    // A layout code wins over the codec code.
    v.biCompression = KX_FOURCC('2', 'v', 'u', 'y');
    EXPECT_EQ(check(v, hdExpectation(KX_QCMETA_FOURCC)).fourcc, KX_FOURCC('2', 'v', 'u', 'y'));
}

TEST(QcMetadata, NullPointersFailWithoutTouchingTheResult) {
    const KQMVIDEO v = hdFormat();
    const QCMETAEXPECT e = hdExpectation(kAll);
    QCMETARESULT r;
    std::memset(&r, 0x77, sizeof r);
    const QCMETARESULT before = r;
    EXPECT_EQ(kxqcCheckVideoMetadata(nullptr, &e, &r), -1);
    EXPECT_EQ(kxqcCheckVideoMetadata(&v, nullptr, &r), -1);
    EXPECT_EQ(kxqcCheckVideoMetadata(&v, &e, nullptr), -1);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

} // namespace
} // namespace kxv::test
