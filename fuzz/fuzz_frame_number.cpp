// kxIdentifyFrameNumber on pictures painted from the input: a size, then two-pixel marks.
//
// Input: [0..1] width (up to 4095), [2] height (up to 160), then marks of 4 bytes: column (2 bytes), row,
// colour (yellow, dark, grey, or the byte's own value). KXV_FUZZ_WRITE_SEEDS=<dir> writes a
// seed corpus of numbered pictures and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kxvideo/ancillary.h"
#include "seed_corpus.h"

namespace {

uint32_t colourOf(uint8_t c) {
    switch (c & 3) {
    case 0:
        return 0xFFFFFF00u; // yellow
    case 1:
        return 0xFF000000u; // dark
    case 2:
        return 0xFF808080u; // grey
    default:
        return 0xFF000000u | c * 0x010101u;
    }
}

// The marks of `number` at 1920 pixels: start mark, sync track and data cells on row 1.
std::vector<uint8_t> numberSeed(uint32_t number) {
    std::vector<uint8_t> in = {1920 >> 8, 1920 & 0xFF, 64};
    auto mark = [&](uint32_t x) {
        in.insert(in.end(), {static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x), 1, 0});
    };
    for (uint32_t x : {26u, 38u, 50u, 62u}) mark(x);
    for (int k = 1; k <= 11; ++k)
        if (number >> (11 - k) & 1) mark(48 + 48 * k);
    return in;
}

void writeSeeds(const char *dir) {
    int n = 0;
    for (uint32_t number : {1025u, 0u, 2047u, 682u}) {
        const std::vector<uint8_t> in = numberSeed(number);
        std::vector<uint32_t> px(1920 * 64, 0xFF000000u);
        for (size_t i = 3; i + 4 <= in.size(); i += 4) {
            const uint32_t x = in[i] << 8 | in[i + 1];
            px[in[i + 2] * 1920 + x] = px[in[i + 2] * 1920 + x + 1] = colourOf(in[i + 3]);
        }
        if (kxIdentifyFrameNumber(px.data(), 64, 1920) != static_cast<int32_t>(number)) std::abort();
        kxv::fuzz::writeSeedFile(std::string(dir) + "/seed" + std::to_string(n++), in);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kxv::fuzz::writeSeedsWhenAsked(writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const uint32_t width = (data[0] << 8 | data[1]) & 0x0FFF;
    const uint32_t height = data[2] % 161; // enough rows for the cells of any width up to 4095
    std::vector<uint32_t> px(size_t{width} * height, 0xFF000000u);
    for (size_t i = 3; i + 4 <= size; i += 4) {
        const uint32_t x = data[i] << 8 | data[i + 1], y = data[i + 2];
        if (x + 1 >= width || y >= height) continue;
        px[size_t{y} * width + x] = px[size_t{y} * width + x + 1] = colourOf(data[i + 3]);
    }
    const int32_t n = kxIdentifyFrameNumber(px.data(), height, width);
    if (n < -1 || n > 2047) std::abort();
    return 0;
}
