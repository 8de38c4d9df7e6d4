// Sequence quality control: the flash window, the run windows of frozen pictures, scene changes
// and displacements, the cadence ring, change spikes, restarts, and the three exports.
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kxvideo/qc_sequence.h"
#include "qc/qc_sequence.h"
#include "support/qc_frames.h"

namespace kxv::test {
namespace {

using qc::qcSequenceUpdate;

struct ContextCloser {
    void operator()(kxqcThreaded *ctx) const { kxqcThreadedClose(ctx); }
};
using Context = std::unique_ptr<kxqcThreaded, ContextCloser>;

Context openContext() {
    Context ctx(kxqcThreadedOpen());
    if (!ctx) throw std::runtime_error("kxqcThreadedOpen failed");
    return ctx;
}

QCRECORD zeroRecord() {
    QCRECORD r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// Feeds the window logic with per-picture results as the per-picture analysis would leave them:
// every call starts from a record whose windowed fields are reset, with the configuration kept.
class Windows {
  public:
    Windows() : ctx_(openContext()) { restart(); }

    QCRECORD &config() { return config_; }
    kxqcThreaded &ctx() { return *ctx_; }

    const QCRECORD &restart() {
        record_ = config_;
        qcSequenceUpdate(*ctx_, true, record_);
        return record_;
    }
    // One picture of a running sequence; `set` writes its per-picture results.
    const QCRECORD &next(const std::function<void(QCRECORD &)> &set = {}) {
        record_ = config_;
        if (set) set(record_);
        qcSequenceUpdate(*ctx_, false, record_);
        return record_;
    }

  private:
    Context ctx_;
    QCRECORD config_ = zeroRecord();
    QCRECORD record_ = zeroRecord();
};

// ---- flash window ------------------------------------------------------------------------

struct FlashKind {
    const char *name;
    uint32_t QcFlashCheck::*status;
    uint32_t QcFlashCheck::*count;
    uint32_t QcFlashCheck::*verdict;
};

class QcSequenceFlash : public ::testing::TestWithParam<FlashKind> {};

TEST_P(QcSequenceFlash, ThreeFlashesInThirtyPicturesFail) {
    const FlashKind k = GetParam();
    Windows w;
    auto flash = [&](QCRECORD &r) { r.flash.*k.status = 2; };
    const QCRECORD &one = w.next(flash);
    EXPECT_EQ(one.flash.*k.count, 1u);
    const QCRECORD &two = w.next(flash);
    EXPECT_EQ(two.flash.*k.count, 2u);
    EXPECT_EQ(two.flash.*k.verdict, 1u);
    EXPECT_NEAR(two.flash.flashRisk, 2.0 / 3.0, 1e-12);
    const QCRECORD &three = w.next(flash);
    EXPECT_EQ(three.flash.*k.count, 3u);
    EXPECT_EQ(three.flash.*k.verdict, 2u);
    EXPECT_EQ(three.flash.flashRisk, 1.0);
    EXPECT_EQ(three.flash.windowFrames, 3u);

    // 27 quiet pictures fill the window; the 31st picture after the first flash drops it.
    for (int i = 0; i < 27; ++i) {
        const QCRECORD &r = w.next();
        EXPECT_EQ(r.flash.*k.count, 3u) << i;
    }
    EXPECT_EQ(w.ctx().flashFrames, 30u);
    const QCRECORD &dropped = w.next();
    EXPECT_EQ(dropped.flash.*k.count, 2u);
    EXPECT_EQ(dropped.flash.*k.verdict, 1u);
    EXPECT_EQ(dropped.flash.windowFrames, 30u);
    EXPECT_EQ(dropped.flash.lumaFlashCount + dropped.flash.redFlashCount, 2u); // the other kind stays 0
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, QcSequenceFlash,
    ::testing::Values(FlashKind{"luma", &QcFlashCheck::lumaFlashStatus, &QcFlashCheck::lumaFlashCount,
                                &QcFlashCheck::lumaFlashVerdict},
                      FlashKind{"red", &QcFlashCheck::redFlashStatus, &QcFlashCheck::redFlashCount,
                                &QcFlashCheck::redFlashVerdict}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(QcSequenceFlashDisabled, LeavesTheRecordAndTheWindowAlone) {
    Windows w;
    w.config().flash.disable = 1;
    const QCRECORD &r = w.next([](QCRECORD &x) { x.flash.lumaFlashStatus = 2; });
    EXPECT_EQ(r.flash.lumaFlashCount, 0u);
    EXPECT_EQ(r.flash.lumaFlashVerdict, KX_QC_NOT_EVALUATED);
    EXPECT_EQ(r.flash.windowFrames, 0u);
    EXPECT_EQ(w.ctx().flashFrames, 0u);
}

// ---- run windows -------------------------------------------------------------------------

struct WindowKind {
    const char *name;
    QcWindowCheck QCRECORD::*block;
    uint32_t runLimit, windowLimit;
};

class QcSequenceRunWindow : public ::testing::TestWithParam<WindowKind> {};

// Detections on pictures 1-3 and 6 of a running sequence; every verdict is compared with a
// sliding window counted here.
TEST_P(QcSequenceRunWindow, RunsAndWindowCountsFollowTheDetections) {
    const WindowKind k = GetParam();
    Windows w;
    std::vector<bool> detected(45, false);
    detected[0] = detected[1] = detected[2] = detected[5] = true;
    std::deque<bool> window;
    uint32_t run = 0;
    for (size_t i = 0; i < detected.size(); ++i) {
        const QCRECORD &r = w.next([&](QCRECORD &x) { (x.*k.block).status = detected[i] ? 2 : 1; });
        window.push_back(detected[i]);
        if (window.size() > 30) window.pop_front();
        uint32_t count = 0;
        for (bool d : window) count += d;
        run = detected[i] ? run + 1 : 0;
        const QcWindowCheck &b = r.*k.block;
        SCOPED_TRACE("picture " + std::to_string(i + 1));
        EXPECT_EQ(b.runLength, run);
        EXPECT_EQ(b.windowCount, count);
        EXPECT_EQ(b.windowFrames, window.size());
        EXPECT_EQ(b.runLimit, k.runLimit);
        EXPECT_EQ(b.windowLimit, k.windowLimit);
        EXPECT_EQ(b.runVerdict, run >= k.runLimit ? 2u : 1u);
        EXPECT_EQ(b.windowVerdict, count >= k.windowLimit ? 2u : 1u);
        EXPECT_DOUBLE_EQ(b.runScore, std::min(1.0, static_cast<double>(run) / k.runLimit));
        EXPECT_DOUBLE_EQ(b.windowScore, std::min(1.0, static_cast<double>(count) / k.windowLimit));
    }
}

TEST_P(QcSequenceRunWindow, DisabledCheckKeepsItsHistoryReset) {
    const WindowKind k = GetParam();
    Windows w;
    w.next([&](QCRECORD &x) { (x.*k.block).status = 2; });
    (w.config().*k.block).disable = 1;
    const QCRECORD &off = w.next([&](QCRECORD &x) { (x.*k.block).status = 2; });
    const QcWindowCheck &b = off.*k.block;
    EXPECT_EQ(b.runVerdict, KX_QC_PASS);
    EXPECT_EQ(b.windowVerdict, KX_QC_PASS);
    EXPECT_EQ(b.runLength + b.windowFrames + b.windowCount, 0u);
    EXPECT_EQ(b.runLimit, k.runLimit);
    EXPECT_EQ(b.windowLimit, k.windowLimit);
    // Enabled again, it starts from an empty window.
    (w.config().*k.block).disable = 0;
    const QCRECORD &on = w.next([&](QCRECORD &x) { (x.*k.block).status = 2; });
    EXPECT_EQ((on.*k.block).runLength, 1u);
    EXPECT_EQ((on.*k.block).windowFrames, 1u);
}

INSTANTIATE_TEST_SUITE_P(Checks, QcSequenceRunWindow,
                         ::testing::Values(WindowKind{"frozenFrame", &QCRECORD::frozenFrame, 3, 3},
                                           WindowKind{"sceneChange", &QCRECORD::sceneChange, 1, 1},
                                           WindowKind{"displacement", &QCRECORD::displacement, 3, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- cadence -----------------------------------------------------------------------------

struct CadenceCase {
    const char *name;
    std::vector<uint32_t> fieldRepeats; // one code per picture after the restart
    uint32_t fieldOrder, expectedCadence;
    uint32_t cadence, cycle;
    double confidence;
    uint32_t mismatches;
};

class QcSequenceCadence : public ::testing::TestWithParam<CadenceCase> {};

TEST_P(QcSequenceCadence, DecidesFromTheLastTwelveCodes) {
    const CadenceCase &c = GetParam();
    Windows w;
    w.config().cadence.expectedCadence = c.expectedCadence;
    QCRECORD last = zeroRecord();
    for (uint32_t code : c.fieldRepeats)
        last = w.next([&](QCRECORD &r) {
            r.cadence.fieldRepeat = code;
            r.fieldOrder.fieldOrder = c.fieldOrder;
        });
    EXPECT_EQ(last.cadence.cadence, c.cadence);
    EXPECT_EQ(last.cadence.status, c.cadence != 0 ? 2u : 1u);
    EXPECT_EQ(last.cadence.cadenceCycle, c.cycle);
    EXPECT_DOUBLE_EQ(last.cadence.confidence, c.confidence);
    EXPECT_DOUBLE_EQ(last.cadence.score, c.confidence);
    EXPECT_EQ(last.cadence.mismatchCount, c.mismatches);
    EXPECT_EQ(last.cadence.windowFrames, std::min<size_t>(c.fieldRepeats.size(), 12));
}

std::vector<uint32_t> codes(std::vector<uint32_t> head, size_t zeros) {
    head.insert(head.end(), zeros, 0);
    return head;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QcSequenceCadence,
    ::testing::Values(CadenceCase{"three_codes_decide_nothing", {0, 0, 0}, 1, 0, 0, 0, 0.0, 0},
                      CadenceCase{"progressive", {0, 0, 0, 0}, 1, 0, 1, 2, 0.75, 0},
                      CadenceCase{"undecided_order", {0, 0, 0, 0}, 0, 0, 1, 2, 0.75, 0},
                      CadenceCase{"interlaced", {0, 0, 0, 0}, 3, 0, 2, 2, 0.75, 0},
                      CadenceCase{"repeated_frames", {3, 3, 0, 0}, 1, 0, 5, 2, 1.0, 0},
                      CadenceCase{"one_repeat_is_no_pattern", {3, 0, 0, 0}, 1, 0, 0, 0, 0.0, 0},
                      CadenceCase{"repeated_fields", {1, 0, 2, 0, 0}, 1, 0, 3, 5, 2.0 / 3.0, 0},
                      CadenceCase{"repeated_fields_sure", {1, 2, 1, 0}, 1, 0, 3, 5, 1.0, 0},
                      CadenceCase{"frames_before_fields", {3, 3, 1, 2}, 1, 0, 5, 2, 1.0, 0},
                      CadenceCase{"only_two_low_bits", {7, 7, 0, 0}, 1, 0, 5, 2, 1.0, 0},
                      CadenceCase{"expected_differs", {1, 2, 0, 0}, 1, 1, 4, 5, 1.0, 1},
                      CadenceCase{"mismatches_add_up", {1, 2, 0, 0, 0, 0}, 1, 1, 4, 5, 1.0, 3},
                      CadenceCase{"expected_matches", {1, 2, 0, 0}, 1, 3, 3, 5, 2.0 / 3.0, 0},
                      CadenceCase{"undecided_is_no_mismatch", {3, 0, 0, 0}, 1, 1, 0, 0, 0.0, 0},
                      CadenceCase{"old_repeat_kept", codes({3, 3}, 10), 1, 0, 5, 2, 1.0, 0},
                      CadenceCase{"one_repeat_left", codes({3, 3}, 11), 1, 0, 0, 0, 0.0, 0},
                      CadenceCase{"repeats_dropped", codes({3, 3}, 12), 1, 0, 1, 2, 0.75, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(QcSequenceCadenceDisabled, RingStillFillsForTheSpikeCheck) {
    Windows w;
    w.config().cadence.disable = 1;
    for (int i = 0; i < 5; ++i) {
        const QCRECORD &r = w.next([](QCRECORD &x) { x.cadence.fieldRepeat = 3; });
        EXPECT_EQ(r.cadence.cadence, KX_QC_CADENCE_NONE);
        EXPECT_EQ(r.cadence.status, KX_QC_NOT_EVALUATED);
    }
    EXPECT_EQ(w.ctx().history.cadenceFrames, 5u);
    EXPECT_EQ(w.ctx().history.frameRepeats, 5u);

    // With both checks off nothing moves.
    w.config().changeSpike.disable = 1;
    w.next([](QCRECORD &x) { x.cadence.fieldRepeat = 3; });
    EXPECT_EQ(w.ctx().history.cadenceFrames, 5u);
}

// ---- change spikes -----------------------------------------------------------------------

struct SpikeFrame {
    double difference;
    bool frozen = false, sceneChange = false;
};

struct SpikeOutcome {
    uint32_t status, count, samples;
    double mean, ratio;
};

SpikeOutcome spikeStep(Windows &w, SpikeFrame f) {
    const QCRECORD &r = w.next([&](QCRECORD &x) {
        x.changeSpike.difference = f.difference;
        x.frozenFrame.status = f.frozen ? 2 : 1;
        x.sceneChange.status = f.sceneChange ? 2 : 1;
    });
    return {r.changeSpike.status, r.changeSpike.spikeCount, r.changeSpike.windowSamples,
            r.changeSpike.windowMean, r.changeSpike.ratio};
}

TEST(QcSequenceSpike, FirstThreeSamplesNeverSpike) {
    Windows w;
    for (double v : {0.01, 0.5, 0.9}) {
        const SpikeOutcome o = spikeStep(w, {v});
        EXPECT_EQ(o.status, KX_QC_PASS) << v;
        EXPECT_EQ(o.ratio, 0.0) << v;
    }
    EXPECT_EQ(spikeStep(w, {0.01}).samples, 4u);
}

TEST(QcSequenceSpike, ChangeFarAboveTheRecentMeanIsASpikeAndIsNotStored) {
    Windows w;
    for (int i = 0; i < 3; ++i) spikeStep(w, {0.01});
    const SpikeOutcome spike = spikeStep(w, {0.03});
    EXPECT_EQ(spike.status, KX_QC_DETECTED);
    EXPECT_EQ(spike.count, 1u);
    EXPECT_EQ(spike.samples, 3u);
    EXPECT_NEAR(spike.mean, 0.01, 1e-15);
    EXPECT_NEAR(spike.ratio, 3.0, 1e-12);

    const SpikeOutcome below = spikeStep(w, {0.02}); // ratio 2
    EXPECT_EQ(below.status, KX_QC_PASS);
    EXPECT_EQ(below.count, 1u);
    EXPECT_EQ(below.samples, 4u);
}

TEST(QcSequenceSpike, FrozenSceneChangeAndTinySamplesAreNeitherSpikesNorStored) {
    Windows w;
    for (int i = 0; i < 3; ++i) spikeStep(w, {0.01});
    const SpikeOutcome cut = spikeStep(w, {0.5, false, true});
    EXPECT_EQ(cut.status, KX_QC_PASS);
    EXPECT_NEAR(cut.ratio, 50.0, 1e-9); // measured, but a cut is no spike
    EXPECT_EQ(cut.samples, 3u);
    const SpikeOutcome frozen = spikeStep(w, {0.5, true, false});
    EXPECT_EQ(frozen.status, KX_QC_PASS);
    EXPECT_EQ(frozen.samples, 3u);
    EXPECT_EQ(spikeStep(w, {0.0019}).samples, 3u);
    EXPECT_EQ(spikeStep(w, {0.002}).samples, 4u);
    EXPECT_EQ(spikeStep(w, {0.01}).count, 0u);
}

TEST(QcSequenceSpike, MeanCoversTheLastTwelveSamples) {
    Windows w;
    for (int i = 0; i < 12; ++i) spikeStep(w, {0.01});
    for (int i = 0; i < 12; ++i) EXPECT_EQ(spikeStep(w, {0.02}).status, KX_QC_PASS) << i; // ratios up to 2
    // Mean of the last twelve is 0.02: 0.045 is 2.25 times that, no spike (over all 24 samples it
    // would be 3 times the mean).
    const SpikeOutcome o = spikeStep(w, {0.045});
    EXPECT_NEAR(o.mean, 0.02, 1e-12);
    EXPECT_EQ(o.status, KX_QC_PASS);
    EXPECT_EQ(o.samples, 12u);
}

// A segment of a file analysed from a little before its start holds the same twelve samples as
// the whole-file run but a different history: its mean, ratio and score must agree to the bit.
TEST(QcSequenceSpike, MeanDependsOnTheHeldSamplesOnly) {
    const double held[12] = {0.1,  0.0123456789, 0.3,    0.07, 0.2,  0.011,
                             0.13, 0.0999,       0.2345, 0.05, 0.17, 0.09};
    Windows longRun, shortRun;
    // Samples of very different size before: they leave a running sum's rounding behind.
    for (int i = 0; i < 25; ++i) spikeStep(longRun, {i % 2 ? 0.9e-2 : 1234.5678 / (i + 3)});
    // The two runs decide spikes differently on the way; the check is on what follows the held twelve.
    SpikeOutcome a{}, b{};
    for (double v : held) {
        spikeStep(longRun, {v});
        spikeStep(shortRun, {v});
    }
    a = spikeStep(longRun, {0.15});
    b = spikeStep(shortRun, {0.15});
    ASSERT_EQ(a.samples, 12u);
    ASSERT_EQ(b.samples, 12u);
    double sum = 0.0; // oldest first, as an independent computation
    for (double v : held) sum += v;
    EXPECT_EQ(a.mean, sum / 12);
    EXPECT_EQ(b.mean, sum / 12);
    EXPECT_EQ(a.ratio, b.ratio);
}

TEST(QcSequenceSpike, RatioLimitFromTheRecord) {
    Windows w;
    w.config().changeSpike.ratioLimit = 4.0;
    for (int i = 0; i < 3; ++i) spikeStep(w, {0.01});
    const QCRECORD &r = w.next([](QCRECORD &x) { x.changeSpike.difference = 0.03; });
    EXPECT_EQ(r.changeSpike.status, KX_QC_PASS);
    EXPECT_NEAR(r.changeSpike.score, 0.75, 1e-12);
    // The 0.03 was stored: mean 0.015, and 0.07 is 4.67 times that.
    EXPECT_EQ(spikeStep(w, {0.07}).status, KX_QC_DETECTED);
}

// ---- restart -----------------------------------------------------------------------------

TEST(QcSequenceRestart, ClearsEveryWindowAndCounter) {
    Windows w;
    w.config().cadence.expectedCadence = 1;
    for (int i = 0; i < 6; ++i)
        w.next([](QCRECORD &x) {
            x.flash.lumaFlashStatus = x.flash.redFlashStatus = 2;
            x.frozenFrame.status = x.sceneChange.status = x.displacement.status = 2;
            x.cadence.fieldRepeat = 1;
        });
    for (int i = 0; i < 3; ++i) spikeStep(w, {0.01});
    spikeStep(w, {0.1});
    EXPECT_GT(w.ctx().history.cadenceMismatches, 0u);
    EXPECT_EQ(w.ctx().history.spikeCount, 1u);

    const QCRECORD &r = w.restart();
    EXPECT_EQ(r.flash.lumaFlashVerdict, KX_QC_PASS);
    EXPECT_EQ(r.flash.redFlashVerdict, KX_QC_PASS);
    EXPECT_EQ(r.flash.windowFrames + r.flash.lumaFlashCount + r.flash.redFlashCount, 0u);
    EXPECT_EQ(r.flash.flashRisk, 0.0);
    for (const QcWindowCheck *b : {&r.frozenFrame, &r.sceneChange, &r.displacement}) {
        EXPECT_EQ(b->runVerdict, KX_QC_PASS);
        EXPECT_EQ(b->windowVerdict, KX_QC_PASS);
        EXPECT_EQ(b->runLength + b->windowFrames + b->windowCount, 0u);
        EXPECT_EQ(b->runScore + b->windowScore, 0.0);
    }
    EXPECT_EQ(r.frozenFrame.runLimit, 3u);
    EXPECT_EQ(r.sceneChange.windowLimit, 1u);
    EXPECT_EQ(r.displacement.windowLimit, 3u);
    EXPECT_EQ(r.changeSpike.status, KX_QC_PASS);
    EXPECT_EQ(r.changeSpike.spikeCount + r.changeSpike.windowSamples, 0u);
    EXPECT_EQ(r.cadence.mismatchCount + r.cadence.windowFrames + r.cadence.cadenceCycle, 0u);

    const kxqcThreaded &c = w.ctx();
    EXPECT_EQ(c.flashFrames + c.lumaFlashCount + c.redFlashCount + c.flashIndex, 0u);
    EXPECT_EQ(c.frozenWindow.frames + c.changeWindow.count + c.displacementWindow.run, 0u);
    EXPECT_EQ(c.history.cadenceMismatches + c.history.spikeCount + c.history.spikeSamples +
                  c.history.cadenceFrames,
              0u);

    // The next picture starts a fresh window.
    const QCRECORD &after = w.next([](QCRECORD &x) { x.frozenFrame.status = 2; });
    EXPECT_EQ(after.frozenFrame.runLength, 1u);
    EXPECT_EQ(after.frozenFrame.windowFrames, 1u);
}

// ---- the exports on real pictures --------------------------------------------------------

constexpr uint32_t kW = 64, kH = 48;

TEST(QcSequenceExports, OpenGivesAnEmptyContext) {
    Context ctx = openContext();
    EXPECT_EQ(ctx->magic, 0xC0DECDDDu);
    EXPECT_EQ(ctx->size, sizeof(kxqcThreaded));
    EXPECT_EQ(ctx->workerCount, 0u);
    EXPECT_EQ(ctx->flashFrames + ctx->frozenWindow.frames + ctx->history.cadenceFrames, 0u);
    EXPECT_EQ(kxqcThreadedClose(nullptr), 0);
}

TEST(QcSequenceExports, NullArgumentsFailWithoutSideEffects) {
    Context ctx = openContext();
    QcFrame f = qcGreyFrame(KX_SURFACE_UYVY, kW, kH);
    QCRECORD r;
    std::memset(&r, 0x5A, sizeof r);
    const QCRECORD before = r;
    EXPECT_EQ(kxqcThreadedVideoFrame(nullptr, f.draw(), nullptr, &r, 0, 0), -1);
    EXPECT_EQ(kxqcThreadedVideoFrame(ctx.get(), nullptr, f.draw(), &r, 0, 0), -1);
    EXPECT_EQ(kxqcThreadedVideoFrame(ctx.get(), f.draw(), nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

// Pictures alternating between black and white: every picture after the first is a luminance
// flash against its predecessor.
TEST(QcSequenceExports, FlashesOfRealPicturesAreCounted) {
    Context ctx = openContext();
    QcFrame black = qcFlatFrame(KX_SURFACE_UYVY, kW, kH, 16, 128, 128);
    QcFrame white = qcFlatFrame(KX_SURFACE_UYVY, kW, kH, 235, 128, 128);
    QCRECORD r = zeroRecord();
    ASSERT_EQ(kxqcThreadedVideoFrame(ctx.get(), black.draw(), nullptr, &r, 0, 0), 0);
    EXPECT_EQ(r.flash.windowFrames, 0u);
    EXPECT_EQ(r.flash.lumaFlashVerdict, KX_QC_PASS);
    QcFrame *pictures[2] = {&white, &black};
    for (uint32_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(kxqcThreadedVideoFrame(ctx.get(), pictures[(i - 1) % 2]->draw(), pictures[i % 2]->draw(),
                                         &r, 0, 0),
                  0);
        EXPECT_EQ(r.flash.lumaFlashStatus, KX_QC_DETECTED) << i;
        EXPECT_EQ(r.flash.lumaFlashCount, i);
    }
    EXPECT_EQ(r.flash.lumaFlashVerdict, KX_QC_DETECTED);
    EXPECT_EQ(r.flash.flashRisk, 1.0);
    EXPECT_EQ(r.sceneChange.windowCount, 3u);
}

TEST(QcSequenceExports, FrozenPicturesRunAndARestartClearsTheRun) {
    Context ctx = openContext();
    QcFrame a = qcBusyFrame(KX_SURFACE_UYVY, kW, kH, 1);
    QcFrame b = qcIdenticalCopy(a);
    QCRECORD r = zeroRecord();
    ASSERT_EQ(kxqcThreadedVideoFrame(ctx.get(), a.draw(), nullptr, &r, 0, 0), 0);
    for (uint32_t i = 1; i <= 4; ++i) {
        ASSERT_EQ(kxqcThreadedVideoFrame(ctx.get(), (i % 2 ? b : a).draw(), (i % 2 ? a : b).draw(), &r, 0, 0),
                  0);
        EXPECT_EQ(r.frozenFrame.status, KX_QC_DETECTED);
        EXPECT_EQ(r.frozenFrame.runLength, i);
        EXPECT_EQ(r.frozenFrame.runVerdict, i >= 3 ? 2u : 1u);
        EXPECT_EQ(r.cadence.fieldRepeat, 3u);
    }
    EXPECT_EQ(r.cadence.cadence, KX_QC_CADENCE_REPEATED_FRAMES); // four repeated frames in the cadence ring
    EXPECT_EQ(r.changeSpike.windowSamples, 0u);

    ASSERT_EQ(kxqcThreadedVideoFrame(ctx.get(), a.draw(), nullptr, &r, 0, 0), 0);
    EXPECT_EQ(r.frozenFrame.runLength, 0u);
    EXPECT_EQ(r.frozenFrame.runVerdict, KX_QC_PASS);
    EXPECT_EQ(r.cadence.windowFrames, 0u);
    ASSERT_EQ(kxqcThreadedVideoFrame(ctx.get(), b.draw(), a.draw(), &r, 0, 0), 0);
    EXPECT_EQ(r.frozenFrame.runLength, 1u);
}

TEST(QcSequenceExports, FailedAnalysisLeavesTheHistory) {
    Context ctx = openContext();
    QcFrame a = qcBusyFrame(KX_SURFACE_UYVY, kW, kH, 1);
    QcFrame b = qcIdenticalCopy(a);
    QcFrame other = qcGreyFrame(KX_SURFACE_UYVY, kW + 2, kH);
    QCRECORD r = zeroRecord();
    ASSERT_EQ(kxqcThreadedVideoFrame(ctx.get(), a.draw(), nullptr, &r, 0, 0), 0);
    ASSERT_EQ(kxqcThreadedVideoFrame(ctx.get(), b.draw(), a.draw(), &r, 0, 0), 0);
    EXPECT_EQ(kxqcThreadedVideoFrame(ctx.get(), b.draw(), other.draw(), &r, 0, 0), -1);
    EXPECT_EQ(ctx->frozenWindow.frames, 1u);
    EXPECT_EQ(ctx->frozenWindow.run, 1u);
    ASSERT_EQ(kxqcThreadedVideoFrame(ctx.get(), a.draw(), b.draw(), &r, 0, 0), 0);
    EXPECT_EQ(r.frozenFrame.runLength, 2u);
    EXPECT_EQ(r.frozenFrame.windowFrames, 2u);
}

// Pictures analysed at once on several threads, their records passed to kxqcThreadedUpdate in
// display order, give every field kxqcThreadedVideoFrame gives picture by picture: flashes,
// frozen runs, scene cuts and a restart in the middle.
TEST(QcSequenceExports, UpdateAfterParallelAnalysesMatchesTheSequentialCall) {
    QcFrame black = qcFlatFrame(KX_SURFACE_UYVY, kW, kH, 16, 128, 128);
    QcFrame white = qcFlatFrame(KX_SURFACE_UYVY, kW, kH, 235, 128, 128);
    QcFrame busy = qcBusyFrame(KX_SURFACE_UYVY, kW, kH, 3);
    QcFrame copy = qcIdenticalCopy(busy);
    auto cut = qcSceneCut(KX_SURFACE_UYVY, kW, kH, 7);
    // Each picture with the one before it; null restarts the sequence.
    const std::vector<std::pair<QcFrame *, QcFrame *>> seq = {{&black, nullptr},
                                                              {&white, &black},
                                                              {&black, &white},
                                                              {&white, &black},
                                                              {&busy, &white},
                                                              {&copy, &busy},
                                                              {&busy, &copy},
                                                              {&copy, &busy},
                                                              {&busy, nullptr},
                                                              {&cut.first, &busy},
                                                              {&cut.second, &cut.first},
                                                              {&black, &cut.second},
                                                              {&white, &black}};
    QCRECORD config = zeroRecord();
    std::vector<QCRECORD> expected;
    Context one = openContext();
    for (const auto &[frame, prev] : seq) {
        QCRECORD r = config;
        ASSERT_EQ(kxqcThreadedVideoFrame(one.get(), frame->draw(), prev ? prev->draw() : nullptr, &r, 0, 0),
                  0);
        expected.push_back(r);
    }
    std::vector<QCRECORD> got(seq.size(), config);
    std::vector<int32_t> rc(seq.size(), 1);
    {
        std::vector<std::thread> threads;
        for (size_t t = 0; t < 3; ++t)
            threads.emplace_back([&, t] {
                for (size_t i = t; i < seq.size(); i += 3)
                    rc[i] = kxqcVideoFrame(seq[i].first->draw(),
                                           seq[i].second ? seq[i].second->draw() : nullptr, &got[i], 0, 0);
            });
        for (std::thread &t : threads) t.join();
    }
    Context ctx = openContext();
    for (size_t i = 0; i < seq.size(); ++i) {
        ASSERT_EQ(rc[i], 0) << i;
        ASSERT_EQ(kxqcThreadedUpdate(ctx.get(), &got[i], seq[i].second == nullptr), 0);
        EXPECT_EQ(std::memcmp(&got[i], &expected[i], sizeof(QCRECORD)), 0) << "picture " << i;
    }
    EXPECT_EQ(expected[3].flash.lumaFlashCount, 3u); // the sequence does exercise the windows
    EXPECT_EQ(expected[7].frozenFrame.runLength, 3u);
    EXPECT_EQ(kxqcThreadedUpdate(nullptr, &got[0], 0), -1);
    EXPECT_EQ(kxqcThreadedUpdate(ctx.get(), nullptr, 0), -1);
}

} // namespace
} // namespace kxv::test
