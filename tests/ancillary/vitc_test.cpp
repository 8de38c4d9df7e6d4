// VITC: the word as written into the line, encode/decode round trips in every layout, and the
// reader's rejections.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ancillary/vitc.h"
#include "kxvideo/ancillary.h"

namespace {

struct Layout {
    uint32_t code;
    const char *name;
};
constexpr Layout kLayouts[] = {{2, "cbycry"}, {3, "rgb24"}, {4, "rgba32"}, {5, "argb32"}, {6, "v210"}};

size_t pitchOf(uint32_t layout, uint32_t pixels) {
    switch (layout) {
    case 2:
        return pixels * 2u;
    case 3:
        return pixels * 3u;
    case 6:
        return (pixels + 5) / 6 * 16u;
    default:
        return pixels * 4u;
    }
}

// Five lines of `pixels` pixels (the encoder writes lines 0, 1, 3, 4) with a dark background
// whose bytes are recognisable: 8-bit bytes 0x21, 0x22, ...; "v210" fields 40, 41, 42.
struct Lines {
    uint32_t layout, pixels;
    size_t pitch;
    std::vector<uint8_t> bytes;
    Lines(uint32_t l, uint32_t p) : layout(l), pixels(p), pitch(pitchOf(l, p)), bytes(pitch * 5) {
        if (layout == 6) {
            for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
                const uint32_t w = 40u | 41u << 10 | 42u << 20;
                std::memcpy(&bytes[i], &w, 4);
            }
        } else {
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x21 + i % 7);
        }
    }
    uint8_t *line(int n) { return bytes.data() + pitch * n; }
    // Luma-like value of sample k of line n, as the layout stores it.
    uint32_t sample(int n, uint32_t k) const {
        const uint8_t *p = bytes.data() + pitch * n;
        switch (layout) {
        case 2:
            return p[2 * k + 1];
        case 3:
            return p[3 * k];
        case 6: {
            static constexpr int word[6] = {0, 1, 1, 2, 3, 3}, shift[6] = {10, 0, 20, 10, 0, 20};
            uint32_t w;
            std::memcpy(&w, p + k / 6 * 16 + 4 * word[k % 6], 4);
            return (w >> shift[k % 6]) & 0x3FF;
        }
        default:
            return p[4 * k];
        }
    }
};

uint32_t whiteOf(uint32_t layout) {
    return layout == 6 ? 768 : (layout >= 4 ? 248 : 192);
}
uint32_t blackOf(uint32_t layout) {
    return layout == 6 ? 64 : (layout >= 4 ? 8 : 16);
}

// First sample of bit i: 27 lead samples, then 8 samples for even bits and 7 for odd ones.
uint32_t bitStart(int i) {
    return 27 + 15 * (i / 2) + 8 * (i % 2);
}
uint32_t bitWidth(int i) {
    return (i % 2) ? 7 : 8;
}

// The 90 bits as the line image shows them, read back sample by sample.
std::vector<int> bitsOfLine(const Lines &l, int n) {
    std::vector<int> bits(90);
    for (int i = 0; i < 90; ++i) {
        const uint32_t v = l.sample(n, bitStart(i));
        for (uint32_t k = bitStart(i); k < bitStart(i) + bitWidth(i); ++k) EXPECT_EQ(l.sample(n, k), v) << i;
        EXPECT_TRUE(v == whiteOf(l.layout) || v == blackOf(l.layout)) << i << " " << v;
        bits[i] = v == whiteOf(l.layout);
    }
    return bits;
}

uint32_t field(const std::vector<int> &bits, int first, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint32_t>(bits[first + i]) << i;
    return v;
}

uint32_t bcdTime(uint32_t h, uint32_t m, uint32_t s, uint32_t f) {
    auto b = [](uint32_t v) { return (v / 10) << 4 | (v % 10); };
    return b(h) << 24 | b(m) << 16 | b(s) << 8 | b(f);
}

// The word of 23:58:47:29 with user bits 0x89ABCDEF, read off the line image: digits and user
// groups at their bit positions, sync pairs, and the CRC as the x^8 + 1 check (every residue
// class of the 90 bits modulo 8 has even parity).
TEST(VitcEncode, WritesTheWordAtItsBitPositions) {
    for (const Layout &layout : kLayouts)
        for (uint32_t format : {4u, 8u}) {
            SCOPED_TRACE(layout.name);
            Lines l(layout.code, 720);
            ASSERT_EQ(vitcEncode(l.line(0), layout.code, 720, bcdTime(23, 58, 47, 29), 0x89ABCDEFu, format),
                      1);
            for (uint32_t k = 0; k < 27; ++k) EXPECT_EQ(l.sample(0, k), blackOf(layout.code));
            const std::vector<int> bits = bitsOfLine(l, 0);
            for (int k = 0; k <= 8; ++k) {
                EXPECT_EQ(bits[10 * k], 1);
                EXPECT_EQ(bits[10 * k + 1], 0);
            }
            EXPECT_EQ(field(bits, 2, 4), 9u);
            EXPECT_EQ(field(bits, 12, 2), 2u);
            EXPECT_EQ(field(bits, 22, 4), 7u);
            EXPECT_EQ(field(bits, 32, 3), 4u);
            EXPECT_EQ(field(bits, 42, 4), 8u);
            EXPECT_EQ(field(bits, 52, 3), 5u);
            EXPECT_EQ(field(bits, 62, 4), 3u);
            EXPECT_EQ(field(bits, 72, 2), 2u);
            const int groups[8] = {6, 16, 26, 36, 46, 56, 66, 76};
            for (int g = 0; g < 8; ++g)
                EXPECT_EQ(field(bits, groups[g], 4), (0x89ABCDEFu >> (4 * g)) & 0xF) << g;
            EXPECT_EQ(bits[14], format == 4 ? 1 : 0);
            for (int flag : {15, 35, 55, 74, 75}) EXPECT_EQ(bits[flag], 0) << flag;
            for (int r = 0; r < 8; ++r) {
                int parity = 0;
                for (int i = r; i < 90; i += 8) parity ^= bits[i];
                EXPECT_EQ(parity, 0) << "residue " << r;
            }
        }
}

TEST(VitcEncode, WritesFourLinesAndNothingElse) {
    for (const Layout &layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        Lines l(layout.code, 760);
        const Lines before = l;
        ASSERT_EQ(vitcEncode(l.line(0), layout.code, 760, bcdTime(1, 2, 3, 4), 0x12345678u, 128), 1);
        const size_t imageBytes = layout.code == 6 ? 702 / 6 * 16 : pitchOf(layout.code, 702);
        for (int n = 0; n < 5; ++n) {
            const uint8_t *now = l.bytes.data() + l.pitch * n, *was = before.bytes.data() + before.pitch * n;
            if (n == 2) {
                EXPECT_EQ(std::memcmp(now, was, l.pitch), 0) << "line 2 is not written";
                continue;
            }
            for (uint32_t k = 0; k < 702; ++k)
                ASSERT_EQ(l.sample(n, k), l.sample(0, k)) << "line " << n << " " << k;
            if (layout.code != 2) {
                EXPECT_EQ(std::memcmp(now, l.bytes.data(), imageBytes), 0)
                    << "line " << n << " is a copy of line 0";
            }
            EXPECT_EQ(std::memcmp(now + imageBytes, was + imageBytes, l.pitch - imageBytes), 0)
                << "samples 702 on of line " << n;
            if (layout.code == 2) {
                for (size_t i = 0; i < imageBytes; i += 2) ASSERT_EQ(now[i], was[i]) << "chroma byte " << i;
            }
            if (layout.code == 6) {
                for (size_t i = 0; i < imageBytes; i += 4) {
                    uint32_t w;
                    std::memcpy(&w, now + i, 4);
                    // Fields other than the word's Y samples are chroma: 512.
                    const int y[4][3] = {{0, 1, 0}, {1, 0, 1}, {0, 1, 0}, {1, 0, 1}};
                    for (int f = 0; f < 3; ++f)
                        if (!y[(i / 4) % 4][f]) {
                            ASSERT_EQ((w >> (10 * f)) & 0x3FF, 512u) << i;
                        }
                }
            }
        }
    }
}

TEST(VitcEncode, RefusesBadArguments) {
    Lines l(2, 720);
    const Lines before = l;
    EXPECT_EQ(vitcEncode(l.line(0), 1, 720, 0, 0, 4), 0);
    EXPECT_EQ(vitcEncode(l.line(0), 7, 720, 0, 0, 4), 0);
    EXPECT_EQ(vitcEncode(l.line(0), 2, 701, 0, 0, 4), 0) << "a line shorter than the image";
    EXPECT_EQ(vitcEncode(l.line(0), 2, 720, bcdTime(0, 0, 0, 25), 0, 128), 0) << "frames beyond 25 fps";
    EXPECT_EQ(vitcEncode(l.line(0), 2, 720, 0x0000000Au, 0, 4), 0) << "not BCD";
    EXPECT_EQ(vitcEncode(l.line(0), 2, 720, 0, 0, 3), 0) << "unknown format";
    EXPECT_EQ(vitcEncode(nullptr, 2, 720, 0, 0, 4), 0);
    EXPECT_EQ(l.bytes, before.bytes);
}

struct RoundTrip {
    uint32_t timecode;
    uint32_t userBits;
    uint32_t format;
};
const RoundTrip kRoundTrips[] = {
    {0x00000000u, 0x00000000u, 4},
    {0x23595929u, 0xFFFFFFFFu, 4},
    {0x10203024u, 0x12345678u, 128},
    {0x01010101u, 0x87654321u, 1},
    {0x12345623u, 0xA5A5A5A5u, 16},
    {0x09595929u, 0x5A5A5A5Au, 8},
    {0x19000029u, 0x0F0F0F0Fu, 2},
    {0x00100019u, 0xF0F0F0F0u, 32},
    {0x20305029u, 0x00000001u, 64},
    {0x15151524u, 0x80000000u, 132},
    {0x11111111u, 0x11111111u, 69},
    {0x22222222u, 0xEDB88320u, 0},
    // Representation bits in the caller's word are the codec's business, other bits are ignored.
    {0x01020304u, 0x00001E00u, 128 | KX_TC_BCD | KX_TC_BINARY},
    {0x00595929u, 0x1u, 0x40100000u | KX_TC_29_97},
};

TEST(VitcRoundTrip, EveryLayoutGivesBackTimecodeAndUserBits) {
    for (const Layout &layout : kLayouts)
        for (const RoundTrip &c : kRoundTrips)
            for (uint32_t pixels : {702u, 720u, 1920u}) {
                SCOPED_TRACE(testing::Message() << layout.name << " " << std::hex << c.timecode << " "
                                                << c.userBits << std::dec << " pixels " << pixels);
                Lines l(layout.code, pixels);
                ASSERT_EQ(vitcEncode(l.line(0), layout.code, pixels, c.timecode, c.userBits, c.format), 1);
                for (int n : {0, 1, 3, 4}) {
                    // Each written line decodes alone, read from an exactly sized copy.
                    std::vector<uint8_t> one(
                        l.line(n), l.line(n) + (layout.code == 6 ? (pixels + 5) / 6 * 16 : l.pitch));
                    uint32_t tc = 0xDEADBEEF, ub = 0xDEADBEEF;
                    ASSERT_EQ(vitcDecode(one.data(), layout.code, pixels, &tc, &ub, &c.format), 1)
                        << "line " << n;
                    EXPECT_EQ(tc, c.timecode);
                    EXPECT_EQ(ub, c.userBits);
                }
            }
}

// The 702-sample line ends with the last CRC bit; a light last bit must still count.
TEST(VitcRoundTrip, LineEndingOnALightBit) {
    int endingLight = 0;
    for (uint32_t ub = 0; ub < 64; ++ub) {
        Lines l(2, 702);
        ASSERT_EQ(vitcEncode(l.line(0), 2, 702, 0x01000000u, ub * 0x9E3779B9u, 4), 1);
        endingLight += l.sample(0, 701) == 192;
        std::vector<uint8_t> one(l.line(0), l.line(0) + 702 * 2);
        uint32_t tc = 0, got = 0, format = 4;
        ASSERT_EQ(vitcDecode(one.data(), 2, 702, &tc, &got, &format), 1) << ub;
        EXPECT_EQ(got, ub * 0x9E3779B9u);
    }
    EXPECT_GT(endingLight, 0);
}

TEST(VitcDecode, DropFrameFlagDoesNotChangeTheResult) {
    Lines l(4, 720);
    ASSERT_EQ(vitcEncode(l.line(0), 4, 720, 0x10000229u, 0xCAFEF00Du, 4), 1);
    uint32_t tc = 0, ub = 0, format = 8;
    ASSERT_EQ(vitcDecode(l.line(0), 4, 720, &tc, &ub, &format), 1);
    EXPECT_EQ(tc, 0x10000229u);
}

// Inverts bit i of line 0 in the line image.
void flipBit(Lines &l, int i) {
    const uint32_t black = blackOf(l.layout), white = whiteOf(l.layout);
    const bool wasWhite = l.sample(0, bitStart(i)) == white;
    const uint32_t v = wasWhite ? black : white;
    for (uint32_t k = bitStart(i); k < bitStart(i) + bitWidth(i); ++k) {
        uint8_t *p = l.line(0);
        if (l.layout == 2)
            p[2 * k + 1] = static_cast<uint8_t>(v);
        else
            std::memset(p + (l.layout == 3 ? 3 : 4) * k, static_cast<int>(v), l.layout == 3 ? 3 : 4);
    }
}

TEST(VitcDecode, FlippedBitsFailTheirCheck) {
    for (uint32_t layout : {2u, 3u, 4u}) {
        for (int i = 2; i < 90; ++i) {
            Lines l(layout, 720);
            ASSERT_EQ(vitcEncode(l.line(0), layout, 720, 0x13243516u, 0x5A3CC3A5u, 128), 1);
            flipBit(l, i);
            kxv::vitc::Word w;
            const bool sync = i % 10 < 2;
            EXPECT_EQ(kxv::vitc::readLine(l.line(0), layout, 720, w),
                      sync ? kxv::vitc::Status::BadSync : kxv::vitc::Status::BadCrc)
                << "bit " << i;
            uint32_t tc = 0, ub = 0, format = 128;
            EXPECT_EQ(vitcDecode(l.line(0), layout, 720, &tc, &ub, &format), 0) << "bit " << i;
        }
    }
}

TEST(VitcDecode, RejectsLinesWithoutAWord) {
    using kxv::vitc::Status;
    kxv::vitc::Word w;
    std::vector<uint8_t> flat(720 * 2, 0x80);
    EXPECT_EQ(kxv::vitc::readLine(flat.data(), 2, 720, w), Status::TooFewRuns) << "constant level";
    std::memset(flat.data(), 0x10, flat.size());
    EXPECT_EQ(kxv::vitc::readLine(flat.data(), 2, 720, w), Status::TooFewRuns) << "constant dark";
    // One light pulse of 3 samples: the first light run is too narrow for a bit cell.
    for (int k = 30; k < 33; ++k) flat[2 * k + 1] = 200;
    EXPECT_EQ(kxv::vitc::readLine(flat.data(), 2, 720, w), Status::NarrowCell);
    // One light pulse of one bit: one bit only.
    std::memset(flat.data(), 0x10, flat.size());
    for (int k = 30; k < 38; ++k) flat[2 * k + 1] = 200;
    EXPECT_EQ(kxv::vitc::readLine(flat.data(), 2, 720, w), Status::TooFewBits);
    EXPECT_EQ(kxv::vitc::readLine(flat.data(), 9, 720, w), Status::BadLayout);

    uint32_t tc = 7, ub = 7, format = 4;
    EXPECT_EQ(vitcDecode(flat.data(), 2, 720, &tc, &ub, &format), 0);
    EXPECT_EQ(tc, 7u) << "nothing stored without a word";
    EXPECT_EQ(vitcDecode(flat.data(), 2, 0, &tc, &ub, &format), 0);
    EXPECT_EQ(vitcDecode(nullptr, 2, 720, &tc, &ub, &format), 0);
    EXPECT_EQ(vitcDecode(flat.data(), 2, 720, &tc, &ub, nullptr), 0);
}

TEST(VitcDecode, StoresWhatItReadEvenWhenTheCheckFails) {
    Lines l(2, 720);
    ASSERT_EQ(vitcEncode(l.line(0), 2, 720, 0x01020304u, 0x0BADF00Du, 4), 1);
    flipBit(l, 84); // a CRC bit
    uint32_t tc = 0, ub = 0, format = 4;
    EXPECT_EQ(vitcDecode(l.line(0), 2, 720, &tc, &ub, &format), 0);
    EXPECT_EQ(tc, 0x01020304u);
    EXPECT_EQ(ub, 0x0BADF00Du);
    // A time the caller's format cannot hold leaves the timecode alone: frames 29 at 25 fps.
    Lines m(2, 720);
    ASSERT_EQ(vitcEncode(m.line(0), 2, 720, 0x01020329u, 0x1u, 8), 1);
    tc = 0xDEADBEEF;
    format = 128;
    EXPECT_EQ(vitcDecode(m.line(0), 2, 720, &tc, &ub, &format), 0);
    EXPECT_EQ(tc, 0xDEADBEEFu);
    EXPECT_EQ(ub, 0x1u);
}

} // namespace
