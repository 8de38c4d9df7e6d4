// Frames in the layout the library's picture analysis reads: 8-bit Cb Y Cr Y (layout 11) for
// 8-bit content, v210 (layout 14) for deeper content.
#pragma once

#include "io/frame.h"

namespace kxtool {

// The frame in analysisFormat(in), with the conversion rules of io/frame.h. Planar 4:2:2 and 4:2:0
// input (what YUV4MPEG2 streams carry) is packed directly, without the general conversion's
// 16-bit planes; the result is the same.
Frame toAnalysisFrame(const Frame &in);
// The same into `out`, whose buffer is kept when it has the size.
void toAnalysisFrame(const Frame &in, Frame &out);
// Back from the analysis layout into a frame of format `to` (planar 4:2:2 and 4:2:0 directly;
// 4:2:0 chroma is the mean of each line pair, rounded half up), keeping out's buffer.
void fromAnalysisFrame(const Frame &in, PixelFormat to, Frame &out);

} // namespace kxtool
