// Colour-bar recogniser: standard bar signals of each kind, the fixed-code and coarse paths, the
// preference for templates without a transfer function, and regions too small to measure.
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "qc/qc_bars.h"
#include "qc/qc_driver.h"
#include "support/qc_frames.h"

namespace kxv::test {
namespace {

using qc::kQcBarTemplateCount;
using qc::QcBarTemplate;
using qc::qcBarTemplate;
using qc::qcDetectColourBars;
using qc::QcRegion;

using Bars = std::array<QcSample, 7>;

// Published 8-bit and 10-bit codes of 75 % BT.709 bars and 100 % BT.601 bars (white, yellow,
// cyan, green, magenta, red, blue).
constexpr Bars kBars75Bt709x8 = {{{180, 128, 128},
                                  {168, 44, 136},
                                  {145, 147, 44},
                                  {133, 63, 52},
                                  {63, 193, 204},
                                  {51, 109, 212},
                                  {28, 212, 120}}};
constexpr Bars kBars75Bt709x10 = {{{721, 512, 512},
                                   {674, 176, 543},
                                   {581, 589, 176},
                                   {534, 253, 207},
                                   {251, 771, 817},
                                   {204, 435, 848},
                                   {111, 848, 481}}};
constexpr Bars kBars100Bt601x8 = {{{235, 128, 128},
                                   {210, 16, 146},
                                   {170, 166, 16},
                                   {145, 54, 34},
                                   {106, 202, 222},
                                   {81, 90, 240},
                                   {41, 240, 110}}};
// The fixed 10-bit codes of narrow-range BT.2020 HLG bars.
constexpr Bars kFixedHlg = {{{215, 631, 653},
                             {635, 344, 464},
                             {552, 382, 282},
                             {321, 702, 736},
                             {263, 543, 680},
                             {142, 569, 507},
                             {215, 631, 653}}};
// 75 % bars through the HLG OETF and the PQ inverse EOTF (1.0 = 1000 cd/m2), narrow-range BT.2020
// 10-bit codes, rounded; computed separately from the recogniser.
constexpr Bars kBars75Hlg = {{{894, 512, 512},
                              {844, 88, 546},
                              {676, 630, 88},
                              {627, 206, 122},
                              {331, 818, 902},
                              {282, 394, 936},
                              {113, 936, 478}}};
constexpr Bars kBars75Pq = {{{695, 512, 512},
                             {658, 189, 538},
                             {529, 602, 189},
                             {492, 279, 215},
                             {267, 745, 809},
                             {230, 422, 835},
                             {101, 835, 486}}};
// Three fifths of the way from 100 % BT.2020 SDR bars to the HLG bars above: the HLG template fits
// best (0.0070), the SDR one within 0.005 of it (0.0104), so the SDR reading is taken.
constexpr Bars kNearlySdr = {{{912, 512, 512},
                              {862, 78, 547},
                              {689, 633, 78},
                              {639, 199, 113},
                              {337, 825, 911},
                              {287, 391, 946},
                              {114, 946, 477}}};
// 75 % BT.709 bars 40 codes brighter with half the chroma: no template within 0.1 (best 0.1148),
// fixed codes off by 0.17, but the bars are distinct enough for the coarse score (0.5180).
constexpr Bars kWashedOut = {{{220, 128, 128},
                              {208, 86, 132},
                              {185, 138, 86},
                              {173, 96, 90},
                              {103, 160, 166},
                              {91, 118, 170},
                              {68, 170, 124}}};

// Bar b of a region of width w starts at column w * b / 7 (rounded down).
uint32_t barOf(uint32_t x, uint32_t w) {
    uint32_t b = 0;
    while (b < 6 && x >= static_cast<uint64_t>(w) * (b + 1) / 7) ++b;
    return b;
}

// Grey picture with the bars painted into region [x0, x1) x [y0, y1).
QcFrame barFrame(uint32_t layout, uint32_t width, uint32_t height, const Bars &bars, QcRegion roi) {
    QcFrame f(layout, width, height);
    const QcSample grey{f.code(128), f.code(128), f.code(128)};
    f.paint([&](uint32_t x, uint32_t y) {
        if (x < roi.x0 || x >= roi.x1 || y < roi.y0 || y >= roi.y1) return grey;
        return bars[barOf(x - roi.x0, roi.x1 - roi.x0)];
    });
    return f;
}

QcBarsResult detect(const QcFrame &f, QcRegion roi) {
    QcBarsResult r;
    qcDetectColourBars(f.pixel(), roi, f.maxCode(), r);
    return r;
}

struct BarCase {
    const char *name;
    uint32_t layout;
    const Bars *bars;
    uint32_t status;
    std::array<uint32_t, 4> info; // amplitude, range, matrix, transfer
    double fitError;              // expected within 0.001 (from a separate computation)
    double confidence;
};

class QcColourBars : public ::testing::TestWithParam<BarCase> {};

TEST_P(QcColourBars, RecognisesTheVariant) {
    const BarCase &c = GetParam();
    const QcRegion roi{0, 280, 0, 40};
    const QcFrame f = barFrame(c.layout, 280, 40, *c.bars, roi);
    const QcBarsResult r = detect(f, roi);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ((std::array<uint32_t, 4>{r.barInfo[0], r.barInfo[1], r.barInfo[2], r.barInfo[3]}), c.info);
    EXPECT_NEAR(r.fitError, c.fitError, 0.001);
    EXPECT_NEAR(r.confidence, c.confidence, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QcColourBars,
    ::testing::Values(
        BarCase{"bt709_75_8bit", KX_SURFACE_UYVY, &kBars75Bt709x8, 2, {1, 1, 2, 1}, 0.00076, 0.992},
        BarCase{"bt709_75_10bit", KX_SURFACE_V210, &kBars75Bt709x10, 2, {1, 1, 2, 1}, 0.00012, 0.999},
        BarCase{"bt601_100_8bit", KX_SURFACE_UYVY, &kBars100Bt601x8, 2, {2, 1, 1, 1}, 0.00067, 0.993},
        BarCase{"hlg_75", KX_SURFACE_V210, &kBars75Hlg, 2, {1, 1, 3, 2}, 0.00024, 0.998},
        BarCase{"pq_75", KX_SURFACE_V210, &kBars75Pq, 2, {1, 1, 3, 3}, 0.00019, 0.998},
        BarCase{"sdr_preferred", KX_SURFACE_V210, &kNearlySdr, 2, {2, 1, 3, 1}, 0.01043, 0.896},
        BarCase{"fixed_codes", KX_SURFACE_V210, &kFixedHlg, 2, {0, 1, 3, 2}, 0.0, 1.0},
        BarCase{"coarse_score", KX_SURFACE_UYVY, &kWashedOut, 2, {0, 0, 0, 0}, 0.11485, 0.518}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(QcColourBarsRegion, BarsInsideALargerPictureAreMeasuredInTheRegion) {
    const QcRegion roi{37, 37 + 301, 11, 11 + 50};
    const QcFrame f = barFrame(KX_SURFACE_UYVY, 400, 80, kBars75Bt709x8, roi);
    const QcBarsResult inside = detect(f, roi);
    EXPECT_EQ(inside.status, KX_QC_DETECTED);
    EXPECT_EQ(inside.barInfo[2], 2u);
    EXPECT_NEAR(inside.fitError, 0.00076, 0.0001);
    // Over the whole picture the bars are cut in the wrong places and diluted by the grey
    // surround: a much poorer fit (0.0468 by a separate computation of the bar means).
    const QcBarsResult whole = detect(f, QcRegion{0, 400, 0, 80});
    EXPECT_NEAR(whole.fitError, 0.0468, 0.0005);
}

TEST(QcColourBarsRegion, FifteenColumnsAreEnoughFourteenAreNot) {
    const QcFrame f15 = barFrame(KX_SURFACE_UYVY, 15, 12, kBars75Bt709x8, QcRegion{0, 15, 0, 12});
    EXPECT_EQ(detect(f15, QcRegion{0, 15, 0, 12}).status, KX_QC_DETECTED);

    const QcFrame f14 = barFrame(KX_SURFACE_UYVY, 14, 12, kBars75Bt709x8, QcRegion{0, 14, 0, 12});
    const QcBarsResult r = detect(f14, QcRegion{0, 14, 0, 12});
    EXPECT_EQ(r.status, KX_QC_PASS);
    EXPECT_EQ(r.fitError, 1.0);
    EXPECT_EQ(r.confidence, 0.0);
    EXPECT_EQ(r.barInfo[0] | r.barInfo[1] | r.barInfo[2] | r.barInfo[3], 0u);
}

TEST(QcColourBarsRegion, EmptyRegionIsRefused) {
    const QcFrame f = barFrame(KX_SURFACE_UYVY, 64, 8, kBars75Bt709x8, QcRegion{0, 64, 0, 8});
    const QcBarsResult r = detect(f, QcRegion{0, 64, 5, 5});
    EXPECT_EQ(r.status, KX_QC_PASS);
    EXPECT_EQ(r.fitError, 1.0);
}

TEST(QcColourBarsRegion, FlatGreyIsNotBars) {
    for (uint32_t layout : {KX_SURFACE_UYVY, KX_SURFACE_V210}) {
        const QcFrame f = qcGreyFrame(layout, 140, 20);
        const QcBarsResult r = detect(f, QcRegion{0, 140, 0, 20});
        EXPECT_EQ(r.status, KX_QC_PASS) << layout;
        // Mid grey is 0.142 away from the closest template (a grey-bar variant).
        EXPECT_NEAR(r.fitError, 0.1418, 0.002) << layout;
        EXPECT_EQ(r.confidence, 0.0) << layout;
    }
}

// Bars on the top half only: the five measured lines straddle both halves, so the line-by-line
// fixed-code check sees lines of bars and lines of grey.
TEST(QcColourBarsRegion, FixedCodesAreMatchedLineByLine) {
    QcFrame f(KX_SURFACE_V210, 140, 60);
    f.paint([&](uint32_t x, uint32_t y) {
        return y < 30 ? kFixedHlg[barOf(x, 140)] : QcSample{512, 512, 512};
    });
    const QcBarsResult r = detect(f, QcRegion{0, 140, 0, 60});
    EXPECT_EQ(r.status, KX_QC_DETECTED);
    EXPECT_EQ(r.barInfo[0], 0u);
    EXPECT_EQ(r.barInfo[2], 3u);
    EXPECT_EQ(r.fitError, 0.0); // a line of exact codes
    EXPECT_EQ(r.confidence, 1.0);
}

// The template list: every combination once, in search order.
TEST(QcColourBarTemplates, EveryCombinationOnceInSearchOrder) {
    std::array<int, 4 * 2 * 2 * 4 * 4> seen{};
    for (uint32_t i = 0; i < kQcBarTemplateCount; ++i) {
        const QcBarTemplate t = qcBarTemplate(i);
        const uint32_t a = t.amplitude == 1.0 ? 1 : 0;
        ++seen[(((t.variant * 2 + (t.range - 1)) * 2 + a) * 4 + t.matrix) * 4 + t.transfer];
    }
    int total = 0;
    for (int n : seen) {
        EXPECT_LE(n, 1);
        total += n;
    }
    EXPECT_EQ(total, 144);
    const QcBarTemplate first = qcBarTemplate(0), second = qcBarTemplate(1), fourth = qcBarTemplate(3);
    EXPECT_EQ(first.matrix, 1u);
    EXPECT_EQ(first.transfer, 1u);
    EXPECT_EQ(second.transfer, 2u);
    EXPECT_EQ(fourth.matrix, 3u); // BT.2020 before BT.709
    EXPECT_EQ(qcBarTemplate(9).amplitude, 1.0);
    EXPECT_EQ(qcBarTemplate(18).range, 2u);
    EXPECT_EQ(qcBarTemplate(36).variant, 1u);
}

// Through the driver: bars of layouts 11 and 14 are recognised on the region of interest, and
// their columns and edges are not reported as banding or ringing.
class QcColourBarsInTheDriver : public ::testing::TestWithParam<uint32_t> {};

TEST_P(QcColourBarsInTheDriver, PassBandingAndRinging) {
    const uint32_t layout = GetParam();
    const bool tenBit = layout == KX_SURFACE_V210;
    QcFrame f = barFrame(layout, 336, 96, tenBit ? kBars75Bt709x10 : kBars75Bt709x8, QcRegion{0, 336, 0, 96});
    QCRECORD r;
    std::memset(&r, 0, sizeof r);
    r.columnBanding.threshold = 1e-6; // so that the bar columns would count as banding
    r.ringing.threshold = 1e-6;
    QCRECORD off = r;
    off.colourBars.disable = 1;
    ASSERT_EQ(kxqcVideoFrame(f.draw(), nullptr, &off, 0, 0), 0);
    EXPECT_EQ(off.columnBanding.status, KX_QC_DETECTED);
    EXPECT_EQ(off.colourBars.status, KX_QC_NOT_EVALUATED);

    ASSERT_EQ(kxqcVideoFrame(f.draw(), nullptr, &r, 0, 0), 0);
    EXPECT_EQ(r.colourBars.status, KX_QC_DETECTED);
    EXPECT_EQ(r.colourBars.barInfo[0], 1u);
    EXPECT_EQ(r.colourBars.barInfo[2], 2u);
    for (const QcCountCheck *c : {&r.columnBanding, &r.ringing}) {
        EXPECT_EQ(c->status, KX_QC_PASS);
        EXPECT_EQ(c->score, 0.0);
    }
    EXPECT_EQ(r.columnBanding.value, off.columnBanding.value); // the measure itself stays
}

INSTANTIATE_TEST_SUITE_P(Layouts, QcColourBarsInTheDriver,
                         ::testing::Values(KX_SURFACE_UYVY, KX_SURFACE_V210));

// A picture large enough to be split over the pool, where the recogniser runs beside the scan:
// the same record on one worker and on every one.
TEST(QcColourBarsInTheDriver, SplitPictureGivesTheRecordOfOneWorker) {
    QcFrame f = barFrame(KX_SURFACE_UYVY, 1920, 1080, kBars75Bt709x8, QcRegion{0, 1920, 0, 1080});
    QCRECORD one;
    std::memset(&one, 0, sizeof one);
    QCRECORD many = one;
    ASSERT_EQ(qc::qcAnalyseFrame(f.pixel(), nullptr, &one, 1), 0);
    ASSERT_EQ(qc::qcAnalyseFrame(f.pixel(), nullptr, &many, 0), 0);
    EXPECT_EQ(many.colourBars.status, KX_QC_DETECTED);
    EXPECT_EQ(std::memcmp(&one, &many, sizeof one), 0);
}

TEST(QcColourBarsInTheDriver, RegionOfInterestIsSearched) {
    const QcRegion roi{40, 40 + 210, 20, 20 + 60};
    QcFrame f = barFrame(KX_SURFACE_UYVY, 320, 120, kBars75Bt709x8, roi);
    QCRECORD r;
    std::memset(&r, 0, sizeof r);
    r.roiLeft = roi.x0;
    r.roiRight = roi.x1;
    r.roiTop = roi.y0;
    r.roiBottom = roi.y1;
    ASSERT_EQ(kxqcVideoFrame(f.draw(), nullptr, &r, 0, 0), 0);
    EXPECT_EQ(r.colourBars.status, KX_QC_DETECTED);
    EXPECT_NEAR(r.colourBars.fitError, 0.00076, 0.0001);
}

TEST(QcColourBarsInTheDriver, OtherLayoutsAndDisabledKeepTheReset) {
    QcFrame yuy2 = barFrame(KX_SURFACE_YUY2, 140, 40, kBars75Bt709x8, QcRegion{0, 140, 0, 40});
    QCRECORD r;
    std::memset(&r, 0, sizeof r);
    ASSERT_EQ(kxqcVideoFrame(yuy2.draw(), nullptr, &r, 0, 0), 0);
    EXPECT_EQ(r.colourBars.status, KX_QC_NOT_EVALUATED);
    EXPECT_EQ(r.colourBars.fitError, 1.0);
}

} // namespace
} // namespace kxv::test
