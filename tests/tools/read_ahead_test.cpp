// The read-ahead source: the wrapped source's frames in order, its error where it fails, no read
// past the frame limit, and its findings once the reads are done.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "io/read_ahead.h"

namespace {

using namespace kxtool;

// Frames 0 .. available - 1 (one byte each, the index), then the end or, with `failAt`, an Error
// at that read.
struct ScriptedSource : FrameSource {
    uint64_t available, failAt;
    std::atomic<uint64_t> *reads;
    ScriptedSource(uint64_t n, uint64_t fail, std::atomic<uint64_t> *count)
        : available(n), failAt(fail), reads(count) {}
    bool next(Frame &frame) override {
        const uint64_t i = (*reads)++;
        if (i == failAt) throw Error("damaged frame " + std::to_string(i));
        if (i >= available) return false;
        frame.index = i;
        frame.data.assign(1, static_cast<uint8_t>(i));
        return true;
    }
    std::vector<FileFinding> findings() const override {
        FileFinding f;
        f.message = std::to_string(reads->load()) + " reads";
        return {f};
    }
};

TEST(ReadAheadSource, HandsOutTheSourcesFramesAndErrorsWithinTheLimit) {
    constexpr uint64_t kNone = UINT64_MAX;
    struct Case {
        uint64_t available, failAt, limit;
        uint64_t frames, reads; // frames handed out, reads of the source
        bool throws;
    } const cases[] = {
        {5, kNone, kNone, 5, 6, false}, // the end is one read past the last frame
        {5, kNone, 3, 3, 3, false},     // no read past the limit
        {5, 2, kNone, 2, 3, true},      // the damage is thrown after the frames before it
        {5, 3, 3, 3, 3, false},         // damage past the limit is never met
        {0, kNone, kNone, 0, 1, false}, {5, kNone, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.available << " frames, failing at " << c.failAt << ", limit " << c.limit);
        std::atomic<uint64_t> reads{0};
        ReadAheadSource src(std::make_unique<ScriptedSource>(c.available, c.failAt, &reads), c.limit);
        Frame frame;
        uint64_t got = 0;
        bool threw = false;
        try {
            while (src.next(frame)) {
                EXPECT_EQ(frame.index, got);
                ASSERT_EQ(frame.data.size(), 1u);
                EXPECT_EQ(frame.data[0], static_cast<uint8_t>(got));
                ++got;
            }
        } catch (const Error &e) {
            threw = true;
            EXPECT_EQ(std::string(e.what()), "damaged frame " + std::to_string(c.failAt));
        }
        EXPECT_EQ(got, c.frames);
        EXPECT_EQ(threw, c.throws);
        ASSERT_EQ(src.findings().size(), 1u);
        EXPECT_EQ(src.findings()[0].message, std::to_string(c.reads) + " reads");
        EXPECT_FALSE(src.next(frame)); // and stays at the end
    }
}

} // namespace
