// The command-line tool's media layer on fuzzed streams: YUV4MPEG2 (header, frame headers, frame
// data) and raw frames of a fuzzed size and format, read through openSource from a file
// descriptor, each frame then converted to the analysis layout and to planes. Errors are the
// layer's Error exceptions; anything else (a crash, a sanitizer report, another exception) is a
// finding. Headers of more than 16 million pixels are skipped: their allocation ahead of the
// data is a known fault of the ingest layer, handled there.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/frame.h"
#include "io/media.h"

namespace {

const kxtool::PixelFormat kRawFormats[] = {kxtool::PixelFormat::UYVY, kxtool::PixelFormat::YUY2,
                                           kxtool::PixelFormat::V210, kxtool::PixelFormat::BGRA,
                                           kxtool::PixelFormat::RGB24};

// The largest W x H a header line declares (tokens W<n> and H<n>), saturating.
uint64_t declaredPixels(const uint8_t *p, size_t n) {
    uint64_t w = 0, h = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        if ((p[i] != 'W' && p[i] != 'H') || (i > 0 && p[i - 1] != ' ')) continue;
        uint64_t v = 0;
        for (size_t k = i + 1; k < n && p[k] >= '0' && p[k] <= '9' && v < (1u << 31); ++k) v = v * 10 + (p[k] - '0');
        (p[i] == 'W' ? w : h) = std::max<uint64_t>(p[i] == 'W' ? w : h, v);
    }
    return w * h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    kxtool::RawOptions raw;
    const bool y4m = data[0] & 1;
    raw.width = 1 + data[1] % 64;
    raw.height = 1 + data[2] % 48;
    raw.format = kRawFormats[data[3] % 5];
    raw.haveFormat = true;
    data += 4;
    size -= 4;
    if (y4m && declaredPixels(data, size) > (16u << 20)) return 0;

    const int fd = memfd_create("kxvideo-fuzz-media", 0);
    if (fd < 0) std::abort();
    if (y4m && size < 9) { // the signature, so that the stream is read as YUV4MPEG2
        if (write(fd, "YUV4MPEG2", 9) != 9) std::abort();
    }
    if (size && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    lseek(fd, 0, SEEK_SET);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        auto source = kxtool::openSource(path, raw);
        kxtool::Frame frame;
        for (int n = 0; n < 8 && source->next(frame); ++n) {
            const kxtool::Frame packed = kxtool::convertFrame(frame, kxtool::analysisFormat(frame));
            (void)kxtool::toPlanes(packed);
        }
    } catch (const kxtool::Error &) {
    }
    close(fd);
    return 0;
}
