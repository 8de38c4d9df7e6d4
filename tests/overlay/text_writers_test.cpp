// Text overlay: every pixel writer of both functions, the mark transparency of each, and clipping.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "kxvideo/text.h"

namespace {

// Checks pixel output format by format from one table of expected bytes, then checks that clipping
// keeps writes inside the frame. The table from writerCases() pairs a print function and a header
// format with the bytes of eight set and eight clear pixels; several tests loop over it, so a new
// row is picked up by all of them. Frames start filled with 0x55, which no expected pattern
// contains, so untouched bytes stay recognisable. The cropping test needs no byte table: it
// compares a small frame with the matching window of a larger one.
constexpr uint8_t kCanary = 0x55;
using Bytes = std::vector<uint8_t>;

Bytes repeat(std::initializer_list<uint8_t> unit, int times) {
    Bytes out;
    out.reserve(unit.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i)
        for (uint8_t b : unit) out.push_back(b);
    return out;
}
// Lays each word out lowest byte first whatever the host's byte order: 0x200EA200 becomes 00 A2 0E
// 20.
Bytes words(std::initializer_list<uint32_t> ws) {
    Bytes out;
    for (uint32_t w : ws)
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(w >> (8 * k)));
    return out;
}

using PrintFn = int32_t (*)(const KQMVIDEO *, void *, int32_t, uint32_t, uint32_t, const char *, int32_t);

struct WriterCase {
    const char *name;
    PrintFn fn;
    uint32_t compression;
    uint16_t bitCount;
    // An empty list means that the format draws nothing: the tests then expect a row of canary
    // bytes and a result of 0.
    Bytes foreground; // bytes of one row of eight set pixels from the start of the row
    Bytes background; // the same for eight clear pixels
    // True when clear pixels of the mark leave the picture visible. It is checked only for
    // vidPrint, so its value in the vidPrintScale entries has no effect.
    bool markTransparent;
};

// The byte order of these codes is mixed. UYVY, YUY2, YVYU and YVU9 keep their first letter in the
// lowest byte, while the others here keep it in the highest. The order matters: the table's v210LE
// entry is kv210 with its bytes reversed, and it draws nothing.
constexpr uint32_t kUYVY = 0x59565955, k2vuy = 0x32767579, k2vua = 0x32767561, k3d08 = 0x33643038;
constexpr uint32_t kYUY2 = 0x32595559, kYVYU = 0x55595659, kyuvs = 0x79757673, kYVU9 = 0x39555659;
constexpr uint32_t kv308 = 0x76333038, kv408 = 0x76343038, kv210 = 0x76323130, kv21a = 0x76323161,
                   k3d10 = 0x33643130;
// These two codes are byte reversals of each other, and so are their expected 30-bit pixels: FE 3F
// 8F E0 against E0 8F 3F FE.
constexpr uint32_t kL10R = 0x4C313052, kR01L = 0x5230314C;

// Each word holds three 10-bit fields. 0x3A8803A8 is luma 0x3A8, chroma 0x200, luma 0x3A8, where
// 0x3A8 is 0xEA times 4. Six pixels take four words, so eight pixels need two words of the next
// group. The last word is written whole and therefore also paints the luma of a ninth pixel.
const Bytes kV210Fg = words({0x200EA200, 0x3A8803A8, 0x200EA200, 0x3A8803A8, 0x200EA200, 0x3A8803A8});
const Bytes kV210Bg = words({0x20010200, 0x04080040, 0x20010200, 0x04080040, 0x20010200, 0x04080040});
// At 12 bits per pixel, four pixels make 6 bytes, so the six-byte pattern appears twice for eight
// pixels.
const Bytes kYvu9Fg = {0x80, 0xEA, 0x80, 0xEA, 0xEA, 0xEA, 0x80, 0xEA, 0x80, 0xEA, 0xEA, 0xEA};
const Bytes kYvu9Bg = {0x80, 0x10, 0x80, 0x10, 0x10, 0x10, 0x80, 0x10, 0x80, 0x10, 0x10, 0x10};

// The bit count matters as much as the code: L10R with 8 or 24 bits has a transparent mark, with
// 30 or 32 bits an opaque one. Likewise compression 3 gives the same bytes as compression 0 at 8,
// 16 and 24 bits but an opaque mark, and at 32 bits its background lacks the 0xFF fourth byte.
std::vector<WriterCase> writerCases() {
    return {
        {"rgb8", vidPrint, 0, 8, repeat({0xEA}, 8), repeat({0x10}, 8), true},
        {"rgb16", vidPrint, 0, 16, repeat({0xEA}, 16), repeat({0x10}, 16), true},
        {"rgb24", vidPrint, 0, 24, repeat({0xEA}, 24), repeat({0x10}, 24), true},
        {"rgb32", vidPrint, 0, 32, repeat({0xEA}, 32), repeat({0x10, 0x10, 0x10, 0xFF}, 8), true},
        {"masks8", vidPrint, 3, 8, repeat({0xEA}, 8), repeat({0x10}, 8), false},
        {"masks16", vidPrint, 3, 16, repeat({0xEA}, 16), repeat({0x10}, 16), false},
        {"masks24", vidPrint, 3, 24, repeat({0xEA}, 24), repeat({0x10}, 24), false},
        {"masks32", vidPrint, 3, 32, repeat({0xEA}, 32), repeat({0x10}, 32), false},
        {"L10R8", vidPrint, kL10R, 8, repeat({0xEA}, 8), repeat({0x10}, 8), true},
        {"L10R24", vidPrint, kL10R, 24, repeat({0xEA}, 24), repeat({0x10}, 24), true},
        {"R01L16", vidPrint, kR01L, 16, repeat({0xEA}, 16), repeat({0x10}, 16), false},
        {"R01L30", vidPrint, kR01L, 30, repeat({0xE0, 0x8F, 0x3F, 0xFE}, 8),
         repeat({0x20, 0x80, 0x00, 0x02}, 8), false},
        {"L10R30", vidPrint, kL10R, 30, repeat({0xFE, 0x3F, 0x8F, 0xE0}, 8),
         repeat({0x02, 0x00, 0x80, 0x20}, 8), false},
        {"L10R32", vidPrint, kL10R, 32, repeat({0xEA}, 32), repeat({0x10, 0x10, 0x10, 0xFF}, 8), false},
        {"R01L32", vidPrint, kR01L, 32, repeat({0xEA}, 32), repeat({0x10, 0x10, 0x10, 0xFF}, 8), false},
        {"UYVY", vidPrint, kUYVY, 16, repeat({0x80, 0xEA, 0x80, 0xEA}, 4),
         repeat({0x80, 0x10, 0x80, 0x10}, 4), true},
        {"2vuy", vidPrint, k2vuy, 16, repeat({0x80, 0xEA, 0x80, 0xEA}, 4),
         repeat({0x80, 0x10, 0x80, 0x10}, 4), true},
        {"2vua", vidPrint, k2vua, 16, repeat({0x80, 0xEA, 0x80, 0xEA}, 4),
         repeat({0x80, 0x10, 0x80, 0x10}, 4), true},
        {"3d08", vidPrint, k3d08, 16, repeat({0x80, 0xEA, 0x80, 0xEA}, 4),
         repeat({0x80, 0x10, 0x80, 0x10}, 4), true},
        {"YUY2", vidPrint, kYUY2, 16, repeat({0xEA, 0x80}, 8), repeat({0x10, 0x80}, 8), true},
        {"YVYU", vidPrint, kYVYU, 16, repeat({0xEA, 0x80}, 8), repeat({0x10, 0x80}, 8), true},
        {"yuvs", vidPrint, kyuvs, 16, repeat({0xEA, 0x80}, 8), repeat({0x10, 0x80}, 8), true},
        {"YVU9", vidPrint, kYVU9, 12, kYvu9Fg, kYvu9Bg, false},
        {"v308", vidPrint, kv308, 24, repeat({0x80, 0xEA, 0x80}, 8), repeat({0x80, 0x10, 0x80}, 8), false},
        {"v408", vidPrint, kv408, 32, repeat({0x80, 0xEA, 0x80, 0xFF}, 8),
         repeat({0x80, 0x10, 0x80, 0xFF}, 8), false},
        {"v210", vidPrint, kv210, 20, kV210Fg, kV210Bg, false},
        {"v21a", vidPrint, kv21a, 20, kV210Fg, kV210Bg, false},
        {"3d10", vidPrint, k3d10, 20, kV210Fg, kV210Bg, false},
        {"rawBGGR", vidPrint, 0x52474742, 12, repeat({0xEA}, 12), repeat({0x10}, 12), false},
        {"rawAvcV", vidPrint, 0x61766356, 12, repeat({0xEA}, 12), repeat({0x10}, 12), false},
        {"I420", vidPrint, 0x30323449, 12, {}, {}, false},
        {"v210LE", vidPrint, 0x30313276, 20, {}, {}, false},
        {"white rgb8", vidPrintScale, 0, 8, repeat({0xFF}, 8), repeat({0x00}, 8), false},
        {"white rgb24", vidPrintScale, 0, 24, repeat({0xFF}, 24), repeat({0x00}, 24), false},
        {"white rgb32", vidPrintScale, 0, 32, repeat({0xFF}, 32), repeat({0x00, 0x00, 0x00, 0xFF}, 8), false},
        {"white YVU9",
         vidPrintScale,
         kYVU9,
         12,
         {0x80, 0xF0, 0x80, 0xF0, 0xF0, 0xF0, 0x80, 0xF0, 0x80, 0xF0, 0xF0, 0xF0},
         kYvu9Bg,
         false},
        {"white YUY2", vidPrintScale, kYUY2, 16, repeat({0xF0, 0x80}, 8), repeat({0x10, 0x80}, 8), false},
        {"white 2vuy", vidPrintScale, k2vuy, 16, repeat({0x80, 0xF0, 0x80, 0xF0}, 4),
         repeat({0x80, 0x10, 0x80, 0x10}, 4), false},
        {"white v308", vidPrintScale, kv308, 24, repeat({0x80, 0xF0, 0x80}, 8), repeat({0x80, 0x10, 0x80}, 8),
         false},
        {"white v408", vidPrintScale, kv408, 32, repeat({0x80, 0xF0, 0x80, 0xFF}, 8),
         repeat({0x80, 0x10, 0x80, 0xFF}, 8), false},
        {"white v210", vidPrintScale, kv210, 20, kV210Fg, kV210Bg, false},
        {"white UYVY", vidPrintScale, kUYVY, 16, {}, {}, false},
        {"white masks", vidPrintScale, 3, 24, {}, {}, false},
    };
}

// The longest expected pattern is 32 bytes and the mark test doubles that to 64, so every row
// keeps an untouched tail that reveals overruns.
constexpr size_t kRowBytes = 128;
constexpr uint32_t kRows = 10;

KQMVIDEO header(uint32_t compression, uint16_t bitCount, int32_t width) {
    KQMVIDEO h{};
    h.biWidth = width;
    h.biHeight = static_cast<int32_t>(kRows);
    h.biBitCount = bitCount;
    h.biCompression = compression;
    // The size divided by the ten rows gives 128 bytes per row, whatever the width and bit count.
    h.biSizeImage = static_cast<uint32_t>(kRowBytes * kRows);
    return h;
}

TEST(OverlayWriters, ForegroundAndBackgroundOfEveryFormat) {
    for (const WriterCase &k : writerCases()) {
        for (bool foreground : {true, false}) {
            Bytes frame(kRowBytes * kRows, kCanary);
            const KQMVIDEO h = header(k.compression, k.bitCount, 8);
            // Row 0 of the full block is all set, of the space all clear.
            EXPECT_EQ(k.fn(&h, frame.data(), 0, 0, 1, foreground ? "\xDB" : " ", 0), 0);
            Bytes expect = foreground ? k.foreground : k.background;
            // Padding the pattern with canary bytes makes the comparison cover the full row, so
            // one byte written past the eighth pixel fails.
            expect.resize(kRowBytes, kCanary);
            EXPECT_EQ(Bytes(frame.begin(), frame.begin() + kRowBytes), expect)
                << k.name << (foreground ? " foreground" : " background");
        }
    }
}

TEST(OverlayWriters, MarkBackgroundIsSkippedWhereTheTableSaysSo) {
    for (const WriterCase &k : writerCases()) {
        // Formats that draw nothing have no background to look for, and vidPrintScale has no
        // transparent mark.
        if (k.fn != vidPrint || k.background.empty()) continue;
        Bytes frame(kRowBytes * kRows, kCanary);
        const KQMVIDEO h = header(k.compression, k.bitCount, 16);
        vidPrint(&h, frame.data(), 0, 0, 1, " ", 1); // space, then the "." mark
        // Row 5 of "." is blank: only background pixels there.
        const uint8_t *row5 = frame.data() + 5 * kRowBytes;
        bool untouched = true;
        // Starts just past the bytes painted by the space. For 2vuy that is byte 16; for v210 it
        // is byte 24, which also skips the ninth luma that the space itself paints. The check
        // works both ways: an opaque format must change at least one of these bytes.
        for (size_t b = k.background.size(); b < kRowBytes; ++b) untouched = untouched && row5[b] == kCanary;
        EXPECT_EQ(untouched, k.markTransparent) << k.name;
    }
}

TEST(OverlayWriters, CbYCrYAlignmentCountsFromTheFrameStart) {
    // 9-pixel rows of 18 bytes: every second row starts two bytes past a multiple of 4, where the
    // writer puts single luma bytes until it reaches an aligned offset.
    constexpr size_t rowBytes = 18;
    constexpr uint32_t rows = 10;
    Bytes frame(rowBytes * rows, kCanary);
    KQMVIDEO h{};
    h.biWidth = 9;
    h.biHeight = static_cast<int32_t>(rows);
    h.biBitCount = 16;
    h.biCompression = k2vuy;
    h.biSizeImage = static_cast<uint32_t>(frame.size());
    vidPrint(&h, frame.data(), 0, 0, 1, "\xDB", 0);
    // The same walk, pixel by pixel: three bytes at offsets that are multiples of 4, else one.
    Bytes want(rowBytes * rows, kCanary);
    for (size_t r = 0; r < rows; ++r) {
        // Row 0 starts at offset 0 and alternates three bytes and one, so eight pixels fill 16
        // bytes. Row 1 starts at 18, not a multiple of 4: two single luma bytes lead to offset 20,
        // the alternation begins there, and the eight pixels end after byte 31, only 14 bytes in
        // total.
        size_t o = r * rowBytes;
        for (int px = 0; px < 8; ++px) {
            if (o % 4 == 0) {
                for (uint8_t b : {0x80, 0xEA, 0x80})
                    if (o < (r + 1) * rowBytes) want[o++] = b;
            } else {
                want[o++] = 0xEA;
            }
        }
    }
    EXPECT_EQ(frame, want);
}

// Clipping: drawing on a small frame equals drawing on a large one and cutting out the small one,
// and nothing outside the small frame's buffer or columns is written.
struct ClipCase {
    const char *name;
    int32_t x;
    uint32_t y;
    uint32_t scale;
    bool topDown;
};

TEST(OverlayClipping, EveryEdgeEqualsCropping) {
    constexpr int32_t W = 30, H = 24;
    // The offsets turn the negative x values positive, so the large frame does not clip at the
    // left edge. padX has to stay even: x is rounded down to even, and an odd offset would shift
    // the large drawing by one pixel against the small one.
    constexpr int32_t padX = 64, padY = 40;
    constexpr size_t rowBytes = W * 3 + 2; // two bytes of row padding after the pixels
    const ClipCase cases[] = {
        {"left", -6, 3, 1, false},           {"right", 24, 3, 1, false},
        {"top bottom-up", 0, 20, 1, false},  {"top top-down", 0, 20, 1, true},
        {"left and scale", -10, 0, 2, true}, {"corner", 26, 22, 3, false},
        {"all past right", 40, 0, 1, false}, {"all past end", 0, 30, 1, false},
        {"all past end td", 0, 30, 1, true},
    };
    for (const ClipCase &k : cases) {
        const int32_t sign = k.topDown ? -1 : 1;
        std::vector<uint8_t> small(64 + rowBytes * H + 64, kCanary);
        KQMVIDEO hs{};
        hs.biWidth = W;
        hs.biHeight = sign * H;
        hs.biBitCount = 24;
        hs.biSizeImage = static_cast<uint32_t>(rowBytes * H);
        vidPrint(&hs, small.data() + 64, k.x, k.y, k.scale, "Ag\xDB_", 2);

        constexpr int32_t BW = W + 2 * padX, BH = H + 2 * padY;
        std::vector<uint8_t> big(static_cast<size_t>(BW) * 3 * BH, kCanary);
        // Copying keeps the format fields equal; only the dimensions and size differ, so any
        // mismatch comes from clipping.
        KQMVIDEO hb = hs;
        hb.biWidth = BW;
        hb.biHeight = sign * BH;
        hb.biSizeImage = static_cast<uint32_t>(BW * 3 * BH);
        vidPrint(&hb, big.data(), k.x + padX, k.y + padY, k.scale, "Ag\xDB_", 2);

        for (size_t i = 0; i < 64; ++i) {
            ASSERT_EQ(small[i], kCanary) << k.name;
            ASSERT_EQ(small[small.size() - 1 - i], kCanary) << k.name;
        }
        for (int32_t r = 0; r < H; ++r) {
            const uint8_t *s = small.data() + 64 + r * rowBytes;
            // Rows are counted in memory order and y follows the same order in both layouts, so
            // one formula serves both signs of the height. Row 0 of the small frame matches row
            // 40, column 64 of the large one.
            const uint8_t *b = big.data() + (static_cast<size_t>(r + padY) * BW + padX) * 3;
            ASSERT_EQ(Bytes(s, s + W * 3), Bytes(b, b + W * 3)) << k.name << " row " << r;
            // Clipping has to stop at the width, 90 bytes, and not at the row length of 92.
            ASSERT_EQ(s[W * 3], kCanary) << k.name << " padding of row " << r;
            ASSERT_EQ(s[W * 3 + 1], kCanary) << k.name << " padding of row " << r;
        }
    }
}

TEST(OverlayClipping, ExtremePositionsStayInsideForEveryWriter) {
    struct Extreme {
        int32_t x;
        uint32_t y;
        uint32_t scale;
    };
    // Aimed at 32-bit arithmetic: INT32_MAX plus a cell width, UINT32_MAX plus a glyph height and
    // 10 times 0xFFFFFFFF all exceed the range. At scale 100000 a single glyph pixel is larger
    // than the frame. The last entry starts just past both the 13 columns and the 7 rows.
    const Extreme extremes[] = {{INT32_MIN, 0, 1}, {INT32_MAX, 0, 1},   {0, UINT32_MAX, 1},
                                {-2, 0, 100000},   {6, 3, 0xFFFFFFFFu}, {13, 9, 1}};
    for (const WriterCase &k : writerCases()) {
        for (const Extreme &e : extremes) {
            for (int32_t sign : {1, -1}) {
                constexpr size_t rowBytes = 40; // 13 pixels of the widest formats, plus a little
                std::vector<uint8_t> buf(64 + rowBytes * 7 + 64, kCanary);
                KQMVIDEO h{};
                h.biWidth = 13;
                h.biHeight = sign * 7;
                h.biBitCount = k.bitCount;
                h.biCompression = k.compression;
                h.biSizeImage = static_cast<uint32_t>(rowBytes * 7);
                // Only the guard bytes are checked afterwards, so this test says nothing about
                // what is drawn inside the frame.
                k.fn(&h, buf.data() + 64, e.x, e.y, e.scale, "W\xDBW\xB1", 1);
                for (size_t i = 0; i < 64; ++i) {
                    ASSERT_EQ(buf[i], kCanary) << k.name;
                    ASSERT_EQ(buf[buf.size() - 1 - i], kCanary) << k.name << " x " << e.x << " y " << e.y;
                }
            }
        }
    }
}

} // namespace
