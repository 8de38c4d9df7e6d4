// Container and codec input through FFmpeg's libraries (libavformat, libavcodec, libswscale).
//
// Rules (documented for users of every subcommand):
//  - The first video stream is read; decoding uses frame and slice threads.
//  - Pictures keep their depth and chroma format: 8-bit 4:2:0, 4:2:2, 4:4:4 and grey, 10-bit
//    planar and packed 8-bit 4:2:2 are handed out as decoded (one copy into the tool's frame);
//    other layouts are converted by libswscale to the nearest of those (deeper than 10 bits to
//    10 bits, semi-planar to planar, RGB to 8-bit R G B or 10-bit 4:4:4).
//  - A packet the decoder refuses, or a picture it marks corrupt, is a "decode" finding of that
//    frame with the libraries' message; reading goes on with the next packet.
//  - A file that ends before the frames its index announces (or with a read error) ends the
//    stream with a "decode" finding; the frames before it were handed out.
//  - Start timecode: the video stream's `timecode` tag (MOV/MP4 tmcd track), the file's
//    (MXF material package, MKV), then any other stream's; frame rate: the stream's average rate.
//  - Colour tags are H.273 codes as the stream (or the first picture) states them; an unstated
//    range is taken as limited for Y'CbCr and full for RGB, as decoders do.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "io/media.h"

namespace kxtool {

// Opens a file through the libraries; throws Error with the libraries' reason when they cannot
// open it or it holds no video stream.
std::unique_ptr<FrameSource> openAvFile(const std::string &path);

// Opens a stream read through `read` (standard input): `read(dst, n)` returns the bytes it
// placed (0 at the end). `name` names the input in messages.
using AvReadFn = std::function<size_t(uint8_t *dst, size_t n)>;
std::unique_ptr<FrameSource> openAvStream(const std::string &name, AvReadFn read);

// True when the libraries recognise the first bytes of a stream (and the file's name, when it
// has one) as a container they read.
bool avRecognises(const std::string &head, const std::string &filename);

} // namespace kxtool
