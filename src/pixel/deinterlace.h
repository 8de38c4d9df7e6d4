// Deinterlacing of whole pictures with the motion-adaptive filter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/deinterlace_filter.h"

namespace kxv::pixel {

enum class DeinterlaceLayout : uint8_t { Bgra32, Uyvy8, V210 };

struct DeinterlaceJob {
    uint8_t *dst;
    ptrdiff_t dstStride;
    const uint8_t *cur, *prev, *next; // prev and next never null here
    ptrdiff_t srcStride;
    int width, height;
    int mode, parity, topFieldFirst;
};

// Bytes of one line of the layout.
size_t deinterlaceLineBytes(DeinterlaceLayout layout, int width);

// Runs the filter over the picture with the table's entries for line interiors.
// The destination must not overlap the inputs.
void deinterlacePicture(const DeinterlaceJob &job, DeinterlaceLayout layout, const DeinterlaceDsp &dsp);

} // namespace kxv::pixel
