// The built-in 8 x 10 bitmap font of the text overlay (code page 437 order).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxv::overlay {

constexpr int kGlyphWidth = 8;
constexpr int kGlyphRows = 10;
constexpr size_t kFontBytes = 256 * kGlyphRows;

// Glyph c is kGlyphRows bytes from byte 10 x c; byte k is cell row k counted from the bottom
// (row 0 is the row under the baseline); bit 7 is the leftmost column.
extern const uint8_t kFont8x10[kFontBytes];

inline const uint8_t *glyph(uint8_t code) {
    return kFont8x10 + static_cast<size_t>(code) * kGlyphRows;
}

} // namespace kxv::overlay
