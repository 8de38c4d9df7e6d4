#include "gen/canvas.h"

#include <algorithm>

namespace kxv::gen {
namespace {

uint8_t clampByte(int32_t v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

constexpr int32_t kRgbBlack[3] = {0, 0, 0};
constexpr int32_t kRgbWhite[3] = {255, 255, 255};

// Any colour as 8-bit R G B.
Colour toRgb8(const Colour &c, ColourScale scale) {
    switch (scale) {
    case ColourScale::YCbCr:
        return yccToRgb(c, kRgbBlack, kRgbWhite);
    case ColourScale::Rgb5: {
        Colour out;
        for (int i = 0; i < 3; ++i) out.c[i] = std::clamp(c.c[i], 0, 31) * 255 / 31;
        return out;
    }
    case ColourScale::Rgb8:
        break;
    }
    return c;
}

} // namespace

uint8_t Palette::index(uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t key = (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
    for (const auto &[colour, idx] : added_)
        if (colour == key) return idx;
    if (next_ >= 256) return 255;
    const auto idx = static_cast<uint8_t>(next_++);
    uint8_t *e = entries_ + 4 * idx;
    e[0] = b;
    e[1] = g;
    e[2] = r;
    e[3] = 0;
    added_.emplace_back(key, idx);
    return idx;
}

Canvas::Canvas(const Placement &place, PixelKind kind, bool bitFields, const ColourContext &ctx,
               const GenParams &params, bool adjust, Palette *palette)
    : place_(place), kind_(kind), bitFields_(bitFields), ctx_(ctx), params_(params), adjust_(adjust),
      palette_(palette) {
    visX0_ = std::max<int64_t>(0, -place.x);
    visX1_ = std::min<int64_t>(place.width, place.frameWidth - place.x);
    visY0_ = std::max<int64_t>(0, -place.y);
    visY1_ = std::min<int64_t>(place.height, place.frameHeight - place.y);
    barCache_.fill(-1);
    greyCache_.fill(-1);
}

ColourScale Canvas::nativeScale() const {
    if (ctx_.space == ColourSpace::YCbCr) return ColourScale::YCbCr;
    return ctx_.fiveBit ? ColourScale::Rgb5 : ColourScale::Rgb8;
}

uint32_t Canvas::pack(const Colour &c, ColourScale scale) {
    const uint8_t alpha = params_.alpha;
    switch (kind_) {
    case PixelKind::V408: {
        const Colour ycc = scale == ColourScale::YCbCr ? c : rgbToYcc(toRgb8(c, scale));
        uint32_t v = clampByte(ycc.c[1]);
        v |= static_cast<uint32_t>(clampByte(ycc.c[0])) << 8;
        v |= static_cast<uint32_t>(clampByte(ycc.c[2])) << 16;
        return v | static_cast<uint32_t>(alpha) << 24;
    }
    case PixelKind::Rgb16: {
        int32_t v[3];
        if (scale == ColourScale::Rgb5) {
            for (int i = 0; i < 3; ++i) v[i] = std::clamp(c.c[i], 0, 31);
        } else {
            const Colour rgb = toRgb8(c, scale);
            for (int i = 0; i < 3; ++i) v[i] = clampByte(rgb.c[i]) * 31 / 255;
        }
        const int32_t hi = bitFields_ ? v[2] : v[0];
        const int32_t lo = bitFields_ ? v[0] : v[2];
        return static_cast<uint32_t>((alpha & 1) << 15 | hi << 10 | v[1] << 5 | lo);
    }
    case PixelKind::Rgb32:
    case PixelKind::Rgb24:
    case PixelKind::Palette: {
        const Colour rgb = toRgb8(c, scale);
        const uint8_t r = clampByte(rgb.c[0]), g = clampByte(rgb.c[1]), b = clampByte(rgb.c[2]);
        if (kind_ == PixelKind::Palette) return palette_ ? palette_->index(r, g, b) : 0;
        const uint32_t first = bitFields_ ? r : b;
        const uint32_t third = bitFields_ ? b : r;
        uint32_t v = first | static_cast<uint32_t>(g) << 8 | third << 16;
        if (kind_ == PixelKind::Rgb32) v |= static_cast<uint32_t>(alpha) << 24;
        return v;
    }
    }
    return 0;
}

uint32_t Canvas::bar(int entry, bool full) {
    entry = std::clamp(entry, 0, kBarEntries - 1);
    int64_t &slot = barCache_[static_cast<size_t>(entry + (full ? kBarEntries : 0))];
    if (slot < 0) {
        Colour c = barColour(ctx_, entry, full);
        if (adjust_) c = adjustBarColour(ctx_, params_, c);
        slot = pack(c, nativeScale());
    }
    return static_cast<uint32_t>(slot);
}

uint32_t Canvas::grey(int level) {
    level = std::clamp(level, 0, 255);
    int64_t &slot = greyCache_[static_cast<size_t>(level)];
    if (slot < 0) {
        Colour c = greyColour(ctx_, level);
        if (adjust_) c = adjustGreyColour(ctx_, params_, c);
        slot = pack(c, nativeScale());
    }
    return static_cast<uint32_t>(slot);
}

void Canvas::addFrameFill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t value) {
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min(x1, place_.frameWidth);
    y1 = std::min(y1, place_.frameHeight);
    if (x0 < x1 && y0 < y1) ops_.push_back({x0, x1, y0, y1, value});
}

uint64_t Canvas::fillRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t value) {
    Band band(*this, x0, y0, x1, y1, true);
    band.add(x1 - x0, value);
    return band.finish();
}

Canvas::Band::Band(Canvas &canvas, int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool across)
    : canvas_(canvas), across_(across) {
    // Along the band: rectangle coordinates; across it: the visible extent in frame coordinates.
    if (across) {
        pos_ = x0;
        end_ = x1;
        visibleEnd_ = std::min(x1, canvas.visX1_);
        crossA_ = std::max(y0, canvas.visY0_) + canvas.place_.y;
        crossB_ = std::min(y1, canvas.visY1_) + canvas.place_.y;
    } else {
        pos_ = y0;
        end_ = y1;
        visibleEnd_ = std::min(y1, canvas.visY1_);
        crossA_ = std::max(x0, canvas.visX0_) + canvas.place_.x;
        crossB_ = std::min(x1, canvas.visX1_) + canvas.place_.x;
    }
}

bool Canvas::Band::cell(int64_t size, uint32_t value, bool enabled) {
    if (size <= 0) return !done();
    const int64_t start = pos_;
    pos_ = start + size;
    if (!enabled || crossA_ >= crossB_) return !done();
    const int64_t lo = std::max(start, across_ ? canvas_.visX0_ : canvas_.visY0_);
    const int64_t hi = std::min(pos_, visibleEnd_);
    if (lo >= hi) return !done();
    FillOp op;
    op.value = value;
    if (across_) {
        op.x0 = lo + canvas_.place_.x;
        op.x1 = hi + canvas_.place_.x;
        op.y0 = crossA_;
        op.y1 = crossB_;
    } else {
        op.x0 = crossA_;
        op.x1 = crossB_;
        op.y0 = lo + canvas_.place_.y;
        op.y1 = hi + canvas_.place_.y;
    }
    // A cell continuing the previous one in the same colour extends it.
    auto &ops = canvas_.ops_;
    if (!ops.empty()) {
        FillOp &last = ops.back();
        if (last.value == value && across_ && last.y0 == op.y0 && last.y1 == op.y1 && last.x1 == op.x0) {
            last.x1 = op.x1;
            count_ += static_cast<uint64_t>(hi - lo) * static_cast<uint64_t>(crossB_ - crossA_);
            return !done();
        }
    }
    ops.push_back(op);
    count_ += static_cast<uint64_t>(hi - lo) * static_cast<uint64_t>(crossB_ - crossA_);
    return !done();
}

int64_t Canvas::Band::hiddenAhead() const {
    if (pos_ >= end_) return 0;
    if (crossA_ >= crossB_) return end_ - pos_;
    const int64_t first = across_ ? canvas_.visX0_ : canvas_.visY0_;
    return std::clamp<int64_t>(first - pos_, 0, end_ - pos_);
}

uint64_t Canvas::Band::finish() {
    if (!finished_) {
        finished_ = true;
        canvas_.lastBand_ = count_;
    }
    return count_;
}

} // namespace kxv::gen
