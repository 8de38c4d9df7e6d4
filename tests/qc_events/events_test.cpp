// The event layer: durations in seconds of the real frame rate, the broadcast rules on records
// (black, frozen, bars, cuts, flashes, levels), the evidence rules on surfaces (stuck pixels, line
// streaks), the strict rule set, and the exports' failure results.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kxvideo/qc_events.h"
#include "kxvideo/qc_sequence.h"
#include "qc/events/field_evidence.h"
#include "qc/events/pixels.h"
#include "support/qc_frames.h"

namespace kxv::test {
namespace {

struct Closer {
    void operator()(kxqcEvents *c) const { kxqcEventsClose(c); }
};
using Events = std::unique_ptr<kxqcEvents, Closer>;

Events open(const char *rules = "broadcast", uint32_t num = 25, uint32_t den = 1) {
    Events e(kxqcEventsOpen(rules, num, den));
    if (!e) throw std::runtime_error("kxqcEventsOpen failed");
    return e;
}

// A record as the sequence interface leaves it for an unremarkable picture compared with the one
// before it: mid-grey, small change, nothing detected.
QCRECORD plainRecord() {
    QCRECORD r;
    std::memset(&r, 0, sizeof r);
    r.luma.mean = 0.5;
    r.lumaChange.meanAbsDiff = 0.02;
    r.frozenFrame.status = 1;
    r.frozenFrame.value = 0.02;
    r.blackFrame.status = r.whiteFrame.status = 1;
    r.colourBars.fitError = 1.0;
    return r;
}

struct Ev {
    std::string key;
    uint64_t first, last;
    KXQCEVENT raw;
};

std::vector<Ev> drain(kxqcEvents *ctx) {
    std::vector<Ev> out;
    KXQCEVENT e;
    while (kxqcEventsNext(ctx, &e) == 1) {
        const char *key = nullptr;
        kxqcEventKindInfo(e.kind, &key, nullptr, nullptr);
        out.push_back({key, e.firstFrame, e.lastFrame, e});
    }
    return out;
}

// Pushes `frames` records made by `scene` and returns every event.
std::vector<Ev> run(kxqcEvents *ctx, uint64_t frames,
                    const std::function<void(uint64_t, QCRECORD &)> &scene) {
    for (uint64_t f = 0; f < frames; ++f) {
        QCRECORD r = plainRecord();
        if (f == 0) r.frozenFrame.status = 0; // the first picture has no predecessor
        scene(f, r);
        EXPECT_EQ(kxqcEventsPush(ctx, &r, f, nullptr, nullptr), 0);
    }
    EXPECT_EQ(kxqcEventsFinish(ctx), 0);
    return drain(ctx);
}

std::vector<Ev> ofKind(const std::vector<Ev> &all, const std::string &key) {
    std::vector<Ev> out;
    for (const Ev &e : all)
        if (e.key == key) out.push_back(e);
    return out;
}

void makeBlack(QCRECORD &r) {
    r.blackFrame.status = 2;
    r.blackFrame.ratio = 1.0;
    r.luma.mean = 16.0 / 255;
    r.lumaChange.meanAbsDiff = r.frozenFrame.value = 0.0;
}

TEST(QcEventKinds, KeysAreUniqueAndTheOldOnesStay) {
    const char *old[] = {"bars",  "black",  "white",   "frozen",     "scene",   "flash", "pattern", "dropout",
                         "stuck", "blocky", "combing", "fieldorder", "cadence", "range", "borders"};
    for (const char *k : old) EXPECT_GE(kxqcEventKindByKey(k), 0) << k;
    for (uint32_t k = 0; k < KXQC_EVENT_KIND_COUNT; ++k) {
        const char *key = nullptr;
        ASSERT_EQ(kxqcEventKindInfo(k, &key, nullptr, nullptr), 0);
        EXPECT_EQ(kxqcEventKindByKey(key), static_cast<int32_t>(k));
    }
    EXPECT_EQ(kxqcEventKindByKey("lumaLegalRange"), -1);
    EXPECT_EQ(kxqcEventKindInfo(KXQC_EVENT_KIND_COUNT, nullptr, nullptr, nullptr), -1);
}

TEST(QcEventLimits, EveryLimitHasADefaultUnitAndSourceAndIsSetByName) {
    const uint32_t n = kxqcEventsLimitCount();
    ASSERT_GT(n, 0u);
    Events ctx = open();
    for (uint32_t i = 0; i < n; ++i) {
        KXQCLIMITINFO info;
        ASSERT_EQ(kxqcEventsLimitInfo(i, &info), 0);
        EXPECT_TRUE(info.name && info.unit && info.help && info.source && *info.source) << i;
        double v = -1;
        ASSERT_EQ(kxqcEventsGetLimit(ctx.get(), info.name, &v), 0);
        EXPECT_EQ(v, info.defaultValue) << info.name;
        // The prefix of every limit is a kind key.
        const std::string prefix = std::string(info.name).substr(0, std::string(info.name).find('.'));
        EXPECT_GE(kxqcEventKindByKey(prefix.c_str()), 0) << info.name;
    }
    KXQCLIMITINFO info;
    EXPECT_EQ(kxqcEventsLimitInfo(n, &info), -1);
    EXPECT_EQ(kxqcEventsSetLimit(ctx.get(), "black.minSeconds", 0.5), 0);
    double v = 0;
    EXPECT_EQ(kxqcEventsGetLimit(ctx.get(), "black.minSeconds", &v), 0);
    EXPECT_EQ(v, 0.5);
    EXPECT_EQ(kxqcEventsSetLimit(ctx.get(), "black.minutes", 1.0), -1);
    EXPECT_EQ(kxqcEventsSetLimit(ctx.get(), "black.minSeconds", NAN), -1);
    EXPECT_EQ(kxqcEventsSetLimit(nullptr, "black.minSeconds", 1.0), -1);
}

// Black stretches one frame shorter than a second and exactly a second long, at the usual rates:
// the minimum duration is a time, so the frame count follows the rate.
struct RateCase {
    uint32_t num, den;
};
class QcEventDurations : public ::testing::TestWithParam<RateCase> {};

TEST_P(QcEventDurations, MinimumDurationsAreSecondsOfTheFrameRate) {
    const RateCase c = GetParam();
    const uint64_t second = static_cast<uint64_t>(std::ceil(static_cast<double>(c.num) / c.den - 1e-9));
    for (uint64_t length : {second - 1, second}) {
        Events ctx = open("broadcast", c.num, c.den);
        const auto events = run(ctx.get(), 200, [&](uint64_t f, QCRECORD &r) {
            if (f >= 50 && f < 50 + length) makeBlack(r);
        });
        const auto black = ofKind(events, "black");
        if (length < second) {
            EXPECT_TRUE(black.empty()) << c.num << "/" << c.den;
        } else {
            ASSERT_EQ(black.size(), 1u) << c.num << "/" << c.den;
            EXPECT_EQ(black[0].first, 50u);
            EXPECT_EQ(black[0].last, 50 + length - 1);
            EXPECT_EQ(black[0].raw.severity, KXQC_SEVERITY_FAILURE);
        }
        EXPECT_TRUE(ofKind(events, "frozen").empty()) << "black pictures are not frozen";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, QcEventDurations,
                         ::testing::Values(RateCase{25, 1}, RateCase{30000, 1001}, RateCase{50, 1},
                                           RateCase{24000, 1001}, RateCase{60000, 1001}));

TEST(QcEventRules, FrozenNeedsTwoSecondsOfUnchangedPictures) {
    Events ctx = open();
    const auto events = run(ctx.get(), 200, [](uint64_t f, QCRECORD &r) {
        const bool frozen = (f >= 10 && f < 10 + 49) || (f >= 100 && f < 100 + 60);
        if (frozen) r.lumaChange.meanAbsDiff = r.frozenFrame.value = 0.0002;
        if (f == 130) r.lumaChange.meanAbsDiff = r.frozenFrame.value = 0.004; // one refreshed picture
    });
    const auto frozen = ofKind(events, "frozen");
    ASSERT_EQ(frozen.size(), 1u); // 49 pictures are under 2 s at 25 fps
    EXPECT_EQ(frozen[0].first, 100u);
    EXPECT_EQ(frozen[0].last, 159u);
    EXPECT_DOUBLE_EQ(frozen[0].raw.limit, 0.001);
}

TEST(QcEventRules, BarsOnlyFromAnIdentifiedTemplateOnAStaticPicture) {
    struct Case {
        double confidence, fitError, change;
        uint32_t amplitude;
        bool event;
    } cases[] = {
        {0.99, 0.001, 0.0, 1, true},   // real bars
        {0.50, 0.17, 0.0, 1, false},   // the coarse score of a natural picture
        {0.99, 0.001, 0.0, 0, false},  // amplitude not identified
        {0.99, 0.001, 0.05, 1, false}, // moving picture
    };
    for (const Case &c : cases) {
        Events ctx = open();
        const auto events = run(ctx.get(), 60, [&](uint64_t f, QCRECORD &r) {
            if (f < 20) return;
            r.colourBars.status = 2;
            r.colourBars.confidence = c.confidence;
            r.colourBars.fitError = c.fitError;
            r.colourBars.barInfo[0] = c.amplitude;
            r.lumaChange.meanAbsDiff = r.frozenFrame.value = c.change;
        });
        const auto bars = ofKind(events, "bars");
        EXPECT_EQ(bars.size(), c.event ? 1u : 0u) << c.confidence << " " << c.fitError << " " << c.change;
        if (c.event) {
            EXPECT_TRUE(ofKind(events, "frozen").empty()) << "bars are not frozen";
        }
    }
}

// Slow interlaced motion combs few samples; the record's interlaced field order without repeats
// still marks the pictures as interlaced, progressive ones stay quiet at the same combing.
TEST(QcEventRules, InterlacedPicturesFromCombingOrTheMeasuredFieldOrder) {
    struct Case {
        double combing;
        uint32_t cadence;
        bool event;
    } cases[] = {
        {0.004, KX_QC_CADENCE_INTERLACED, true},
        {0.004, KX_QC_CADENCE_PROGRESSIVE, false},
        {0.05, KX_QC_CADENCE_PROGRESSIVE, true},
        {0.0, KX_QC_CADENCE_NONE, false},
    };
    for (const Case &c : cases) {
        Events ctx = open();
        const auto events = run(ctx.get(), 60, [&](uint64_t f, QCRECORD &r) {
            if (f < 10) return;
            r.combing.status = 1;
            r.combing.ratio = c.combing;
            r.cadence.status = 2;
            r.cadence.cadence = c.cadence;
        });
        const auto combed = ofKind(events, "combing");
        ASSERT_EQ(combed.size(), c.event ? 1u : 0u) << c.combing << " " << c.cadence;
        if (c.event) {
            EXPECT_EQ(combed[0].first, 10u);
        }
    }
}

TEST(QcEventRules, CutsAreChangePeaksNotSteadyMotion) {
    struct Case {
        const char *name;
        std::function<double(uint64_t)> change;
        std::vector<uint64_t> cuts;
    } cases[] = {
        {"steady fast pan", [](uint64_t) { return 0.09; }, {}},
        {"cut inside slow motion", [](uint64_t f) { return f == 40 ? 0.18 : 0.02; }, {40}},
        {"repeated-frame cadence", [](uint64_t f) { return f % 2 ? 0.15 : 0.0; }, {}},
        {"accelerating pan", [](uint64_t f) { return 0.01 + 0.002 * f; }, {}},
    };
    for (const Case &c : cases) {
        Events ctx = open();
        const auto events = run(ctx.get(), 80, [&](uint64_t f, QCRECORD &r) {
            if (f > 0) r.lumaChange.meanAbsDiff = r.frozenFrame.value = c.change(f);
        });
        std::vector<uint64_t> cuts;
        for (const Ev &e : ofKind(events, "scene")) cuts.push_back(e.first);
        EXPECT_EQ(cuts, c.cuts) << c.name;
    }
}

// Flash transitions: frames whose flash area exceeds a quarter of the screen, rising or falling
// with the mean luma. More than three flashes (pairs of opposing transitions) in a second fail.
TEST(QcEventRules, FlashesArePairsOfOpposingTransitionsInAnySecond) {
    struct Case {
        const char *name;
        std::vector<uint64_t> transitions; // frames, alternately rising and falling from the first
        bool singleDirection;
        bool event;
    } cases[] = {
        {"one rise", {30}, false, false},
        {"gradual rises", {30, 33, 36, 39, 42, 45, 48, 51}, true, false},
        {"three flashes in a second", {30, 32, 34, 36, 38, 40}, false, false},
        {"four flashes in a second", {30, 32, 34, 36, 38, 40, 42, 44}, false, true},
        {"four flashes spread over two seconds", {30, 36, 42, 48, 54, 60, 66, 72}, false, false},
    };
    for (const Case &c : cases) {
        Events ctx = open();
        double mean = 0.3;
        const auto events = run(ctx.get(), 120, [&](uint64_t f, QCRECORD &r) {
            const auto it = std::find(c.transitions.begin(), c.transitions.end(), f);
            if (it != c.transitions.end()) {
                const bool rise = c.singleDirection || (it - c.transitions.begin()) % 2 == 0;
                mean += rise ? 0.3 : -0.3;
                r.flash.lumaFlashArea = 0.9;
                r.flash.lumaFlashStatus = 2;
            }
            r.luma.mean = mean;
        });
        const auto flash = ofKind(events, "flash");
        ASSERT_EQ(flash.size(), c.event ? 1u : 0u) << c.name;
        if (c.event) {
            EXPECT_EQ(flash[0].first, c.transitions.front()) << c.name;
            EXPECT_EQ(flash[0].last, c.transitions.back()) << c.name;
            EXPECT_EQ(flash[0].raw.value, 4.0);
            EXPECT_EQ(flash[0].raw.limit, 3.0);
        }
    }
}

TEST(QcEventRules, LevelsCountWhenMoreThanOnePercentLiesOutside) {
    Events ctx = open();
    const auto events = run(ctx.get(), 50, [](uint64_t f, QCRECORD &r) {
        if (f >= 10 && f < 15) r.luma.aboveTolerance = 0.004; // specular highlights
        if (f >= 20 && f < 25) r.luma.aboveTolerance = 0.03;
    });
    const auto range = ofKind(events, "range");
    ASSERT_EQ(range.size(), 1u);
    EXPECT_EQ(range[0].first, 20u);
    EXPECT_EQ(range[0].last, 24u);
    EXPECT_DOUBLE_EQ(range[0].raw.value, 0.03);
    EXPECT_DOUBLE_EQ(range[0].raw.limit, 0.01);
}

TEST(QcEventRules, SwitchedOffKindsMakeNoEvents) {
    Events ctx = open();
    ASSERT_EQ(kxqcEventsEnableKind(ctx.get(), KXQC_EVENT_BLACK, 0), 0);
    const auto events = run(ctx.get(), 100, [](uint64_t f, QCRECORD &r) {
        if (f >= 10 && f < 60) makeBlack(r);
    });
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(kxqcEventsEnableKind(ctx.get(), KXQC_EVENT_KIND_COUNT, 0), -1);
}

// ---- evidence from surfaces ---------------------------------------------------------------

// An irregular texture (smoothed noise) that moves a few pixels per frame, as camera footage does.
QcFrame movingTexture(uint32_t w, uint32_t h, uint64_t frame) {
    static const std::vector<uint8_t> field = [] {
        std::mt19937 rng(7);
        std::vector<uint8_t> v(1024 * 1024);
        for (uint8_t &b : v) b = static_cast<uint8_t>(80 + rng() % 81);
        return v;
    }();
    auto at = [&](uint32_t x, uint32_t y) {
        return static_cast<uint32_t>(field[(y % 1024) * 1024 + x % 1024]);
    };
    QcFrame f(KX_SURFACE_UYVY, w, h);
    const uint32_t dx = static_cast<uint32_t>(frame * 3), dy = static_cast<uint32_t>(frame);
    f.paint([&](uint32_t x, uint32_t y) {
        const uint32_t X = x + dx, Y = y + dy;
        return QcSample{(at(X, Y) + at(X + 1, Y) + at(X, Y + 1) + at(X + 1, Y + 1)) / 4, 128, 128};
    });
    return f;
}

struct Analysed {
    std::vector<Ev> events;
};

// Runs frames through the sequence interface and the event layer with their surfaces.
// The previous picture is the surface pushed as the current one before, or (previousAsCopy) a
// copy of it in a surface of its own, as a host that keeps its own copy hands it over.
Analysed analyse(uint64_t frames, const std::function<QcFrame(uint64_t)> &make,
                 const char *rules = "broadcast",
                 const std::vector<std::pair<const char *, double>> &limits = {}, bool previousAsCopy = false) {
    Events ctx = open(rules);
    for (const auto &[name, value] : limits) EXPECT_EQ(kxqcEventsSetLimit(ctx.get(), name, value), 0) << name;
    std::unique_ptr<kxqcThreaded, decltype(&kxqcThreadedClose)> seq(kxqcThreadedOpen(), kxqcThreadedClose);
    std::unique_ptr<QcFrame> prev;
    for (uint64_t f = 0; f < frames; ++f) {
        auto cur = std::make_unique<QcFrame>(make(f));
        QCRECORD r;
        std::memset(&r, 0, sizeof r);
        EXPECT_EQ(kxqcThreadedVideoFrame(seq.get(), cur->draw(), prev ? prev->draw() : nullptr, &r, 0, 0), 0);
        if (previousAsCopy && prev) prev = std::make_unique<QcFrame>(*prev);
        EXPECT_EQ(kxqcEventsPush(ctx.get(), &r, f, cur->draw(), prev ? prev->draw() : nullptr), 0);
        prev = std::move(cur);
    }
    kxqcEventsFinish(ctx.get());
    return {drain(ctx.get())};
}

// Luma rows read straight from UYVY and v210 lines give what the surface's own per-pixel reader
// gives, for spans that start and end inside a v210 group of six and for sampled columns.
TEST(QcEventEvidence, LumaRowsMatchTheSurfaceReader) {
    std::mt19937 rng(3);
    for (const uint32_t layout : {uint32_t(KX_SURFACE_UYVY), uint32_t(KX_SURFACE_V210)}) {
        QcFrame f(layout, 100, 3);
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 100; ++x) f.setLuma(x, y, uint32_t(rng() % (f.maxCode() + 1)));
        const KXPixel &s = *f.pixel();
        struct Span {
            uint32_t x0, x1, step;
        } spans[] = {{0, 100, 1}, {1, 100, 1}, {5, 13, 1}, {7, 96, 1}, {6, 12, 1}, {3, 4, 1}, {0, 100, 8}, {2, 99, 4}, {5, 100, 7}, {1, 100, 3}, {0, 100, 2000}};
        for (const Span &sp : spans) {
            std::vector<uint16_t> row;
            kxv::qcev::lumaRow(s, 1, sp.x0, sp.x1, sp.step, row);
            std::vector<uint16_t> want;
            for (uint32_t x = sp.x0; x < sp.x1; x += sp.step) {
                uint32_t Y, U, V, A;
                s.readPixel10(x, 1, &Y, &U, &V, &A);
                want.push_back(uint16_t(Y));
            }
            EXPECT_EQ(row, want) << "layout " << layout << ", x " << sp.x0 << "-" << sp.x1 << " step " << sp.step;
        }
    }
}

// The luma of a picture is read once and kept for the next frame, whose previous picture it is:
// handing that picture over as the same surface or as a copy gives the same events. Interlaced
// texture (field evidence on both pictures), a partial line dropout (line streaks) and a cut (the
// histogram), in 8-bit and 10-bit layouts.
TEST(QcEventEvidence, ThePreviousPictureAsTheSameSurfaceOrACopyGivesTheSameEvents) {
    const uint32_t W = 320, H = 240;
    struct Material {
        const char *name;
        bool interlaced; // fields of two moments woven (else progressive, with a streak and a cut)
        const char *expect;
    } materials[] = {{"interlaced", true, "combing"}, {"progressive", false, "dropout"}};
    for (const Material &m : materials)
        for (const uint32_t layout : {uint32_t(KX_SURFACE_UYVY), uint32_t(KX_SURFACE_V210)}) {
            SCOPED_TRACE(std::string(m.name) + (layout == KX_SURFACE_V210 ? ", 10-bit" : ", 8-bit"));
            auto make = [&](uint64_t f) {
                const uint64_t t = f < 20 ? 2 * f : 500 + 2 * f; // a cut at frame 20
                const QcFrame early = movingTexture(W, H, t), late = movingTexture(W, H, t + 1);
                QcFrame out(layout, W, H);
                for (uint32_t y = 0; y < H; ++y)
                    for (uint32_t x = 0; x < W; ++x)
                        out.setLuma(x, y, out.code((m.interlaced && y % 2 ? late : early).get(x, y).y));
                if (!m.interlaced && f == 12)
                    for (uint32_t x = 40; x < 280; ++x) out.setLuma(x, 101, out.code(16));
                return out;
            };
            const Analysed same = analyse(40, make), copies = analyse(40, make, "broadcast", {}, true);
            EXPECT_FALSE(ofKind(copies.events, m.expect).empty()) << m.expect;
            ASSERT_EQ(same.events.size(), copies.events.size());
            for (size_t i = 0; i < same.events.size(); ++i) {
                EXPECT_EQ(same.events[i].key, copies.events[i].key) << i;
                EXPECT_EQ(same.events[i].first, copies.events[i].first) << same.events[i].key;
                EXPECT_EQ(same.events[i].last, copies.events[i].last) << same.events[i].key;
                EXPECT_EQ(same.events[i].raw.value, copies.events[i].raw.value) << same.events[i].key;
            }
        }
}

TEST(QcEventEvidence, AStuckPixelIsFoundWithItsPositionWhileTheTextureMoves) {
    const uint32_t W = 320, H = 240;
    const auto a = analyse(60, [&](uint64_t f) {
        QcFrame fr = movingTexture(W, H, f);
        if (f >= 10 && f < 50) fr.setLuma(101, 77, 235);
        // A clipped highlight: a white 3 x 3 patch fixed on the picture, never a stuck pixel.
        for (uint32_t y = 150; y < 153; ++y)
            for (uint32_t x = 200; x < 203; ++x) fr.setLuma(x, y, 235);
        // A white pixel on the picture's edge line.
        fr.setLuma(0, 30, 235);
        return fr;
    });
    const auto stuck = ofKind(a.events, "stuck");
    ASSERT_EQ(stuck.size(), 1u);
    EXPECT_EQ(stuck[0].raw.whereType, KXQC_WHERE_POINTS);
    ASSERT_EQ(stuck[0].raw.pointCount, 1u);
    EXPECT_EQ(stuck[0].raw.points[0].x, 101u);
    EXPECT_EQ(stuck[0].raw.points[0].y, 77u);
    // Found on its second frame (the first differs from the picture before it), which shows it
    // was already there: the event begins with the first planted frame.
    EXPECT_EQ(stuck[0].first, 10u);
    EXPECT_GE(stuck[0].last, 48u);
}

TEST(QcEventEvidence, StuckPixelsOneAfterTheOtherAreTwoEvents) {
    const auto a = analyse(80, [&](uint64_t f) {
        QcFrame fr = movingTexture(320, 240, f);
        if (f >= 10 && f < 40) fr.setLuma(101, 77, 235);
        if (f >= 40 && f < 70) fr.setLuma(230, 160, 235);
        return fr;
    });
    const auto stuck = ofKind(a.events, "stuck");
    ASSERT_EQ(stuck.size(), 2u);
    EXPECT_EQ(stuck[0].raw.points[0].x, 101u);
    EXPECT_EQ(stuck[1].raw.points[0].x, 230u);
    EXPECT_EQ(stuck[0].first, 10u);
    EXPECT_NEAR(static_cast<double>(stuck[0].last), 39.0, 1.0);
    EXPECT_EQ(stuck[1].first, 40u);
    EXPECT_NEAR(static_cast<double>(stuck[1].last), 69.0, 1.0);
}

TEST(QcEventEvidence, APartialLineDropoutGivesItsLinesAndColumns) {
    const uint32_t W = 640, H = 360;
    // On texture, and across a black patch (the streak's own level) that hides a third of it.
    for (const bool patch : {false, true}) {
        SCOPED_TRACE(patch ? "across a patch of its level" : "on texture");
        const auto a = analyse(20, [&](uint64_t f) {
            QcFrame fr = movingTexture(W, H, f);
            // A static dark wire across the picture: in every frame, not a dropout.
            for (uint32_t x = 0; x < W; ++x) fr.setLuma(x, 300, 30);
            if (patch)
                for (uint32_t y = 110; y < 140; ++y)
                    for (uint32_t x = 180; x < 260; ++x) fr.setLuma(x, y, 16);
            if (f == 8)
                for (uint32_t x = 100; x < 340; ++x) fr.setLuma(x, 123, 16);
            return fr;
        });
        const auto dropouts = ofKind(a.events, "dropout");
        for (const Ev &e : dropouts) SCOPED_TRACE(std::to_string(e.first) + " " + e.raw.detail);
        ASSERT_EQ(dropouts.size(), 1u) << dropouts.front().first << " " << dropouts.front().raw.detail;
        EXPECT_EQ(dropouts[0].first, 8u);
        EXPECT_EQ(dropouts[0].last, 8u);
        EXPECT_EQ(dropouts[0].raw.whereType, KXQC_WHERE_LINES);
        EXPECT_EQ(dropouts[0].raw.top, 123u);
        EXPECT_EQ(dropouts[0].raw.height, 1u);
        // Columns sampled every 4th: the span is found within a sample step.
        EXPECT_NEAR(dropouts[0].raw.left, 100.0, 4.0);
        EXPECT_NEAR(dropouts[0].raw.left + dropouts[0].raw.width, 340.0, 8.0);
    }
}

// Fields of a smooth pattern panning one pixel per field, woven top field first, bottom field
// first, or both from one picture (progressive): the sign of the evidence gives the order.
TEST(QcEventEvidence, FieldOrderFromThePictures) {
    const uint32_t W = 320, H = 240;
    auto picture = [&](uint64_t t) {
        QcFrame f(KX_SURFACE_UYVY, W, H);
        f.paint([&](uint32_t x, uint32_t y) {
            const double u = 2.0 * M_PI * (static_cast<double>(x) + static_cast<double>(t)) / 48.0;
            return QcSample{
                static_cast<uint32_t>(128.0 + 60.0 * std::sin(u) * std::cos(2.0 * M_PI * y / 40.0)), 128,
                128};
        });
        return f;
    };
    auto woven = [&](uint64_t frame, int order) { // 0 progressive, 2 top first, 3 bottom first
        const QcFrame early = picture(2 * frame), late = picture(2 * frame + 1);
        QcFrame out = early;
        for (uint32_t y = 0; y < H; ++y) {
            const bool lateField = order == 2 ? y % 2 == 1 : order == 3 ? y % 2 == 0 : false;
            if (lateField)
                for (uint32_t x = 0; x < W; ++x) out.setLuma(x, y, late.get(x, y).y);
        }
        return out;
    };
    struct Case {
        const char *name;
        int order;
        double low, high;
    } cases[] = {{"top field first", 2, -10.0, -0.08},
                 {"bottom field first", 3, 0.08, 10.0},
                 {"progressive", 0, -0.04, 0.04}};
    for (const Case &c : cases) {
        QcFrame prev = woven(5, c.order), cur = woven(6, c.order);
        const double e = kxv::qcev::fieldOrderEvidence(*cur.pixel(), *prev.pixel());
        EXPECT_GE(e, c.low) << c.name;
        EXPECT_LE(e, c.high) << c.name;
    }
}

// A stuck pixel is found from its first frame even where the record does not count it (just
// below the code limit it counts at), and a stretch on a patch of its own level, where it cannot
// be told apart, joins its track when it shows again; where it never does, the event ends with
// the last frame that shows it.
TEST(QcEventEvidence, StuckPixelBoundaries) {
    struct Case {
        const char *name;
        uint32_t level;            // 8-bit code of the stuck pixel
        uint64_t hideFrom, hideTo; // a 7 x 7 patch of its level around it, frames [from, to)
        uint64_t first, last;      // the event expected
    } cases[] = {
        {"just below the record's code limit", 228, 0, 0, 10, 59},
        {"hidden on a patch of its level, then shown again", 235, 25, 40, 10, 59},
        {"hidden on a patch of its level up to its end", 235, 40, 70, 10, 39},
    };
    for (const Case &c : cases) {
        const auto a = analyse(80, [&](uint64_t f) {
            QcFrame fr = movingTexture(320, 240, f);
            if (f >= c.hideFrom && f < c.hideTo)
                for (uint32_t y = 74; y < 81; ++y)
                    for (uint32_t x = 98; x < 105; ++x) fr.setLuma(x, y, c.level);
            if (f >= 10 && f < 60) fr.setLuma(101, 77, c.level);
            return fr;
        });
        const auto stuck = ofKind(a.events, "stuck");
        ASSERT_EQ(stuck.size(), 1u) << c.name;
        EXPECT_EQ(stuck[0].first, c.first) << c.name;
        EXPECT_EQ(stuck[0].last, c.last) << c.name;
    }
}

// Blocks of one level each (a coarse quantiser's DC-only blocks) are blocking, inside pillarbox
// bars too; the edges of pillarbox bars and of a flat patch that fall on the 8-pixel grid are not.
TEST(QcEventEvidence, BlockingIsNotTheOutlineOfBarsOrFlatPatches) {
    struct Case {
        const char *name;
        bool blocks, bars, patch, event;
    } cases[] = {
        {"pillarbox bars and a flat patch on the grid", false, true, true, false},
        {"coding blocks", true, false, false, true},
        {"coding blocks inside pillarbox bars", true, true, false, true},
    };
    const uint32_t W = 320, H = 240;
    for (const Case &c : cases) {
        const auto a = analyse(50, [&](uint64_t f) {
            QcFrame fr = movingTexture(W, H, f);
            if (c.blocks) {
                std::mt19937 rng(static_cast<uint32_t>(f + 1));
                for (uint32_t by = 0; by < H; by += 8)
                    for (uint32_t bx = 0; bx < W; bx += 8) {
                        const uint32_t v = 60 + rng() % 141;
                        for (uint32_t y = by; y < by + 8; ++y)
                            for (uint32_t x = bx; x < bx + 8; ++x) fr.setLuma(x, y, v);
                    }
            }
            if (c.patch)
                for (uint32_t y = 64; y < 128; ++y)
                    for (uint32_t x = 128; x < 192; ++x) fr.setLuma(x, y, 250);
            if (c.bars)
                for (uint32_t y = 0; y < H; ++y)
                    for (uint32_t x = 0; x < W; ++x)
                        if (x < 64 || x >= W - 64) fr.set(x, y, 16, 128, 128);
            return fr;
        });
        EXPECT_EQ(ofKind(a.events, "blocky").size(), c.event ? 1u : 0u) << c.name;
    }
}

// 3:2 pulldown repeats one field on two pictures of every five, the repeated field unchanged but
// for noise while the other changes clearly. Fields that now and then change a little less than
// the other, below the record's static limit, are not a cadence.
TEST(QcEventEvidence, PulldownNeedsTheRepeatedFieldSignature) {
    const uint32_t W = 320, H = 240;
    auto weave = [&](const QcFrame &top, const QcFrame &bottom) {
        QcFrame out = top;
        for (uint32_t y = 1; y < H; y += 2)
            for (uint32_t x = 0; x < W; ++x) out.setLuma(x, y, bottom.get(x, y).y);
        return out;
    };
    // Film frames A B C D pulled down to AA BB BC CD DD.
    auto pulldown = [&](uint64_t f) {
        static const int top[5] = {0, 1, 1, 2, 3}, bottom[5] = {0, 1, 2, 3, 3};
        const uint64_t film = 4 * (f / 5);
        return weave(movingTexture(W, H, film + top[f % 5]), movingTexture(W, H, film + bottom[f % 5]));
    };
    // A still texture whose fields change by grain of about one code, every third picture the top
    // field by a tenth of that (a mean change below the record's static limit).
    std::unique_ptr<QcFrame> last;
    auto grain = [&](uint64_t f) {
        QcFrame fr = last ? *last : movingTexture(W, H, 0);
        const QcFrame base = movingTexture(W, H, 0);
        std::mt19937 rng(static_cast<uint32_t>(f + 11));
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                const bool quiet = f % 3 == 0 && y % 2 == 0;
                if (quiet && rng() % 10 != 0) continue;
                fr.setLuma(x, y, base.get(x, y).y + rng() % 3);
            }
        last = std::make_unique<QcFrame>(fr);
        return fr;
    };
    struct Case {
        const char *name;
        std::function<QcFrame(uint64_t)> make;
        size_t events;
    } cases[] = {{"3:2 pulldown", pulldown, 1}, {"grain below the static limit", grain, 0}};
    for (const Case &c : cases) {
        const auto a = analyse(60, c.make);
        const auto cadence = ofKind(a.events, "cadence");
        ASSERT_EQ(cadence.size(), c.events) << c.name;
        if (c.events) {
            EXPECT_NE(std::string(cadence[0].raw.detail).find("3:2"), std::string::npos)
                << cadence[0].raw.detail;
            EXPECT_LE(cadence[0].first, 2u);
            EXPECT_GE(cadence[0].last, 57u);
        }
    }
}

// Slow interlaced motion under grain, top field first but bottom field first over frames 40-79:
// a smooth pattern panning a tenth of a pixel per field, with grain of up to 7 codes drawn anew
// for each field.
QcFrame weakFieldOrderChange(uint64_t f) {
    const uint32_t W = 320, H = 240;
    auto field = [&](QcFrame &out, double t, bool odd, uint32_t seed) {
        std::mt19937 rng(seed);
        for (uint32_t y = odd ? 1 : 0; y < H; y += 2)
            for (uint32_t x = 0; x < W; ++x) {
                const double u = 2.0 * M_PI * (static_cast<double>(x) + 0.2 * t) / 48.0;
                const double v = 128.0 + 60.0 * std::sin(u) * std::cos(2.0 * M_PI * y / 80.0);
                out.setLuma(x, y, static_cast<uint32_t>(v) + rng() % 8);
            }
    };
    QcFrame out(KX_SURFACE_UYVY, W, H);
    out.fill(128, 128, 128);
    const bool bottomFirst = f >= 40 && f < 80;
    const double early = 2.0 * static_cast<double>(f), late = early + 1.0;
    field(out, bottomFirst ? late : early, false, static_cast<uint32_t>(2 * f));
    field(out, bottomFirst ? early : late, true, static_cast<uint32_t>(2 * f + 1));
    return out;
}

// Each field's evidence of the order is weak, and a window centred on the change of order mixes
// both orders. The changed stretch is found within 2 frames.
TEST(QcEventEvidence, AChangeOfFieldOrderUnderWeakEvidence) {
    const auto a = analyse(120, weakFieldOrderChange);
    const auto order = ofKind(a.events, "fieldorder");
    ASSERT_EQ(order.size(), 1u);
    EXPECT_NEAR(static_cast<double>(order[0].first), 40.0, 2.0);
    EXPECT_NEAR(static_cast<double>(order[0].last), 79.0, 2.0);
}

TEST(QcEventEvidence, CleanMovingTextureRaisesNothing) {
    const auto a = analyse(60, [](uint64_t f) { return movingTexture(320, 240, f); });
    for (const Ev &e : a.events)
        ADD_FAILURE() << e.key << " " << e.first << "-" << e.last << " " << e.raw.detail;
}

// Each limit of the pixel tests, set by name as a rule file sets it, changes what a small fixture
// gives: the fixture's events with the defaults, then with the limit moved past the fixture.
TEST(QcEventLimits, PixelTestLimitsChangeTheOutcome) {
    const uint32_t W = 192, H = 144;
    // A white pixel (8-bit `level`) stuck over frames 10-59 on the moving texture; with `hide`, a
    // 7 x 7 patch of its level around it over frames 25-39.
    auto stuckPixel = [&](uint32_t level, bool hide) {
        return [=](uint64_t f) {
            QcFrame fr = movingTexture(W, H, f);
            if (hide && f >= 25 && f < 40)
                for (uint32_t y = 74; y < 81; ++y)
                    for (uint32_t x = 98; x < 105; ++x) fr.setLuma(x, y, level);
            if (f >= 10 && f < 60) fr.setLuma(101, 77, level);
            return fr;
        };
    };
    // Blocks of one random level each (DC-only coding blocks) on every frame.
    auto codingBlocks = [&](uint64_t f) {
        QcFrame fr(KX_SURFACE_UYVY, W, H);
        std::mt19937 rng(static_cast<uint32_t>(f + 1));
        for (uint32_t by = 0; by < H; by += 8)
            for (uint32_t bx = 0; bx < W; bx += 8) {
                const uint32_t v = 60 + rng() % 141;
                for (uint32_t y = by; y < by + 8; ++y)
                    for (uint32_t x = bx; x < bx + 8; ++x) fr.set(x, y, v, 128, 128);
            }
        return fr;
    };
    // Film frames A B C D pulled down to AA BB BC CD DD (the top field repeated on the third
    // picture, the bottom on the fifth); with `broken`, the top field of every third third picture
    // is a new picture, so that 5 of the 6 repeats of any 15 pictures remain. The repeated field
    // differs by grain only.
    auto pulldown = [&](bool broken) {
        return [=](uint64_t f) {
            static const int top[5] = {0, 1, 1, 2, 3}, bottom[5] = {0, 1, 2, 3, 3};
            const uint64_t film = 4 * (f / 5);
            const uint64_t t = broken && f % 15 == 2 ? film + 500 : film + top[f % 5];
            QcFrame out = movingTexture(W, H, t);
            const QcFrame b = movingTexture(W, H, film + bottom[f % 5]);
            // Grain of up to 2 codes drawn anew for each picture: a repeated field changes a little.
            std::mt19937 rng(static_cast<uint32_t>(f + 3));
            for (uint32_t y = 0; y < H; ++y)
                for (uint32_t x = 0; x < W; ++x)
                    out.setLuma(x, y, (y % 2 ? b.get(x, y).y : out.get(x, y).y) + rng() % 3);
            return out;
        };
    };
    struct Case {
        const char *name;
        std::function<QcFrame(uint64_t)> make;
        const char *kind;
        std::vector<std::pair<const char *, double>> limits;
        size_t events;
    };
    // clang-format off
    const Case cases[] = {
        {"stuck pixel", stuckPixel(235, false), "stuck", {}, 1},
        {"contrast above the pixel's", stuckPixel(235, false), "stuck", {{"stuck.contrast", 600}}, 0},
        {"neighbour step above the pixel's", stuckPixel(235, false), "stuck", {{"stuck.peak", 600}}, 0},
        // 228 of 8-bit is 912 of 10-bit: 28 codes from white.
        {"just below white", stuckPixel(228, false), "stuck", {}, 1},
        {"just below white, near-level 20", stuckPixel(228, false), "stuck", {{"stuck.nearLevel", 20}}, 0},
        // Hidden for 0.6 s: with 0.2 s the track breaks in two, each shorter than stuck.minSeconds.
        {"hidden 0.6 s", stuckPixel(235, true), "stuck", {}, 1},
        {"hidden 0.6 s, followed 0.2 s", stuckPixel(235, true), "stuck", {{"stuck.hiddenSeconds", 0.2}}, 0},
        // Flat blocks whose levels differ by blocky.outlineStep or more: an outline where the
        // block beside one is the same flat area (within blocky.flatStep).
        {"coding blocks", codingBlocks, "blocky", {}, 1},
        {"coding blocks, outline step 0", codingBlocks, "blocky", {{"blocky.outlineStep", 0}}, 1},
        {"coding blocks, outline step 0, flat step 1023", codingBlocks, "blocky",
         {{"blocky.outlineStep", 0}, {"blocky.flatStep", 1023}}, 0},
        {"coding blocks, outline step 0, flat step 1023, no block flat", codingBlocks, "blocky",
         {{"blocky.outlineStep", 0}, {"blocky.flatStep", 1023}, {"blocky.flatRange", -1}}, 1},
        {"3:2 pulldown", pulldown(false), "cadence", {}, 1},
        {"3:2 pulldown, repeat ratio 1000", pulldown(false), "cadence", {{"cadence.repeatRatio", 1000}}, 0},
        {"3:2 pulldown, repeat margin 1023", pulldown(false), "cadence", {{"cadence.repeatMargin", 1023}}, 0},
        // 60 pictures never fill a window of 20 periods.
        {"3:2 pulldown, 20 periods", pulldown(false), "cadence", {{"cadence.periods", 20}}, 0},
        {"3:2 pulldown, 5 of 6 repeats", pulldown(true), "cadence", {}, 1},
        {"3:2 pulldown, 5 of 6 repeats, all needed", pulldown(true), "cadence", {{"cadence.repeatShare", 1.0}}, 0},
        // Interlaced fields told by their evidence alone: enough clear pictures that agree.
        {"weak interlaced motion", weakFieldOrderChange, "combing", {}, 1},
        {"weak interlaced motion, 1000 clear pictures", weakFieldOrderChange, "combing",
         {{"fieldorder.clearFrames", 1000}}, 0},
        {"weak interlaced motion, clear pictures of one picture's time", weakFieldOrderChange, "combing",
         {{"fieldorder.clearSeconds", 0.04}}, 0},
        {"weak interlaced motion, more than all agreeing", weakFieldOrderChange, "combing",
         {{"fieldorder.clearAgree", 1.01}}, 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        const auto a = analyse(60, c.make, "broadcast", c.limits);
        const auto got = ofKind(a.events, c.kind);
        EXPECT_EQ(got.size(), c.events) << c.name << (got.empty() ? "" : got[0].raw.detail);
    }
}

// 8-bit narrow-range BT.601 Y, Cb, Cr of an RGB colour at `amplitude` (ITU-R BT.601 equations).
QcSample bt601(double r, double g, double b, double amplitude) {
    r *= amplitude, g *= amplitude, b *= amplitude;
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    auto code = [](double v) { return static_cast<uint32_t>(std::lround(v)); };
    return QcSample{code(16 + 219 * y), code(128 + 224 * (b - y) / 1.772), code(128 + 224 * (r - y) / 1.402)};
}

// Test patterns whose lower part is not bars: the seven 75 % bars (white, yellow, cyan, green,
// magenta, red, blue) over the upper two thirds, then the reversed blue castellations and a
// white and black PLUGE strip (SMPTE EG 1); in the HD form 40 % grey side bars of one eighth of
// the width each flank the bars (SMPTE RP 219). Held still, they are bars, never a freeze.
TEST(QcEventEvidence, BarsOfAPatternWithALowerPartAreBarsNotFrozen) {
    const double rgb[7][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}};
    const double castle[7][3] = {{0, 0, 1}, {0, 0, 0}, {1, 0, 1}, {0, 0, 0}, {0, 1, 1}, {0, 0, 0}, {1, 1, 1}};
    for (const bool hd : {false, true}) {
        const uint32_t W = 448, H = 252;
        const auto a = analyse(40, [&](uint64_t) {
            QcFrame f(KX_SURFACE_UYVY, W, H);
            f.paint([&](uint32_t x, uint32_t y) {
                const uint32_t side = hd ? W / 8 : 0;
                if (x < side || x >= W - side) return bt601(0.4, 0.4, 0.4, 1.0);
                const uint32_t bar = (x - side) * 7 / (W - 2 * side);
                if (y < H * 2 / 3) return bt601(rgb[bar][0], rgb[bar][1], rgb[bar][2], 0.75);
                if (y < H * 3 / 4) return bt601(castle[bar][0], castle[bar][1], castle[bar][2], 0.75);
                return x < W / 3 ? bt601(1, 1, 1, 1.0) : bt601(0, 0, 0, 1.0);
            });
            return f;
        });
        const auto bars = ofKind(a.events, "bars");
        ASSERT_EQ(bars.size(), 1u) << (hd ? "HD" : "SD");
        EXPECT_EQ(bars[0].first, 0u);
        EXPECT_EQ(bars[0].last, 39u);
        EXPECT_NE(std::string(bars[0].raw.detail).find("75%"), std::string::npos) << bars[0].raw.detail;
        EXPECT_TRUE(ofKind(a.events, "frozen").empty()) << (hd ? "HD" : "SD");
    }
}

// ---- the strict rule set ---------------------------------------------------------------------

TEST(QcEventStrict, EveryFindingOfTheRecordIsAnEvent) {
    Events ctx = open("strict");
    const auto events = run(ctx.get(), 20, [](uint64_t f, QCRECORD &r) {
        if (f >= 2 && f <= 4) r.blackFrame.status = 2;
        if (f == 6) r.blackFrame.status = 2;
        if (f <= 1) r.colourBars.status = 2, r.colourBars.barInfo[0] = 1;
        if (f == 2) r.colourBars.status = 2, r.colourBars.barInfo[0] = 2;
        // Frozen from picture 10; the run verdict is reached on its third picture.
        if (f >= 10 && f <= 13) r.frozenFrame.status = 2, r.frozenFrame.runVerdict = f >= 12 ? 2 : 1;
        if (f == 16) r.sceneChange.status = 2;
    });
    std::vector<std::string> got;
    for (const Ev &e : events)
        got.push_back(e.key + " " + std::to_string(e.first) + "-" + std::to_string(e.last));
    EXPECT_EQ(got, (std::vector<std::string>{"bars 0-1", "bars 2-2", "black 2-4", "black 6-6", "frozen 10-13",
                                             "scene 16-16"}));
}

TEST(QcEventStrict, FlashRiskCoversTheFlashPicturesOfFailingWindows) {
    const std::vector<uint64_t> flashes = {0, 40, 50, 60, 61, 62, 100};
    Events ctx = open("strict");
    const auto events = run(ctx.get(), 110, [&](uint64_t f, QCRECORD &r) {
        if (std::find(flashes.begin(), flashes.end(), f) != flashes.end()) r.flash.lumaFlashStatus = 2;
        uint32_t inWindow = 0;
        for (uint64_t x : flashes) inWindow += x <= f && x + 30 > f;
        r.flash.lumaFlashCount = inWindow;
        r.flash.lumaFlashVerdict = inWindow >= 3 ? 2 : 1;
    });
    const auto flash = ofKind(events, "flash");
    ASSERT_EQ(flash.size(), 1u);
    EXPECT_EQ(flash[0].first, 40u);
    EXPECT_EQ(flash[0].last, 62u);
}

// ---- the exports -----------------------------------------------------------------------------

TEST(QcEventExports, BadArgumentsGiveTheDocumentedResults) {
    EXPECT_EQ(kxqcEventsOpen("lenient", 25, 1), nullptr);
    EXPECT_EQ(kxqcEventsOpen("broadcast", 0, 1), nullptr);
    EXPECT_EQ(kxqcEventsOpen("broadcast", 25, 0), nullptr);
    Events def(kxqcEventsOpen(nullptr, 25, 1));
    EXPECT_NE(def, nullptr);

    Events ctx = open();
    QCRECORD r = plainRecord();
    EXPECT_EQ(kxqcEventsPush(ctx.get(), nullptr, 0, nullptr, nullptr), -1);
    EXPECT_EQ(kxqcEventsPush(nullptr, &r, 0, nullptr, nullptr), -1);
    EXPECT_EQ(kxqcEventsPush(ctx.get(), &r, 5, nullptr, nullptr), 0);
    EXPECT_EQ(kxqcEventsPush(ctx.get(), &r, 5, nullptr, nullptr), -1) << "frame index must increase";
    EXPECT_EQ(kxqcEventsPush(ctx.get(), &r, 4, nullptr, nullptr), -1);
    EXPECT_EQ(kxqcEventsAddFileEvent(ctx.get(), KXQC_EVENT_KIND_COUNT, 0, "x"), -1);
    EXPECT_EQ(kxqcEventsNext(ctx.get(), nullptr), -1);
    EXPECT_EQ(kxqcEventsFinish(nullptr), -1);
    EXPECT_EQ(kxqcEventsFinish(ctx.get()), 0);
    EXPECT_EQ(kxqcEventsPush(ctx.get(), &r, 6, nullptr, nullptr), -1) << "no push after finish";
    EXPECT_EQ(kxqcEventsClose(nullptr), 0);
}

TEST(QcEventExports, FileEventsKeepTheirTextCutAtACharacterBoundary) {
    Events ctx = open();
    std::string detail(126, 'a');
    detail += "\xC3\xA9\xC3\xA9"; // two 2-byte characters across the 127-byte limit
    ASSERT_EQ(kxqcEventsAddFileEvent(ctx.get(), KXQC_EVENT_TRUNCATED, 41, detail.c_str()), 0);
    ASSERT_EQ(kxqcEventsAddFileEvent(ctx.get(), KXQC_EVENT_METADATA, 0, nullptr), 0);
    kxqcEventsFinish(ctx.get());
    const auto events = drain(ctx.get());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].key, "metadata"); // ordered by frame
    EXPECT_STREQ(events[0].raw.detail, "");
    EXPECT_EQ(events[1].key, "truncated");
    EXPECT_EQ(events[1].first, 41u);
    EXPECT_EQ(events[1].raw.severity, KXQC_SEVERITY_FAILURE);
    EXPECT_EQ(std::strlen(events[1].raw.detail), 126u) << "the cut character is dropped whole";
}

} // namespace
} // namespace kxv::test
