// Vertical-interval timecode: the 90-bit word, its CRC, the line image and its recovery.
#pragma once

#include <array>
#include <cstdint>

namespace kxv::vitc {

constexpr int kWordBits = 90;
constexpr int kLeadSamples = 27;
constexpr uint32_t kLineSamples = 702;

// Bit n of the word is bit (n mod 8) of byte n / 8.
using Word = std::array<uint8_t, 16>;

inline int bit(const Word &w, int n) {
    return (w[n >> 3] >> (n & 7)) & 1;
}
inline void setBit(Word &w, int n, int v) {
    w[n >> 3] = static_cast<uint8_t>((w[n >> 3] & ~(1u << (n & 7))) | ((v & 1u) << (n & 7)));
}

// The check over bits 0 to 81 that bits 82 to 89 carry.
uint8_t crc(const Word &w);

// The word for BCD bytes frames, seconds, minutes, hours, the user bits and the drop flag.
Word buildWord(const std::array<uint8_t, 4> &bcd, uint32_t userBits, bool dropFrame);

// Time and user bits read from a word: packed plain numbers 0xHHMMSSFF.
struct Fields {
    uint32_t packedTime;
    uint32_t userBits;
};
Fields parseWord(const Word &w);

// Why a line did or did not give a word, in the order of the checks.
enum class Status { Ok, BadLayout, TooFewRuns, NarrowCell, TooFewBits, BadSync, BadCrc };

// Recovers the bits of one line (thresholding, run lengths, bit cells) and checks them.
Status readLine(const uint8_t *line, uint32_t layout, uint32_t pixels, Word &word);

} // namespace kxv::vitc
