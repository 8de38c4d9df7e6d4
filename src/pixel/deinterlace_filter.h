// The motion-adaptive, edge-directed deinterlacing filter on one rebuilt line.
//
// A line is a run of samples of interleaved components. Each sample is filtered with the
// samples of its own component: in 32-bit pixels every byte is a channel and its neighbours lie
// 4 samples away; in the 4:2:2 order Cb Y0 Cr Y1 a luma neighbour lies 2 samples away and a
// chroma neighbour 4. The first and last three samples of each component are edges (no
// direction search).
#pragma once

#include <cstdint>

namespace kxv::pixel {

// The lines one rebuilt line is made from, each pointing at sample 0.
template <typename S>
struct FilterRows {
    const S *curAbove, *curBelow;       // current picture, lines above and below
    const S *prevAbove, *prevBelow;     // previous picture, same lines
    const S *nextAbove, *nextBelow;     // next picture, same lines
    const S *prev2, *next2;             // the two temporal neighbours at the rebuilt line
    const S *prev2Above2, *next2Above2; // ... two lines above
    const S *prev2Below2, *next2Below2; // ... two lines below
    bool spatialCheck;                  // compare with the lines two above and below
};

enum class SampleOrder : uint8_t {
    Pixel32, // four one-byte channels per pixel
    Ycc422,  // Cb Y0 Cr Y1 per pixel pair
};

struct LineShape {
    SampleOrder order;
    int width;       // pixels
    int chromaCount; // samples of each chroma component (Ycc422)
    int samples;     // samples of the line that belong to pixel pairs or pixels
};

LineShape lineShape(SampleOrder order, int width);

struct DeinterlaceDsp;

// Filters one whole line into `dst`: the edges with the plain code, the interior with the
// table's entry. Samples that lie beyond the width (the second luma of a last, half-used
// pair) are not written.
void filterLine(uint8_t *dst, const FilterRows<uint8_t> &rows, const LineShape &shape,
                const DeinterlaceDsp &dsp);
void filterLine(uint16_t *dst, const FilterRows<uint16_t> &rows, const LineShape &shape,
                const DeinterlaceDsp &dsp);

} // namespace kxv::pixel
