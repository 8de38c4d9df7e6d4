// Picture drivers of the deinterlacing filter: which lines are kept and which are rebuilt, the
// neighbour lines of each rebuilt line, and the layouts' line formats.
#include "pixel/deinterlace.h"

#include <cstring>
#include <vector>

#include "pixel/deinterlace_dsp.h"
#include "pixel/deinterlace_filter.h"
#include "pixel/v210.h"

namespace kxv::pixel {
namespace {

// Neighbour lines of rebuilt line y. The first line looks down for its "above" line and the
// last line up for its "below" line, mirrored; lines two away follow the same side. Line 1
// and the line before the last skip the check two lines away, which would leave the picture.
struct LinePlan {
    int above, below, above2, below2;
    bool spatialCheck;
};

LinePlan planLine(int y, int height, int mode) {
    const auto clampLine = [height](int v) { return v < 0 ? 0 : (v >= height ? height - 1 : v); };
    const int up = y > 0 ? -1 : 1;
    const int down = y + 1 < height ? 1 : -1;
    const int lineMode = (y == 1 || y == height - 2) ? 2 : mode;
    return {clampLine(y + up), clampLine(y + down), clampLine(y + 2 * up), clampLine(y + 2 * down),
            (lineMode & 2) == 0};
}

bool isKept(int y, int parity) {
    return (y & 1) == (parity & 1);
}

// The temporal pair: previous and current when parity and top-field-first differ, else
// current and next.
bool usePrevious(const DeinterlaceJob &job) {
    return ((job.parity & 1) != 0) != (job.topFieldFirst != 0);
}

template <typename S, typename LineOf>
FilterRows<S> rowsFor(const DeinterlaceJob &job, const LinePlan &plan, int y, LineOf &&line) {
    // line(frame, y): frame 0 previous, 1 current, 2 next.
    const int t0 = usePrevious(job) ? 0 : 1;
    const int t1 = usePrevious(job) ? 1 : 2;
    FilterRows<S> r;
    r.curAbove = line(1, plan.above);
    r.curBelow = line(1, plan.below);
    r.prevAbove = line(0, plan.above);
    r.prevBelow = line(0, plan.below);
    r.nextAbove = line(2, plan.above);
    r.nextBelow = line(2, plan.below);
    r.prev2 = line(t0, y);
    r.next2 = line(t1, y);
    r.prev2Above2 = line(t0, plan.above2);
    r.next2Above2 = line(t1, plan.above2);
    r.prev2Below2 = line(t0, plan.below2);
    r.next2Below2 = line(t1, plan.below2);
    r.spatialCheck = plan.spatialCheck;
    return r;
}

// 32-bit pixels and 8-bit 4:2:2: the filter reads the pictures in place.
void deinterlaceBytes(const DeinterlaceJob &job, SampleOrder order, size_t lineBytes,
                      const DeinterlaceDsp &dsp) {
    const LineShape shape = lineShape(order, job.width);
    const uint8_t *frames[3] = {job.prev, job.cur, job.next};
    const auto line = [&](int f, int y) { return frames[f] + y * job.srcStride; };
    // A half-used last pair: its second luma byte is not part of the picture.
    const bool padByte = order == SampleOrder::Ycc422 && (job.width & 1);
    for (int y = 0; y < job.height; ++y) {
        uint8_t *out = job.dst + y * job.dstStride;
        if (isKept(y, job.parity)) {
            std::memcpy(out, line(1, y), lineBytes);
            continue;
        }
        const LinePlan plan = planLine(y, job.height, job.mode);
        filterLine(out, rowsFor<uint8_t>(job, plan, y, line), shape, dsp);
        if (padByte) out[lineBytes - 1] = line(1, y)[lineBytes - 1];
    }
}

// Unpacked v210 lines of one picture, kept for the five lines around the rebuilt line.
class V210Lines {
  public:
    V210Lines(const uint8_t *base, ptrdiff_t stride, int groups)
        : base_(base), stride_(stride), groups_(groups), fields_(12 * groups),
          data_(static_cast<size_t>(kSlots) * fields_) {
        for (int &t : tags_) t = -1;
    }
    const uint16_t *line(int y) {
        const int slot = y % kSlots;
        uint16_t *out = data_.data() + static_cast<size_t>(slot) * fields_;
        if (tags_[slot] != y) {
            unpack(y, out);
            tags_[slot] = y;
        }
        return out;
    }
    void unpack(int y, uint16_t *out) const {
        const uint8_t *src = base_ + y * stride_;
        for (int g = 0; g < groups_; ++g) unpackV210Group(src + g * kV210GroupBytes, out + 12 * g);
    }

  private:
    static constexpr int kSlots = 5;
    const uint8_t *base_;
    ptrdiff_t stride_;
    int groups_;
    size_t fields_;
    std::vector<uint16_t> data_;
    int tags_[kSlots];
};

void deinterlaceV210(const DeinterlaceJob &job, size_t lineBytes, const DeinterlaceDsp &dsp) {
    const int groups = (job.width + kV210GroupPixels - 1) / kV210GroupPixels;
    const LineShape shape = lineShape(SampleOrder::Ycc422, job.width);
    // One cache per distinct picture (previous and next are often the current one).
    V210Lines curLines(job.cur, job.srcStride, groups);
    V210Lines prevLines(job.prev, job.srcStride, groups);
    V210Lines nextLines(job.next, job.srcStride, groups);
    V210Lines *caches[3] = {job.prev == job.cur ? &curLines : &prevLines, &curLines,
                            job.next == job.cur ? &curLines : &nextLines};
    const auto line = [&](int f, int y) { return caches[f]->line(y); };
    std::vector<uint16_t> out(static_cast<size_t>(12) * groups);
    for (int y = 0; y < job.height; ++y) {
        uint8_t *dstLine = job.dst + y * job.dstStride;
        if (isKept(y, job.parity)) {
            std::memcpy(dstLine, job.cur + y * job.srcStride, lineBytes);
            continue;
        }
        const LinePlan plan = planLine(y, job.height, job.mode);
        const FilterRows<uint16_t> rows = rowsFor<uint16_t>(job, plan, y, line);
        curLines.unpack(y, out.data()); // fields past the picture stay as they are
        filterLine(out.data(), rows, shape, dsp);
        for (int g = 0; g < groups; ++g) packV210Group(dstLine + g * kV210GroupBytes, out.data() + 12 * g);
    }
}

} // namespace

size_t deinterlaceLineBytes(DeinterlaceLayout layout, int width) {
    const size_t w = static_cast<size_t>(width);
    switch (layout) {
    case DeinterlaceLayout::Bgra32:
        return 4 * w;
    case DeinterlaceLayout::Uyvy8:
        return (w + 1) / 2 * 4;
    case DeinterlaceLayout::V210:
        return (w + kV210GroupPixels - 1) / kV210GroupPixels * kV210GroupBytes;
    }
    return 0;
}

void deinterlacePicture(const DeinterlaceJob &job, DeinterlaceLayout layout, const DeinterlaceDsp &dsp) {
    const size_t lineBytes = deinterlaceLineBytes(layout, job.width);
    switch (layout) {
    case DeinterlaceLayout::Bgra32:
        deinterlaceBytes(job, SampleOrder::Pixel32, lineBytes, dsp);
        break;
    case DeinterlaceLayout::Uyvy8:
        deinterlaceBytes(job, SampleOrder::Ycc422, lineBytes, dsp);
        break;
    case DeinterlaceLayout::V210:
        deinterlaceV210(job, lineBytes, dsp);
        break;
    }
}

} // namespace kxv::pixel
