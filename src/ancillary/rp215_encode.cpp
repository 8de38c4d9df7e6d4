// Film-transfer packet writer: three label blocks (16, 32, 48) in 215 user data words.
#include <cstring>
#include <exception>

#include "ancillary/rp215.h"
#include "ancillary/v210.h"
#include "core/log.h"
#include "kxvideo/ancillary.h"
#include "platform/timecodelib/timecodelib.h"
#include "core/guard.h"

namespace kxv::rp215 {
namespace {

constexpr size_t kLastStringUdw = 212; // strings of block 16 never run past this word

struct RateCode {
    uint8_t code;
    uint8_t companion;
};

RateCode rateCode(uint32_t tcFormat) {
    switch (tcFormat & 0xFF) {
    case 1:
        return {2, 4};
    case 8:
    case 16:
        return {4, 3};
    case 32:
        return {9, 1};
    case 64:
        return {8, 1};
    case 128:
    case 132:
        return {3, 4};
    default:
        return {7, 1};
    }
}

void putBE(uint8_t *p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}
void putLE(uint8_t *p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A zero-terminated string from `first` on, terminator included, stopping after the last
// string word.
void putString(uint8_t *udw, size_t first, const char *s) {
    if (!s) return;
    for (size_t i = first; i <= kLastStringUdw; ++i) {
        udw[i] = static_cast<uint8_t>(s[i - first]);
        if (s[i - first] == '\0') break;
    }
}

// A fixed-width label: at most `width` characters, the rest zero.
void putLabel(uint8_t *udw, size_t first, const char *s, size_t width) {
    std::memset(udw + first, 0, width);
    if (s) std::memcpy(udw + first, s, strnlen(s, width));
}

std::array<uint8_t, kPacketBytes> buildPacket(uint32_t tcFormat, const DFRAME &frame,
                                              const FilmTransferRecord &film) {
    std::array<uint8_t, kPacketBytes> pk{};
    pk[0] = 0x00;
    pk[1] = 0xFF;
    pk[2] = 0xFF;
    pk[3] = kDid;
    pk[4] = kSdid;
    pk[5] = static_cast<uint8_t>(kUserWords);
    uint8_t *u = pk.data() + 6;
    const uint32_t tcWord = tcCodecWord(tcFormat, KX_TC_CODEC | KX_TC_RP215 | KX_TC_BCD);
    const bool filmWords = (frame.metadataFlags & KX_METADATA_NO_FILM_WORDS) == 0;

    // Block 16: timecodes, user bits, numbers, key number, frame index, rate.
    u[0] = 16;
    u[1] = 44;
    const auto tc1 = tcToBcd(frame.timecode1, tcWord);
    std::memcpy(u + 2, tc1.data(), 4);
    putLE(u + 6, frame.userBits1, 4);
    const auto tc2 = tcToBcd(frame.timecode2, tcWord);
    std::memcpy(u + 10, tc2.data(), 4);
    putLE(u + 14, frame.userBits2, 4);
    u[18] = 0;
    u[19] = static_cast<uint8_t>(film.number2);
    u[20] = static_cast<uint8_t>(film.number3);
    putString(u, 21, film.digitString);
    const uint64_t filmWord = frame.filmWord;
    const uint32_t filmWordExtra = frame.filmWordExtra;
    if (filmWords) putBE(u + 25, static_cast<uint32_t>(filmWord), 4);
    putString(u, 29, film.label13);
    if (filmWords) putBE(u + 33, filmWordExtra & 0xFFFFFF, 3);
    u[36] = 0;
    u[37] = static_cast<uint8_t>(film.number1);
    putBE(u + 38, frame.frameIndex, 4);
    const RateCode rate = rateCode(tcFormat);
    u[42] = rate.code;
    u[43] = rate.companion;
    u[44] = rate.code;
    u[45] = 24;

    // Block 32.
    u[46] = 32;
    u[47] = 67;
    putLE(u + 48, film.number4, 4);
    putLE(u + 52, film.number5 & 0xFFFFFF, 3);
    putLabel(u, 55, film.label5, 4);
    putLE(u + 59, film.number6, 4);
    putLabel(u, 63, film.label9, 8);
    putLabel(u, 71, film.label10, 8);
    putLabel(u, 79, film.label11, 8);
    putLabel(u, 87, film.label12, 8);
    putLabel(u, 95, film.label8, 8);
    putLabel(u, 103, film.label6, 4);
    putLabel(u, 107, film.label7, 8);

    // Block 48.
    u[115] = 48;
    u[116] = 96;
    putLabel(u, 117, film.label4, 8);
    putLabel(u, 125, film.label1, 20);
    putLabel(u, 145, film.label3, 8);
    putLabel(u, 153, film.label2, 20);
    putLabel(u, 173, film.label14, 30);
    std::memset(u + 203, 0, 10);

    const uint16_t crc = crc16(u, 213);
    u[213] = static_cast<uint8_t>(crc >> 8);
    u[214] = static_cast<uint8_t>(crc);
    unsigned sum = kDid + kSdid + kUserWords;
    for (size_t i = 0; i < kUserWords; ++i) sum += u[i];
    pk[kPacketBytes - 1] = static_cast<uint8_t>(sum);
    return pk;
}

// A packet byte as a "v210" word: bit 8 repeats bit 0, bit 9 is its complement.
uint32_t v210Word(uint8_t b) {
    return b | (b & 1u) << 8 | ((b & 1u) ^ 1u) << 9;
}

constexpr uint32_t kFlagWords[3] = {0x000, 0x3FF, 0x3FF};

void writeV210(uint8_t *out, const std::array<uint8_t, kPacketBytes> &pk) {
    uint32_t y[kPacketBytes + 3];
    for (size_t i = 0; i < kPacketBytes; ++i) y[i] = i < 3 ? kFlagWords[i] : v210Word(pk[i]);
    for (size_t i = 0; i < 3; ++i) y[kPacketBytes + i] = kFlagWords[i];
    // Groups of six Y samples in four words, chroma 512: 37 whole groups, then two words
    // holding the last three samples.
    constexpr uint32_t c = 512;
    for (size_t g = 0; g * 6 < kPacketBytes + 3; ++g) {
        const uint32_t *s = y + 6 * g;
        uint8_t *p = out + 16 * g;
        storeLE32(p, c | s[0] << 10 | c << 20);
        storeLE32(p + 4, s[1] | c << 10 | s[2] << 20);
        if (6 * g + 3 >= kPacketBytes + 3) break;
        storeLE32(p + 8, c | s[3] << 10 | c << 20);
        storeLE32(p + 12, s[4] | c << 10 | s[5] << 20);
    }
}

void writeRaw(uint8_t *out, const std::array<uint8_t, kPacketBytes> &pk) {
    for (size_t i = 0; i < kPacketBytes; ++i) {
        const uint32_t w = i < 3 ? kFlagWords[i] : pk[i];
        putBE(out + 4 * i, w << 12, 4);
    }
}

} // namespace
// An error inside the encoder (the decoder's text, as the log has always read).
int32_t encodeFailed() {
    logMessage(KX_LOG_WARNING, kTagRP215, "Unabled to decode RP-215, exception error");
    return 0;
}

} // namespace kxv::rp215

using namespace kxv;

extern "C" KX_API int32_t rp215Encode(void *out, uint32_t tcFormat, uint32_t fourcc, const DFRAME *frame,
                                      const FilmTransferRecord *film) {
    if (!out || !frame || !film) return 0;
    KXV_GUARD_BEGIN
    const auto pk = rp215::buildPacket(tcFormat, *frame, *film);
    if (rp215::encodeFormat(fourcc) == rp215::WordFormat::V210)
        rp215::writeV210(static_cast<uint8_t *>(out), pk);
    else
        rp215::writeRaw(static_cast<uint8_t *>(out), pk);
    return 1;
    KXV_GUARD_END(rp215::encodeFailed())
}
