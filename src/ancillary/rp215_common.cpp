#include "ancillary/rp215.h"

namespace kxv::rp215 {

const std::array<uint16_t, 256> &crc16Table() {
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned r = i << 8; // i x^16 mod the generator, most significant bit first
            for (int b = 0; b < 8; ++b) r = (r & 0x8000) ? ((r << 1) ^ 0x1021) : (r << 1);
            t[i] = static_cast<uint16_t>(r);
        }
        return t;
    }();
    return table;
}

uint16_t crc16(const uint8_t *bytes, size_t count) {
    const auto &t = crc16Table();
    unsigned crc = 0;
    for (size_t i = 0; i < count; ++i) crc = ((crc << 8) ^ t[crc >> 8] ^ bytes[i]) & 0xFFFF;
    return static_cast<uint16_t>(crc);
}

WordFormat encodeFormat(uint32_t fourcc) {
    return (fourcc == 0x76323130u || fourcc == 0x30313276u) ? WordFormat::V210 : WordFormat::Raw;
}

WordFormat decodeFormat(uint32_t fourcc) {
    switch (fourcc) {
    case 0x76323130u: // "v210"
    case 0x30313276u: // "v210" (LE)
    case 0x67627267u: // "gbrg"
        return WordFormat::V210;
    case 0x32767579u: // "2vuy"
    case 0x79757632u: // "2vuy" (LE)
    case 0x59565955u: // "UYVY" (LE)
        return WordFormat::Yuv8;
    default:
        return WordFormat::Raw;
    }
}

} // namespace kxv::rp215
