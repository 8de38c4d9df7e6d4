// Reading and writing frame sequences: raw frame files and YUV4MPEG2 streams, from a file or
// standard input ("-") and to a file or standard output ("-").
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "io/frame.h"

namespace kxtool {

struct Rational {
    uint32_t num = 25;
    uint32_t den = 1;
    double value() const { return den ? static_cast<double>(num) / den : 0.0; }
};
// "25", "30000/1001", "29.97" (29.97, 59.94 and 23.976 become their 1001 fractions).
Rational parseRate(const std::string &text);

// "1920x1080" -> width, height; throws Error for anything else.
void parseSize(const std::string &text, uint32_t &width, uint32_t &height);

enum class Interlace : uint8_t { Progressive, TopFirst, BottomFirst, Mixed, Unknown };

struct StreamInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat format = PixelFormat::UYVY;
    Rational rate;
    Interlace interlace = Interlace::Unknown;
    bool isY4m = false;
    uint64_t frameCount = 0; // frames in the file when known (raw regular files), else 0
};

// Options of a raw input; ignored for YUV4MPEG2 input, which describes itself.
struct RawOptions {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat format = PixelFormat::UYVY;
    bool haveFormat = false;
    Rational rate;
};

class FrameSource {
  public:
    virtual ~FrameSource() = default;
    const StreamInfo &info() const { return info_; }
    // Reads the next frame into `frame` (index set); false at the clean end of the stream.
    // A truncated frame or a malformed frame header throws Error.
    virtual bool next(Frame &frame) = 0;

  protected:
    StreamInfo info_;
};

// Opens `path` ("-" for standard input). YUV4MPEG2 is recognised by its signature (or a .y4m
// name); anything else is raw and needs the size (and the format, default uyvy) in `raw`.
std::unique_ptr<FrameSource> openSource(const std::string &path, const RawOptions &raw);

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    virtual void write(const Frame &frame) = 0;
    virtual void close() = 0;
};

enum class SinkKind : uint8_t { Raw, Y4m };
// Opens `path` ("-" for standard output). Y4M output writes frames in a planar layout matching
// the first frame (4:2:2 8-bit for UYVY/YUY2/RGB, 4:2:2 10-bit for v210, planar as is).
// Raw output writes each frame converted to `rawFormat`.
std::unique_ptr<FrameSink> openSink(const std::string &path, SinkKind kind, PixelFormat rawFormat,
                                    const Rational &rate, Interlace interlace = Interlace::Progressive);
// Y4M for a ".y4m" name or "-" when `preferY4mOnStdout`, raw otherwise.
SinkKind sinkKindForPath(const std::string &path, bool preferY4mOnStdout);

// Timecode of a frame for reports: "HH:MM:SS:FF", drop-frame "HH:MM:SS;FF" at 30000/1001 and
// 60000/1001.
std::string frameTimecode(uint64_t frameIndex, const Rational &rate);

} // namespace kxtool
