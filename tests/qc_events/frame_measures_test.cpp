// The event layer's own measures of each picture: kxqcEventsLastGamutShare (the gamut rule's
// count) and kxqcEventsLastPseFrame (the photosensitivity analyser's curves), and when there are none.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "kxvideo/pse.h"
#include "kxvideo/qc_events.h"
#include "kxvideo/qc_sequence.h"
#include "support/qc_frames.h"

namespace kxv::test {
namespace {

struct Closer {
    void operator()(kxqcEvents *c) const { kxqcEventsClose(c); }
};

// Mid grey with its first `redColumns` columns at Y 128, Cb 128, Cr 240: R' = 0.511 + 1.402 x 0.5
// (BT.601 below 720 lines), far above 105 %.
QcFrame redStripe(uint32_t layout, uint32_t redColumns) {
    QcFrame f = qcGreyFrame(layout, 64, 32);
    for (uint32_t y = 0; y < f.height(); ++y)
        for (uint32_t x = 0; x < redColumns; ++x) f.set(x, y, f.code(128), f.code(128), f.code(240));
    return f;
}

// The share after pushing one measured picture, or -1 with the export's result.
double shareOf(const char *rules, QcFrame &frame, bool withSurface, bool rgbOff) {
    std::unique_ptr<kxqcEvents, Closer> ctx(kxqcEventsOpen(rules, 25, 1));
    std::unique_ptr<kxqcThreaded, decltype(&kxqcThreadedClose)> seq(kxqcThreadedOpen(), kxqcThreadedClose);
    QCRECORD r;
    std::memset(&r, 0, sizeof r);
    r.rgb.disable = rgbOff ? 1 : 0;
    EXPECT_EQ(kxqcThreadedVideoFrame(seq.get(), frame.draw(), nullptr, &r, 0, 0), 0);
    EXPECT_EQ(kxqcEventsPush(ctx.get(), &r, 0, withSurface ? frame.draw() : nullptr, nullptr), 0);
    double share = -2;
    return kxqcEventsLastGamutShare(ctx.get(), &share) == 0 ? share : -1;
}

TEST(GamutShare, CountsTheSampledGridOutsideTheBounds) {
    // Every 4th column is sampled: 16 columns red are 4 of the 16 sampled, 17 are 5.
    const struct {
        uint32_t layout, columns;
        double share;
    } cases[] = {{KX_SURFACE_UYVY, 0, 0.0},
                 {KX_SURFACE_UYVY, 16, 0.25},
                 {KX_SURFACE_UYVY, 18, 5.0 / 16},
                 {KX_SURFACE_V210, 16, 0.25},
                 {KX_SURFACE_UYVY, 64, 1.0}};
    for (const auto &c : cases) {
        QcFrame f = redStripe(c.layout, c.columns);
        EXPECT_DOUBLE_EQ(shareOf("broadcast", f, true, false), c.share) << c.layout << " " << c.columns;
    }
}

TEST(GamutShare, NoneWhereThePictureWasNotMeasured) {
    QcFrame f = redStripe(KX_SURFACE_UYVY, 16);
    EXPECT_EQ(shareOf("broadcast", f, false, false), -1) << "no surface";
    EXPECT_EQ(shareOf("broadcast", f, true, true), -1) << "RGB check off";
    EXPECT_EQ(shareOf("strict", f, true, false), -1) << "strict rules";
    QcFrame black = qcFlatFrame(KX_SURFACE_UYVY, 64, 32, 16, 128, 128);
    EXPECT_EQ(shareOf("broadcast", black, true, false), -1) << "black picture";

    std::unique_ptr<kxqcEvents, Closer> ctx(kxqcEventsOpen("broadcast", 25, 1));
    double share = 7;
    EXPECT_EQ(kxqcEventsLastGamutShare(ctx.get(), &share), -1) << "before the first push";
    EXPECT_EQ(kxqcEventsLastGamutShare(ctx.get(), nullptr), -1);
    EXPECT_EQ(kxqcEventsLastGamutShare(nullptr, &share), -1);
    EXPECT_EQ(share, 7);
}

TEST(PseCurves, AreTheAnalysersOnTheSamePictures) {
    // A grey field, then a white flash over its left half: the curves the event layer reports are
    // those of an analyser run on the same surfaces with the ITU rules (BT.601 below 720 lines).
    std::vector<QcFrame> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(redStripe(KX_SURFACE_UYVY, 0));
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) frames[2].set(x, y, 235, 128, 128);
    KXPseCoding coding{};
    coding.transfer = KX_PSE_TRANSFER_SDR;
    coding.matrix = KX_PSE_MATRIX_BT601;
    std::unique_ptr<KXPse, decltype(&kxPseClose)> pse(kxPseOpen(nullptr, 25, 1, &coding), kxPseClose);
    std::unique_ptr<kxqcEvents, Closer> ctx(kxqcEventsOpen("broadcast", 25, 1));
    std::unique_ptr<kxqcThreaded, decltype(&kxqcThreadedClose)> seq(kxqcThreadedOpen(), kxqcThreadedClose);
    for (size_t i = 0; i < frames.size(); ++i) {
        KXDraw *prev = i ? frames[i - 1].draw() : nullptr;
        QCRECORD r;
        std::memset(&r, 0, sizeof r);
        ASSERT_EQ(kxqcThreadedVideoFrame(seq.get(), frames[i].draw(), prev, &r, 0, 0), 0);
        ASSERT_EQ(kxqcEventsPush(ctx.get(), &r, i, frames[i].draw(), prev), 0);
        ASSERT_EQ(kxPsePushSurface(pse.get(), frames[i].draw()), 0);
        KXPseFrame got{}, want{};
        ASSERT_EQ(kxqcEventsLastPseFrame(ctx.get(), &got), 0) << i;
        ASSERT_EQ(kxPseGetFrame(pse.get(), &want), 0);
        EXPECT_EQ(got.frame, want.frame);
        EXPECT_EQ(got.averageLight, want.averageLight) << i;
        EXPECT_EQ(got.flashArea, want.flashArea) << i;
        EXPECT_EQ(got.transitions, want.transitions) << i;
    }
    KXPseFrame last{};
    kxqcEventsLastPseFrame(ctx.get(), &last);
    EXPECT_GT(last.flashArea, 0.25) << "the flash ends on half the screen";

    // Without the surface, under the strict rules, or with null arguments: none.
    QCRECORD r;
    std::memset(&r, 0, sizeof r);
    ASSERT_EQ(kxqcEventsPush(ctx.get(), &r, 9, nullptr, nullptr), 0);
    EXPECT_EQ(kxqcEventsLastPseFrame(ctx.get(), &last), -1);
    EXPECT_EQ(kxqcEventsLastPseFrame(ctx.get(), nullptr), -1);
    EXPECT_EQ(kxqcEventsLastPseFrame(nullptr, &last), -1);
    std::unique_ptr<kxqcEvents, Closer> strict(kxqcEventsOpen("strict", 25, 1));
    ASSERT_EQ(kxqcEventsPush(strict.get(), &r, 0, frames[0].draw(), nullptr), 0);
    EXPECT_EQ(kxqcEventsLastPseFrame(strict.get(), &last), -1);
}

} // namespace
} // namespace kxv::test
