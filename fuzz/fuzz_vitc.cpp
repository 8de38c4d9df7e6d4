// vitcDecode on arbitrary lines of every layout, and the encode/decode round trip on the
// timecode, user bits and format word taken from the input.
//
// Input: [0] layout selector, [1..12] timecode, user bits and format word (little-endian),
// then the line. KXV_FUZZ_WRITE_SEEDS=<dir> writes a seed corpus made by vitcEncode and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kxvideo/ancillary.h"
#include "seed_corpus.h"

namespace {

constexpr uint32_t kLayouts[] = {2, 3, 4, 5, 6};

uint32_t le32(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void putLe32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

size_t bytesPerLine(uint32_t layout, uint32_t pixels) {
    switch (layout) {
    case 2:
        return pixels * 2u;
    case 3:
        return pixels * 3u;
    case 6:
        return (pixels + 5) / 6 * 16u;
    default:
        return pixels * 4u;
    }
}

// Pixels of a line of `bytes` bytes (whole "v210" groups only).
uint32_t pixelsIn(uint32_t layout, size_t bytes) {
    switch (layout) {
    case 2:
        return static_cast<uint32_t>(bytes / 2);
    case 3:
        return static_cast<uint32_t>(bytes / 3);
    case 6:
        return static_cast<uint32_t>(bytes / 16 * 6);
    default:
        return static_cast<uint32_t>(bytes / 4);
    }
}

void roundTrip(uint32_t layout, uint32_t timecode, uint32_t userBits, uint32_t format) {
    constexpr uint32_t kPixels = 720;
    const size_t pitch = bytesPerLine(layout, kPixels);
    std::vector<uint8_t> lines(pitch * 5, 0x10);
    if (vitcEncode(lines.data(), layout, kPixels, timecode, userBits, format) != 1) return;
    uint32_t tc = 0, ub = 0;
    if (vitcDecode(lines.data(), layout, kPixels, &tc, &ub, &format) != 1 || tc != timecode ||
        ub != userBits) {
        std::fprintf(stderr, "round trip failed: layout %u tc %08X ub %08X format %u -> %08X %08X\n", layout,
                     timecode, userBits, format, tc, ub);
        std::abort();
    }
}

void writeSeeds(const char *dir) {
    struct Seed {
        uint32_t timecode, userBits, format;
    };
    const Seed seeds[] = {
        {0x10203024u, 0x12345678u, 128}, {0x23595929u, 0xFFFFFFFFu, 4}, {0x00000000u, 0, 1}};
    int n = 0;
    for (uint32_t layout : kLayouts)
        for (const Seed &s : seeds) {
            const uint32_t pixels = layout == 2 ? 720 : 708;
            const size_t pitch = bytesPerLine(layout, pixels);
            std::vector<uint8_t> lines(pitch * 5, 0x10);
            if (vitcEncode(lines.data(), layout, pixels, s.timecode, s.userBits, s.format) != 1) std::abort();
            std::vector<uint8_t> input(13);
            input[0] = static_cast<uint8_t>(layout - 2);
            putLe32(&input[1], s.timecode);
            putLe32(&input[5], s.userBits);
            putLe32(&input[9], s.format);
            input.insert(input.end(), lines.begin(), lines.begin() + static_cast<long>(pitch));
            const std::string path = std::string(dir) + "/seed" + std::to_string(n++);
            FILE *f = std::fopen(path.c_str(), "wb");
            if (!f) std::abort();
            std::fwrite(input.data(), 1, input.size(), f);
            std::fclose(f);
        }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kxv::fuzz::writeSeedsWhenAsked(writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 13) return 0;
    const uint32_t layout = kLayouts[data[0] % 5];
    roundTrip(layout, le32(data + 1), le32(data + 5), le32(data + 9));
    // The line alone, in a buffer of exactly its size.
    std::vector<uint8_t> line(data + 13, data + size);
    const uint32_t pixels = pixelsIn(layout, line.size());
    uint32_t tc = 0, ub = 0, format = le32(data + 9);
    vitcDecode(line.data(), layout, pixels, &tc, &ub, &format);
    // Layouts outside 2 to 6 are refused without reading.
    if ((data[0] < 2 || data[0] > 6) && vitcDecode(line.data(), data[0], pixels, &tc, &ub, &format) != 0)
        std::abort();
    return 0;
}
