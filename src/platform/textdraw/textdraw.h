// Drawing surfaces over caller-owned pictures. KXPixel describes the pixels (layout code,
// geometry, row pitch, first row) and reads them per pixel at 8 or 10 bits; KXDraw adds the
// drawing operations (mode, colours, set pixel). Layout codes are listed in kxvideo/host_surface.h.
#pragma once

#include <cstdint>
#include <memory>

#include "kxvideo/host_surface.h"

struct KXPixel {
    // Read directly by the quality-control kernels for layouts 11 and 14.
    uint32_t format = 0;   // layout code
    uint32_t width = 0;    // pixels per line
    uint32_t height = 0;   // lines
    uint32_t rowBytes = 0; // bytes from one line to the next
    uint8_t *pixels = nullptr; // first byte of line 0

    virtual ~KXPixel() = default;

    // Y, Cb, Cr of pixel (x, y) and a fourth component (alpha, or full scale when the layout has
    // none) at 8 bits. x < width and y < height are the caller's to ensure.
    virtual void readPixel8(uint32_t x, uint32_t y, uint8_t *Y, uint8_t *Cb, uint8_t *Cr, uint8_t *A) const = 0;
    // The same at 10 bits.
    virtual void readPixel10(uint32_t x, uint32_t y, uint32_t *Y, uint32_t *Cb, uint32_t *Cr, uint32_t *A) const = 0;

    // Drawing state. Mode 4 writes the colour over the pixel (the only mode the library uses);
    // every other mode value behaves the same way.
    static constexpr uint32_t kModeCopy = 4;
    static constexpr int kForeground = 0;
    static constexpr int kBackground = 1;
    void setMode(uint32_t mode) { mode_ = mode; }
    uint32_t mode() const { return mode_; }
    // Colour components in 0..1 (values outside are clamped); `which` is kForeground or kBackground.
    void setColour(int which, float r, float g, float b, float a);
    // The colour as limited-range 10-bit Y'CbCr (BT.709 for 720 lines and more, BT.601 below).
    void colour10(int which, uint32_t *Y, uint32_t *Cb, uint32_t *Cr) const;

    const uint8_t *row(uint32_t y) const { return pixels + static_cast<size_t>(y) * rowBytes; }
    uint8_t *row(uint32_t y) { return pixels + static_cast<size_t>(y) * rowBytes; }
    bool tenBit() const { return format == KX_SURFACE_V210 || format == KX_SURFACE_YUV422P10; }

  protected:
    KXPixel() = default;

  private:
    uint32_t mode_ = kModeCopy;
    float colours_[2][4] = {{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
};

struct KXDraw : virtual KXPixel {
    // Writes 10-bit Y, Cb, Cr at (x, y); in 4:2:2 layouts the chroma belongs to the pixel pair.
    // Positions outside the surface are ignored.
    virtual void writePixel10(uint32_t x, uint32_t y, uint32_t Y, uint32_t Cb, uint32_t Cr) = 0;
    // Sets (x, y) to the foreground colour when `on`, else to the background colour.
    void setPixel(uint32_t x, uint32_t y, bool on);

  protected:
    KXDraw() = default;
};

namespace kxv {

// Minimum row bytes of `width` pixels of a layout; 0 for an unknown layout.
uint32_t surfaceMinRowBytes(uint32_t layout, uint32_t width);

// The TextDraw entry points: a drawing object on a caller buffer, or null when the layout or
// geometry is not supported; released with ReleaseDraw.
KXDraw *GetDraw(uint32_t layout, uint32_t width, uint32_t height, uint32_t rowBytes, void *pixels);
void ReleaseDraw(KXDraw *draw);

struct DrawDeleter {
    void operator()(KXDraw *d) const { ReleaseDraw(d); }
};
using DrawPtr = std::unique_ptr<KXDraw, DrawDeleter>;

} // namespace kxv
