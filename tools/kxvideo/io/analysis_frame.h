// Frames in the layout the library's picture analysis reads: 8-bit Cb Y Cr Y (layout 11) for
// 8-bit content, v210 (layout 14) for deeper content.
#pragma once

#include "io/frame.h"

namespace kxtool {

// The frame in analysisFormat(in), with the conversion rules of io/frame.h. Planar 4:2:2 and 4:2:0
// input (what YUV4MPEG2 streams carry) is packed directly, without the general conversion's
// 16-bit planes; the result is the same.
Frame toAnalysisFrame(const Frame &in);

} // namespace kxtool
