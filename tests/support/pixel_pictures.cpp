#include "support/pixel_pictures.h"

namespace kxvtest {
namespace {

PackedPicture make(int width, int height, int lineBytes, int padding, uint8_t fill) {
    PackedPicture p;
    p.width = width;
    p.height = height;
    p.stride = lineBytes + padding;
    p.bytes.assign(static_cast<size_t>(p.stride) * height, fill);
    return p;
}

void writeLE32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

uint32_t readLE32(const uint8_t *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

PackedPicture makeUyvy(int width, int height, int padding, uint8_t fill) {
    return make(width, height, (width + 1) / 2 * 4, padding, fill);
}
PackedPicture makeV210(int width, int height, int padding, uint8_t fill) {
    return make(width, height, (width + 5) / 6 * 16, padding, fill);
}
PackedPicture makeBgra(int width, int height, int padding, uint8_t fill) {
    return make(width, height, width * 4, padding, fill);
}

void writeUyvyLine(uint8_t *dst, const YccLine &line) {
    for (size_t j = 0; j < line.cb.size(); ++j) {
        dst[4 * j] = static_cast<uint8_t>(line.cb[j]);
        dst[4 * j + 1] = static_cast<uint8_t>(line.y[2 * j]);
        dst[4 * j + 2] = static_cast<uint8_t>(line.cr[j]);
        dst[4 * j + 3] = static_cast<uint8_t>(line.y[2 * j + 1]);
    }
}

YccLine readUyvyLine(const uint8_t *src, int width) {
    YccLine l;
    for (int j = 0; j < width / 2; ++j) {
        l.cb.push_back(src[4 * j]);
        l.y.push_back(src[4 * j + 1]);
        l.cr.push_back(src[4 * j + 2]);
        l.y.push_back(src[4 * j + 3]);
    }
    return l;
}

void writeV210Line(uint8_t *dst, const YccLine &line) {
    const size_t groups = line.y.size() / 6;
    for (size_t g = 0; g < groups; ++g) {
        const uint16_t *y = &line.y[6 * g], *cb = &line.cb[3 * g], *cr = &line.cr[3 * g];
        const uint32_t w[4] = {cb[0] | (uint32_t(y[0]) << 10) | (uint32_t(cr[0]) << 20),
                               y[1] | (uint32_t(cb[1]) << 10) | (uint32_t(y[2]) << 20),
                               cr[1] | (uint32_t(y[3]) << 10) | (uint32_t(cb[2]) << 20),
                               y[4] | (uint32_t(cr[2]) << 10) | (uint32_t(y[5]) << 20)};
        for (int k = 0; k < 4; ++k) writeLE32(dst + 16 * g + 4 * k, w[k]);
    }
}

YccLine readV210Line(const uint8_t *src, int width) {
    YccLine l;
    for (int g = 0; g < width / 6; ++g) {
        uint32_t w[4];
        for (int k = 0; k < 4; ++k) w[k] = readLE32(src + 16 * g + 4 * k);
        const auto f = [&](int word, int field) {
            return static_cast<uint16_t>((w[word] >> (10 * field)) & 0x3FF);
        };
        l.cb.insert(l.cb.end(), {f(0, 0), f(1, 1), f(2, 2)});
        l.cr.insert(l.cr.end(), {f(0, 2), f(2, 0), f(3, 1)});
        l.y.insert(l.y.end(), {f(0, 1), f(1, 0), f(1, 2), f(2, 1), f(3, 0), f(3, 2)});
    }
    return l;
}

void fillRandom(std::vector<uint8_t> &bytes, uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto &b : bytes) b = static_cast<uint8_t>(rng());
}

} // namespace kxvtest
