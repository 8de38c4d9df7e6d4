#include "qc/events/pixels.h"

#include <algorithm>
#include <numeric>

#include "core/packing.h"

namespace kxv::qcev {

namespace {

// v210: six pixels in four 32-bit words; luma of pixel i sits at a fixed word and field.
uint32_t v210Luma(const uint8_t *row, uint32_t x) {
    return v210Sample(row + (x / 6) * kV210GroupBytes, kV210Luma[x % 6]);
}

} // namespace

void lumaRow(const KXPixel &s, uint32_t y, uint32_t x0, uint32_t x1, uint32_t step,
             std::vector<uint16_t> &out) {
    x1 = x1 > s.width ? s.width : x1;
    if (y >= s.height || step == 0 || x0 >= x1) {
        out.clear();
        return;
    }
    out.resize((x1 - x0 + step - 1) / step);
    uint16_t *o = out.data();
    const uint8_t *row = s.row(y);
    if (s.format == KX_SURFACE_UYVY) {
        for (uint32_t x = x0; x < x1; x += step) *o++ = static_cast<uint16_t>(row[2 * x + 1] << 2);
    } else if (s.format == KX_SURFACE_V210 && step == 1) {
        // Whole groups of six pixels from their four words at once.
        uint32_t x = x0;
        for (; x < x1 && x % 6; ++x) *o++ = static_cast<uint16_t>(v210Luma(row, x));
        for (; x + 6 <= x1; x += 6, o += 6) unpackV210Luma(row + (x / 6) * kV210GroupBytes, o);
        for (; x < x1; ++x) *o++ = static_cast<uint16_t>(v210Luma(row, x));
    } else if (s.format == KX_SURFACE_V210 && step <= 1024) {
        // Sampled columns repeat their place in the groups every lcm(6, step) pixels: the words
        // and shifts of one period, then whole periods without a division per sample.
        const uint32_t period = std::lcm(kV210GroupPixels, step), n = period / step;
        const size_t periodBytes = static_cast<size_t>(period / kV210GroupPixels) * kV210GroupBytes;
        uint32_t offset[kV210GroupPixels], shift[kV210GroupPixels]; // n = 6 / gcd(6, step) <= 6
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t x = x0 + j * step;
            const V210Field f = kV210Luma[x % kV210GroupPixels];
            offset[j] = (x / kV210GroupPixels) * kV210GroupBytes + 4u * f.word;
            shift[j] = f.shift;
        }
        uint32_t x = x0;
        for (const uint8_t *base = row; uint64_t{x} + period <= x1; x += period, base += periodBytes)
            for (uint32_t j = 0; j < n; ++j)
                *o++ = static_cast<uint16_t>((loadLE32(base + offset[j]) >> shift[j]) & 0x3FF);
        for (; x < x1; x += step) *o++ = static_cast<uint16_t>(v210Luma(row, x));
    } else if (s.format == KX_SURFACE_V210) {
        for (uint32_t x = x0; x < x1; x += step) *o++ = static_cast<uint16_t>(v210Luma(row, x));
    } else {
        for (uint32_t x = x0; x < x1; x += step) {
            uint32_t Y, Cb, Cr, A;
            s.readPixel10(x, y, &Y, &Cb, &Cr, &A);
            *o++ = static_cast<uint16_t>(Y);
        }
    }
}

uint32_t sampledLumaStep(uint32_t width) {
    return width >= 1280 ? 8 : 4;
}

void sampleLuma(const KXPixel &s, uint64_t f, SampledLuma &out) {
    if (out.holds(s, f)) return;
    out.valid = false;
    out.step = sampledLumaStep(s.width);
    out.columns = (s.width + out.step - 1) / out.step;
    out.luma.resize(out.columns * s.height);
    std::vector<uint16_t> row;
    for (uint32_t y = 0; y < s.height; ++y) {
        lumaRow(s, y, 0, s.width, out.step, row);
        std::copy(row.begin(), row.end(), out.luma.begin() + static_cast<std::ptrdiff_t>(out.columns * y));
    }
    out.surface = &s;
    out.pixels = s.pixels;
    out.format = s.format, out.width = s.width, out.height = s.height;
    out.frame = f;
    out.valid = true;
}

void pixel10(const KXPixel &s, uint32_t x, uint32_t y, uint32_t &Y, uint32_t &Cb, uint32_t &Cr) {
    uint32_t A;
    s.readPixel10(x, y, &Y, &Cb, &Cr, &A);
}

} // namespace kxv::qcev
