// Scope pictures worth reading: a luma waveform with a graticule and a square vectorscope with
// colour targets, drawn by the tool from the samples (intensity accumulated over every sample of
// every added frame, shown on a logarithmic scale so that single samples stay visible).
//
// Waveform: one column per output column (picture columns binned), levels from code 0 to the
// largest code of the content's depth. Graticule: 0 % and 100 % of the nominal luma range
// (codes 16 and 235 at 8 bits, 64 and 940 at 10 bits, ITU-R BT.601/BT.709 narrow range), a 75 %
// marker, 25 % steps; the left scale in percent, the right one in codes of the content's depth.
//
// Vectorscope: Cb to the right, Cr up, the nominal chroma excursion (+-112 codes at 8 bits) at
// 90 % of the half-width. Targets of red, green, blue, cyan, magenta and yellow at 100 % and
// 75 % amplitude computed from the luma coefficients of the matrix (BT.709: Kr 0.2126,
// Kb 0.0722; BT.601: Kr 0.299, Kb 0.114), and the skin-tone line, the NTSC I axis at 123 degrees
// counter-clockwise from +Cb.
#pragma once

#include <cstdint>
#include <vector>

#include "io/frame.h"
#include "io/png_bytes.h"

namespace kxtool {

class WaveformScope {
  public:
    WaveformScope(uint32_t width, uint32_t height, int bitDepth);
    void add(const Planes &planes); // planes of the depth given above
    RgbImage render() const;
    // Output row of a luma code (the centre of its level band).
    uint32_t rowOf(double code) const;
    // Output column range of the plot area.
    uint32_t plotLeft() const { return left_; }
    uint32_t plotWidth() const { return plotW_; }

  private:
    uint32_t width_, height_, left_, top_, plotW_, plotH_;
    int depth_;
    std::vector<uint32_t> counts_; // plotW_ x codes of the depth
};

class VectorScope {
  public:
    // bt709: the matrix of the targets (false: BT.601).
    VectorScope(uint32_t size, int bitDepth, bool bt709);
    void add(const Planes &planes);
    RgbImage render() const;
    // Output pixel of normalised chroma (Cb, Cr in -0.5 .. 0.5).
    void pointOf(double cb, double cr, double &x, double &y) const;

  private:
    uint32_t size_;
    [[maybe_unused]] int depth_; // kept for the constructor signature; clang flags it unused
    bool bt709_;
    std::vector<uint32_t> counts_; // size_ x size_
};

// Draws text of digits, '%', '.', '-' and the letters of the colour names at (x, y), scale 1 or 2.
void drawLabel(RgbImage &image, int x, int y, const char *text, const uint8_t colour[3], int scale = 1);

} // namespace kxtool
