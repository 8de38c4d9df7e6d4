// The tool's media layer: YUV4MPEG2 and raw reading, malformed input, conversions, timecodes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "io/analysis_frame.h"
#include "io/frame.h"
#include "io/media.h"
#include "io/png.h"

namespace {

using namespace kxtool;

std::string tempPath(const std::string &name) { return ::testing::TempDir() + "kxv_media_" + name; }

std::string writeFile(const std::string &name, const std::string &bytes) {
    const std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string y4m(const std::string &header, const std::vector<std::string> &frames) {
    std::string s = header + "\n";
    for (const auto &f : frames) s += "FRAME\n" + f;
    return s;
}

TEST(Y4mReader, ReadsHeaderAndFrames) {
    // 4 x 2 4:2:2: 8 luma + 4 Cb + 4 Cr bytes per frame.
    const std::string frame(16, '\x50');
    const std::string path = writeFile("ok.y4m", y4m("YUV4MPEG2 W4 H2 F30000:1001 It A1:1 C422 XYSCSS=422", {frame, frame}));
    auto src = openSource(path, {});
    EXPECT_TRUE(src->info().isY4m);
    EXPECT_EQ(src->info().width, 4u);
    EXPECT_EQ(src->info().height, 2u);
    EXPECT_EQ(src->info().rate.num, 30000u);
    EXPECT_EQ(src->info().rate.den, 1001u);
    EXPECT_EQ(src->info().interlace, Interlace::TopFirst);
    EXPECT_EQ(src->info().format, PixelFormat::YUV422P);
    Frame f;
    ASSERT_TRUE(src->next(f));
    EXPECT_EQ(f.index, 0u);
    ASSERT_TRUE(src->next(f));
    EXPECT_EQ(f.index, 1u);
    EXPECT_FALSE(src->next(f));
}

TEST(Y4mReader, ColourSpaceTags) {
    struct Case {
        const char *tag;
        PixelFormat format;
        size_t bytes; // of a 4 x 2 frame
    } cases[] = {{"", PixelFormat::YUV420P, 12},        {" C420jpeg", PixelFormat::YUV420P, 12},
                 {" C420mpeg2", PixelFormat::YUV420P, 12}, {" C420paldv", PixelFormat::YUV420P, 12},
                 {" C444", PixelFormat::YUV444P, 24},     {" C422p10", PixelFormat::YUV422P10, 32},
                 {" C420p10", PixelFormat::YUV420P10, 24}, {" C444p10", PixelFormat::YUV444P10, 48},
                 {" Cmono", PixelFormat::GRAY8, 8}};
    for (const Case &c : cases) {
        const std::string path =
            writeFile("tags.y4m", y4m(std::string("YUV4MPEG2 W4 H2 F25:1") + c.tag, {std::string(c.bytes, '\x10')}));
        auto src = openSource(path, {});
        EXPECT_EQ(src->info().format, c.format) << c.tag;
        Frame f;
        ASSERT_TRUE(src->next(f)) << c.tag;
        EXPECT_EQ(f.data.size(), c.bytes) << c.tag;
        EXPECT_FALSE(src->next(f)) << c.tag;
    }
}

TEST(Y4mReader, MalformedInputGivesClearErrors) {
    struct Case {
        std::string bytes;
        std::string message; // a part of the error text
    } cases[] = {
        {"YUV4MPEG2 W4 H2 F25:1", "no end of line"},
        {"YUV4MPEG2 W4 F25:1\n", "missing width or height"},
        {"YUV4MPEG2 Wx H2\n", "bad width"},
        {"YUV4MPEG2 W4 H2 F25\n", "bad frame rate"},
        {"YUV4MPEG2 W4 H2 F0:1\n", "bad frame rate"},
        {"YUV4MPEG2 W4 H2 C411\n", "unsupported YUV4MPEG2 colour space"},
        {"YUV4MPEG2 W99999 H2\n", "larger than"},
        {"YUV4MPEG2 W4 H2 C422\nFRAME\n" + std::string(10, 'a'), "truncated frame 0"},
        {"YUV4MPEG2 W4 H2 C422\nFRAME\n" + std::string(16, 'a') + "FRAMX\n", "malformed YUV4MPEG2 frame header at frame 1"},
        {"YUV4MPEG2 W4 H2 C422\nFRA", "malformed YUV4MPEG2 frame header"},
    };
    for (const Case &c : cases) {
        const std::string path = writeFile("bad.y4m", c.bytes);
        try {
            auto src = openSource(path, {});
            Frame f;
            while (src->next(f)) {
            }
            ADD_FAILURE() << "no error for: " << c.bytes.substr(0, 40);
        } catch (const Error &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(RawReader, FileSizeMustHoldWholeFrames) {
    RawOptions raw;
    raw.width = 4;
    raw.height = 2;
    raw.format = PixelFormat::UYVY;
    raw.haveFormat = true;
    const std::string good = writeFile("good.uyvy", std::string(32, '\x80'));
    auto src = openSource(good, raw);
    EXPECT_EQ(src->info().frameCount, 2u);
    const std::string bad = writeFile("bad.uyvy", std::string(33, '\x80'));
    try {
        openSource(bad, raw);
        ADD_FAILURE() << "a 33-byte file of 16-byte frames was accepted";
    } catch (const Error &e) {
        EXPECT_NE(std::string(e.what()).find("not a whole number"), std::string::npos) << e.what();
    }
    RawOptions noSize;
    EXPECT_THROW(openSource(good, noSize), Error);
    EXPECT_THROW(openSource(tempPath("does-not-exist"), raw), Error);
}

TEST(MediaOptions, SizesAndRates) {
    uint32_t w = 0, h = 0;
    parseSize("1920x1080", w, h);
    EXPECT_EQ(w, 1920u);
    EXPECT_EQ(h, 1080u);
    for (const char *bad : {"1920", "x1080", "0x10", "1920x", "-4x4", "1e3x2", "20000x10"})
        EXPECT_THROW(parseSize(bad, w, h), Error) << bad;
    EXPECT_EQ(parseRate("25").num, 25u);
    EXPECT_EQ(parseRate("29.97").num, 30000u);
    EXPECT_EQ(parseRate("29.97").den, 1001u);
    EXPECT_EQ(parseRate("24000/1001").den, 1001u);
    for (const char *bad : {"", "abc", "0", "25/0", "-25", "1/2/3"}) EXPECT_THROW(parseRate(bad), Error) << bad;
    EXPECT_EQ(parsePixelFormat("2vuy"), PixelFormat::UYVY);
    EXPECT_EQ(parsePixelFormat("V210"), PixelFormat::V210);
    EXPECT_THROW(parsePixelFormat("nv12"), Error);
}

TEST(MediaTimecode, NonDropAndDropFrame) {
    struct Case {
        uint64_t frame;
        Rational rate;
        const char *text;
    } cases[] = {
        {0, {25, 1}, "00:00:00:00"},          {90000, {25, 1}, "01:00:00:00"},
        {24, {25, 1}, "00:00:00:24"},         {1799, {30000, 1001}, "00:00:59;29"},
        {1800, {30000, 1001}, "00:01:00;02"}, {17982, {30000, 1001}, "00:10:00;00"},
        {3600, {60000, 1001}, "00:01:00;04"}, {3600, {60, 1}, "00:01:00:00"},
        {24, {24000, 1001}, "00:00:01:00"},
    };
    for (const Case &c : cases) EXPECT_EQ(frameTimecode(c.frame, c.rate), c.text) << c.frame;
}

// Conversions, checked against hand-computed samples.
TEST(FrameConvert, PackedRoundTripsAreExact) {
    Frame u = Frame::make(PixelFormat::UYVY, 12, 2);
    for (size_t i = 0; i < u.data.size(); ++i) u.data[i] = static_cast<uint8_t>(16 + (i * 37) % 220);
    const Frame v = convertFrame(u, PixelFormat::V210);
    EXPECT_EQ(v.stride, 128u);
    EXPECT_EQ(convertFrame(v, PixelFormat::UYVY).data, u.data);
    const Frame y = convertFrame(u, PixelFormat::YUY2);
    EXPECT_EQ(y.data[0], u.data[1]); // Y0
    EXPECT_EQ(y.data[1], u.data[0]); // Cb
    EXPECT_EQ(convertFrame(y, PixelFormat::UYVY).data, u.data);
    EXPECT_EQ(convertFrame(convertFrame(u, PixelFormat::YUV422P10), PixelFormat::UYVY).data, u.data);
}

TEST(FrameConvert, V210FieldOrder) {
    Frame u = Frame::make(PixelFormat::UYVY, 6, 1);
    // Cb Y Cr Y for three pairs.
    const uint8_t bytes[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    std::copy(bytes, bytes + 12, u.data.begin());
    const Frame v = convertFrame(u, PixelFormat::V210);
    auto word = [&v](int i) {
        return v.data[i * 4] | (v.data[i * 4 + 1] << 8) | (v.data[i * 4 + 2] << 16) | (v.data[i * 4 + 3] << 24);
    };
    EXPECT_EQ(word(0), (10 * 4) | (20 * 4) << 10 | (30 * 4) << 20); // Cb0 Y0 Cr0
    EXPECT_EQ(word(1), (40 * 4) | (50 * 4) << 10 | (60 * 4) << 20); // Y1 Cb1 Y2
    EXPECT_EQ(word(2), (70 * 4) | (80 * 4) << 10 | (90 * 4) << 20); // Cr1 Y3 Cb2
    EXPECT_EQ(word(3), (100 * 4) | (110 * 4) << 10 | (120 * 4) << 20); // Y4 Cr2 Y5
}

TEST(FrameConvert, ChromaResamplingRules) {
    // 4:2:0 2x2 -> 4:2:2: the chroma line serves both luma lines.
    Frame p = Frame::make(PixelFormat::YUV420P, 2, 2);
    p.data = {1, 2, 3, 4, /*Cb*/ 100, /*Cr*/ 200};
    Frame u = convertFrame(p, PixelFormat::UYVY);
    EXPECT_EQ(u.data, (std::vector<uint8_t>{100, 1, 200, 2, 100, 3, 200, 4}));
    // 4:2:2 -> 4:2:0: mean of the two lines, rounded half up.
    u.data = {100, 1, 200, 2, 101, 3, 203, 4};
    Frame back = convertFrame(u, PixelFormat::YUV420P);
    EXPECT_EQ(back.data, (std::vector<uint8_t>{1, 2, 3, 4, 101, 202}));
    // 4:4:4 -> 4:2:2: mean of each pair.
    Frame q = Frame::make(PixelFormat::YUV444P, 2, 1);
    q.data = {16, 17, /*Cb*/ 90, 91, /*Cr*/ 240, 239};
    EXPECT_EQ(convertFrame(q, PixelFormat::UYVY).data, (std::vector<uint8_t>{91, 16, 240, 17}));
    // 10 -> 8 bits rounds.
    Frame t = Frame::make(PixelFormat::YUV422P10, 2, 1);
    t.data = {0x41, 0x00, 0x42, 0x00, 0x00, 0x02, 0xC0, 0x03}; // Y 65, 66; Cb 512; Cr 960
    EXPECT_EQ(convertFrame(t, PixelFormat::UYVY).data, (std::vector<uint8_t>{128, 16, 240, 17}));
}

TEST(FrameConvert, RgbMatrixBySize) {
    // Pure red: BT.709 (63, 102, 240) from 720 lines up, BT.601 (81, 90, 240) below.
    for (auto [height, y, cb] : {std::tuple{720u, 63, 102}, std::tuple{576u, 81, 90}}) {
        Frame r = Frame::make(PixelFormat::BGRA, 2, height);
        for (size_t i = 0; i < r.data.size(); i += 4) {
            r.data[i] = 0;
            r.data[i + 1] = 0;
            r.data[i + 2] = 255;
            r.data[i + 3] = 255;
        }
        const Frame u = convertFrame(r, PixelFormat::UYVY);
        EXPECT_EQ(u.data[1], y) << height;
        EXPECT_EQ(u.data[0], cb) << height;
        EXPECT_EQ(u.data[2], 240) << height;
        const Frame back = convertFrame(u, PixelFormat::RGB24);
        EXPECT_NEAR(back.data[0], 255, 2) << height;
        EXPECT_NEAR(back.data[1], 0, 2) << height;
        EXPECT_NEAR(back.data[2], 0, 2) << height;
    }
}

TEST(MediaPng, WriteAndReadBack) {
    const std::string path = tempPath("pic.png");
    std::vector<uint8_t> rgb(3 * 4 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    writePng(path, 4, 3, 3, rgb.data(), 12);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(readPngRGB(path, w, h), rgb);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 3u);
    const std::string notPng = writeFile("not.png", "hello");
    EXPECT_THROW(readPngRGB(notPng, w, h), Error);
}

TEST(MediaSink, Y4mOutputReadsBack) {
    const std::string path = tempPath("out.y4m");
    Frame u = Frame::make(PixelFormat::UYVY, 4, 2);
    for (size_t i = 0; i < u.data.size(); ++i) u.data[i] = static_cast<uint8_t>(20 + i);
    {
        auto sink = openSink(path, SinkKind::Y4m, PixelFormat::UYVY, {50, 1});
        sink->write(u);
        sink->write(u);
        sink->close();
    }
    auto src = openSource(path, {});
    EXPECT_EQ(src->info().format, PixelFormat::YUV422P);
    EXPECT_EQ(src->info().rate.num, 50u);
    Frame f;
    int n = 0;
    while (src->next(f)) {
        EXPECT_EQ(convertFrame(f, PixelFormat::UYVY).data, u.data);
        ++n;
    }
    EXPECT_EQ(n, 2);
}

} // namespace

namespace {

// Timecode labels to frame counts: SMPTE 12M drop-frame skips labels 00 and 01 (00 to 03 at
// 60000/1001) at each minute not divisible by ten, so 00:01:00;02 is frame 1800 and one hour
// of 29.97 holds 107892 frames.
TEST(MediaTimecode, ParsesLabelsBackToFrames) {
    struct Case {
        const char *text;
        Rational rate;
        uint64_t frame;
        bool drop;
    } cases[] = {
        {"10:00:00:00", {25, 1}, 900000, false},       {"00:00:00:24", {25, 1}, 24, false},
        {"00:01:00;02", {30000, 1001}, 1800, true},    {"00:10:00;00", {30000, 1001}, 17982, true},
        {"01:00:00;00", {30000, 1001}, 107892, true},  {"00:01:00;04", {60000, 1001}, 3600, true},
        {"01:00:00:00", {30000, 1001}, 108000, false}, {"23:59:59:29", {30, 1}, 2591999, false},
    };
    for (const Case &c : cases) {
        bool drop = !c.drop;
        EXPECT_EQ(parseTimecode(c.text, c.rate, &drop), c.frame) << c.text;
        EXPECT_EQ(drop, c.drop) << c.text;
        EXPECT_EQ(frameTimecode(c.frame, c.rate, c.drop), c.text) << c.text;
    }
    // A start timecode offsets every frame's label.
    const TimecodeBase base{{25, 1}, 900000, false};
    EXPECT_EQ(base.at(30), "10:00:01:05");
    const struct {
        const char *text;
        Rational rate;
    } bad[] = {{"10:00:00", {25, 1}},    {"24:00:00:00", {25, 1}}, {"00:60:00:00", {25, 1}},
               {"00:00:00:25", {25, 1}}, {"00:00:00;05", {25, 1}}, {"00:01:00;00", {30000, 1001}},
               {"1:00:00:00", {25, 1}},  {"aa:bb:cc:dd", {25, 1}}, {"00:00:00:00 ", {25, 1}}};
    for (const auto &c : bad) EXPECT_THROW(parseTimecode(c.text, c.rate), Error) << c.text;
}

TEST(MediaRate, RefusesRatesThatRoundToZero) {
    for (const char *bad : {"0.0001", "0.0004", "0/1"}) EXPECT_THROW(parseRate(bad), Error) << bad;
    EXPECT_EQ(parseRate("0.5").num, 500u);
}

// A header announcing a 16384x16384 4:4:4 10-bit frame (1.5 GiB) with no data behind it is
// refused as truncated before its buffer is allocated; from a pipe the buffer grows only with
// the bytes that arrive.
TEST(MediaBadInput, HeaderThatLiesAboutFrameSize) {
    const std::string bomb = "YUV4MPEG2 W16384 H16384 C444p10\nFRAME\n";
    const std::string path = writeFile("bomb.y4m", bomb);
    auto src = openSource(path, {});
    Frame f;
    try {
        src->next(f);
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_NE(std::string(e.what()).find("truncated frame 0"), std::string::npos) << e.what();
    }
    EXPECT_LT(f.data.capacity(), size_t{1} << 20);

    const std::string sized = writeFile("sized.raw", std::string(1000, '\0'));
    RawOptions raw;
    raw.width = 16384;
    raw.height = 16384;
    raw.format = PixelFormat::V210;
    EXPECT_THROW(openSource(sized, raw), Error);
}

TEST(MediaBadInput, EmptyFilesDirectoriesAndUnknownInterlace) {
    struct Case {
        std::string path;
        const char *message;
    } cases[] = {
        {writeFile("empty.mov", ""), "is empty (0 bytes)"},
        {::testing::TempDir(), "is a directory"},
        {writeFile("noise.bin", std::string(3000, '\x5a')), "needs --size"},
    };
    for (const Case &c : cases) {
        try {
            openSource(c.path, {});
            ADD_FAILURE() << c.path;
        } catch (const Error &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    const std::string odd =
        writeFile("ix.y4m", y4m("YUV4MPEG2 W2 H2 F25:1 Ix C444", {std::string(12, '\x10')}));
    EXPECT_EQ(openSource(odd, {})->info().interlace, Interlace::Progressive);
}

// ---- regular files read through their mapping ----------------------------------------------

std::string frameBytesOf(const Frame &f) {
    return std::string(reinterpret_cast<const char *>(f.bytes()), frameBytes(f.format, f.width, f.height));
}

// Distinct bytes per frame, so that a frame handed out from the wrong place shows.
std::vector<std::string> numberedFrames(size_t count, size_t bytes) {
    std::vector<std::string> frames;
    for (size_t i = 0; i < count; ++i) {
        std::string f(bytes, '\0');
        for (size_t k = 0; k < bytes; ++k) f[k] = static_cast<char>(16 + (i * 37 + k * 11) % 200);
        frames.push_back(f);
    }
    return frames;
}

struct MappedCase {
    const char *name;
    bool y4m;          // else raw UYVY of 4 x 2
    std::string extra; // more YUV4MPEG2 header text: where the samples start in the file
};

const MappedCase kMappedCases[] = {
    {"y4m", true, ""},
    {"y4m-odd", true, " X1"},
    {"uyvy", false, ""},
};

// 4 x 2 frames: 4:2:2 planar in YUV4MPEG2 (16 bytes), UYVY raw (16 bytes).
std::string mappedFile(const MappedCase &c, const std::vector<std::string> &frames) {
    std::string bytes;
    if (c.y4m) return y4m("YUV4MPEG2 W4 H2 F25:1 C422" + c.extra, frames);
    for (const std::string &f : frames) bytes += f;
    return bytes;
}

RawOptions mappedOptions(const MappedCase &c) {
    RawOptions raw;
    if (!c.y4m) {
        raw.width = 4;
        raw.height = 2;
        raw.format = PixelFormat::UYVY;
        raw.haveFormat = true;
    }
    return raw;
}

// Frames viewing the mapped file hold the file's bytes, stay valid while later frames are read,
// and give what a copying read gives; the analysis layout made from a view owns its bytes (the
// library's surface is built on them).
TEST(MediaMappedInput, ViewsHoldTheFileBytes) {
    for (const MappedCase &c : kMappedCases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> frames = numberedFrames(3, 16);
        const std::string path = writeFile(std::string("mapped_") + c.name, mappedFile(c, frames));
        auto viewed = openSource(path, mappedOptions(c));
        viewed->viewFileBytes();
        auto copied = openSource(path, mappedOptions(c));
        std::vector<Frame> held(frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_TRUE(viewed->next(held[i]));
            EXPECT_NE(held[i].view, nullptr);
            EXPECT_TRUE(held[i].data.empty());
            EXPECT_EQ(held[i].index, i);
        }
        Frame extra;
        EXPECT_FALSE(viewed->next(extra));
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frameBytesOf(held[i]), frames[i]) << "frame " << i;
            Frame copy;
            ASSERT_TRUE(copied->next(copy));
            EXPECT_EQ(copy.view, nullptr);
            EXPECT_EQ(frameBytesOf(copy), frames[i]);
            const Frame fromView = toAnalysisFrame(held[i]), fromCopy = toAnalysisFrame(copy);
            EXPECT_EQ(fromView.view, nullptr);
            EXPECT_EQ(fromView.data, fromCopy.data);
        }
    }
}

// A file whose size changes while it is read is read on with read() from where the mapping
// left: a file that grows gives its new frames, one cut short the usual truncated-frame error,
// and the frames handed out before keep their bytes.
TEST(MediaMappedInput, FileThatChangesSizeWhileRead) {
    for (const MappedCase &c : kMappedCases) {
        for (const bool grow : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (grow ? " grows" : " shrinks"));
            const std::vector<std::string> frames = numberedFrames(3, 16);
            const std::vector<std::string> first(frames.begin(), frames.begin() + (grow ? 2 : 3));
            const std::string path = writeFile(std::string("resized_") + c.name, mappedFile(c, first));
            auto src = openSource(path, mappedOptions(c));
            src->viewFileBytes();
            Frame f0, f1;
            ASSERT_TRUE(src->next(f0));
            EXPECT_NE(f0.view, nullptr);
            const std::string whole = mappedFile(c, frames);
            if (grow) {
                std::ofstream(path, std::ios::binary | std::ios::app)
                    << whole.substr(mappedFile(c, first).size());
                std::vector<std::string> got;
                while (src->next(f1)) got.push_back(frameBytesOf(f1));
                EXPECT_EQ(got, std::vector<std::string>(frames.begin() + 1, frames.end()));
            } else {
                // Cut in the middle of frame 1.
                const size_t frame1End = mappedFile(c, {frames[0], frames[1]}).size();
                std::filesystem::resize_file(path, frame1End - 8);
                try {
                    src->next(f1);
                    ADD_FAILURE() << "no error";
                } catch (const Error &e) {
                    EXPECT_NE(std::string(e.what()).find("truncated frame 1"), std::string::npos) << e.what();
                }
            }
            EXPECT_EQ(frameBytesOf(f0), frames[0]);
        }
    }
}

// Pages of a viewed frame that the file loses while the frame is held read as zeros instead of
// stopping the process, and checkViewed() reports the frame as truncated; frames still inside the
// file stay as they were.
TEST(MediaMappedInput, FrameCutShortWhileHeld) {
    RawOptions raw;
    raw.width = 64;
    raw.height = 64; // 8192 bytes of UYVY a frame: whole pages
    raw.format = PixelFormat::UYVY;
    raw.haveFormat = true;
    const std::vector<std::string> frames = numberedFrames(3, 8192);
    const std::string path = writeFile("cut.uyvy", frames[0] + frames[1] + frames[2]);
    auto src = openSource(path, raw);
    src->viewFileBytes();
    std::vector<Frame> held(3);
    for (Frame &f : held) ASSERT_TRUE(src->next(f));
    std::filesystem::resize_file(path, 8192);
    EXPECT_EQ(frameBytesOf(held[2]), std::string(8192, '\0'));
    try {
        src->checkViewed(held[2]);
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_NE(std::string(e.what()).find("truncated frame 2"), std::string::npos) << e.what();
    }
    EXPECT_NO_THROW(src->checkViewed(held[0]));
    EXPECT_EQ(frameBytesOf(held[0]), frames[0]);
    Frame after;
    EXPECT_FALSE(src->next(after));
}

// A pipe is read with read(), even when the caller takes views.
TEST(MediaMappedInput, PipesAreRead) {
    const std::string path = tempPath("fifo.y4m");
    std::remove(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const std::vector<std::string> frames = numberedFrames(2, 16);
    const std::string bytes = y4m("YUV4MPEG2 W4 H2 F25:1 C422", frames);
    std::thread writer([&] { std::ofstream(path, std::ios::binary) << bytes; });
    std::vector<std::string> got;
    {
        auto src = openSource(path, {});
        src->viewFileBytes();
        Frame f;
        while (src->next(f)) {
            EXPECT_EQ(f.view, nullptr);
            got.push_back(frameBytesOf(f));
        }
    }
    writer.join();
    EXPECT_EQ(got, frames);
    std::remove(path.c_str());
}

} // namespace
