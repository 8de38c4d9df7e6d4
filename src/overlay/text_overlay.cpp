// vidPrint / vidPrintScale: one line of text burnt into a frame with the built-in font, each glyph
// pixel written in the frame's own format. Every write is clipped to the rows and columns the
// bitmap header describes, so text running off the frame is cut rather than spilling over.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kxvideo/text.h"
#include "overlay/font.h"
#include "overlay/text_writers.h"
#include "core/guard.h"

namespace kxv::overlay {
namespace {

// Geometry of the frame as the header describes it.
struct FrameGeometry {
    int64_t width = 0;
    int64_t rows = 0;
    int64_t rowBytes = 0;
    bool topDown = false;
    int bitCount = 0;
};

bool readGeometry(const KQMVIDEO &h, FrameGeometry &g) {
    if (h.biWidth == 0 || h.biHeight == 0 || h.biSizeImage == 0) return false;
    g.width = h.biWidth;
    g.rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    g.rowBytes = static_cast<int64_t>(h.biSizeImage) / g.rows;
    if (static_cast<int64_t>(h.biSizeImage) % g.rows != 0) --g.rowBytes;
    g.topDown = h.biHeight < 0;
    g.bitCount = h.biBitCount == 30 ? 32 : h.biBitCount;
    return g.width > 0 && g.rowBytes > 0;
}

int64_t floorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Byte offset of pixel j of a character, counted from the character's first byte, and the
// number of bytes that pixel writes (its position in the writer's byte pattern).
struct PixelSlot {
    int64_t offset;
    int variant; // 0: the writer's full pattern, 1: its one-byte form
};

PixelSlot slotOf(const PixelWriter &w, int64_t charStart, int64_t j, int64_t scale) {
    switch (w.kind) {
    case WriterKind::Uniform:
        return {j * w.size, 0};
    case WriterKind::AlignedTriple: {
        // Three bytes (Cb Y Cr) at an offset that is a multiple of 4 from the frame start, one
        // byte (Y) elsewhere: single bytes until the first aligned offset, then 3 + 1 pairs.
        const int64_t lead = (4 - (charStart & 3)) & 3;
        if (j < lead) return {j, 1};
        const int64_t k = j - lead;
        return {lead + (k / 2) * 4 + (k & 1) * 3, static_cast<int>(k & 1)};
    }
    case WriterKind::GlyphColumnTriple: {
        // Three bytes for every pixel of glyph columns 0 and 4, one byte for the others.
        const int64_t column = j / scale, within = j % scale;
        const int64_t wide = (column > 0 ? 1 : 0) + (column > 4 ? 1 : 0);
        const int64_t before = scale * (column + 2 * wide);
        const bool isWide = column == 0 || column == 4;
        return {before + within * (isWide ? 3 : 1), isWide ? 0 : 1};
    }
    case WriterKind::RawPair: {
        // One byte for an even pixel index, two for an odd one; characters start on even pixels.
        const int64_t odd = j / 2, even = j - odd;
        return {even + 2 * odd, (j & 1) ? 0 : 1};
    }
    case WriterKind::V210Word:
        break;
    }
    return {0, 0};
}

// v210: the word of pixel p inside its 16-byte group of six pixels.
constexpr int kV210WordOfPixel[6] = {0, 1, 1, 2, 3, 3};
constexpr uint32_t kV210Foreground[4] = {0x200EA200u, 0x3A8803A8u, 0x200EA200u, 0x3A8803A8u};
constexpr uint32_t kV210Background[4] = {0x20010200u, 0x04080040u, 0x20010200u, 0x04080040u};

void drawText(const PixelWriter &writer, bool markClear, const KQMVIDEO &header, uint8_t *frame, int32_t x,
              uint32_t y, int64_t scale, const char *text, int32_t mark) {
    FrameGeometry g;
    if (!readGeometry(header, g)) return;
    const size_t length = std::strlen(text);
    const size_t count = length + ((mark == 1 || mark == 2) ? 1 : 0);
    const int64_t left = floorDiv(x, 2) * 2;
    const int64_t boxRows = 10 * scale;
    const int64_t charWidth = 8 * scale;

    // Rows r of the box (0 is the bottom glyph row) that land inside the frame.
    int64_t rFirst, rEnd;
    if (!g.topDown) {
        rFirst = 0;
        rEnd = std::min<int64_t>(boxRows, g.rows - static_cast<int64_t>(y));
    } else {
        // Buffer row y + boxRows - r must lie in [0, rows).
        rFirst = std::max<int64_t>(0, static_cast<int64_t>(y) + boxRows - g.rows + 1);
        rEnd = boxRows;
    }
    if (rFirst >= rEnd) return;

    struct ColumnSlot {
        int64_t offset = 0; // from the start of the row
        uint8_t mask = 0;   // glyph column bit
        int variant = 0;
        int word = 0;
    };
    std::vector<ColumnSlot> slots;

    for (size_t i = 0; i < count; ++i) {
        const int64_t column0 = left + charWidth * static_cast<int64_t>(i);
        if (column0 >= g.width) break;
        if (column0 + charWidth <= 0) continue;
        const uint8_t code = i < length ? static_cast<uint8_t>(text[i]) : (mark == 1 ? '.' : '_');
        const bool clearBackground = markClear && i == length; // only the mark character
        const uint8_t *rows = glyph(code);
        const int64_t jFirst = std::max<int64_t>(0, -column0);
        const int64_t jEnd = std::min<int64_t>(charWidth, g.width - column0);
        const int64_t startByte = floorDiv(column0 * g.bitCount, 8);

        // Where each visible pixel of the character goes, worked out once for all rows whose
        // start has the same alignment (the 4:2:2 writer depends on it).
        int64_t slotKey = -1;
        auto buildSlots = [&](int64_t charStartInFrame) {
            slots.clear();
            for (int64_t j = jFirst; j < jEnd; ++j) {
                ColumnSlot cs;
                cs.mask = static_cast<uint8_t>(0x80u >> (j / scale));
                if (writer.kind == WriterKind::V210Word) {
                    const int64_t p = column0 + j;
                    cs.word = kV210WordOfPixel[p % 6];
                    cs.offset = (p / 6) * 16 + cs.word * 4;
                } else {
                    const PixelSlot slot = slotOf(writer, charStartInFrame, j, scale);
                    cs.offset = startByte + slot.offset;
                    cs.variant = slot.variant;
                }
                slots.push_back(cs);
            }
        };

        for (int64_t r = rFirst; r < rEnd; ++r) {
            const int64_t bufferRow =
                g.topDown ? static_cast<int64_t>(y) + boxRows - r : static_cast<int64_t>(y) + r;
            const uint8_t bits = rows[r / scale];
            uint8_t *row = frame + bufferRow * g.rowBytes;
            const int64_t charStartInFrame = bufferRow * g.rowBytes + startByte;
            const int64_t key = writer.kind == WriterKind::AlignedTriple ? (charStartInFrame & 3) : 0;
            if (key != slotKey) {
                buildSlots(charStartInFrame);
                slotKey = key;
            }
            auto put = [&](int64_t offsetInRow, const uint8_t *bytes, int n) {
                for (int b = 0; b < n; ++b) {
                    const int64_t o = offsetInRow + b;
                    if (o >= 0 && o < g.rowBytes) row[o] = bytes[b];
                }
            };
            for (const ColumnSlot &cs : slots) {
                const bool on = (bits & cs.mask) != 0;
                if (!on && clearBackground) continue;
                if (writer.kind == WriterKind::V210Word) {
                    const uint32_t v = on ? kV210Foreground[cs.word] : kV210Background[cs.word];
                    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
                    put(cs.offset, bytes, 4);
                    continue;
                }
                const PixelPattern &pat = on ? writer.foreground[cs.variant] : writer.background[cs.variant];
                put(cs.offset, pat.bytes, pat.size);
            }
        }
    }
}

} // namespace
} // namespace kxv::overlay

extern "C" KX_API int32_t vidPrint(const KQMVIDEO *header, void *frame, int32_t x, uint32_t y, uint32_t scale,
                                   const char *text, int32_t mark) {
    KXV_GUARD_BEGIN
    if (!header || !frame || !text || !*text) return 0;
    const kxv::overlay::PixelWriter *writer =
        kxv::overlay::printWriter(header->biCompression, header->biBitCount);
    if (!writer) return 0;
    kxv::overlay::drawText(*writer, writer->markTransparent, *header, static_cast<uint8_t *>(frame), x, y,
                           scale == 0 ? 1 : scale, text, mark);
    return 0;
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t vidPrintScale(const KQMVIDEO *header, void *frame, int32_t x, uint32_t y,
                                        uint32_t scale, const char *text, int32_t mark) {
    KXV_GUARD_BEGIN
    if (!header || !frame || !text || !*text) return 0;
    const kxv::overlay::PixelWriter *writer =
        kxv::overlay::printScaleWriter(header->biCompression, header->biBitCount);
    if (!writer) return 0;
    kxv::overlay::drawText(*writer, false, *header, static_cast<uint8_t *>(frame), x, y,
                           (scale >= 1 && scale <= 4) ? scale : 1, text, mark);
    return 0;
    KXV_GUARD_END(-1)
}

extern "C" KX_API uint32_t vidPrintGetWidth(uint32_t n) {
    KXV_GUARD_BEGIN
    return 8u * n;
    KXV_GUARD_END(0)
}
extern "C" KX_API uint32_t vidPrintGetHeight(uint32_t n) {
    KXV_GUARD_BEGIN
    return 10u * n;
    KXV_GUARD_END(0)
}
