// Test pictures for quality control: small owned buffers wrapped in drawing surfaces, in any
// surface layout. Sample values are code values at the layout's quality-control depth: 10-bit for
// layout 14 ("v210"), 8-bit for every other layout (the planar 10-bit layout 21 stores v x 4 so
// that its 8-bit reader gives v back). Layout 1 (BGRA) goes through an RGB conversion and is only
// approximately the values written.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/textdraw/textdraw.h"

namespace kxv::test {

struct QcSample {
    uint32_t y, cb, cr;
};

class QcFrame {
  public:
    // A frame of the layout filled with Y = black level, neutral chroma. `padBytes` adds unused
    // bytes at the end of every row (to catch code that assumes a packed pitch).
    QcFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t padBytes = 0);
    QcFrame(const QcFrame &other); // deep copy (own buffer and surface)
    QcFrame &operator=(const QcFrame &other);
    QcFrame(QcFrame &&) noexcept = default;
    QcFrame &operator=(QcFrame &&) noexcept = default;

    uint32_t layout() const { return layout_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t rowBytes() const { return rowBytes_; }
    bool tenBit() const { return layout_ == KX_SURFACE_V210; }
    int32_t maxCode() const { return tenBit() ? 1023 : 255; }
    int32_t black() const { return tenBit() ? 64 : 16; }
    int32_t white() const { return tenBit() ? 940 : 235; }
    int32_t half() const { return tenBit() ? 512 : 128; }
    // Scales an 8-bit code to this frame's depth (v x 4 for 10-bit frames).
    uint32_t code(uint32_t v8) const { return tenBit() ? v8 * 4 : v8; }

    KXDraw *draw() { return surface_.get(); }
    const KXPixel *pixel() const { return surface_.get(); }
    std::vector<uint8_t> &bytes() { return bytes_; }

    // Writes one pixel; the chroma belongs to the pixel pair (x & ~1) and overwrites it.
    void set(uint32_t x, uint32_t y, uint32_t Y, uint32_t Cb, uint32_t Cr);
    void setLuma(uint32_t x, uint32_t y, uint32_t Y); // keeps the pair's chroma
    QcSample get(uint32_t x, uint32_t y) const;       // through the surface reader of this depth
    void fill(uint32_t Y, uint32_t Cb, uint32_t Cr);
    // Every pixel from fn(x, y); the chroma of a pair comes from its even pixel.
    void paint(const std::function<QcSample(uint32_t x, uint32_t y)> &fn);

  private:
    void attach();
    uint32_t layout_, width_, height_, rowBytes_;
    std::vector<uint8_t> bytes_;
    DrawPtr surface_;
};

// Flat field.
QcFrame qcFlatFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t Y, uint32_t Cb, uint32_t Cr);
// Neutral grey at mid level (8-bit 128, 10-bit 512), neutral chroma.
QcFrame qcGreyFrame(uint32_t layout, uint32_t width, uint32_t height);
// Horizontal luma ramp from `from` at column 0 to `to` at the last column (rounded), neutral chroma.
QcFrame qcLumaRamp(uint32_t layout, uint32_t width, uint32_t height, uint32_t from, uint32_t to);
// Vertical luma ramp from `from` on line 0 to `to` on the last line.
QcFrame qcVerticalRamp(uint32_t layout, uint32_t width, uint32_t height, uint32_t from, uint32_t to);
// Mid grey with one line at the black level.
QcFrame qcBlackLineFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t line);
// Flat field `background` with one pixel of luma `value` at (x, y).
QcFrame qcStuckPixelFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t background, uint32_t x,
                          uint32_t y, uint32_t value);
// Even lines `even`, odd lines `odd` (interlace combing), neutral chroma.
QcFrame qcCombFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t even, uint32_t odd);
// Checkerboard of `block` x `block` squares of luma a and b (a at the top-left), neutral chroma.
QcFrame qcBlockPattern(uint32_t layout, uint32_t width, uint32_t height, uint32_t a, uint32_t b,
                       uint32_t block = 8);
// Every line: `low` before column x, then profile[0], profile[1], ... from column x on, the last
// profile value repeated to the end of the line (a step with ringing when the profile oscillates).
QcFrame qcRingingStep(uint32_t layout, uint32_t width, uint32_t height, uint32_t x, uint32_t low,
                      const std::vector<uint32_t> &profile);
// Constant luma; Cb ramps across the width and Cr down the height over the whole code range.
QcFrame qcColourRamp(uint32_t layout, uint32_t width, uint32_t height, uint32_t Y);
// Two frames: a luma ramp (before) and the same picture moved to a different level (after); the
// mean absolute luma difference is exactly |shift| codes (the ramp keeps away from the ends).
std::pair<QcFrame, QcFrame> qcSceneCut(uint32_t layout, uint32_t width, uint32_t height, int32_t shift);
// Deterministic busy content for every component: smooth gradients with scattered jumps, so that
// every detector finds something. Different seeds give different pictures.
QcFrame qcBusyFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t seed = 1);
// A deep copy: an identical previous frame with its own buffer.
QcFrame qcIdenticalCopy(const QcFrame &frame);

} // namespace kxv::test
