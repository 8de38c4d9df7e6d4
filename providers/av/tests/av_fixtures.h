// Frames, formats and pictures for the provider tests (public interfaces only).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kxvideo/convert.h"
#include "kxvideo/host_frames.h"
#include "kxvideo/types.h"

namespace avtest {

constexpr uint32_t fcc(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

struct FrameDeleter {
    void operator()(DFRAME *f) const { kxFreeFrame(f); }
};
using Frame = std::unique_ptr<DFRAME, FrameDeleter>;

struct PlanDeleter {
    void operator()(VidConversion *p) const { vidFreeConversion(p); }
};
using Plan = std::unique_ptr<VidConversion, PlanDeleter>;

KQMVIDEO format(uint32_t code, int32_t width, int32_t height, uint16_t bitCount);
Plan plan(const KQMVIDEO &from, const KQMVIDEO &to, uint32_t &bufferSize);

// Converts one frame; the result is -1 on failure, else the output bytes are in `out`.
int32_t convert(VidConversion *p, uint32_t bufferSize, const std::vector<uint8_t> &in,
                std::vector<uint8_t> &out);

// 10-bit 4:2:2 planes.
struct Planes422 {
    uint32_t width = 0, height = 0;
    std::vector<uint16_t> y, cb, cr; // width, width / 2 samples per line
};
std::vector<uint8_t> packV210(const Planes422 &p);
Planes422 unpackV210(const std::vector<uint8_t> &bytes, uint32_t width, uint32_t height);
// 75 % colour bars (white, yellow, cyan, green, magenta, red, blue, black) in BT.709 10-bit.
Planes422 bars75(uint32_t width, uint32_t height);
// PSNR in dB of two 10-bit sample arrays (peak 1023); infinity when equal.
double psnr10(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b);

} // namespace avtest
