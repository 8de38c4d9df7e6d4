#include "io/filter_stream.h"

#include <cstdio>

namespace kxtool {

std::unique_ptr<FrameSink> openMatchingSink(const std::string &outputPath, const StreamInfo &input,
                                            Interlace outputInterlace) {
    const SinkKind kind = input.isY4m ? SinkKind::Y4m : sinkKindForPath(outputPath, false);
    return openSink(outputPath, kind, input.format, input.rate, outputInterlace);
}

void printSummary(const std::string &outputPath, const std::string &line) {
    std::fprintf(outputPath == "-" ? stderr : stdout, "%s\n", line.c_str());
}

} // namespace kxtool
