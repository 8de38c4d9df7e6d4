// v210 groups: six 4:2:2 pixels in four little-endian 32-bit words, three 10-bit fields per
// word at bits 0, 10 and 20. Field order of a group, which is also the Cb Y0 Cr Y1 order of
// 8-bit 4:2:2: Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5.
#pragma once

#include <cstdint>
#include <cstring>

namespace kxv::pixel {

inline constexpr int kV210GroupPixels = 6;
inline constexpr int kV210GroupBytes = 16;

inline uint32_t loadLE32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void storeLE32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The twelve fields of one group, in group order.
inline void unpackV210Group(const uint8_t *group, uint16_t fields[12]) {
    for (int w = 0; w < 4; ++w) {
        const uint32_t v = loadLE32(group + 4 * w);
        fields[3 * w] = static_cast<uint16_t>(v & 0x3FFu);
        fields[3 * w + 1] = static_cast<uint16_t>((v >> 10) & 0x3FFu);
        fields[3 * w + 2] = static_cast<uint16_t>((v >> 20) & 0x3FFu);
    }
}

// Writes the twelve fields (each taken modulo 1024) with bits 30-31 clear.
inline void packV210Group(uint8_t *group, const uint16_t fields[12]) {
    for (int w = 0; w < 4; ++w) {
        const uint32_t v = (fields[3 * w] & 0x3FFu) |
                           (static_cast<uint32_t>(fields[3 * w + 1] & 0x3FFu) << 10) |
                           (static_cast<uint32_t>(fields[3 * w + 2] & 0x3FFu) << 20);
        storeLE32(group + 4 * w, v);
    }
}

} // namespace kxv::pixel
