// The generator's drawing model: a generated rectangle placed in a frame, colours packed once
// into pixel values of the frame's kind, and bands of cells turned into clipped fill operations.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gen/colours.h"
#include "kxvideo/gen.h"

namespace kxv::gen {

// How one pixel value is stored.
enum class PixelKind : uint32_t {
    Rgb32 = 0,   // B G R A (R G B A with bit fields)
    Rgb24 = 1,   // B G R (R G B)
    Rgb16 = 2,   // bit 15 alpha bit 0, R bits 10-14, G 5-9, B 0-4 (R and B exchanged with bit fields)
    Palette = 3, // one index byte
    V408 = 4,    // Cb Y Cr A: the staging kind of every luma/chroma format
};

constexpr uint32_t bytesPerPixel(PixelKind kind) {
    switch (kind) {
    case PixelKind::Rgb32:
    case PixelKind::V408:
        return 4;
    case PixelKind::Rgb24:
        return 3;
    case PixelKind::Rgb16:
        return 2;
    case PixelKind::Palette:
        return 1;
    }
    return 4;
}

// Scale of a colour handed to the packer.
enum class ColourScale : uint8_t { YCbCr, Rgb8, Rgb5 };

// One fill: frame layout coordinates (x right, y up from the bottom row), half-open ranges.
struct FillOp {
    int64_t x0, x1, y0, y1;
    uint32_t value;
};

// Palette of an 8-bit frame: entries B G R 0 after the 40-byte header. Each distinct colour of
// a call takes the next free entry; when all 256 are taken the last one is reused.
class Palette {
  public:
    Palette(uint8_t *entries, uint32_t nextIndex) : entries_(entries), next_(nextIndex) {}
    uint8_t index(uint8_t r, uint8_t g, uint8_t b);
    uint32_t next() const { return next_; }
    uint32_t freeEntries() const { return next_ >= 256 ? 0 : 256 - next_; }

  private:
    uint8_t *entries_;
    uint32_t next_;
    std::vector<std::pair<uint32_t, uint8_t>> added_; // colours added in this call
};

struct Placement {
    int64_t frameWidth = 0, frameHeight = 0; // W, H
    int64_t width = 0, height = 0;           // generated rectangle
    int64_t x = 0, y = 0;                    // rectangle offset in the frame
};

class Canvas {
  public:
    Canvas(const Placement &place, PixelKind kind, bool bitFields, const ColourContext &ctx,
           const GenParams &params, bool adjust, Palette *palette);

    const Placement &place() const { return place_; }
    int64_t w() const { return place_.width; }
    int64_t h() const { return place_.height; }
    PixelKind kind() const { return kind_; }
    const ColourContext &colours() const { return ctx_; }
    const GenParams &params() const { return params_; }
    Palette *palette() const { return palette_; }

    // Pixel values, each prepared once per call.
    uint32_t bar(int entry, bool full);
    uint32_t grey(int level);
    // A colour packed as is (no adjustments).
    uint32_t pack(const Colour &c, ColourScale scale);
    // The scale of the context's own colours.
    ColourScale nativeScale() const;

    // A band: cells laid across (side by side from the left edge, each the band's full height)
    // or up (stacked from the bottom edge, each the band's full width). Coordinates are relative
    // to the generated rectangle; what falls outside the band, the rectangle or the frame is
    // not drawn.
    class Band {
      public:
        Band(Canvas &canvas, int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool across);
        Band(const Band &) = delete;
        Band &operator=(const Band &) = delete;
        ~Band() { finish(); }
        // Adds a cell; false once the band's visible part is complete (later cells draw nothing).
        bool add(int64_t size, uint32_t value) { return cell(size, value, true); }
        // A disabled cell: advances without drawing.
        bool skip(int64_t size) { return cell(size, 0, false); }
        // Fills the rest of the band with one cell.
        void fillRest(uint32_t value) { add(end_ - pos_, value); }
        int64_t position() const { return pos_; }
        bool done() const { return pos_ >= visibleEnd_; }
        // Positions from here to the first one that can draw (all the rest when nothing of the
        // band is visible), so that per-pixel loops start at the visible part.
        int64_t hiddenAhead() const;
        // Ends the band and records its pixel count as the canvas's last band count.
        uint64_t finish();

      private:
        bool cell(int64_t size, uint32_t value, bool enabled);
        Canvas &canvas_;
        bool across_;
        int64_t pos_, end_, visibleEnd_;
        int64_t crossA_, crossB_; // visible extent across the band, frame coordinates
        uint64_t count_ = 0;
        bool finished_ = false;
    };

    // A band of a single cell.
    uint64_t fillRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t value);

    // Visible part of the rectangle in rectangle coordinates.
    int64_t visibleX0() const { return visX0_; }
    int64_t visibleX1() const { return visX1_; }
    int64_t visibleY0() const { return visY0_; }
    int64_t visibleY1() const { return visY1_; }

    uint64_t lastBandPixels() const { return lastBand_; }
    std::vector<FillOp> &ops() { return ops_; }

    // Adds a fill in frame coordinates (borders), clipped to the frame.
    void addFrameFill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t value);

  private:
    Placement place_;
    PixelKind kind_;
    bool bitFields_;
    ColourContext ctx_;
    GenParams params_;
    bool adjust_;
    Palette *palette_;
    int64_t visX0_, visX1_, visY0_, visY1_;
    std::array<int64_t, 2 * kBarEntries> barCache_;
    std::array<int64_t, 256> greyCache_;
    std::vector<FillOp> ops_;
    uint64_t lastBand_ = 0;
};

} // namespace kxv::gen
