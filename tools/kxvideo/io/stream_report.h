// What a stream says about itself, for `kxvideo info` and the reports: a JSON object and the
// lines of the terminal summary.
#pragma once

#include <cstdio>

#include "io/media.h"
#include "io/report.h"

namespace kxtool {

// Keys: container, codec, profile, codecTag, width, height, frameRate ("25/1"), frames,
// duration (seconds), startTimecode ("10:00:00:00", ';' before the frames when drop-frame),
// fieldOrder (progressive, tff, bff, mixed, unknown), sampleAspectRatio, pixelFormat, bitDepth,
// chroma, colourPrimaries / transfer / matrix (H.273 codes), range (limited, full) and hdr
// (mastering display and light levels, when the stream has them).
Json streamJson(const StreamInfo &info);
void printStream(FILE *out, const std::string &name, const StreamInfo &info);

// "apch" from a little-endian four-character code; "" for 0.
std::string fourccText(uint32_t code);

} // namespace kxtool
