// Little-endian loads and the v210 group: six 4:2:2 pixels in 16 bytes, four little-endian 32-bit
// words of three 10-bit samples each (bits 0-9, 10-19, 20-29):
//   word 0: Cb0 Y0 Cr0   word 1: Y1 Cb1 Y2   word 2: Cr1 Y3 Cb2   word 3: Y4 Cr2 Y5
// (SMPTE RP 2027 packing, as QuickTime's 'v210'). Header-only and portable: not for the *_avx2.cpp
// units, whose copies of an inline function could replace the portable one.
#pragma once

#include <cstdint>

namespace kxv {

inline uint32_t loadLE32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr uint32_t kV210GroupPixels = 6;
constexpr uint32_t kV210GroupBytes = 16;

// Where a sample of a group lies: its word and the shift of its 10 bits.
struct V210Field {
    uint8_t word, shift;
};
constexpr V210Field kV210Luma[6] = {{0, 10}, {1, 0}, {1, 20}, {2, 10}, {3, 0}, {3, 20}};
constexpr V210Field kV210Cb[3] = {{0, 0}, {1, 10}, {2, 20}};
constexpr V210Field kV210Cr[3] = {{0, 20}, {2, 0}, {3, 10}};

// One sample of the group at `group`.
inline uint32_t v210Sample(const uint8_t *group, V210Field f) {
    return (loadLE32(group + 4 * f.word) >> f.shift) & 0x3FF;
}

// The six luma samples of one group, in pixel order.
template <typename T> inline void unpackV210Luma(const uint8_t *group, T *y) {
    const uint32_t w[4] = {loadLE32(group), loadLE32(group + 4), loadLE32(group + 8), loadLE32(group + 12)};
    for (int i = 0; i < 6; ++i) y[i] = static_cast<T>((w[kV210Luma[i].word] >> kV210Luma[i].shift) & 0x3FF);
}

// The twelve samples of one group.
struct V210Group {
    uint32_t y[6], cb[3], cr[3];
};
inline void unpackV210Group(const uint8_t *group, V210Group &g) {
    const uint32_t w[4] = {loadLE32(group), loadLE32(group + 4), loadLE32(group + 8), loadLE32(group + 12)};
    for (int i = 0; i < 6; ++i) g.y[i] = (w[kV210Luma[i].word] >> kV210Luma[i].shift) & 0x3FF;
    for (int i = 0; i < 3; ++i) {
        g.cb[i] = (w[kV210Cb[i].word] >> kV210Cb[i].shift) & 0x3FF;
        g.cr[i] = (w[kV210Cr[i].word] >> kV210Cr[i].shift) & 0x3FF;
    }
}

} // namespace kxv
