/*
 * Renders a list of rectangle fills, followed by an optional direct writer, into a frame. The rows
 * are first cut into spans within which the same fills apply, so a fully covered span is composed
 * once and then copied to its other rows. RGB frames are drawn in place, while luma/chroma frames
 * go through four-byte pixels that are packed at the end. Both paths have a shortcut for fully
 * covered frames without a direct writer; otherwise the order is fills, direct writer, flip and,
 * for staged formats, packing.
 */
#include "gen/execute.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>

#include "platform/colorconv/flip.h"

namespace kxv::gen {
namespace {

constexpr uint32_t kV408Black = 0x00801080u; // bytes Cb 128, Y 16, Cr 128, A 0

// Writes `count` pixels of `bpp` bytes of `value` (little-endian bytes) by doubling copies.
void fillPixels(uint8_t *dst, uint64_t count, uint32_t value, uint32_t bpp) {
    // Without this return, the first-pixel copy below would write bpp bytes even for an empty
    // fill.
    if (count == 0) return;
    const uint8_t px[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                           static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    const uint64_t total = count * bpp;
    if (bpp == 4 && count <= 16) {
        for (uint64_t i = 0; i < count; ++i) std::memcpy(dst + 4 * i, px, 4);
        return;
    }
    std::memcpy(dst, px, bpp);
    uint64_t done = bpp;
    // Each pass copies everything written so far, so source and destination never overlap. `done`
    // stays a multiple of bpp, which keeps multi-byte pixels in phase: 100 pixels of 3 bytes grow
    // 3, 6, 12 and so on to 192, and the last pass adds the remaining 108.
    while (done < total) {
        const uint64_t n = std::min(done, total - done);
        std::memcpy(dst + done, dst, n);
        done += n;
    }
}

// Rows [y0, y1) see the same operations, listed in drawing order.
struct RowSpan {
    int64_t y0, y1;
    size_t first, count; // into the shared index list
    bool covered;        // the operations cover every pixel of the row
};

// Spans refer to slices of one shared index vector by position, not by pointer, so the vector may
// reallocate while it grows. `allCovered` holds only if every span is covered, and it decides
// whether the shortcuts may be taken.
struct SpanList {
    std::vector<RowSpan> spans;
    std::vector<uint32_t> indices;
    bool allCovered = true;
};

// Sweeps down the rows, cutting at every operation edge. With height 100 and one operation on rows
// 20 to 60, the spans are [0,20), [20,60) and [60,100), and only the middle one has an operation.
SpanList buildSpans(const std::vector<FillOp> &ops, int64_t width, int64_t height) {
    SpanList out;
    std::vector<int64_t> ys;
    ys.reserve(2 * ops.size() + 2);
    ys.push_back(0);
    ys.push_back(height);
    for (const FillOp &op : ops) {
        ys.push_back(op.y0);
        ys.push_back(op.y1);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    std::vector<uint32_t> byStart(ops.size());
    std::iota(byStart.begin(), byStart.end(), 0u);
    // Sorting indices rather than operations leaves `ops` in drawing order, which the spans need
    // later.
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](uint32_t a, uint32_t b) { return ops[a].y0 < ops[b].y0; });
    std::vector<uint32_t> active;
    std::vector<std::pair<int64_t, int64_t>> xs;
    size_t next = 0;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        const int64_t y0 = ys[k], y1 = ys[k + 1];
        // The height is itself a cut, so a span starting above it also ends no later than it; cuts
        // from operations reaching further down are dropped here.
        if (y0 >= height) break;
        std::erase_if(active, [&](uint32_t i) { return ops[i].y1 <= y0; });
        bool added = false;
        while (next < byStart.size() && ops[byStart[next]].y0 <= y0) {
            active.push_back(byStart[next++]);
            added = true;
        }
        // Operations join in order of their start row, but must be painted in list order so that
        // later ones win. Removal keeps the order, so sorting is needed only after an addition.
        if (added) std::sort(active.begin(), active.end());
        xs.clear();
        for (uint32_t i : active) xs.emplace_back(ops[i].x0, ops[i].x1);
        std::sort(xs.begin(), xs.end());
        // Walks the intervals from the left and extends the covered stretch until a gap appears.
        // For width 100, [0,40) and [30,100) reach 100 and cover the row; [0,40) and [50,100) stop
        // at 40 and do not.
        int64_t reach = 0;
        for (const auto &[a, b] : xs) {
            if (a > reach) break;
            reach = std::max(reach, b);
        }
        const bool covered = reach >= width;
        out.allCovered = out.allCovered && covered;
        // `first` is the index count before this span's entries are appended, so this push must
        // come before the insert.
        out.spans.push_back({y0, y1, out.indices.size(), active.size(), covered});
        out.indices.insert(out.indices.end(), active.begin(), active.end());
    }
    return out;
}

// Paints one row in list order, so later fills overwrite earlier ones. Nothing is clipped here: x0
// and x1 must lie within the row, with x0 not above x1.
void composeRow(uint8_t *row, const std::vector<FillOp> &ops, const SpanList &list, const RowSpan &span,
                uint32_t bpp) {
    for (size_t i = 0; i < span.count; ++i) {
        const FillOp &op = ops[list.indices[span.first + i]];
        fillPixels(row + static_cast<size_t>(op.x0) * bpp, static_cast<uint64_t>(op.x1 - op.x0), op.value,
                   bpp);
    }
}

// Draws the spans into rows of `rowBytes` (layout order), copying a covered span's first row.
void drawSpans(uint8_t *base, size_t rowBytes, const std::vector<FillOp> &ops, const SpanList &list,
               uint32_t bpp) {
    for (const RowSpan &span : list.spans) {
        // Rows without operations keep what the buffer held: old frame contents for RGB, the black
        // prefill for staging.
        if (span.count == 0) continue;
        if (span.covered) {
            uint8_t *first = base + static_cast<size_t>(span.y0) * rowBytes;
            composeRow(first, ops, list, span, bpp);
            for (int64_t y = span.y0 + 1; y < span.y1; ++y)
                std::memcpy(base + static_cast<size_t>(y) * rowBytes, first, rowBytes);
        } else {
            // An uncovered row has pixels of its own that must survive, so each row is composed
            // separately instead of copied from the first.
            for (int64_t y = span.y0; y < span.y1; ++y)
                composeRow(base + static_cast<size_t>(y) * rowBytes, ops, list, span, bpp);
        }
    }
}

bool drawRgb(const DrawTarget &t, const std::vector<FillOp> &ops, const SpanList &list,
             const DirectWriter *direct) {
    const uint32_t bpp = bytesPerPixel(t.kind);
    const size_t rowBytes = static_cast<size_t>(t.width) * bpp;
    // Writing mirrored rows directly matches drawing and then flipping only if no earlier pixel
    // stays visible. A direct writer also rules it out, since it expects the whole frame in layout
    // order.
    if (t.topDown && list.allCovered && !direct) {
        // Every pixel is drawn: write each span straight into its mirrored rows.
        for (const RowSpan &span : list.spans) {
            // Layout row y lands in row height - 1 - y: with 480 rows, row 0 goes to row 479.
            uint8_t *first = t.frame + static_cast<size_t>(t.height - 1 - span.y0) * rowBytes;
            composeRow(first, ops, list, span, bpp);
            for (int64_t y = span.y0 + 1; y < span.y1; ++y)
                std::memcpy(t.frame + static_cast<size_t>(t.height - 1 - y) * rowBytes, first, rowBytes);
        }
        return true;
    }
    drawSpans(t.frame, rowBytes, ops, list, bpp);
    if (direct) (*direct)(t.frame, static_cast<uint64_t>(t.width) * static_cast<uint64_t>(t.height));
    if (t.topDown)
        ccnvt_flip_vert(t.frame, t.frame, static_cast<uint32_t>(t.width), static_cast<uint32_t>(t.height),
                        rowBytes);
    return true;
}

bool drawStaged(const DrawTarget &t, const std::vector<FillOp> &ops, const SpanList &list,
                const DirectWriter *direct) {
    const Packing packing = t.staged->packing;
    const uint64_t w = static_cast<uint64_t>(t.width), h = static_cast<uint64_t>(t.height);
    // A format with reversed rows already needs one flip, and a top-down frame needs another;
    // together they cancel out.
    const bool mirror = t.topDown != t.staged->reversedRows;
    const size_t stagingRow = static_cast<size_t>(w) * 4;
    // One scratch row serves all spans without being cleared, which works because each covered
    // span overwrites every pixel of it.
    if (!direct && list.allCovered && packsByRow(packing, w)) {
        // One "v408" row per span, packed once and copied to the span's other rows.
        std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[stagingRow]);
        // Both allocations in this function come before the first write to the frame, so a failure
        // leaves it untouched.
        if (!row) return false;
        const size_t outRow = packedRowBytes(packing, w);
        auto rowAt = [&](int64_t y) {
            return t.frame + static_cast<size_t>(mirror ? t.height - 1 - y : y) * outRow;
        };
        for (const RowSpan &span : list.spans) {
            composeRow(row.get(), ops, list, span, 4);
            uint8_t *first = rowAt(span.y0);
            packRow(packing, row.get(), w, first);
            for (int64_t y = span.y0 + 1; y < span.y1; ++y) std::memcpy(rowAt(y), first, outRow);
        }
        return true;
    }
    // Dividing instead of multiplying checks that w * h * 4 fits in size_t without overflowing in
    // the check itself.
    if (h != 0 && w > SIZE_MAX / 4 / h) return false;
    std::unique_ptr<uint8_t[]> staging(new (std::nothrow) uint8_t[stagingRow * h]);
    if (!staging) return false;
    // Pixels that no operation reaches become black here, unlike in RGB frames, where they keep
    // their old value.
    fillPixels(staging.get(), w * h, kV408Black, 4);
    drawSpans(staging.get(), stagingRow, ops, list, 4);
    if (direct) (*direct)(staging.get(), w * h);
    if (mirror)
        ccnvt_flip_vert(staging.get(), staging.get(), static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                        stagingRow);
    // Packing comes last because formats that share chroma between rows must see the rows in their
    // final order.
    packFrame(packing, staging.get(), w, h, t.frame);
    return true;
}

} // namespace

// A null frame or an empty size counts as success with nothing to draw. The check also makes the
// later casts of width and height to unsigned types valid.
bool drawFrame(const DrawTarget &target, const std::vector<FillOp> &ops, const DirectWriter *direct) {
    if (!target.frame || target.width <= 0 || target.height <= 0) return true;
    const SpanList list = buildSpans(ops, target.width, target.height);
    return target.staged ? drawStaged(target, ops, list, direct) : drawRgb(target, ops, list, direct);
}

} // namespace kxv::gen
