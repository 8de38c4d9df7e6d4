#include "io/filter_stream.h"

#include <cstdio>

namespace kxtool {

std::unique_ptr<FrameSink> openMatchingSink(const std::string &outputPath, const StreamInfo &input,
                                            Interlace outputInterlace) {
    const SinkKind kind = input.isY4m ? SinkKind::Y4m : sinkKindForPath(outputPath, false);
    return openSink(outputPath, kind, input.format, input.rate, outputInterlace);
}

std::unique_ptr<FrameSink> openMatchingSink(const std::string &outputPath, const StreamInfo &input,
                                            Interlace outputInterlace, const std::string &container,
                                            const ContainerOptions &options) {
    SinkKind kind = sinkKindFor(container, outputPath, false);
    if (container.empty() && kind == SinkKind::Raw && (input.isY4m || input.container != "raw"))
        kind = SinkKind::Y4m;
    return openSink(outputPath, kind, input.format, input.rate, outputInterlace, options);
}

void printSummary(const std::string &outputPath, const std::string &line) {
    std::fprintf(outputPath == "-" ? stderr : stdout, "%s\n", line.c_str());
}

} // namespace kxtool
