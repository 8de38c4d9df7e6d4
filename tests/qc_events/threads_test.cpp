// kxqcEventsSetThreads: the analyser and the pixel searches of a push run side by side, and the
// events, their order and the per-picture measures are those of the calling thread alone.
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

// Moving smoothed noise with planted defects that wake every rule that reads pixels: a stuck
// pixel, a partial line dropout, a red stripe outside the RGB gamut, a flash burst for the
// photosensitivity analyser, a cut, and coarse blocks.
QcFrame material(uint32_t layout, uint64_t f) {
    const uint32_t W = 320, H = 240;
    static const std::vector<uint8_t> noise = [] {
        std::mt19937 rng(11);
        std::vector<uint8_t> v(512 * 512);
        for (uint8_t &b : v) b = static_cast<uint8_t>(70 + rng() % 91);
        return v;
    }();
    const uint32_t t = static_cast<uint32_t>(f < 70 ? 3 * f : 200 + 3 * f); // a cut at frame 70
    QcFrame out(layout, W, H);
    const bool bright = f >= 20 && f < 44 && (f / 2) % 2 == 0; // a flash every 4 pictures
    out.paint([&](uint32_t x, uint32_t y) {
        const uint32_t X = x + t, Y = y + t / 3;
        auto at = [&](uint32_t u, uint32_t w) { return uint32_t{noise[(w % 512) * 512 + u % 512]}; };
        uint32_t v = (at(X, Y) + at(X + 1, Y) + at(X, Y + 1) + at(X + 1, Y + 1)) / 4;
        if (f >= 80 && f < 90) v = at(X / 8 * 8, Y / 8 * 8); // blocks
        if (bright) v = std::min<uint32_t>(235, v + 90);
        return QcSample{out.code(v), out.code(128), out.code(128)};
    });
    if (f >= 5 && f < 60) out.setLuma(101, 77, out.code(235));
    if (f == 12)
        for (uint32_t x = 60; x < 260; ++x) out.setLuma(x, 123, out.code(16));
    if (f >= 50 && f < 64)
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 200; x < 240; ++x) out.set(x, y, out.code(128), out.code(128), out.code(240));
    return out;
}

struct Picture {
    std::vector<KXQCEVENT> events; // as they came out after this push
    int32_t gamutResult;
    double gamut;
    int32_t pseResult;
    KXPseFrame pse;
};

// Every push's output: the events drained after it (in the order they came) and the measures.
std::vector<Picture> run(uint32_t threads, const std::vector<QCRECORD> &records,
                         std::vector<QcFrame> &frames) {
    std::unique_ptr<kxqcEvents, Closer> ctx(kxqcEventsOpen("broadcast", 25, 1));
    EXPECT_EQ(kxqcEventsSetThreads(ctx.get(), threads), 0);
    std::vector<Picture> out;
    auto drain = [&](Picture &p) {
        KXQCEVENT e;
        while (kxqcEventsNext(ctx.get(), &e) == 1) p.events.push_back(e);
    };
    for (size_t f = 0; f < frames.size(); ++f) {
        EXPECT_EQ(
            kxqcEventsPush(ctx.get(), &records[f], f, frames[f].draw(), f ? frames[f - 1].draw() : nullptr),
            0);
        Picture p{};
        p.gamutResult = kxqcEventsLastGamutShare(ctx.get(), &p.gamut);
        p.pseResult = kxqcEventsLastPseFrame(ctx.get(), &p.pse);
        drain(p);
        out.push_back(p);
    }
    EXPECT_EQ(kxqcEventsFinish(ctx.get()), 0);
    out.emplace_back();
    drain(out.back());
    return out;
}

TEST(QcEventThreads, AnyThreadCountGivesTheEventsOfTheCallingThread) {
    for (const uint32_t layout : {uint32_t(KX_SURFACE_UYVY), uint32_t(KX_SURFACE_V210)}) {
        SCOPED_TRACE(layout == KX_SURFACE_V210 ? "10-bit" : "8-bit");
        std::vector<QcFrame> frames;
        std::vector<QCRECORD> records;
        std::unique_ptr<kxqcThreaded, decltype(&kxqcThreadedClose)> seq(kxqcThreadedOpen(),
                                                                        kxqcThreadedClose);
        for (uint64_t f = 0; f < 100; ++f) {
            frames.push_back(material(layout, f));
            QCRECORD r;
            std::memset(&r, 0, sizeof r);
            ASSERT_EQ(kxqcThreadedVideoFrame(seq.get(), frames.back().draw(),
                                             f ? frames[f - 1].draw() : nullptr, &r, 0, 0),
                      0);
            records.push_back(r);
        }
        const std::vector<Picture> one = run(1, records, frames);
        // The material wakes the rules whose work runs on the threads.
        std::vector<uint32_t> kinds;
        for (const Picture &p : one)
            for (const KXQCEVENT &e : p.events) kinds.push_back(e.kind);
        for (const uint32_t k :
             {KXQC_EVENT_STUCK, KXQC_EVENT_DROPOUT, KXQC_EVENT_GAMUT, KXQC_EVENT_FLASH, KXQC_EVENT_SCENE})
            EXPECT_NE(std::find(kinds.begin(), kinds.end(), k), kinds.end()) << "kind " << k;

        for (const uint32_t threads : {2u, 0u}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const std::vector<Picture> many = run(threads, records, frames);
            ASSERT_EQ(many.size(), one.size());
            for (size_t f = 0; f < one.size(); ++f) {
                const Picture &a = one[f], &b = many[f];
                ASSERT_EQ(a.events.size(), b.events.size()) << "after push " << f;
                for (size_t i = 0; i < a.events.size(); ++i)
                    EXPECT_EQ(std::memcmp(&a.events[i], &b.events[i], sizeof(KXQCEVENT)), 0)
                        << "push " << f << ", event " << i << ": " << a.events[i].detail << " / "
                        << b.events[i].detail;
                EXPECT_EQ(a.gamutResult, b.gamutResult) << f;
                if (a.gamutResult == 0) {
                    EXPECT_EQ(a.gamut, b.gamut) << f;
                }
                EXPECT_EQ(a.pseResult, b.pseResult) << f;
                if (a.pseResult == 0) {
                    EXPECT_EQ(std::memcmp(&a.pse, &b.pse, sizeof a.pse), 0) << f;
                }
            }
        }
    }
}

TEST(QcEventThreads, SetThreadsAnyTimeAndOnANullContext) {
    EXPECT_EQ(kxqcEventsSetThreads(nullptr, 2), -1);
    std::unique_ptr<kxqcEvents, Closer> ctx(kxqcEventsOpen("broadcast", 25, 1));
    std::unique_ptr<kxqcEvents, Closer> strict(kxqcEventsOpen("strict", 25, 1));
    EXPECT_EQ(kxqcEventsSetThreads(strict.get(), 4), 0);
    // Changed between pushes, the stream goes on as before.
    QcFrame a = material(KX_SURFACE_UYVY, 0), b = material(KX_SURFACE_UYVY, 1);
    QCRECORD r;
    std::memset(&r, 0, sizeof r);
    uint64_t frame = 0;
    for (const uint32_t threads : {4u, 1u, 3u}) {
        EXPECT_EQ(kxqcEventsSetThreads(ctx.get(), threads), 0);
        EXPECT_EQ(kxqcEventsPush(ctx.get(), &r, frame, (frame % 2 ? b : a).draw(), nullptr), 0);
        ++frame;
    }
    EXPECT_EQ(kxqcEventsFinish(ctx.get()), 0);
}

} // namespace
} // namespace kxv::test
