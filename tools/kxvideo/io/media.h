// Reading and writing frame sequences: raw frame files, YUV4MPEG2 streams and any container
// FFmpeg's libraries open (MOV, MP4, MXF, MKV, MPEG-TS ...), from a file or standard input ("-"),
// and to a file or standard output ("-").
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/frame.h"

namespace kxtool {

struct Rational {
    uint32_t num = 25;
    uint32_t den = 1;
    double value() const { return den ? static_cast<double>(num) / den : 0.0; }
};
// "25", "30000/1001", "29.97" (29.97, 59.94 and 23.976 become their 1001 fractions). A rate that
// rounds to 0 frames per second is refused.
Rational parseRate(const std::string &text);

// "1920x1080" -> width, height; throws Error for anything else.
void parseSize(const std::string &text, uint32_t &width, uint32_t &height);

enum class Interlace : uint8_t { Progressive, TopFirst, BottomFirst, Mixed, Unknown };

// Timecodes of a stream: frame `index` of the stream shows timecode `start + index`, counted in
// frames at the nominal rate (the rate rounded: 30 for 30000/1001). Drop-frame counting (SMPTE
// 12M: frame numbers 0 and 1, or 0 to 3 at 60, skipped at each minute except every tenth) applies
// at 30000/1001 and 60000/1001 unless the file's own timecode says non-drop.
struct TimecodeBase {
    Rational rate;
    uint64_t start = 0; // frames since 00:00:00:00
    bool drop = false;
    std::string at(uint64_t index) const;
};
// True at 30000/1001 and 60000/1001, the rates that count drop-frame timecodes.
bool dropFrameRate(const Rational &rate);
// "HH:MM:SS:FF" ("HH:MM:SS;FF", or '.' or ',' before the frames, for drop-frame) -> frames since
// midnight at `rate`; throws Error for anything else or a field out of range (a dropped frame
// number is refused).
uint64_t parseTimecode(const std::string &text, const Rational &rate, bool *dropFrame = nullptr);

// Mastering display colour volume (SMPTE ST 2086) and content light level (CTA-861.3) of a stream.
struct HdrInfo {
    bool mastering = false;
    double primaries[6] = {}; // red x, red y, green x, green y, blue x, blue y (CIE 1931)
    double whitePoint[2] = {};
    double maxLuminance = 0, minLuminance = 0; // cd/m2
    bool lightLevel = false;
    uint32_t maxCll = 0, maxFall = 0; // cd/m2
};

struct StreamInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat format = PixelFormat::UYVY; // the format frames are handed out in
    Rational rate;
    Interlace interlace = Interlace::Unknown;
    bool isY4m = false;
    uint64_t frameCount = 0; // frames in the file when known (raw regular files, container index), else 0

    // What the file says about itself (containers; raw and YUV4MPEG2 fill what they know).
    std::string container = "raw"; // "raw", "yuv4mpeg2", "mov", "mp4", "mxf", "matroska", "mpegts" ...
    std::string codec;             // "prores", "h264", "rawvideo" ...
    std::string profile;           // the codec's profile name, when it has one
    uint32_t codecTag = 0;         // four-character code of the stream in the container (little-endian)
    std::string pixelFormat;       // the decoder's pixel format name ("yuv422p10le")
    int bitDepth = 8;
    std::string chroma = "4:2:2";    // "4:2:0", "4:2:2", "4:4:4", "4:1:1", "4:0:0"
    uint32_t sarNum = 0, sarDen = 0; // sample aspect ratio; 0: not stated
    // ITU-T H.273 codes: 2 is unspecified.
    uint32_t colourPrimaries = 2, transfer = 2, matrix = 2;
    bool fullRange = false;
    HdrInfo hdr;
    double durationSeconds = 0;     // 0: not known
    bool haveStartTimecode = false; // the file or --start-timecode gave one
    TimecodeBase timecode;          // start 00:00:00:00 unless one was given

    std::string timecodeAt(uint64_t index) const { return timecode.at(index); }
};

// Options of a raw input; ignored for YUV4MPEG2 input, which describes itself.
struct RawOptions {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat format = PixelFormat::UYVY;
    bool haveFormat = false;
    Rational rate;
    std::string startTimecode; // --start-timecode: replaces the file's own start timecode
};

// A finding about the file rather than a picture: an undecodable packet, a damaged or truncated
// file, a metadata mismatch.
struct FileFinding {
    std::string kind;      // "decode" (damaged data, a file that ends early) or "metadata"
    bool hasFrame = false; // the finding belongs to frame `frame`
    uint64_t frame = 0;
    std::string message;
};

class FrameSource {
  public:
    virtual ~FrameSource() = default;
    const StreamInfo &info() const { return info_; }
    // Reads the next frame into `frame` (index set, its buffer reused when it fits); false at the
    // end of the stream. A truncated frame or a malformed frame header throws Error, unless
    // findings are collected (collectFindings), when the stream ends there and the damage
    // becomes a finding.
    virtual bool next(Frame &frame) = 0;

    // Collect damage as findings (for reports) instead of warnings on standard error and an
    // Error at a truncated end.
    void collectFindings() { collect_ = true; }
    // Frames may view the bytes of a mapped input file (Frame::view) instead of holding a copy,
    // for callers that read frames through Frame::bytes() and the const Frame::row(). The bytes
    // stay valid while the source lives. Sources that cannot map read as before.
    void viewFileBytes() { view_ = true; }
    // After using a frame that views the file: throws the truncated-frame Error when the file
    // was cut short while the frame's bytes were read (they then read as zeros, not the file's),
    // so that the frame's results are dropped. Safe on any thread.
    virtual void checkViewed(const Frame & /*frame*/) const {}
    // Findings so far (decode errors with their frames, an early end).
    virtual std::vector<FileFinding> findings() const { return {}; }
    // True when the stream ended early (truncated, unreadable): frames so far were handed out.
    virtual bool endedEarly() const { return false; }
    // Before the first next(): moves reading to the key picture at or before frame `frame`, so
    // that next() hands out frames from there on (their indices stay those of the whole file).
    // False when the input cannot seek; reading then goes on from the start.
    virtual bool skipTo(uint64_t /*frame*/) { return false; }
    // Replaces the stream's start timecode (--start-timecode).
    void setStartTimecode(uint64_t start, bool drop) {
        info_.timecode.start = start;
        info_.timecode.drop = drop;
        info_.haveStartTimecode = true;
    }

  protected:
    StreamInfo info_;
    bool collect_ = false;
    bool view_ = false;
};

// Opens `path` ("-" for standard input). YUV4MPEG2 is recognised by its signature (or a .y4m
// name); raw frames when the size is given in `raw`; anything else through FFmpeg's libraries
// (also on standard input, for formats that need no seeking). A directory, an empty file, an
// empty standard input and an unknown format are each reported as what they are.
std::unique_ptr<FrameSource> openSource(const std::string &path, const RawOptions &raw);

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    virtual void write(const Frame &frame) = 0;
    virtual void close() = 0;
};

enum class SinkKind : uint8_t { Raw, Y4m, Mov, Mkv };
// Opens `path` ("-" for standard output). Y4M output writes frames in a planar layout matching
// the first frame (4:2:2 8-bit for UYVY/YUY2/RGB, 4:2:2 10-bit for v210, planar as is).
// Raw output writes each frame converted to `rawFormat`.
std::unique_ptr<FrameSink> openSink(const std::string &path, SinkKind kind, PixelFormat rawFormat,
                                    const Rational &rate, Interlace interlace = Interlace::Progressive);
// Y4M for a ".y4m" name or "-" when `preferY4mOnStdout`, MOV for ".mov", MKV for ".mkv", raw
// otherwise.
SinkKind sinkKindForPath(const std::string &path, bool preferY4mOnStdout);
// --container NAME (raw, y4m, mov, mkv) or, when empty, the kind the path asks for.
SinkKind sinkKindFor(const std::string &container, const std::string &path, bool preferY4mOnStdout);

// What a MOV or MKV output carries besides the pictures.
struct ContainerOptions {
    std::string
        codec; // "" (default: uncompressed 4:2:2 in MOV, FFV1 otherwise), "ffv1", "uncompressed", "prores"
    TimecodeBase timecode; // written as the start timecode when `haveTimecode`
    bool haveTimecode = false;
    uint32_t colourPrimaries = 2, transfer = 2, matrix = 2; // H.273; 2: not written
    bool fullRange = false;
    uint32_t sarNum = 0, sarDen = 0;
    HdrInfo hdr;
};
// Colour tags, timecode and aspect of an input, to carry into an output.
ContainerOptions containerOptionsFrom(const StreamInfo &info);
// A sink of any kind; MOV and MKV get `container` (the other kinds ignore it).
std::unique_ptr<FrameSink> openSink(const std::string &path, SinkKind kind, PixelFormat rawFormat,
                                    const Rational &rate, Interlace interlace,
                                    const ContainerOptions &container);
const char *interlaceKey(Interlace i); // "progressive", "tff", "bff", "mixed", "unknown"

// Timecode of a frame for reports: "HH:MM:SS:FF", drop-frame "HH:MM:SS;FF" at 30000/1001 and
// 60000/1001.
std::string frameTimecode(uint64_t frameIndex, const Rational &rate);
std::string frameTimecode(uint64_t frameIndex, const Rational &rate, bool drop);

} // namespace kxtool
