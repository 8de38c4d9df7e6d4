// Film-transfer metadata packet: packet layout, word formats and readers shared by the
// encoder and the decoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kxv::rp215 {

constexpr size_t kPacketBytes = 222; // flag (3), DID, SDID, data count, 215 UDW, checksum
constexpr size_t kUserWords = 215;
constexpr uint8_t kDid = 0x51;
constexpr uint8_t kSdid = 0x01;

// CRC-16 of the user data as the packet carries it (generator 0x1021, the running remainder
// of the bytes themselves, no initial value and no augmentation).
uint16_t crc16(const uint8_t *bytes, size_t count);
const std::array<uint16_t, 256> &crc16Table();

enum class WordFormat { Raw, V210, Yuv8 };
// The word format of a code: "v210" both ways round for both directions, "gbrg" and the 8-bit
// 4:2:2 codes for decoding only; everything else is raw.
WordFormat encodeFormat(uint32_t fourcc);
WordFormat decodeFormat(uint32_t fourcc);

// Forgets the process-wide copies of the last blocks 32 and 48 (tests and fuzzing).
void resetBlockCopies();

} // namespace kxv::rp215
