// kxvideo demo: runs the library on built-in pictures; needs no input.
#include <cstdio>
#include <cstring>
#include <vector>

#include "command.h"
#include "kxvideo.h"

namespace kxtool {
namespace {

struct DemoFormat {
    const char *name;
    uint32_t fourcc;
    uint32_t bytes; // of a 1920 x 1080 picture
};

void printBytes(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) std::printf("%02X%s", p[i], i + 1 < n ? " " : "");
}

int runDemo() {
    const DemoFormat formats[] = {
        {"2vuy (8-bit 4:2:2 Cb Y Cr Y)", KX_FOURCC('2', 'v', 'u', 'y'), 1920 * 1080 * 2},
        {"YUY2 (8-bit 4:2:2 Y Cb Y Cr)", 0x32595559u, 1920 * 1080 * 2},
        {"v210 (10-bit 4:2:2)", KX_FOURCC('v', '2', '1', '0'), 5120 * 1080},
        {"I420 (8-bit 4:2:0 planar)", 0x30323449u, 1920 * 1080 * 3 / 2},
        {"RGB (32-bit B G R A)", 0, 1920 * 1080 * 4},
    };
    std::vector<uint8_t> buffer(1920 * 1080 * 4);
    DFRAME frame;
    std::memset(&frame, 0, sizeof frame);
    frame.data = buffer.data();
    frame.capacity = static_cast<uint32_t>(buffer.size());

    std::printf("KXVideo %s demo: frame fill on 1920 x 1080 pictures\n\n", kxGetVersion());
    for (const DemoFormat &f : formats) {
        const int32_t black = vidBlack(&frame, f.fourcc, f.bytes);
        std::printf("%-30s black  (result %d): ", f.name, black);
        printBytes(buffer.data(), 8);
        const int32_t white = vidWhite(&frame, f.fourcc, f.bytes, 100);
        std::printf("\n%-30s white  (result %d): ", "", white);
        printBytes(buffer.data(), 8);
        const int32_t reduced = vidWhite(&frame, f.fourcc, f.bytes, 75);
        std::printf("\n%-30s 75 %%   (result %d): ", "", reduced);
        printBytes(buffer.data(), 8);
        std::printf("\n");
    }
    const uint32_t cleared = vidClearVideoFrame(buffer.data(), static_cast<uint32_t>(buffer.size()), 1920, -1080,
                                                KX_FOURCC('v', '2', '1', 'a'));
    std::printf("\nv21a clear of a %zu-byte buffer: %u bytes written (picture and alpha plane)\n", buffer.size(),
                cleared);

    DFRAME hdr;
    std::memset(&hdr, 0, sizeof hdr);
    vidSetPDFRAMEHDRDefault(1, &hdr, nullptr);
    std::printf("HDR preset 1: transfer %u, primaries R(%.3f, %.3f) G(%.3f, %.3f) B(%.3f, %.3f), white (%.4f, %.4f), "
                "valid 0x%X\n",
                hdr.hdrTransfer, hdr.displayPrimaries[0], hdr.displayPrimaries[1], hdr.displayPrimaries[2],
                hdr.displayPrimaries[3], hdr.displayPrimaries[4], hdr.displayPrimaries[5], hdr.whitePoint[0],
                hdr.whitePoint[1], hdr.hdrValid);
    return 0;
}

const Registrar reg("demo", "Run the library on built-in pictures (no input needed)",
                    [](CLI::App &) { return [] { return runDemo(); }; });

} // namespace
} // namespace kxtool
