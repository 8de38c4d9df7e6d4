// Frames as the command-line tool holds them, and conversions between their pixel formats.
//
// Packed formats keep rows of `stride` bytes; planar formats keep the Y plane, then Cb, then Cr,
// each row tightly packed (1 byte per sample at 8 bits, 2 bytes little-endian at 10 bits).
//
// Conversion rules (documented for users of every subcommand):
//  - chroma 4:4:4 -> 4:2:2: the mean of each horizontal pair, rounded half up;
//    4:2:2 -> 4:4:4: each chroma sample serves both pixels of its pair;
//  - chroma 4:2:0 -> 4:2:2: each chroma line serves its two luma lines;
//    4:2:2 -> 4:2:0: the mean of the two lines, rounded half up (chroma siting is not shifted);
//  - 8 -> 10 bits: x 4; 10 -> 8 bits: (v + 2) / 4, limited to 255;
//  - RGB <-> Y'CbCr: limited range (Y 16-235, C 16-240 at 8 bits), BT.709 coefficients for
//    pictures of 720 lines and more, BT.601 below, rounded to nearest and clamped.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kxtool {

// Every malformed input or failed output is reported as an Error with a message for the user.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class PixelFormat : uint8_t {
    UYVY,      // 8-bit 4:2:2 packed Cb Y0 Cr Y1 ("uyvy", "2vuy"); library layout 11
    YUY2,      // 8-bit 4:2:2 packed Y0 Cb Y1 Cr
    V210,      // 10-bit 4:2:2 packed, lines padded to 48 pixels (128 bytes); library layout 14
    BGRA,      // 8-bit B G R A
    RGB24,     // 8-bit R G B
    YUV420P,   // planar 8-bit
    YUV422P,
    YUV444P,
    YUV420P10, // planar 10-bit, little-endian 16-bit samples
    YUV422P10,
    YUV444P10,
    GRAY8,     // luma only (chroma taken as neutral)
};

struct FormatInfo {
    PixelFormat format;
    const char *name; // the name users type (--format)
    bool planar;
    bool rgb;
    int bitDepth;
    int chromaShiftX; // log2 of horizontal chroma subsampling (planar and packed 4:2:2)
    int chromaShiftY;
};

const FormatInfo &formatInfo(PixelFormat format);
// Parses a --format name ("uyvy", "2vuy", "yuy2", "v210", "bgra", "rgb24", "yuv420p", "yuv422p",
// "yuv444p", "yuv420p10le", "yuv422p10le", "yuv444p10le", "gray"); throws Error otherwise.
PixelFormat parsePixelFormat(const std::string &name);
std::string pixelFormatNames(); // the accepted names, for help texts

// Bytes of one line of a packed format (v210: 128 bytes per 48 pixels, rounded up).
uint32_t packedStride(PixelFormat format, uint32_t width);
// Bytes of one whole frame.
size_t frameBytes(PixelFormat format, uint32_t width, uint32_t height);

struct Frame {
    PixelFormat format = PixelFormat::UYVY;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0; // packed formats: bytes per row
    uint64_t index = 0;  // position in the stream, from 0
    std::vector<uint8_t> data;
    // Bytes the frame reads without owning them (an input file's mapping, see
    // FrameSource::viewFileBytes), or null. With a view `data` is empty: readers take bytes() and
    // the const row(); writers own their frames.
    const uint8_t *view = nullptr;

    static Frame make(PixelFormat format, uint32_t width, uint32_t height);
    const uint8_t *bytes() const { return view ? view : data.data(); }
    uint8_t *row(uint32_t y) { return data.data() + static_cast<size_t>(y) * stride; }
    const uint8_t *row(uint32_t y) const { return bytes() + static_cast<size_t>(y) * stride; }
};

// `in` as a frame owning its bytes, into `out` (whose buffer is kept when it has the size).
void copyFrame(const Frame &in, Frame &out);

// Converts a frame into another format (an owning copy when the format is the same).
Frame convertFrame(const Frame &in, PixelFormat to);

// The packed 4:2:2 layout the library's analysis works on for a frame: UYVY for 8-bit content,
// V210 for 10-bit content.
PixelFormat analysisFormat(const Frame &in);

// Planar samples of any frame (used by conversions and by subcommands that need samples).
struct Planes {
    int bitDepth = 8;
    int chromaShiftX = 1, chromaShiftY = 0;
    uint32_t width = 0, height = 0;
    uint32_t chromaWidth = 0, chromaHeight = 0;
    std::vector<uint16_t> y, cb, cr;
};
Planes toPlanes(const Frame &in);
Frame fromPlanes(const Planes &planes, PixelFormat to);
// Resamples chroma and depth of planar samples by the rules above.
Planes resamplePlanes(const Planes &in, int chromaShiftX, int chromaShiftY, int bitDepth);
// 8-bit R G B of a frame, for pictures (PNG) and previews.
std::vector<uint8_t> toRGB24(const Frame &in);

} // namespace kxtool
