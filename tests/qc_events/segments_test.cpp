// The event layer cut into segments: what is still open (and from which frame), the field order
// judged from each frame's inputs by another context, and the photosensitivity ranges of a
// context that starts at a frame other than 0.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kxvideo/qc_events.h"
#include "kxvideo/qc_sequence.h"
#include "support/qc_frames.h"

namespace kxv::test {
namespace {

struct Closer {
    void operator()(kxqcEvents *c) const { kxqcEventsClose(c); }
};
using Events = std::unique_ptr<kxqcEvents, Closer>;

QCRECORD plainRecord() {
    QCRECORD r;
    std::memset(&r, 0, sizeof r);
    r.luma.mean = 0.5;
    r.lumaChange.meanAbsDiff = 0.02;
    r.frozenFrame.status = 1;
    r.blackFrame.status = r.whiteFrame.status = 1;
    r.colourBars.fitError = 1.0;
    return r;
}

std::vector<KXQCEVENT> drainAll(kxqcEvents *ctx) {
    std::vector<KXQCEVENT> out;
    KXQCEVENT e;
    while (kxqcEventsNext(ctx, &e) == 1) out.push_back(e);
    return out;
}

TEST(QcEventSegments, OpenSinceNamesTheFirstFrameOfWhatIsStillOpen) {
    Events ctx(kxqcEventsOpen("broadcast", 25, 1));
    uint64_t first = 0;
    EXPECT_EQ(kxqcEventsOpenSince(ctx.get(), 0, &first), 0) << "nothing pushed";
    // Black from frame 10 to 59 (two seconds), plain pictures after it.
    for (uint64_t f = 0; f < 80; ++f) {
        QCRECORD r = plainRecord();
        if (f >= 10 && f < 60) {
            r.blackFrame.status = 2;
            r.blackFrame.ratio = 1.0;
        }
        ASSERT_EQ(kxqcEventsPush(ctx.get(), &r, f, nullptr, nullptr), 0);
        ASSERT_EQ(kxqcEventsOpenSince(ctx.get(), 0, &first), 1) << f;
        if (f >= 11 && f < 60) {
            EXPECT_EQ(first, 10u) << "the open black run, at frame " << f;
            // From a later frame on, the run is not counted: its event begins before it.
            ASSERT_EQ(kxqcEventsOpenSince(ctx.get(), 11, &first), 1);
            EXPECT_EQ(first, f) << "only the last picture, a cut candidate, at frame " << f;
        } else {
            EXPECT_EQ(first, f) << "only the last picture, at frame " << f;
        }
    }
    EXPECT_EQ(kxqcEventsOpenSince(ctx.get(), 80, &first), 0) << "nothing from frame 80 on";
    EXPECT_EQ(kxqcEventsOpenSince(ctx.get(), 0, nullptr), -1);
    EXPECT_EQ(kxqcEventsOpenSince(nullptr, 0, &first), -1);
    Events strict(kxqcEventsOpen("strict", 25, 1));
    EXPECT_EQ(kxqcEventsOpenSince(strict.get(), 0, &first), -1) << "the strict rules judge records";
    EXPECT_EQ(kxqcEventsMemoryFrames(strict.get()), 0u);
    EXPECT_EQ(kxqcEventsMemoryFrames(nullptr), 0u);
    ASSERT_EQ(kxqcEventsFinish(ctx.get()), 0);
    EXPECT_EQ(kxqcEventsOpenSince(ctx.get(), 0, &first), -1) << "after finish";
}

TEST(QcEventSegments, FieldOrderJudgedFromTheFramesInputsIsTheStreamsOwn) {
    // Three seconds top field first, one second bottom field first, two seconds top field first:
    // the second is judged against the usual order of the whole stream.
    Events whole(kxqcEventsOpen("broadcast", 25, 1)), replay(kxqcEventsOpen("broadcast", 25, 1));
    for (uint64_t f = 0; f < 150; ++f) {
        QCRECORD r = plainRecord();
        r.fieldOrder.status = 2;
        r.fieldOrder.fieldOrder = f >= 75 && f < 100 ? 3 : 2;
        ASSERT_EQ(kxqcEventsPush(whole.get(), &r, f, nullptr, nullptr), 0);
        KXQCFIELDORDERFRAME in{};
        ASSERT_EQ(kxqcEventsLastFieldOrder(whole.get(), &in), 0);
        EXPECT_EQ(in.frame, f);
        ASSERT_EQ(kxqcEventsPushFieldOrder(replay.get(), &in), 0);
        EXPECT_EQ(kxqcEventsPushFieldOrder(replay.get(), &in), -1) << "a frame that does not increase";
    }
    ASSERT_EQ(kxqcEventsFinish(whole.get()), 0);
    ASSERT_EQ(kxqcEventsFinish(replay.get()), 0);
    std::vector<KXQCEVENT> want, got = drainAll(replay.get());
    for (const KXQCEVENT &e : drainAll(whole.get()))
        if (e.kind == KXQC_EVENT_FIELDORDER) want.push_back(e);
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(want[0].firstFrame, 75u);
    EXPECT_EQ(want[0].lastFrame, 99u);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(std::memcmp(&got[0], &want[0], sizeof got[0]), 0) << got[0].detail << " / " << want[0].detail;

    KXQCFIELDORDERFRAME f{};
    EXPECT_EQ(kxqcEventsPushFieldOrder(replay.get(), &f), -1) << "after finish";
    Events strict(kxqcEventsOpen("strict", 25, 1));
    EXPECT_EQ(kxqcEventsPushFieldOrder(strict.get(), &f), -1);
    EXPECT_EQ(kxqcEventsLastFieldOrder(strict.get(), &f), -1);
    EXPECT_EQ(kxqcEventsPushFieldOrder(nullptr, &f), -1);
}

TEST(QcEventSegments, PhotosensitivityRangesLieAtTheStreamsFrames) {
    // A grey field flashing to white on every other picture for two seconds, pushed once from frame
    // 0 and once from frame 1000: the same flash event, 1000 frames later.
    std::vector<QcFrame> frames;
    for (int i = 0; i < 100; ++i) {
        const bool white = i >= 25 && i < 75 && i % 2 == 1;
        frames.push_back(qcFlatFrame(KX_SURFACE_UYVY, 64, 32, white ? 235 : 60, 128, 128));
    }
    auto flashes = [&](uint64_t base) {
        Events ctx(kxqcEventsOpen("broadcast", 25, 1));
        std::unique_ptr<kxqcThreaded, decltype(&kxqcThreadedClose)> seq(kxqcThreadedOpen(),
                                                                        kxqcThreadedClose);
        for (size_t i = 0; i < frames.size(); ++i) {
            KXDraw *prev = i ? frames[i - 1].draw() : nullptr;
            QCRECORD r;
            std::memset(&r, 0, sizeof r);
            EXPECT_EQ(kxqcThreadedVideoFrame(seq.get(), frames[i].draw(), prev, &r, 0, 0), 0);
            EXPECT_EQ(kxqcEventsPush(ctx.get(), &r, base + i, frames[i].draw(), prev), 0);
        }
        kxqcEventsFinish(ctx.get());
        std::vector<KXQCEVENT> out;
        for (const KXQCEVENT &e : drainAll(ctx.get()))
            if (e.kind == KXQC_EVENT_FLASH) out.push_back(e);
        return out;
    };
    const std::vector<KXQCEVENT> at0 = flashes(0), at1000 = flashes(1000);
    ASSERT_EQ(at0.size(), 1u);
    EXPECT_GE(at0[0].firstFrame, 25u);
    EXPECT_LE(at0[0].lastFrame, 75u);
    ASSERT_EQ(at1000.size(), 1u);
    EXPECT_EQ(at1000[0].firstFrame, at0[0].firstFrame + 1000);
    EXPECT_EQ(at1000[0].lastFrame, at0[0].lastFrame + 1000);
}

} // namespace
} // namespace kxv::test
