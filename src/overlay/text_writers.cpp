#include "overlay/text_writers.h"

namespace kxv::overlay {
namespace {

constexpr PixelPattern P1(uint8_t a) {
    return {{a, 0, 0, 0}, 1};
}
constexpr PixelPattern P2(uint8_t a, uint8_t b) {
    return {{a, b, 0, 0}, 2};
}
constexpr PixelPattern P3(uint8_t a, uint8_t b, uint8_t c) {
    return {{a, b, c, 0}, 3};
}
constexpr PixelPattern P4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return {{a, b, c, d}, 4};
}
// A little-endian 32-bit word.
constexpr PixelPattern W(uint32_t v) {
    return P4(static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
              static_cast<uint8_t>(v >> 24));
}
constexpr PixelPattern kNone = {{0, 0, 0, 0}, 0};

constexpr PixelWriter uniform(PixelPattern fg, PixelPattern bg, bool markTransparent) {
    return {WriterKind::Uniform, fg.size, {fg, kNone}, {bg, kNone}, markTransparent};
}
constexpr PixelWriter mixed(WriterKind kind, PixelPattern fg, PixelPattern fg1, PixelPattern bg,
                            PixelPattern bg1, bool markTransparent) {
    return {kind, 0, {fg, fg1}, {bg, bg1}, markTransparent};
}

// Per-byte writers by bytes per pixel (biBitCount up to 8, 16, 24).
int byteWidth(uint32_t bitCount) {
    return bitCount <= 8 ? 0 : bitCount <= 16 ? 1 : 2;
}

// vidPrint: light grey 0xEA on 0x10.
constexpr PixelWriter kRgbBytes[3] = {uniform(P1(0xEA), P1(0x10), true),
                                      uniform(P2(0xEA, 0xEA), P2(0x10, 0x10), true),
                                      uniform(P3(0xEA, 0xEA, 0xEA), P3(0x10, 0x10, 0x10), true)};
constexpr PixelWriter kRgb32 = uniform(P4(0xEA, 0xEA, 0xEA, 0xEA), P4(0x10, 0x10, 0x10, 0xFF), true);
constexpr PixelWriter kMaskBytes[3] = {uniform(P1(0xEA), P1(0x10), false),
                                       uniform(P2(0xEA, 0xEA), P2(0x10, 0x10), false),
                                       uniform(P3(0xEA, 0xEA, 0xEA), P3(0x10, 0x10, 0x10), false)};
constexpr PixelWriter kMask32 = uniform(P4(0xEA, 0xEA, 0xEA, 0xEA), P4(0x10, 0x10, 0x10, 0x10), false);
constexpr PixelWriter kR01LWord = uniform(W(0xFE3F8FE0u), W(0x02008020u), false);
constexpr PixelWriter kL10RWord = uniform(W(0xE08F3FFEu), W(0x20800002u), false);
constexpr PixelWriter kRgb10Wide = uniform(P4(0xEA, 0xEA, 0xEA, 0xEA), P4(0x10, 0x10, 0x10, 0xFF), false);
constexpr PixelWriter kCbYCrY =
    mixed(WriterKind::AlignedTriple, P3(0x80, 0xEA, 0x80), P1(0xEA), P3(0x80, 0x10, 0x80), P1(0x10), true);
constexpr PixelWriter kYCbYCr = uniform(P2(0xEA, 0x80), P2(0x10, 0x80), true);
constexpr PixelWriter kYvu9 = mixed(WriterKind::GlyphColumnTriple, P3(0x80, 0xEA, 0x80), P1(0xEA),
                                    P3(0x80, 0x10, 0x80), P1(0x10), false);
constexpr PixelWriter kV308 = uniform(P3(0x80, 0xEA, 0x80), P3(0x80, 0x10, 0x80), false);
constexpr PixelWriter kV408 = uniform(P4(0x80, 0xEA, 0x80, 0xFF), P4(0x80, 0x10, 0x80, 0xFF), false);
constexpr PixelWriter kV210 = {WriterKind::V210Word, 4, {kNone, kNone}, {kNone, kNone}, false};
constexpr PixelWriter kRaw =
    mixed(WriterKind::RawPair, P2(0xEA, 0xEA), P1(0xEA), P2(0x10, 0x10), P1(0x10), false);

// vidPrintScale: white on black.
constexpr PixelWriter kWhiteRgbBytes[3] = {uniform(P1(0xFF), P1(0x00), false),
                                           uniform(P2(0xFF, 0xFF), P2(0x00, 0x00), false),
                                           uniform(P3(0xFF, 0xFF, 0xFF), P3(0x00, 0x00, 0x00), false)};
constexpr PixelWriter kWhiteRgb32 = uniform(P4(0xFF, 0xFF, 0xFF, 0xFF), P4(0x00, 0x00, 0x00, 0xFF), false);
constexpr PixelWriter kWhiteYvu9 = mixed(WriterKind::GlyphColumnTriple, P3(0x80, 0xF0, 0x80), P1(0xF0),
                                         P3(0x80, 0x10, 0x80), P1(0x10), false);
constexpr PixelWriter kWhiteYuy2 = uniform(P2(0xF0, 0x80), P2(0x10, 0x80), false);
constexpr PixelWriter kWhite2vuy =
    mixed(WriterKind::AlignedTriple, P3(0x80, 0xF0, 0x80), P1(0xF0), P3(0x80, 0x10, 0x80), P1(0x10), false);
constexpr PixelWriter kWhiteV308 = uniform(P3(0x80, 0xF0, 0x80), P3(0x80, 0x10, 0x80), false);
constexpr PixelWriter kWhiteV408 = uniform(P4(0x80, 0xF0, 0x80, 0xFF), P4(0x80, 0x10, 0x80, 0xFF), false);

constexpr uint32_t kL10R = 0x4C313052u, kR01L = 0x5230314Cu;

bool isPackedRaw(uint32_t c) {
    switch (c) {
    case 0x52474742u:
    case 0x72676762u:
    case 0x62676772u:
    case 0x67627267u:
    case 0x67726267u:
    case 0x47524247u:
    case 0x42474752u:
    case 0x47425247u:
    case 0x61766356u:
        return true;
    default:
        return false;
    }
}

} // namespace

const PixelWriter *printWriter(uint32_t compression, uint32_t bitCount) {
    switch (compression) {
    case 0:
        return bitCount >= 25 ? &kRgb32 : &kRgbBytes[byteWidth(bitCount)];
    case 3:
        return bitCount >= 25 ? &kMask32 : &kMaskBytes[byteWidth(bitCount)];
    case kL10R:
    case kR01L:
        if (bitCount <= 24)
            return compression == kL10R ? &kRgbBytes[byteWidth(bitCount)] : &kMaskBytes[byteWidth(bitCount)];
        if (bitCount <= 30) return compression == kL10R ? &kL10RWord : &kR01LWord;
        return &kRgb10Wide;
    case 0x59565955u: // "UYVY" (LE)
    case 0x32767579u: // "2vuy"
    case 0x32767561u: // "2vua"
    case 0x33643038u: // "3d08"
        return &kCbYCrY;
    case 0x32595559u: // "YUY2" (LE)
    case 0x55595659u: // "YVYU" (LE)
    case 0x79757673u: // "yuvs"
        return &kYCbYCr;
    case 0x39555659u:
        return &kYvu9; // "YVU9" (LE)
    case 0x76333038u:
        return &kV308; // "v308"
    case 0x76343038u:
        return &kV408; // "v408"
    case 0x76323130u:  // "v210"
    case 0x76323161u:  // "v21a"
    case 0x33643130u:  // "3d10"
        return &kV210;
    default:
        return isPackedRaw(compression) ? &kRaw : nullptr;
    }
}

const PixelWriter *printScaleWriter(uint32_t compression, uint32_t bitCount) {
    switch (compression) {
    case 0:
        return bitCount >= 25 ? &kWhiteRgb32 : &kWhiteRgbBytes[byteWidth(bitCount)];
    case 0x39555659u:
        return &kWhiteYvu9;
    case 0x32595559u:
        return &kWhiteYuy2;
    case 0x32767579u:
        return &kWhite2vuy;
    case 0x76333038u:
        return &kWhiteV308;
    case 0x76343038u:
        return &kWhiteV408;
    case 0x76323130u:
        return &kV210;
    default:
        return nullptr;
    }
}

} // namespace kxv::overlay
