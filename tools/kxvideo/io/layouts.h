// Frame layouts the library draws into (four-character codes and their packings, as documented
// in kxvideo/gen.h), their buffer sizes, their conversion into tool frames for YUV4MPEG2 and PNG
// output, and a sink for raw bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "io/frame.h"

namespace kxtool {

struct LibraryLayout {
    const char *name;     // the --format name
    uint32_t compression; // biCompression
    uint16_t bitCount;    // biBitCount
    bool evenWidth;       // 4:2:2 and 4:2:0 layouts: the width must be even
    bool evenHeight;      // 4:2:0 layouts (and the row pairs of "yvu9")
    bool frameOutput;     // can be converted for YUV4MPEG2 and PNG output
    const char *help;
};

// The layout named `name` (case-sensitive first, then ignoring case); throws Error otherwise.
const LibraryLayout &findLibraryLayout(const std::string &name);
std::string libraryLayoutNames();

// Bytes of a width x height frame of the layout.
size_t libraryLayoutBytes(const LibraryLayout &layout, uint32_t width, uint32_t height);

// A top-row-first frame buffer of the layout as a tool frame (RGB, packed 4:2:2, v210 or planar
// samples); `palette` holds the B G R 0 entries of "pal8". Throws Error when the layout has no
// such form.
Frame libraryLayoutToFrame(const LibraryLayout &layout, const uint8_t *data, uint32_t width, uint32_t height,
                           const uint8_t *palette);

// Raw bytes to a file or standard output ("-").
class ByteSink {
  public:
    explicit ByteSink(const std::string &path);
    ~ByteSink();
    ByteSink(const ByteSink &) = delete;
    ByteSink &operator=(const ByteSink &) = delete;
    void write(const void *data, size_t bytes);
    void close();

  private:
    std::string path_;
    FILE *file_ = nullptr;
    bool owned_ = false;
};

} // namespace kxtool
