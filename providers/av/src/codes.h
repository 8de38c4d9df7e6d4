// The codes the provider serves and the FFmpeg codec behind each.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kxav {

enum class Family : uint8_t { ProRes, DNxHD, DNxHR, H264, HEVC, MPEG2, FFV1 };

struct CodeEntry {
    uint32_t code;
    Family family;
    AVCodecID id;
    const char *encoder; // FFmpeg encoder name, null: decode only
    int profile;         // encoder profile (ProRes), -1 none
    const char *name;
};

// The entry of `code`, or null.
const CodeEntry *findCode(uint32_t code);
// Every entry (for registration).
const CodeEntry *codeTable(uint32_t &count);

constexpr uint32_t fcc(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

} // namespace kxav
