// Where the Y samples of a "v210" stream lie: six pixels in four little-endian 32-bit words,
// Y in the middle field of words 0 and 2 and in the outer fields of words 1 and 3.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxv {

struct V210Place {
    size_t byteOffset; // of the 32-bit word holding the sample
    int shift;         // of its 10-bit field
};

inline V210Place v210YPlace(size_t k) {
    constexpr int kWord[6] = {0, 1, 1, 2, 3, 3};
    constexpr int kShift[6] = {10, 0, 20, 10, 0, 20};
    const size_t j = k % 6;
    return {k / 6 * 16 + 4 * static_cast<size_t>(kWord[j]), kShift[j]};
}

inline uint32_t loadLE32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void storeLE32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace kxv
