// Little-endian loads and the v210 group against the packing written out word by word.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/packing.h"

namespace kxv {
namespace {

TEST(Packing, LittleEndianLoadTakesTheFirstByteAsTheLowest) {
    const uint8_t b[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(loadLE32(b), 0x12345678u);
}

// Six pixels with distinct samples, packed as the four words Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 |
// Y4 Cr2 Y5, each word three 10-bit fields from bit 0, stored little-endian; the two top bits set
// to show they are ignored.
TEST(Packing, V210GroupGivesEverySampleInItsPlace) {
    const uint32_t Y[6] = {64, 940, 1, 1023, 512, 300}, Cb[3] = {100, 200, 960}, Cr[3] = {0, 511, 777};
    const uint32_t words[4] = {Cb[0] | Y[0] << 10 | Cr[0] << 20, Y[1] | Cb[1] << 10 | Y[2] << 20,
                               Cr[1] | Y[3] << 10 | Cb[2] << 20, Y[4] | Cr[2] << 10 | Y[5] << 20};
    uint8_t group[16];
    for (int w = 0; w < 4; ++w)
        for (int k = 0; k < 4; ++k)
            group[4 * w + k] = static_cast<uint8_t>((words[w] | 0xC0000000u) >> (8 * k));
    V210Group g;
    unpackV210Group(group, g);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(g.y[i], Y[i]) << "Y" << i;
        EXPECT_EQ(v210Sample(group, kV210Luma[i]), Y[i]) << "Y" << i;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g.cb[i], Cb[i]) << "Cb" << i;
        EXPECT_EQ(g.cr[i], Cr[i]) << "Cr" << i;
        EXPECT_EQ(v210Sample(group, kV210Cb[i]), Cb[i]) << "Cb" << i;
        EXPECT_EQ(v210Sample(group, kV210Cr[i]), Cr[i]) << "Cr" << i;
    }
}

} // namespace
} // namespace kxv
