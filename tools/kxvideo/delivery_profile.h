// Delivery profiles: what a file must be (size, frame rate, scan, samples, colour, start
// timecode, duration), checked against what the file says about itself.
//
// A profile is a JSON object, or key=value items on the command line (comma-separated or
// repeated), with these keys (each optional; only given keys are checked):
//   width, height                         pixels, lines
//   frameRate, frameRateTolerance         "25", "30000/1001", 29.97; tolerance in frames per
//                                         second (default 0.01)
//   scan                                  "progressive" or "interlaced"
//   fieldOrder                            "progressive", "tff" or "bff"
//   pixelFormat                           the decoder's name ("yuv422p10le")
//   bitDepth, chroma                      10, "4:2:2"
//   codec, codecTag                       "prores", "apch"
//   colourPrimaries, transfer, matrix     ITU-T H.273 codes (1 BT.709, 9 BT.2020, 16 PQ, 18 HLG)
//   range                                 "limited" or "full"
//   startTimecode                         "10:00:00:00"
//   minDuration, maxDuration              seconds
//   description                           free text, not checked
// Size, frame rate, samples (bit depth with chroma, as bits per pixel), codec tag and colour
// codes are compared by the library's format-metadata check (kxqcCheckVideoMetadata); the rest
// here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/media.h"

namespace kxtool {

struct DeliveryProfile {
    std::string name;
    std::optional<uint32_t> width, height;
    std::optional<Rational> frameRate;
    double frameRateTolerance = 0.01;
    std::optional<std::string> scan, fieldOrder, pixelFormat, chroma, codec, codecTag, range, startTimecode;
    std::optional<int> bitDepth;
    std::optional<uint32_t> colourPrimaries, transfer, matrix;
    std::optional<double> minDuration, maxDuration;
};

// Reads --expect items: a JSON file name, or key=value items. Throws Error naming the bad key or
// value.
DeliveryProfile loadDeliveryProfile(const std::vector<std::string> &items);

// One "metadata" finding per item the file does not meet. `framesRead` counts the frames read
// (used for the duration when the file states none).
std::vector<FileFinding> checkDeliveryProfile(const DeliveryProfile &profile, const StreamInfo &info,
                                              uint64_t framesRead);

// The file-level findings of a quality-control run: the source's decode findings (damaged
// packets and pictures, an early end) and, with a profile, its metadata mismatches.
std::vector<FileFinding> qcFileFindings(const FrameSource &source, const DeliveryProfile *profile,
                                        uint64_t framesRead);

} // namespace kxtool
