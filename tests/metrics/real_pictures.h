// Real material for the metric tests: the photographs of python3-skimage read through libpng,
// and frames of the python3-imageio clips decoded by ffmpeg (when it is installed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/metrics_planes.h"

namespace kxvtest::real {

inline const char *kPhotoDir = "/usr/lib/python3/dist-packages/skimage/data/";
inline const char *kClipDir = "/usr/lib/python3/dist-packages/imageio/resources/images/";

// A photograph as 8-bit grey (libpng's own RGB-to-grey for colour pictures); empty (width 0)
// when the file cannot be read.
Plane8 photoGrey(const std::string &name);

// The three planes of one frame of 4:2:0 8-bit video.
struct Frame420 {
    Plane8 y, cb, cr;
};

// True when an `ffmpeg` program is on PATH.
bool haveFfmpeg();

// Frames `first` .. `first + count - 1` of a clip, decoded by ffmpeg to 4:2:0 8-bit; empty when
// ffmpeg is missing or fails.
std::vector<Frame420> clipFrames(const std::string &name, int first, int count);

// Runs a shell command and returns its standard output (empty on failure).
std::string runCommand(const std::string &command);

} // namespace kxvtest::real
