// The plain deinterlacing filter (edges and the portable interior entries) and the kernel table.
#include "pixel/deinterlace_filter.h"

#include <algorithm>
#include <cstdlib>

#include "pixel/deinterlace_dsp.h"
#include "platform/sysutil/cpu.h"

namespace kxv::pixel {
namespace {

constexpr int kEdgeSamples = 3;

// Neighbour distance of sample i, whether it is one of the three first or last samples of its
// component, and whether it belongs to the picture at all.
struct SampleClass {
    int step;
    bool edge;
    bool active;
};

inline SampleClass classify(const LineShape &s, int i) {
    if (s.order == SampleOrder::Pixel32) {
        const int x = i >> 2;
        return {4, x < kEdgeSamples || x >= s.width - kEdgeSamples, true};
    }
    if (i & 1) { // luma
        const int x = i >> 1;
        return {2, x < kEdgeSamples || x >= s.width - kEdgeSamples, x < s.width};
    }
    const int x = i >> 2; // Cb or Cr of pair x
    return {4, x < kEdgeSamples || x >= s.chromaCount - kEdgeSamples, true};
}

template <typename S>
[[gnu::always_inline]] inline int filterOne(const FilterRows<S> &r, int i, int step, bool edge) {
    const int a = r.curAbove[i], e = r.curBelow[i];
    const int p2 = r.prev2[i], n2 = r.next2[i];
    const int d = (p2 + n2) >> 1;
    const int td0 = std::abs(p2 - n2);
    const int td1 = (std::abs(r.prevAbove[i] - a) + std::abs(r.prevBelow[i] - e)) >> 1;
    const int td2 = (std::abs(r.nextAbove[i] - a) + std::abs(r.nextBelow[i] - e)) >> 1;
    int diff = std::max(td0 >> 1, std::max(td1, td2));

    int pred = (a + e) >> 1;
    if (!edge) {
        const auto A = [&](int k) { return static_cast<int>(r.curAbove[i + k * step]); };
        const auto E = [&](int k) { return static_cast<int>(r.curBelow[i + k * step]); };
        int score = std::abs(A(-1) - E(-1)) + std::abs(a - e) + std::abs(A(1) - E(1)) - 1;
        // Direction j compares the line above shifted by j with the line below shifted by -j;
        // the second step of a side counts only when the first one improved. Written without
        // branches: texture makes them unpredictable.
        const auto score3 = [&](int j) {
            return std::abs(A(j - 1) - E(-j - 1)) + std::abs(A(j) - E(-j)) + std::abs(A(j + 1) - E(-j + 1));
        };
        const auto take = [&](bool better, int j) {
            score = better ? score3(j) : score;
            pred = better ? (A(j) + E(-j)) >> 1 : pred;
        };
        const bool minus1 = score3(-1) < score;
        take(minus1, -1);
        take(minus1 && score3(-2) < score, -2);
        const bool plus1 = score3(1) < score;
        take(plus1, 1);
        take(plus1 && score3(2) < score, 2);
    }
    if (r.spatialCheck) {
        const int b = (r.prev2Above2[i] + r.next2Above2[i]) >> 1;
        const int g = (r.prev2Below2[i] + r.next2Below2[i]) >> 1;
        const int hi = std::max(std::max(d - e, d - a), std::min(b - a, g - e));
        const int lo = std::min(std::min(d - e, d - a), std::max(b - a, g - e));
        diff = std::max(std::max(diff, lo), -hi);
    }
    if (pred > d + diff)
        pred = d + diff;
    else if (pred < d - diff)
        pred = d - diff;
    return pred;
}

template <typename S>
void filterRange(S *dst, const FilterRows<S> &rows, const LineShape &shape, int begin, int end) {
    for (int i = begin; i < end; ++i) {
        const SampleClass c = classify(shape, i);
        if (c.active) dst[i] = static_cast<S>(filterOne(rows, i, c.step, c.edge));
    }
}

// The interior entries need 12 samples of margin on both sides (three steps of 4).
constexpr int kInteriorMargin = 12;

// Interior samples (at least 12 from both ends): no edge or width tests per sample.
template <typename S>
void filterInterior(S *dst, const FilterRows<S> &rows, SampleOrder order, int begin, int end) {
    if (order == SampleOrder::Pixel32) {
        for (int i = begin; i < end; ++i) dst[i] = static_cast<S>(filterOne(rows, i, 4, false));
        return;
    }
    for (int i = begin; i < end; ++i) dst[i] = static_cast<S>(filterOne(rows, i, (i & 1) ? 2 : 4, false));
}

template <typename S, typename Row>
void filterWholeLine(S *dst, const FilterRows<S> &rows, const LineShape &shape, Row interior) {
    if (shape.samples <= 2 * kInteriorMargin) {
        filterRange(dst, rows, shape, 0, shape.samples);
        return;
    }
    const int end = shape.samples - kInteriorMargin;
    filterRange(dst, rows, shape, 0, kInteriorMargin);
    interior(dst, rows, shape.order, kInteriorMargin, end);
    filterRange(dst, rows, shape, end, shape.samples);
}

} // namespace

LineShape lineShape(SampleOrder order, int width) {
    if (order == SampleOrder::Pixel32) return {order, width, 0, 4 * width};
    const int pairs = (width + 1) / 2;
    return {order, width, pairs, 4 * pairs};
}

void filterLine(uint8_t *dst, const FilterRows<uint8_t> &rows, const LineShape &shape,
                const DeinterlaceDsp &dsp) {
    filterWholeLine(dst, rows, shape, dsp.interior8);
}
void filterLine(uint16_t *dst, const FilterRows<uint16_t> &rows, const LineShape &shape,
                const DeinterlaceDsp &dsp) {
    filterWholeLine(dst, rows, shape, dsp.interior16);
}

namespace portable {
void interior8(uint8_t *dst, const FilterRows<uint8_t> &rows, SampleOrder order, int begin, int end) {
    filterInterior(dst, rows, order, begin, end);
}
void interior16(uint16_t *dst, const FilterRows<uint16_t> &rows, SampleOrder order, int begin, int end) {
    filterInterior(dst, rows, order, begin, end);
}
DeinterlaceDsp dsp() {
    return {interior8, interior16};
}
} // namespace portable

DeinterlaceDsp initDeinterlaceDsp(uint32_t cpuFlags) {
    if (cpuFlags & kCpuAvx2) return {avx2::interior8, avx2::interior16};
    return {sse2::interior8, sse2::interior16};
}

} // namespace kxv::pixel
