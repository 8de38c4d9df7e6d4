// Waveform, vectorscope and histogram of a frame, drawn in white into a second frame of the
// same size. Every tenth line of the chosen range is sampled; the destination is not cleared.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kxvideo/scopes.h"
#include "scopes/scope_io.h"
#include "core/guard.h"

namespace kxv::scopes {
namespace {

constexpr uint32_t kLineStep = 10;

struct ScopeCall {
    const uint8_t *src;
    uint8_t *dst;
    ScopeReader read;
    ScopeWriter dot;
    ScopeFormat dstFormat;
    size_t srcRow, dstRow;
    uint32_t width, height;
    LineRange lines;
};

bool prepare(const void *source, void *destination, uint32_t sourceFormat, uint32_t destinationFormat,
             uint32_t width, uint32_t height, uint32_t firstLine, uint32_t lastLine, ScopeCall &c) {
    const ScopeFormat sf = scopeFormat(sourceFormat), df = scopeFormat(destinationFormat);
    if (sf == ScopeFormat::Unsupported || df == ScopeFormat::Unsupported || !source || !destination)
        return false;
    c.src = static_cast<const uint8_t *>(source);
    c.dst = static_cast<uint8_t *>(destination);
    c.read = scopeReader(sf);
    c.dot = scopeDotWriter(df);
    c.dstFormat = df;
    c.srcRow = scopeRowBytes(sf, width);
    c.dstRow = scopeRowBytes(df, width);
    c.width = width;
    c.height = height;
    c.lines = scopeLineRange(height, firstLine, lastLine);
    return true;
}

template <typename Plot>
void forEachSample(const ScopeCall &c, bool withHue, Plot &&plot) {
    for (uint32_t y = c.lines.first; y < c.lines.end; y += kLineStep) {
        const uint8_t *line = c.src + y * c.srcRow;
        ScopeSample s;
        for (uint32_t x = 0; x < c.width; ++x)
            if (c.read(line, c.srcRow, x, withHue, s)) plot(x, s);
        if (c.lines.end - y <= kLineStep) break; // no wrap past the end of the range
    }
}

void dotAt(const ScopeCall &c, int64_t column, int64_t row) {
    if (row < 0 || row >= static_cast<int64_t>(c.height) || column < 0 ||
        column >= static_cast<int64_t>(c.width))
        return;
    c.dot(c.dst + static_cast<size_t>(row) * c.dstRow, c.dstRow, column);
}

// A white pixel of a histogram column: the pixel's own luma and its pair's chroma on 4:2:2.
void histogramPixel(const ScopeCall &c, uint32_t column, uint32_t row) {
    uint8_t *line = c.dst + static_cast<size_t>(row) * c.dstRow;
    if (c.dstFormat == ScopeFormat::CbYCrY) {
        const size_t o = static_cast<size_t>(column & ~1u) * 2;
        if (o + 4 > c.dstRow) return;
        line[o] = 0x80;
        line[o + 2] = 0x80;
        line[o + ((column & 1) ? 3 : 1)] = 0xEB;
        return;
    }
    c.dot(line, c.dstRow, column);
}

} // namespace
} // namespace kxv::scopes

using kxv::scopes::ScopeCall;
using kxv::scopes::ScopeSample;

extern "C" KX_API int32_t vidtestWaveForm(const void *source, void *destination, uint32_t sourceFormat,
                                          uint32_t destinationFormat, uint32_t width, uint32_t height,
                                          uint32_t, uint32_t firstLine, uint32_t lastLine) {
    KXV_GUARD_BEGIN
    ScopeCall c;
    if (!kxv::scopes::prepare(source, destination, sourceFormat, destinationFormat, width, height, firstLine,
                              lastLine, c))
        return -1;
    const float h = static_cast<float>(height);
    kxv::scopes::forEachSample(c, false, [&](uint32_t x, const ScopeSample &s) {
        const int64_t row = static_cast<int64_t>(height) - static_cast<int64_t>(h * s.level);
        kxv::scopes::dotAt(c, x, row);
    });
    return 0;
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t vidtestVectorScope(const void *source, void *destination, uint32_t sourceFormat,
                                             uint32_t destinationFormat, uint32_t width, uint32_t height,
                                             uint32_t, uint32_t firstLine, uint32_t lastLine) {
    KXV_GUARD_BEGIN
    ScopeCall c;
    if (!kxv::scopes::prepare(source, destination, sourceFormat, destinationFormat, width, height, firstLine,
                              lastLine, c))
        return -1;
    const float cx = static_cast<float>(width) / 2.0f, cy = static_cast<float>(height) / 2.0f;
    const float radius = std::min(cx, cy);
    constexpr float kTwoPi = 6.28318530717958647692f;
    // Neighbouring pixels often measure the same: the last position is reused for equal samples.
    float lastHue = -2.0f, lastSaturation = -1.0f;
    int64_t column = 0, row = 0;
    kxv::scopes::forEachSample(c, true, [&](uint32_t, const ScopeSample &s) {
        if (s.hue != lastHue || s.saturation != lastSaturation) {
            const float theta = kTwoPi * s.hue / 360.0f;
            const float reach = radius * s.saturation;
            column = static_cast<int64_t>(cx + reach * std::cos(theta));
            row = static_cast<int64_t>(cy - reach * std::sin(theta));
            lastHue = s.hue;
            lastSaturation = s.saturation;
        }
        kxv::scopes::dotAt(c, column, row);
    });
    return 0;
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t vidtestHistogram(const void *, void *, uint32_t sourceFormat,
                                           uint32_t destinationFormat) {
    KXV_GUARD_BEGIN
    using kxv::scopes::ScopeFormat;
    return kxv::scopes::scopeFormat(sourceFormat) != ScopeFormat::Unsupported &&
                   kxv::scopes::scopeFormat(destinationFormat) != ScopeFormat::Unsupported
               ? 0
               : -1;
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t vidtestHistogramEx(const void *source, void *destination, uint32_t sourceFormat,
                                             uint32_t destinationFormat, uint32_t width, uint32_t height,
                                             uint32_t, uint32_t firstLine, uint32_t lastLine) {
    KXV_GUARD_BEGIN
    ScopeCall c;
    if (!kxv::scopes::prepare(source, destination, sourceFormat, destinationFormat, width, height, firstLine,
                              lastLine, c))
        return -1;
    if (width == 0 || height == 0) return 0;
    uint64_t bins[256] = {};
    kxv::scopes::forEachSample(c, false, [&](uint32_t, const ScopeSample &s) {
        for (int k = 0; k < s.lumaCount; ++k) ++bins[s.luma[k]];
    });
    // Column totals: each column shows bins c x 256 / width up to (c + 1) x 256 / width, at least one.
    std::vector<uint64_t> columns(width);
    uint64_t tallest = 0;
    for (uint32_t col = 0; col < width; ++col) {
        const uint64_t b0 = static_cast<uint64_t>(col) * 256 / width;
        const uint64_t b1 = std::max<uint64_t>(b0 + 1, static_cast<uint64_t>(col + 1) * 256 / width);
        for (uint64_t b = b0; b < b1 && b < 256; ++b) columns[col] += bins[b];
        tallest = std::max(tallest, columns[col]);
    }
    if (tallest == 0) return 0;
    // Column heights in rows, then drawn row by row from the top.
    std::vector<uint32_t> rows(width);
    for (uint32_t col = 0; col < width; ++col)
        rows[col] = static_cast<uint32_t>(columns[col] * height / tallest);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t col = 0; col < width; ++col)
            if (rows[col] >= height - y) kxv::scopes::histogramPixel(c, col, y);
    return 0;
    KXV_GUARD_END(-1)
}
