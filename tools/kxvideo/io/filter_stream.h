// Shared plumbing of the subcommands that turn one frame sequence into another of the same
// kind (hdr, deinterlace): the output matches the input (YUV4MPEG2 in, YUV4MPEG2 out; raw in,
// raw out in the same pixel format), and a ".y4m" output name asks for YUV4MPEG2.
#pragma once

#include <memory>
#include <string>

#include "io/media.h"

namespace kxtool {

std::unique_ptr<FrameSink> openMatchingSink(const std::string &outputPath, const StreamInfo &input,
                                            Interlace outputInterlace);

// A one-line summary of the run for the terminal: on standard error when the frames go to
// standard output, else on standard output.
void printSummary(const std::string &outputPath, const std::string &line);

} // namespace kxtool
