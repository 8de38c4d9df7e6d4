#include "io/v210_rows.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kxtool {

namespace {

// 16-bit and 32-bit little-endian loads and stores; memcpy compiles to one move.
inline uint32_t load16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap16(v);
    return v;
}
inline void store16(uint8_t *p, uint32_t v) {
    auto s = static_cast<uint16_t>(v);
    if constexpr (std::endian::native == std::endian::big) s = __builtin_bswap16(s);
    std::memcpy(p, &s, 2);
}
inline uint32_t load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}
inline void store32(uint8_t *p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// One group from six luma and three of each chroma sample (16-bit little-endian).
inline void packGroup(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, uint8_t *out) {
    constexpr uint32_t m = 0x3FF;
    if constexpr (std::endian::native == std::endian::little) {
        // Four luma samples in one 64-bit load, the rest in 32- and 16-bit ones (the group's 24
        // bytes exactly), and the group stored as two 64-bit words.
        uint64_t l, b, r;
        uint32_t l45, b01, r01;
        uint16_t b2, r2;
        std::memcpy(&l, y, 8), std::memcpy(&l45, y + 8, 4);
        std::memcpy(&b01, cb, 4), std::memcpy(&b2, cb + 4, 2);
        std::memcpy(&r01, cr, 4), std::memcpy(&r2, cr + 4, 2);
        b = b01 | static_cast<uint64_t>(b2) << 32;
        r = r01 | static_cast<uint64_t>(r2) << 32;
        const auto f = [](uint64_t v, int i) { return (v >> (16 * i)) & m; };
        const uint64_t w0 = f(b, 0) | f(l, 0) << 10 | f(r, 0) << 20;
        const uint64_t w1 = f(l, 1) | f(b, 1) << 10 | f(l, 2) << 20;
        const uint64_t w2 = f(r, 1) | f(l, 3) << 10 | f(b, 2) << 20;
        const uint64_t w3 = f(l45, 0) | f(r, 2) << 10 | f(l45, 1) << 20;
        const uint64_t lo = w0 | w1 << 32, hi = w2 | w3 << 32;
        std::memcpy(out, &lo, 8), std::memcpy(out + 8, &hi, 8);
        return;
    }
    const uint32_t y0 = load16(y) & m, y1 = load16(y + 2) & m, y2 = load16(y + 4) & m;
    const uint32_t y3 = load16(y + 6) & m, y4 = load16(y + 8) & m, y5 = load16(y + 10) & m;
    const uint32_t b0 = load16(cb) & m, b1 = load16(cb + 2) & m, b2 = load16(cb + 4) & m;
    const uint32_t r0 = load16(cr) & m, r1 = load16(cr + 2) & m, r2 = load16(cr + 4) & m;
    store32(out, b0 | y0 << 10 | r0 << 20);
    store32(out + 4, y1 | b1 << 10 | y2 << 20);
    store32(out + 8, r1 | y3 << 10 | b2 << 20);
    store32(out + 12, y4 | r2 << 10 | y5 << 20);
}

// The twelve fields of a group in group order (Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5).
struct Fields {
    uint32_t y[6], cb[3], cr[3];
};
inline Fields fieldsOf(const uint8_t *in) {
    constexpr uint32_t m = 0x3FF;
    const uint32_t w0 = load32(in), w1 = load32(in + 4), w2 = load32(in + 8), w3 = load32(in + 12);
    return {{(w0 >> 10) & m, w1 & m, (w1 >> 20) & m, (w2 >> 10) & m, w3 & m, (w3 >> 20) & m},
            {w0 & m, (w1 >> 10) & m, (w2 >> 20) & m},
            {(w0 >> 20) & m, w2 & m, (w3 >> 10) & m}};
}

inline void storeLuma(const Fields &f, uint8_t *y) {
    for (int i = 0; i < 6; ++i) store16(y + 2 * i, f.y[i]);
}

} // namespace

void packV210Row(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, uint32_t width, uint8_t *out) {
    const uint32_t whole = width / 6;
    for (uint32_t g = 0; g < whole; ++g) packGroup(y + 12 * g, cb + 6 * g, cr + 6 * g, out + 16 * g);
    const uint32_t left = width - 6 * whole;
    if (left == 0) return;
    // The last group from copies of the samples it covers, the last pixel and pair repeated.
    const uint32_t cw = (width + 1) / 2, cLeft = cw - 3 * whole;
    uint8_t ty[12], tb[6], tr[6];
    for (uint32_t i = 0; i < 6; ++i) std::memcpy(ty + 2 * i, y + 2 * (6 * whole + std::min(i, left - 1)), 2);
    for (uint32_t i = 0; i < 3; ++i) {
        std::memcpy(tb + 2 * i, cb + 2 * (3 * whole + std::min(i, cLeft - 1)), 2);
        std::memcpy(tr + 2 * i, cr + 2 * (3 * whole + std::min(i, cLeft - 1)), 2);
    }
    packGroup(ty, tb, tr, out + 16 * whole);
}

void unpackV210Row(const uint8_t *in, uint32_t width, uint8_t *y, uint8_t *cb, uint8_t *cr) {
    const uint32_t whole = width / 6;
    for (uint32_t g = 0; g < whole; ++g) {
        const Fields f = fieldsOf(in + 16 * g);
        storeLuma(f, y + 12 * g);
        for (int i = 0; i < 3; ++i) {
            store16(cb + 6 * g + 2 * i, f.cb[i]);
            store16(cr + 6 * g + 2 * i, f.cr[i]);
        }
    }
    const uint32_t left = width - 6 * whole;
    if (left == 0) return;
    const Fields f = fieldsOf(in + 16 * whole);
    for (uint32_t i = 0; i < left; ++i) store16(y + 2 * (6 * whole + i), f.y[i]);
    for (uint32_t i = 0; i < (left + 1) / 2; ++i) {
        store16(cb + 2 * (3 * whole + i), f.cb[i]);
        store16(cr + 2 * (3 * whole + i), f.cr[i]);
    }
}

void unpackV210RowPair(const uint8_t *in0, const uint8_t *in1, uint32_t width, uint8_t *y0, uint8_t *y1,
                       uint8_t *cb, uint8_t *cr) {
    const uint32_t groups = (width + 5) / 6;
    for (uint32_t g = 0; g < groups; ++g) {
        const Fields a = fieldsOf(in0 + 16 * g), b = fieldsOf(in1 + 16 * g);
        const uint32_t pixels = std::min(6u, width - 6 * g), pairs = (pixels + 1) / 2;
        if (pixels == 6) {
            storeLuma(a, y0 + 12 * g);
            storeLuma(b, y1 + 12 * g);
        } else {
            for (uint32_t i = 0; i < pixels; ++i) {
                store16(y0 + 2 * (6 * g + i), a.y[i]);
                store16(y1 + 2 * (6 * g + i), b.y[i]);
            }
        }
        for (uint32_t i = 0; i < pairs; ++i) {
            store16(cb + 2 * (3 * g + i), (a.cb[i] + b.cb[i] + 1) / 2);
            store16(cr + 2 * (3 * g + i), (a.cr[i] + b.cr[i] + 1) / 2);
        }
    }
}

} // namespace kxtool
