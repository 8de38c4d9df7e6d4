#include "support/qc_frames.h"

#include <algorithm>
#include <stdexcept>

namespace kxv::test {

namespace {

bool planar(uint32_t layout) {
    return layout == KX_SURFACE_YUV422P8 || layout == KX_SURFACE_YUV422P10;
}

uint32_t roundedRatio(uint64_t num, uint64_t den) {
    return static_cast<uint32_t>((2 * num + den) / (2 * den));
}

} // namespace

QcFrame::QcFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t padBytes)
    : layout_(layout), width_(width), height_(height) {
    uint32_t pad = padBytes;
    if (layout == KX_SURFACE_YUV422P8) pad = (pad + 1) & ~1u;
    if (layout == KX_SURFACE_YUV422P10) pad = (pad + 3) & ~3u;
    rowBytes_ = kxv::surfaceMinRowBytes(layout, width);
    if (layout == KX_SURFACE_YUV422P8) rowBytes_ = width + (width & 1); // the luma plane
    if (layout == KX_SURFACE_YUV422P10) rowBytes_ = (width + (width & 1)) * 2;
    rowBytes_ += pad;
    const size_t rows = static_cast<size_t>(height) * (planar(layout) ? 2 : 1);
    bytes_.assign(static_cast<size_t>(rowBytes_) * rows, 0);
    attach();
    fill(static_cast<uint32_t>(black()), static_cast<uint32_t>(half()), static_cast<uint32_t>(half()));
}

QcFrame::QcFrame(const QcFrame &other)
    : layout_(other.layout_), width_(other.width_), height_(other.height_), rowBytes_(other.rowBytes_),
      bytes_(other.bytes_) {
    attach();
}

QcFrame &QcFrame::operator=(const QcFrame &other) {
    if (this != &other) {
        layout_ = other.layout_;
        width_ = other.width_;
        height_ = other.height_;
        rowBytes_ = other.rowBytes_;
        bytes_ = other.bytes_;
        attach();
    }
    return *this;
}

void QcFrame::attach() {
    surface_.reset(kxv::GetDraw(layout_, width_, height_, rowBytes_, bytes_.data()));
    if (!surface_) throw std::invalid_argument("test frame: layout or geometry not supported");
}

void QcFrame::set(uint32_t x, uint32_t y, uint32_t Y, uint32_t Cb, uint32_t Cr) {
    const uint32_t scale = tenBit() ? 1 : 4; // the writer takes 10-bit values
    surface_->writePixel10(x, y, Y * scale, Cb * scale, Cr * scale);
}

void QcFrame::setLuma(uint32_t x, uint32_t y, uint32_t Y) {
    const QcSample s = get(x, y);
    set(x, y, Y, s.cb, s.cr);
}

QcSample QcFrame::get(uint32_t x, uint32_t y) const {
    if (tenBit()) {
        uint32_t Y, Cb, Cr, A;
        surface_->readPixel10(x, y, &Y, &Cb, &Cr, &A);
        return {Y, Cb, Cr};
    }
    uint8_t Y, Cb, Cr, A;
    surface_->readPixel8(x, y, &Y, &Cb, &Cr, &A);
    return {Y, Cb, Cr};
}

void QcFrame::fill(uint32_t Y, uint32_t Cb, uint32_t Cr) {
    paint([&](uint32_t, uint32_t) { return QcSample{Y, Cb, Cr}; });
}

void QcFrame::paint(const std::function<QcSample(uint32_t, uint32_t)> &fn) {
    for (uint32_t y = 0; y < height_; ++y) {
        for (uint32_t x = 0; x < width_; x += 2) {
            const QcSample a = fn(x, y);
            set(x, y, a.y, a.cb, a.cr);
            if (x + 1 < width_) {
                const QcSample b = fn(x + 1, y);
                set(x + 1, y, b.y, a.cb, a.cr);
            }
        }
    }
}

QcFrame qcFlatFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t Y, uint32_t Cb, uint32_t Cr) {
    QcFrame f(layout, width, height);
    f.fill(Y, Cb, Cr);
    return f;
}

QcFrame qcGreyFrame(uint32_t layout, uint32_t width, uint32_t height) {
    QcFrame f(layout, width, height);
    const uint32_t h = static_cast<uint32_t>(f.half());
    f.fill(h, h, h);
    return f;
}

QcFrame qcLumaRamp(uint32_t layout, uint32_t width, uint32_t height, uint32_t from, uint32_t to) {
    QcFrame f(layout, width, height);
    const uint32_t h = static_cast<uint32_t>(f.half());
    const uint32_t span = std::max(width, 2u) - 1;
    f.paint([&](uint32_t x, uint32_t) {
        const uint32_t y = to >= from ? from + roundedRatio(uint64_t(to - from) * x, span)
                                      : from - roundedRatio(uint64_t(from - to) * x, span);
        return QcSample{y, h, h};
    });
    return f;
}

QcFrame qcVerticalRamp(uint32_t layout, uint32_t width, uint32_t height, uint32_t from, uint32_t to) {
    QcFrame f(layout, width, height);
    const uint32_t h = static_cast<uint32_t>(f.half());
    const uint32_t span = std::max(height, 2u) - 1;
    f.paint([&](uint32_t, uint32_t line) {
        const uint32_t y = to >= from ? from + roundedRatio(uint64_t(to - from) * line, span)
                                      : from - roundedRatio(uint64_t(from - to) * line, span);
        return QcSample{y, h, h};
    });
    return f;
}

QcFrame qcBlackLineFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t line) {
    QcFrame f = qcGreyFrame(layout, width, height);
    for (uint32_t x = 0; x < width; ++x) f.setLuma(x, line, static_cast<uint32_t>(f.black()));
    return f;
}

QcFrame qcStuckPixelFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t background, uint32_t x,
                          uint32_t y, uint32_t value) {
    QcFrame f(layout, width, height);
    const uint32_t h = static_cast<uint32_t>(f.half());
    f.fill(background, h, h);
    f.setLuma(x, y, value);
    return f;
}

QcFrame qcCombFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t even, uint32_t odd) {
    QcFrame f(layout, width, height);
    const uint32_t h = static_cast<uint32_t>(f.half());
    f.paint([&](uint32_t, uint32_t line) { return QcSample{(line & 1) ? odd : even, h, h}; });
    return f;
}

QcFrame qcBlockPattern(uint32_t layout, uint32_t width, uint32_t height, uint32_t a, uint32_t b,
                       uint32_t block) {
    QcFrame f(layout, width, height);
    const uint32_t h = static_cast<uint32_t>(f.half());
    f.paint([&](uint32_t x, uint32_t line) {
        return QcSample{((x / block + line / block) & 1) ? b : a, h, h};
    });
    return f;
}

QcFrame qcRingingStep(uint32_t layout, uint32_t width, uint32_t height, uint32_t x, uint32_t low,
                      const std::vector<uint32_t> &profile) {
    QcFrame f(layout, width, height);
    const uint32_t h = static_cast<uint32_t>(f.half());
    f.paint([&](uint32_t col, uint32_t) {
        if (col < x || profile.empty()) return QcSample{low, h, h};
        const size_t k = std::min<size_t>(col - x, profile.size() - 1);
        return QcSample{profile[k], h, h};
    });
    return f;
}

QcFrame qcColourRamp(uint32_t layout, uint32_t width, uint32_t height, uint32_t Y) {
    QcFrame f(layout, width, height);
    const uint32_t M = static_cast<uint32_t>(f.maxCode());
    const uint32_t spanX = std::max(width, 2u) - 1, spanY = std::max(height, 2u) - 1;
    f.paint([&](uint32_t x, uint32_t line) {
        return QcSample{Y, roundedRatio(uint64_t(M) * x, spanX), roundedRatio(uint64_t(M) * line, spanY)};
    });
    return f;
}

std::pair<QcFrame, QcFrame> qcSceneCut(uint32_t layout, uint32_t width, uint32_t height, int32_t shift) {
    QcFrame before(layout, width, height);
    const uint32_t lo = before.code(60), hi = before.code(180);
    before = qcLumaRamp(layout, width, height, lo, hi);
    QcFrame after = before;
    const int32_t M = before.maxCode();
    after.paint([&](uint32_t x, uint32_t y) {
        const QcSample s = before.get(x, y);
        return QcSample{static_cast<uint32_t>(std::clamp<int32_t>(static_cast<int32_t>(s.y) + shift, 0, M)),
                        s.cb, s.cr};
    });
    return {std::move(before), std::move(after)};
}

QcFrame qcBusyFrame(uint32_t layout, uint32_t width, uint32_t height, uint32_t seed) {
    QcFrame f(layout, width, height);
    const uint32_t M = static_cast<uint32_t>(f.maxCode()) + 1;
    f.paint([&](uint32_t x, uint32_t y) {
        uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (seed * 83492791u);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        const uint32_t base = (x * 3 + y * 5 + seed * 11) % M;
        const uint32_t luma = (h & 7) == 0 ? h % M : base;
        return QcSample{luma, (h >> 8) % M, (h >> 18) % M};
    });
    return f;
}

QcFrame qcIdenticalCopy(const QcFrame &frame) {
    return QcFrame(frame);
}

} // namespace kxv::test
