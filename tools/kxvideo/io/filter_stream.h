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
// The same, where a .mov or .mkv name or `container` (raw, y4m, mov, mkv) asks for that kind;
// MOV and MKV carry `options`. Container input with no such request writes YUV4MPEG2.
std::unique_ptr<FrameSink> openMatchingSink(const std::string &outputPath, const StreamInfo &input,
                                            Interlace outputInterlace, const std::string &container,
                                            const ContainerOptions &options);

// A one-line summary of the run for the terminal: on standard error when the frames go to
// standard output, else on standard output.
void printSummary(const std::string &outputPath, const std::string &line);

} // namespace kxtool
