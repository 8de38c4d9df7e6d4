// MOV and MKV output through FFmpeg's libraries.
//
// Rules (documented for users of the subcommands that write frames):
//  - The codec follows the frames unless --codec names one: 4:2:2 pictures go into MOV
//    uncompressed ("2vuy" at 8 bits, "v210" at 10 bits, written as they are, without an
//    encoder); everything else, and MKV, is FFV1 (lossless, keeps depth and chroma format).
//    "prores" writes ProRes 422 HQ (ProRes 4444 for 4:4:4 pictures) at 10 bits.
//  - The start timecode goes into the file (a MOV tmcd track, the MKV TIMECODE tag), as do the
//    H.273 colour codes, the range, the field order, the sample aspect ratio and the HDR
//    mastering display and light levels that were given.
#pragma once

#include <memory>
#include <string>

#include "io/media.h"

namespace kxtool {

std::unique_ptr<FrameSink> openAvSink(const std::string &path, bool mov, const Rational &rate,
                                      Interlace interlace, const ContainerOptions &options);

} // namespace kxtool
