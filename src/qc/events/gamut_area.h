// Share of a picture whose R, G or B lies outside a tolerance, from a sampled grid of pixels
// (every 4th line and column) converted with the matrix the surfaces use (BT.709 from 720 lines,
// BT.601 below).
#pragma once

#include <cstdint>

#include "platform/textdraw/textdraw.h"

namespace kxv::qcev {

struct GamutArea {
    double fraction = 0; // share of sampled pixels outside
    uint32_t left = 0, top = 0, right = 0,
             bottom = 0; // bounding box of those pixels (right, bottom exclusive)
};

GamutArea gamutArea(const KXPixel &frame, double low, double high);

} // namespace kxv::qcev
