// Planar 10-bit rows to and from v210, against a reference that places every sample by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "io/v210_rows.h"

namespace {

using namespace kxtool;

// Where a sample lies in a v210 row. The twelve fields of a group run Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3
// Cb2 Y4 Cr2 Y5, three to a little-endian word at bits 0, 10 and 20.
struct Place {
    size_t byte; // first byte of the word
    int shift;
};
Place fieldPlace(size_t group, int field) {
    return {16 * group + 4 * (field / 3), 10 * (field % 3)};
}
Place lumaPlace(size_t x) {
    return fieldPlace(x / 6, 2 * static_cast<int>(x % 6) + 1);
}
Place chromaPlace(size_t j, bool cr) {
    return fieldPlace(j / 3, 4 * static_cast<int>(j % 3) + (cr ? 2 : 0));
}

uint32_t readField(const std::vector<uint8_t> &row, Place p) {
    const uint32_t word = row[p.byte] | row[p.byte + 1] << 8 | row[p.byte + 2] << 16 |
                          static_cast<uint32_t>(row[p.byte + 3]) << 24;
    return (word >> p.shift) & 0x3FF;
}
void writeField(std::vector<uint8_t> &row, Place p, uint32_t v) {
    for (int b = 0; b < 4; ++b) row[p.byte + b] |= static_cast<uint8_t>((v << p.shift) >> (8 * b));
}

// A plane of little-endian 16-bit samples, with room for guard bytes after it.
struct Plane {
    std::vector<uint8_t> bytes;
    explicit Plane(size_t n, uint8_t fill = 0) : bytes(2 * n + 8, fill) {}
    uint32_t at(size_t i) const { return bytes[2 * i] | bytes[2 * i + 1] << 8; }
    void set(size_t i, uint32_t v) {
        bytes[2 * i] = static_cast<uint8_t>(v);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
};

constexpr uint32_t kWidths[] = {1, 2, 5, 6, 7, 11, 12, 13, 47, 48, 1920, 1921};
constexpr uint8_t kGuard = 0xA5;

size_t rowBytes(uint32_t w) {
    return (w + 5) / 6 * 16;
}

TEST(V210Rows, PackPlacesEverySampleAndRepeatsTheLastPixel) {
    std::mt19937 rng(21);
    for (const uint32_t w : kWidths) {
        SCOPED_TRACE(w);
        const uint32_t cw = (w + 1) / 2;
        Plane y(w), cb(cw), cr(cw);
        // Samples with bits above the tenth: the row keeps each one modulo 1024.
        for (uint32_t i = 0; i < w; ++i) y.set(i, rng() & 0xFFFF);
        for (uint32_t i = 0; i < cw; ++i) cb.set(i, rng() & 0xFFFF), cr.set(i, rng() & 0xFFFF);
        std::vector<uint8_t> row(rowBytes(w) + 16, kGuard);
        packV210Row(y.bytes.data(), cb.bytes.data(), cr.bytes.data(), w, row.data());

        std::vector<uint8_t> expect(rowBytes(w), 0);
        for (size_t x = 0; x < rowBytes(w) / 16 * 6; ++x)
            writeField(expect, lumaPlace(x), y.at(std::min<size_t>(x, w - 1)) & 0x3FF);
        for (size_t j = 0; j < rowBytes(w) / 16 * 3; ++j) {
            const size_t src = std::min<size_t>(j, cw - 1);
            writeField(expect, chromaPlace(j, false), cb.at(src) & 0x3FF);
            writeField(expect, chromaPlace(j, true), cr.at(src) & 0x3FF);
        }
        EXPECT_TRUE(std::equal(expect.begin(), expect.end(), row.begin()));
        EXPECT_TRUE(std::all_of(row.begin() + rowBytes(w), row.end(), [](uint8_t b) { return b == kGuard; }))
            << "written past the last group";
    }
}

TEST(V210Rows, UnpackReadsEverySampleAndOnlyTheWidth) {
    std::mt19937 rng(6);
    for (const uint32_t w : kWidths) {
        SCOPED_TRACE(w);
        const uint32_t cw = (w + 1) / 2;
        // Random words, bits 30-31 included: they must not reach any sample.
        std::vector<uint8_t> row(rowBytes(w));
        for (uint8_t &b : row) b = static_cast<uint8_t>(rng());
        Plane y(w, kGuard), cb(cw, kGuard), cr(cw, kGuard);
        unpackV210Row(row.data(), w, y.bytes.data(), cb.bytes.data(), cr.bytes.data());
        for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(y.at(x), readField(row, lumaPlace(x))) << x;
        for (uint32_t j = 0; j < cw; ++j) {
            ASSERT_EQ(cb.at(j), readField(row, chromaPlace(j, false))) << j;
            ASSERT_EQ(cr.at(j), readField(row, chromaPlace(j, true))) << j;
        }
        for (const Plane *p : {&y, &cb, &cr}) {
            const size_t used = p == &y ? 2 * w : 2 * cw;
            EXPECT_TRUE(std::all_of(p->bytes.begin() + used, p->bytes.end(), [](uint8_t b) {
                return b == kGuard;
            })) << "written past the width";
        }

        // Back again: the same planes give the same row wherever the row has no padding.
        std::vector<uint8_t> again(rowBytes(w));
        packV210Row(y.bytes.data(), cb.bytes.data(), cr.bytes.data(), w, again.data());
        for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(readField(again, lumaPlace(x)), y.at(x));
        for (uint32_t j = 0; j < cw; ++j) {
            ASSERT_EQ(readField(again, chromaPlace(j, false)), cb.at(j));
            ASSERT_EQ(readField(again, chromaPlace(j, true)), cr.at(j));
        }
    }
}

TEST(V210Rows, RowPairAveragesChromaRoundingHalfUp) {
    std::mt19937 rng(420);
    for (const uint32_t w : kWidths) {
        SCOPED_TRACE(w);
        const uint32_t cw = (w + 1) / 2;
        std::vector<uint8_t> a(rowBytes(w)), b(rowBytes(w));
        for (uint8_t &v : a) v = static_cast<uint8_t>(rng());
        for (uint8_t &v : b) v = static_cast<uint8_t>(rng());
        Plane y0(w, kGuard), y1(w, kGuard), cb(cw, kGuard), cr(cw, kGuard);
        unpackV210RowPair(a.data(), b.data(), w, y0.bytes.data(), y1.bytes.data(), cb.bytes.data(),
                          cr.bytes.data());
        for (uint32_t x = 0; x < w; ++x) {
            ASSERT_EQ(y0.at(x), readField(a, lumaPlace(x)));
            ASSERT_EQ(y1.at(x), readField(b, lumaPlace(x)));
        }
        for (uint32_t j = 0; j < cw; ++j) {
            for (const bool isCr : {false, true}) {
                const uint32_t sum = readField(a, chromaPlace(j, isCr)) + readField(b, chromaPlace(j, isCr));
                ASSERT_EQ((isCr ? cr : cb).at(j), (sum + 1) / 2) << j;
            }
        }
        EXPECT_EQ(cb.bytes[2 * cw], kGuard);
        EXPECT_EQ(y1.bytes[2 * w], kGuard);
    }
}

} // namespace
