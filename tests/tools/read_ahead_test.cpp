// The read-ahead source: the wrapped source's frames in order, its error where it fails, no read
// past the frame limit, and its findings once the reads are done.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
        uint64_t prepareFailAt; // the frame whose preparation throws
        uint64_t frames, reads; // frames handed out, reads of the source
        const char *error;      // the error thrown after the frames, if any
    } const cases[] = {
        {5, kNone, kNone, kNone, 5, 6, nullptr},       // the end is one read past the last frame
        {5, kNone, 3, kNone, 3, 3, nullptr},           // no read past the limit
        {5, 2, kNone, kNone, 2, 3, "damaged frame 2"}, // the damage after the frames before it
        {5, 3, 3, kNone, 3, 3, nullptr},               // damage past the limit is never met
        {0, kNone, kNone, kNone, 0, 1, nullptr},
        {5, kNone, 0, kNone, 0, 0, nullptr},
        {5, kNone, kNone, 1, 1, 2, "cannot prepare frame 1"}, // no read after a failed preparation
    };
    for (const size_t depth : {1, 3})
        for (const bool prepared : {false, true})
            for (const Case &c : cases) {
                if (!prepared && c.prepareFailAt != kNone) continue;
                SCOPED_TRACE(::testing::Message()
                             << c.available << " frames, failing at " << c.failAt << ", limit " << c.limit
                             << ", depth " << depth << (prepared ? ", prepared" : ""));
                std::atomic<uint64_t> reads{0};
                ReadAheadSource::Prepare prepare;
                if (prepared)
                    prepare = [&c](const Frame &read, Frame &out) {
                        if (read.index == c.prepareFailAt)
                            throw Error("cannot prepare frame " + std::to_string(read.index));
                        out.index = read.index;
                        out.data.assign(2, static_cast<uint8_t>(read.data[0] + 100));
                    };
                ReadAheadSource src(std::make_unique<ScriptedSource>(c.available, c.failAt, &reads), c.limit,
                                    depth, prepare);
                Frame frame, ready;
                uint64_t got = 0;
                std::string error;
                try {
                    while (src.next(frame, ready)) {
                        EXPECT_EQ(frame.index, got);
                        ASSERT_EQ(frame.data.size(), 1u);
                        EXPECT_EQ(frame.data[0], static_cast<uint8_t>(got));
                        if (prepared) {
                            EXPECT_EQ(ready.index, got);
                            EXPECT_EQ(ready.data, std::vector<uint8_t>(2, static_cast<uint8_t>(got + 100)));
                        }
                        ++got;
                    }
                } catch (const Error &e) {
                    error = e.what();
                }
                EXPECT_EQ(got, c.frames);
                EXPECT_EQ(error, c.error ? c.error : "");
                ASSERT_EQ(src.findings().size(), 1u);
                EXPECT_EQ(src.findings()[0].message, std::to_string(c.reads) + " reads");
                EXPECT_FALSE(src.next(frame)); // and stays at the end
            }
}

// The reader runs ahead by the depth and no further, handing out each frame once, in order.
TEST(ReadAheadSource, ReadsAheadByItsDepth) {
    std::atomic<uint64_t> reads{0};
    ReadAheadSource src(std::make_unique<ScriptedSource>(10, UINT64_MAX, &reads), UINT64_MAX, 4);
    Frame frame;
    ASSERT_TRUE(src.next(frame));
    EXPECT_EQ(frame.index, 0u);
    for (int i = 0; i < 2000 && reads.load() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(reads.load(), 5u); // frame 0 handed out, frames 1-4 waiting
    for (uint64_t i = 1; i < 10; ++i) {
        ASSERT_TRUE(src.next(frame));
        EXPECT_EQ(frame.index, i);
    }
    EXPECT_FALSE(src.next(frame));
}

} // namespace
