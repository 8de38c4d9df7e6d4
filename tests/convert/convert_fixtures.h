// Test fixtures of the conversion pipeline: log capture, format records, heap frames and
// scripted codecs registered through the host service.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kxvideo.h"

namespace kxtest {

constexpr uint32_t fcc(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Every log line while alive, with its level.
class LogCapture {
  public:
    struct Line {
        uint32_t level;
        std::string text;
    };
    LogCapture() { kxSetLogSink(&LogCapture::sink, this); }
    ~LogCapture() { kxSetLogSink(nullptr, nullptr); }
    const std::vector<Line> &lines() const { return lines_; }
    void clear() { lines_.clear(); }
    size_t count(const std::string &text) const {
        size_t n = 0;
        for (const auto &l : lines_) n += l.text == text;
        return n;
    }
    bool has(const std::string &text) const { return count(text) != 0; }
    std::string all() const {
        std::string s;
        for (const auto &l : lines_) s += l.text;
        return s;
    }

  private:
    static void sink(uint32_t level, const char *line, void *self) {
        static_cast<LogCapture *>(self)->lines_.push_back({level, line});
    }
    std::vector<Line> lines_;
};

inline std::string warning(const std::string &m) {
    return "WARNING(kxVideo): " + m + "\n";
}
inline std::string caution(const std::string &m) {
    return "CAUTION(kxVideo): " + m + "\n";
}
inline std::string status(const std::string &m) {
    return "STATUS(kxVideo): " + m + "\n";
}
inline std::string error(const std::string &m) {
    return "ERROR(kxVideo): " + m + "\n";
}

inline KQMVIDEO format(uint32_t code, int32_t width, int32_t height, uint16_t bitCount, uint32_t stride = 0) {
    KQMVIDEO f;
    std::memset(&f, 0, sizeof f);
    f.biSize = 40;
    f.biWidth = width;
    f.biHeight = height;
    f.biPlanes = 1;
    f.biBitCount = bitCount;
    f.biCompression = code;
    f.codecFourcc = code;
    f.stride = stride;
    f.rate = 25;
    f.rateScale = 1;
    return f;
}

struct FrameDeleter {
    void operator()(DFRAME *f) const { kxFreeFrame(f); }
};
using FramePtr = std::unique_ptr<DFRAME, FrameDeleter>;

inline FramePtr heapFrame(uint32_t bytes) {
    return FramePtr(kxAllocFrame(bytes));
}

// A frame holding `bytes` (dataSize = bytes.size()).
inline FramePtr heapFrame(const std::vector<uint8_t> &bytes, uint32_t capacity = 0) {
    FramePtr f(kxAllocFrame(std::max<uint32_t>(capacity, uint32_t(bytes.size()))));
    if (!bytes.empty()) std::memcpy(f->data, bytes.data(), bytes.size());
    f->dataSize = uint32_t(bytes.size());
    return f;
}

// The buffer pointer of a frame, read by value (DFRAME is 4-byte packed: its pointer members
// must not be bound to references).
inline uint8_t *bufferOf(const DFRAME *f) {
    return f->data;
}

inline std::vector<uint8_t> contents(const DFRAME *f) {
    return std::vector<uint8_t>(f->data, f->data + f->dataSize);
}

// ---- scripted codecs -----------------------------------------------------------------------

// One call a scripted codec received, in order: "open", "item", "private", "colour", "flags",
// "avcc", "meta", "convert", "close".
struct Call {
    std::string op;
    uint32_t a = 0, b = 0;
};

// A codec whose behaviour a test sets and whose calls it reads back. Output frames are the input
// bytes with `outputByte` added to each, so a test can tell which codec produced a frame.
struct CodecScript {
    uint32_t hold = 0;            // frames held back before the first output
    int failOnConvert = -1;       // the convert call (0-based) that fails; -1 none
    bool failAll = false;         // every convert fails
    bool refuseOpen = false;      // open returns null
    uint8_t outputByte = 0;       // added to every byte
    uint32_t outputBytes = 0;     // when non-zero, the output size (bytes repeat the input)
    bool releaseLastAtEnd = true; // the last held frame comes out at the end of the stream

    std::vector<Call> calls;
    std::vector<uint32_t> convertFlags; // input frameFlags seen by each convert
    std::deque<std::vector<uint8_t>> held;
    int opens = 0, closes = 0, converts = 0;
    uint32_t lastPrivateBytes = 0;
    KQMVIDEO lastPrivate{};

    // Items set, in order: (item, value).
    std::vector<std::pair<uint32_t, uint32_t>> items() const {
        std::vector<std::pair<uint32_t, uint32_t>> v;
        for (const auto &c : calls)
            if (c.op == "item") v.push_back({c.a, c.b});
        return v;
    }
    // The value last set for `item`, or -1.
    int64_t item(uint32_t i) const {
        int64_t v = -1;
        for (const auto &c : calls)
            if (c.op == "item" && c.a == i) v = c.b;
        return v;
    }
    size_t countOf(const std::string &op) const {
        size_t n = 0;
        for (const auto &c : calls) n += c.op == op;
        return n;
    }
    std::vector<uint32_t> colours() const {
        std::vector<uint32_t> v;
        for (const auto &c : calls)
            if (c.op == "colour") v.push_back(c.a);
        return v;
    }
};

const KXCodecOps &scriptedCodecOps();

// A transcoder whose behaviour a test sets: convert results by call, exceptions, dropped frames.
struct TranscoderScript {
    uint32_t mode = 0; // mode reported by check
    bool refuseOpen = false;
    std::vector<int32_t> results; // result of each convert call (0 when the list runs out)
    int throwOnCall = -1;         // convert call that throws
    bool throwStd = true;         // std::runtime_error, else an int
    int dropInputOnCall = -1;     // convert call that sets *in to null (and fails)
    std::vector<Call> calls;
    int opens = 0, closes = 0, converts = 0;
    uint32_t lastFlags = 0;
    size_t countOf(const std::string &op) const {
        size_t n = 0;
        for (const auto &c : calls) n += c.op == op;
        return n;
    }
};

const KXTranscoderOps &scriptedTranscoderOps();

// Registers scripted codecs for the test's lifetime.
class Registrations {
  public:
    ~Registrations() {
        for (int32_t id : ids_) kxUnregisterCodec(id);
    }
    CodecScript &codec(uint32_t direction, uint32_t code) {
        scripts_.push_back(std::make_unique<CodecScript>());
        ids_.push_back(kxRegisterCodec(direction, code, &scriptedCodecOps(), scripts_.back().get()));
        return *scripts_.back();
    }
    TranscoderScript &transcoder(uint32_t source, uint32_t target) {
        xscripts_.push_back(std::make_unique<TranscoderScript>());
        ids_.push_back(
            kxRegisterTranscoder(source, target, &scriptedTranscoderOps(), xscripts_.back().get()));
        return *xscripts_.back();
    }

  private:
    std::vector<int32_t> ids_;
    std::vector<std::unique_ptr<CodecScript>> scripts_;
    std::vector<std::unique_ptr<TranscoderScript>> xscripts_;
};

} // namespace kxtest
