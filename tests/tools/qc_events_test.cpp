// The quality-control pieces of the tool's media layer: events built from per-frame findings, and
// the direct packing of planar frames into the analysis layouts.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "io/analysis_frame.h"
#include "io/frame.h"
#include "io/qc_events.h"

namespace {

using namespace kxtool;

// One frame's findings, set by a small function of the frame number.
using Scene = std::function<void(uint64_t frame, QcObservation &o)>;

std::vector<QcEvent> run(uint64_t frames, const Scene &scene, uint32_t expectedOrder = 0,
                         uint32_t expectedCadence = 0) {
    QcEventBuilder b(expectedOrder, expectedCadence);
    for (uint64_t f = 0; f < frames; ++f) {
        QcObservation o;
        o.frame = f;
        scene(f, o);
        b.add(o);
    }
    return b.finish();
}

void mark(QcObservation &o, QcEventKind k, std::string detail = {}) {
    o.found[static_cast<size_t>(k)] = true;
    o.detail[static_cast<size_t>(k)] = std::move(detail);
}

// Events as "key first-last detail" strings, in order.
std::vector<std::string> describe(const std::vector<QcEvent> &events) {
    std::vector<std::string> out;
    for (const QcEvent &e : events) {
        std::string s = std::string(qcEventKind(e.kind).key) + " " + std::to_string(e.first) + "-" +
                        std::to_string(e.last);
        if (!e.detail.empty()) s += " " + e.detail;
        out.push_back(s);
    }
    return out;
}

using Strings = std::vector<std::string>;

TEST(QcEvents, ConsecutiveFindingsWithTheSameDetailFormOneEvent) {
    const auto events = run(10, [](uint64_t f, QcObservation &o) {
        if (f >= 2 && f <= 4) mark(o, QcEventKind::Black);
        if (f == 6) mark(o, QcEventKind::Black);
        if (f <= 1) mark(o, QcEventKind::ColourBars, "75%");
        if (f == 2) mark(o, QcEventKind::ColourBars, "100%");
        if (f == 8 || f == 9) mark(o, QcEventKind::SceneChange);
    });
    EXPECT_EQ(describe(events),
              (Strings{"bars 0-1 75%", "bars 2-2 100%", "black 2-4", "black 6-6", "scene 8-9"}));
}

TEST(QcEvents, FrozenRunsCountOnceTheyReachTheLimit) {
    const auto events = run(20, [](uint64_t f, QcObservation &o) {
        o.frozen = (f >= 2 && f <= 3) || (f >= 6 && f <= 9) || (f >= 12 && f <= 15);
        o.frozenRunLimit = (f >= 8 && f <= 9) || (f >= 14 && f <= 15);
        // The last run is black: reported as black, not frozen; its borders are not reported.
        if (f >= 12 && f <= 15) {
            mark(o, QcEventKind::Black);
            mark(o, QcEventKind::Borders, "top 1080");
        }
        if (f == 18) mark(o, QcEventKind::Borders, "top 140, bottom 140");
    });
    EXPECT_EQ(describe(events), (Strings{"frozen 6-9", "black 12-15", "borders 18-18 top 140, bottom 140"}));
}

TEST(QcEvents, FlashRiskCoversTheFlashesOfFailingWindows) {
    // Flashes at 0 (alone), 40, 50, 60, 61, 62: the window of 62 holds 40..62; 0 is too old.
    const std::vector<uint64_t> flashes = {0, 40, 50, 60, 61, 62, 100};
    const auto events = run(110, [&](uint64_t f, QcObservation &o) {
        o.flash = std::find(flashes.begin(), flashes.end(), f) != flashes.end();
        uint32_t inWindow = 0;
        for (uint64_t x : flashes) inWindow += x <= f && x + 30 > f;
        o.flashCount = inWindow;
        o.flashVerdict = inWindow >= 3;
    });
    EXPECT_EQ(describe(events), (Strings{"flash 40-62 5 flash pictures, up to 5 in 30"}));
}

TEST(QcEvents, FieldOrderAgainstTheUsualOrderOrTheExpectedOne) {
    // Mostly undecided and progressive pictures, a top-field-first stretch and one bottom-first.
    auto scene = [](uint64_t f, QcObservation &o) {
        o.fieldOrder = f % 3 == 0 ? 1 : 0;
        if (f >= 10 && f <= 13) o.fieldOrder = 2;
        if (f == 20) o.fieldOrder = 3;
        o.fieldOrderMismatch = o.fieldOrder == 1 || o.fieldOrder == 3; // expected: top field first
    };
    EXPECT_EQ(describe(run(30, scene)),
              (Strings{"fieldorder 10-13 top field first", "fieldorder 20-20 bottom field first"}));
    const auto expected = describe(run(30, scene, 2));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected.front(), "fieldorder 0-0 progressive");
    EXPECT_EQ(expected.back(), "fieldorder 27-27 progressive");
}

TEST(QcEvents, CadenceEventsCoverTheRepeatingPictures) {
    // Progressive throughout, with frames 10-12 repeated: the windowed cadence says "repeated
    // frames" for 12 pictures from the second repeat on, the event covers the repeats only.
    const auto events = run(40, [](uint64_t f, QcObservation &o) {
        o.cadence = 1;
        if (f >= 10 && f <= 12) o.fieldRepeat = 3;
        if (f >= 11 && f <= 22) o.cadence = 5;
        if (f >= 30 && f <= 33) o.cadence = 2; // interlaced, no repeats
    });
    EXPECT_EQ(describe(events), (Strings{"cadence 11-12 repeated frames", "cadence 30-33 interlaced"}));

    // With an expected cadence only the library's mismatch code counts.
    const auto mismatch = run(
        10, [](uint64_t f, QcObservation &o) { o.cadence = f >= 4 && f <= 6 ? 4 : 1; }, 0, 1);
    EXPECT_EQ(describe(mismatch), (Strings{"cadence 4-6 differs from the expected cadence"}));
}

TEST(QcEvents, CheckListsAreParsed) {
    EXPECT_EQ(parseQcEventKinds("black,frozen"),
              (std::vector<QcEventKind>{QcEventKind::Black, QcEventKind::Frozen}));
    EXPECT_EQ(parseQcEventKinds("all").size(), kQcEventKinds);
    EXPECT_THROW(parseQcEventKinds("black,blur"), Error);
    EXPECT_THROW(parseQcEventKinds(","), Error);
    for (const QcEventKindInfo &k : qcEventKinds()) EXPECT_EQ(parseQcEventKinds(k.key).front(), k.kind);
}

// ---- direct packing into the analysis layouts ----------------------------------------------

struct PackCase {
    PixelFormat format;
    uint32_t width, height;
};

class QcAnalysisFrame : public ::testing::TestWithParam<PackCase> {};

TEST_P(QcAnalysisFrame, MatchesTheGeneralConversion) {
    const PackCase c = GetParam();
    Frame in = Frame::make(c.format, c.width, c.height);
    const bool deep = formatInfo(c.format).bitDepth > 8;
    std::mt19937 rng(c.width * 131 + c.height);
    if (deep) {
        for (size_t i = 0; i + 1 < in.data.size(); i += 2) {
            const uint32_t v = rng() % 1024;
            in.data[i] = static_cast<uint8_t>(v);
            in.data[i + 1] = static_cast<uint8_t>(v >> 8);
        }
    } else {
        for (uint8_t &b : in.data) b = static_cast<uint8_t>(rng());
    }
    in.index = 7;
    const Frame fast = toAnalysisFrame(in), general = convertFrame(in, analysisFormat(in));
    EXPECT_EQ(fast.format, general.format);
    EXPECT_EQ(fast.stride, general.stride);
    EXPECT_EQ(fast.index, 7u);
    EXPECT_EQ(fast.data, general.data);

    // Into buffers kept from an earlier frame of another shape, and back to the frame's format.
    Frame reused = Frame::make(PixelFormat::V210, 100, 9), back = Frame::make(PixelFormat::YUV444P10, 3, 3);
    toAnalysisFrame(in, reused);
    EXPECT_EQ(reused.data, general.data);
    fromAnalysisFrame(reused, c.format, back);
    const Frame generalBack = convertFrame(general, c.format);
    EXPECT_EQ(back.format, generalBack.format);
    EXPECT_EQ(back.data, generalBack.data);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, QcAnalysisFrame,
    ::testing::Values(PackCase{PixelFormat::YUV422P, 64, 6}, PackCase{PixelFormat::YUV420P, 64, 7},
                      PackCase{PixelFormat::YUV422P, 33, 4}, PackCase{PixelFormat::YUV420P, 31, 5},
                      PackCase{PixelFormat::YUV422P10, 96, 4}, PackCase{PixelFormat::YUV420P10, 50, 5},
                      PackCase{PixelFormat::YUV422P10, 7, 3}, PackCase{PixelFormat::YUV444P, 16, 4},
                      PackCase{PixelFormat::UYVY, 16, 2},
                      // tall enough to be packed in bands of rows on several threads
                      PackCase{PixelFormat::YUV420P, 719, 259}, PackCase{PixelFormat::YUV422P10, 1001, 258},
                      PackCase{PixelFormat::YUV420P10, 1920, 131}));

} // namespace
