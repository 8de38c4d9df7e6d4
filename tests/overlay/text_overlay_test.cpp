// Text overlay: the font, the pixel writers of both functions, box placement and clipping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kxvideo/text.h"
#include "overlay/font.h"

namespace {

// Renders short strings into in-memory frames with the two print functions and compares the
// resulting bytes with what the font's glyph rows predict. Each frame is filled beforehand with
// 0x55, a value that no expected foreground, background or chroma byte uses, so an untouched pixel
// can be told from a painted one. A test builds a frame, prints into its inner part, then reads
// pixels back by buffer row and column. The expectations rest on two conventions: glyph row 0 is
// the lowest row, and bit 7 of a row is its leftmost pixel.
constexpr uint8_t kCanary = 0x55;
constexpr size_t kGuard = 64;

// Glyphs as published for the overlay font, row 0 (under the baseline) first.
constexpr uint8_t kGlyphZero[10] = {0x00, 0x7C, 0xC6, 0xC6, 0xE6, 0xF6, 0xDE, 0xCE, 0xC6, 0x7C};
// Read this bottom to top: the last entry, 0x10, is the tip of the letter. 0xC6 is 1100 0110, so
// columns 0, 1, 5 and 6 are set.
constexpr uint8_t kGlyphA[10] = {0x00, 0xC6, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0x6C, 0x38, 0x10};

// A frame with guard bytes on both sides; the header describes only the inner part.
struct TestFrame {
    KQMVIDEO header{};
    std::vector<uint8_t> storage;
    size_t rowBytes;
    uint32_t rows;

    // The sign of height only selects the row order, so the storage uses its absolute value.
    // rowBytes_ is passed separately from width so that a row may be longer than its pixels.
    // biSizeImage counts the rows alone, without the guard bytes.
    TestFrame(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression, size_t rowBytes_)
        : rowBytes(rowBytes_), rows(static_cast<uint32_t>(height < 0 ? -height : height)) {
        header.biSize = 40;
        header.biWidth = width;
        header.biHeight = height;
        header.biBitCount = bitCount;
        header.biCompression = compression;
        header.biSizeImage = static_cast<uint32_t>(rowBytes * rows);
        storage.assign(kGuard * 2 + rowBytes * rows, kCanary);
    }
    uint8_t *data() { return storage.data() + kGuard; }
    // Counts rows in memory order: row 0 is the bottom of the picture for a positive height and
    // the top for a negative one.
    const uint8_t *row(uint32_t r) const { return storage.data() + kGuard + r * rowBytes; }
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (storage[i] != kCanary || storage[storage.size() - 1 - i] != kCanary) return false;
        return true;
    }
};

// RGB24 pixel as drawn by vidPrint: EA for a set bit, 10 for a clear one.
bool rgbPixelIs(const TestFrame &f, uint32_t row, uint32_t col, uint8_t v) {
    // Three bytes per pixel, so this helper fits 24-bit frames only. All three bytes share one
    // expected value, which makes their colour order irrelevant.
    const uint8_t *p = f.row(row) + col * 3;
    return p[0] == v && p[1] == v && p[2] == v;
}

TEST(OverlayFont, PublishedGlyphsAndTellingShapes) {
    EXPECT_EQ(std::memcmp(kxv::overlay::glyph('0'), kGlyphZero, 10), 0);
    EXPECT_EQ(std::memcmp(kxv::overlay::glyph('A'), kGlyphA, 10), 0);
    const uint8_t *block = kxv::overlay::glyph(219);
    for (int r = 0; r < 10; ++r) EXPECT_EQ(block[r], 0xFF) << "full block row " << r;
    // Light shade: a sparse pattern on every row, shifted between neighbouring rows.
    const uint8_t *shade = kxv::overlay::glyph(176);
    for (int r = 0; r < 10; ++r) {
        EXPECT_NE(shade[r], 0);
        EXPECT_LE(__builtin_popcount(shade[r]), 3);
        if (r) {
            EXPECT_NE(shade[r], shade[r - 1]);
        }
    }
    // Smiling face, heart, house, alpha: drawn, and all different.
    const int codes[] = {1, 3, 127, 224};
    for (int a : codes) {
        EXPECT_NE(
            std::memcmp(kxv::overlay::glyph(static_cast<uint8_t>(a)), std::vector<uint8_t>(10, 0).data(), 10),
            0);
        // Compares each code with the other three, so two codes sharing one glyph would fail.
        for (int b : codes)
            if (a != b) {
                EXPECT_NE(std::memcmp(kxv::overlay::glyph(static_cast<uint8_t>(a)),
                                      kxv::overlay::glyph(static_cast<uint8_t>(b)), 10),
                          0);
            }
    }
    // Letters and digits leave the row under the baseline blank; the underscore sits on it.
    for (int c : {'0', '9', 'A', 'Z', 'a', 'x'})
        EXPECT_EQ(kxv::overlay::glyph(static_cast<uint8_t>(c))[0], 0) << char(c);
    EXPECT_NE(kxv::overlay::glyph('_')[0], 0);
}

TEST(OverlaySize, WidthAndHeight) {
    EXPECT_EQ(vidPrintGetWidth(0), 0u);
    EXPECT_EQ(vidPrintGetWidth(5), 40u);
    EXPECT_EQ(vidPrintGetHeight(1), 10u);
    EXPECT_EQ(vidPrintGetHeight(3), 30u);
}

TEST(OverlayPrint, LetterOnBottomUpRgb24) {
    // With a positive height, buffer rows and glyph rows both count upwards from the bottom, so
    // glyph row r is expected in buffer row r. The frame is larger than the 8 by 10 cell to expose
    // stray writes.
    TestFrame f(16, 12, 24, 0, 48);
    ASSERT_EQ(vidPrint(&f.header, f.data(), 0, 0, 1, "A", 0), 0);
    for (uint32_t r = 0; r < 10; ++r)
        for (uint32_t c = 0; c < 8; ++c)
            EXPECT_TRUE(rgbPixelIs(f, r, c, (kGlyphA[r] & (0x80 >> c)) ? 0xEA : 0x10)) << r << "," << c;
    // Row 1 of "A" is C6: two pixels, gap, two pixels, gap.
    const uint8_t row1[24] = {0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                              0x10, 0x10, 0x10, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0x10, 0x10, 0x10};
    EXPECT_EQ(std::memcmp(f.row(1), row1, 24), 0);
    for (uint32_t r = 0; r < 12; ++r)
        for (uint32_t c = (r < 10 ? 8 : 0); c < 16; ++c)
            EXPECT_TRUE(rgbPixelIs(f, r, c, kCanary)) << r << "," << c;
}

TEST(OverlayPrint, TopDownPutsGlyphRowZeroAtYPlusTen) {
    TestFrame f(8, -14, 24, 0, 24);
    ASSERT_EQ(vidPrint(&f.header, f.data(), 0, 2, 1, "A", 0), 0);
    for (uint32_t r = 0; r < 14; ++r) {
        for (uint32_t c = 0; c < 8; ++c) {
            // With y = 2 the ten glyph rows fill buffer rows 3 to 12: the top glyph row 9 lands in
            // row y + 1 and row 0 in row y + 10. Rows 0 to 2 and row 13 must stay untouched.
            if (r < 3 || r > 12) {
                EXPECT_TRUE(rgbPixelIs(f, r, c, kCanary)) << r;
            } else {
                const int glyphRow = 12 - static_cast<int>(r); // buffer row y + 10 holds glyph row 0
                EXPECT_TRUE(rgbPixelIs(f, r, c, (kGlyphA[glyphRow] & (0x80 >> c)) ? 0xEA : 0x10))
                    << r << "," << c;
            }
        }
    }
}

TEST(OverlayPrint, ScaleMagnifiesEveryGlyphPixel) {
    struct Case {
        bool scaleFunction;
        uint32_t scale, drawnScale;
    };
    // Scale 0 is drawn as 1 by both functions. Scale 7 is honoured by vidPrint, while
    // vidPrintScale falls back to 1.
    for (const Case k : {Case{false, 3, 3}, Case{false, 7, 7}, Case{false, 0, 1}, Case{true, 3, 3},
                         Case{true, 7, 1}, Case{true, 0, 1}}) {
        const uint32_t s = k.drawnScale;
        TestFrame f(2 * 8 * 7 + 8, 72, 24, 0, (2 * 8 * 7 + 8) * 3);
        const auto fn = k.scaleFunction ? vidPrintScale : vidPrint;
        ASSERT_EQ(fn(&f.header, f.data(), 0, 0, k.scale, "0A", 0), 0);
        const uint8_t on = k.scaleFunction ? 0xFF : 0xEA, off = k.scaleFunction ? 0x00 : 0x10;
        // Ends both loops at the first wrong pixel, so one misplaced glyph does not produce
        // thousands of failure messages.
        bool ok = true;
        for (uint32_t r = 0; r < 72 && ok; ++r)
            for (uint32_t c = 0; c < 2 * 8 * 7 + 8 && ok; ++c) {
                uint8_t want = kCanary;
                if (r < 10 * s && c < 16 * s) {
                    const uint8_t *g = c < 8 * s ? kGlyphZero : kGlyphA;
                    // Maps a frame pixel back to its glyph bit. At scale 3, r = 7 and c = 31 fall
                    // in the second cell: glyph row 7 / 3 = 2, column (31 % 24) / 3 = 2, mask
                    // 0x20. Row 2 of "A" is 0xC6, where that bit is clear, so the background is
                    // expected.
                    want = (g[r / s] & (0x80 >> ((c % (8 * s)) / s))) ? on : off;
                }
                ok = rgbPixelIs(f, r, c, want);
                EXPECT_TRUE(ok) << "scale " << k.scale << " fn " << k.scaleFunction << " at " << r << ","
                                << c;
            }
    }
}

TEST(OverlayPrint, OddXIsRoundedDownToEven) {
    TestFrame a(24, 10, 24, 0, 72), b(24, 10, 24, 0, 72);
    vidPrint(&a.header, a.data(), 5, 0, 1, "A", 0);
    vidPrint(&b.header, b.data(), 4, 0, 1, "A", 0);
    // Comparing the whole storage covers the guard bytes as well as the pixels, so x = 5 and x = 4
    // must give identical writes.
    EXPECT_EQ(a.storage, b.storage);
    EXPECT_TRUE(rgbPixelIs(a, 1, 4, 0xEA));
    EXPECT_TRUE(rgbPixelIs(a, 1, 3, kCanary));
}

TEST(OverlayPrint, MarkCharacterSitsOnThePicture) {
    // A writable array, so a print function that put the mark into the caller's buffer would
    // change this copy and fail the string check below.
    char text[] = "AB 0";
    for (int mark : {1, 2}) {
        TestFrame f(48, 10, 24, 0, 144);
        ASSERT_EQ(vidPrint(&f.header, f.data(), 0, 0, 1, text, mark), 0);
        EXPECT_STREQ(text, "AB 0") << "the caller's string is left alone";
        const uint8_t *mk = kxv::overlay::glyph(mark == 1 ? '.' : '_');
        // Four characters of 8 pixels end at column 32, where the mark's cell begins. Its clear
        // bits must leave the canary visible.
        for (uint32_t r = 0; r < 10; ++r)
            for (uint32_t c = 32; c < 40; ++c)
                EXPECT_TRUE(rgbPixelIs(f, r, c, (mk[r] & (0x80 >> (c - 32))) ? 0xEA : kCanary))
                    << mark << " " << r << "," << c;
        for (uint32_t r = 0; r < 10; ++r)
            EXPECT_TRUE(rgbPixelIs(f, r, 40, kCanary)); // only one extra character
        // The characters before the mark keep their background.
        EXPECT_TRUE(rgbPixelIs(f, 5, 24 + 7, 0x10));
    }
    // vidPrintScale draws the mark with its background; any other mark value draws nothing extra.
    TestFrame s(48, 10, 24, 0, 144);
    vidPrintScale(&s.header, s.data(), 0, 0, 1, text, 2);
    // Row 5 of the underscore is blank, so 0x00 here can only be painted background.
    EXPECT_TRUE(rgbPixelIs(s, 5, 33, 0x00));
    TestFrame n(48, 10, 24, 0, 144);
    vidPrint(&n.header, n.data(), 0, 0, 1, text, 3);
    EXPECT_TRUE(rgbPixelIs(n, 0, 32, kCanary));
}

TEST(OverlayPrint, TwoVuyKeepsChromaNeutral) {
    TestFrame f(40, 10, 16, 0x32767579, 80);
    vidPrint(&f.header, f.data(), 2, 0, 1, "Wq", 0);
    for (uint32_t r = 0; r < 10; ++r) {
        const uint8_t *p = f.row(r);
        for (uint32_t px = 2; px < 18; ++px) {
            // Two pixels share four bytes, chroma at offsets 0 and 2 and luma at 1 and 3. Pixel 3
            // therefore has chroma at byte 4 + 2 = 6 and luma at byte 7. The text covers pixels 2
            // to 17, so byte 3 (luma of pixel 1) and byte 36 (chroma of pixel 18) must be
            // untouched.
            const uint8_t chroma = p[(px / 2) * 4 + (px & 1) * 2];
            const uint8_t luma = p[px * 2 + 1];
            EXPECT_EQ(chroma, 0x80) << r << "," << px;
            EXPECT_TRUE(luma == 0xEA || luma == 0x10) << r << "," << px;
        }
        EXPECT_EQ(p[3], kCanary);
        EXPECT_EQ(p[36], kCanary);
    }
}

TEST(OverlayPrint, UpperCodesDrawTheirGlyphs) {
    // Every code from 128 to 255 draws exactly its table glyph.
    for (int code = 128; code < 256; ++code) {
        TestFrame f(8, 10, 24, 0, 24);
        // Where char is signed these codes become negative, so the glyph lookup has to treat them
        // as unsigned. The zero ends the string after one character.
        const char text[2] = {static_cast<char>(code), 0};
        vidPrint(&f.header, f.data(), 0, 0, 1, text, 0);
        const uint8_t *g = kxv::overlay::glyph(static_cast<uint8_t>(code));
        for (uint32_t r = 0; r < 10; ++r)
            for (uint32_t c = 0; c < 8; ++c)
                ASSERT_TRUE(rgbPixelIs(f, r, c, (g[r] & (0x80 >> c)) ? 0xEA : 0x10)) << code;
    }
    // The full block covers the whole cell; the box-drawing horizontal line is one solid row.
    TestFrame f(16, 10, 24, 0, 48);
    vidPrint(&f.header, f.data(), 0, 0, 1, "\xDB\xC4", 0);
    int lineRows = 0;
    for (uint32_t r = 0; r < 10; ++r) {
        for (uint32_t c = 0; c < 8; ++c) EXPECT_TRUE(rgbPixelIs(f, r, c, 0xEA));
        bool solid = true;
        for (uint32_t c = 8; c < 16; ++c) solid = solid && rgbPixelIs(f, r, c, 0xEA);
        // Adds 1 for a row whose eight pixels are all set, so the final check rejects a missing
        // line as well as a doubled one.
        lineRows += solid;
    }
    EXPECT_EQ(lineRows, 1);
}

TEST(OverlayPrint, NothingDrawnForEmptyOrZeroInput) {
    struct Case {
        int32_t width, height;
        uint32_t size;
        const char *text;
    };
    for (const Case k :
         {Case{0, 10, 240, "A"}, Case{8, 0, 240, "A"}, Case{8, 10, 0, "A"}, Case{8, 10, 240, ""}}) {
        TestFrame f(8, 10, 24, 0, 24);
        // The header is altered only after the frame has been allocated for 8 by 10 pixels, so the
        // storage is still large enough to show a wrong write.
        f.header.biWidth = k.width;
        f.header.biHeight = k.height;
        f.header.biSizeImage = k.size;
        // A mark is requested too: an empty string must suppress it as well. The result is still
        // 0, as for a normal print.
        EXPECT_EQ(vidPrint(&f.header, f.data(), 0, 0, 1, k.text, 1), 0);
        EXPECT_EQ(vidPrintScale(&f.header, f.data(), 0, 0, 1, k.text, 1), 0);
        EXPECT_EQ(f.storage, std::vector<uint8_t>(f.storage.size(), kCanary));
    }
    TestFrame f(8, 10, 24, 0, 24);
    EXPECT_EQ(vidPrint(nullptr, f.data(), 0, 0, 1, "A", 0), 0);
    EXPECT_EQ(vidPrint(&f.header, nullptr, 0, 0, 1, "A", 0), 0);
    EXPECT_EQ(vidPrint(&f.header, f.data(), 0, 0, 1, nullptr, 0), 0);
    EXPECT_EQ(f.storage, std::vector<uint8_t>(f.storage.size(), kCanary));
}

TEST(OverlayPrint, RowLengthComesFromSizeImage) {
    // 250 bytes over 10 rows is 25 bytes per row; 251 bytes is not a multiple and gives 24.
    for (uint32_t size : {250u, 251u}) {
        TestFrame f(8, 10, 24, 0, 26);
        f.header.biSizeImage = size;
        vidPrint(&f.header, f.data(), 0, 0, 1, "\xDB", 0);
        // The fallback of 24 is 8 pixels of 3 bytes. The checks tell the two lengths apart: with
        // 25, the last pixel byte is 25 * 9 + 23 = 248, which 24-byte rows would never reach; with
        // 24, byte 240 must be untouched, though a 25-byte row 9 would cover it.
        const size_t rowBytes = size == 250 ? 25 : 24;
        EXPECT_EQ(f.data()[rowBytes * 1], 0xEA) << size;      // first byte of buffer row 1
        EXPECT_EQ(f.data()[rowBytes * 9 + 23], 0xEA) << size; // last pixel byte of row 9
        EXPECT_EQ(f.data()[rowBytes * 10], kCanary) << size;
    }
}

} // namespace
