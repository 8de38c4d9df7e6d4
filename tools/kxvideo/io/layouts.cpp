#include "io/layouts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kxtool {
namespace {

const LibraryLayout kLayouts[] = {
    {"bgra", 0, 32, false, false, true, "32-bit B G R A"},
    {"rgba", 3, 32, false, false, true, "32-bit R G B A (bit fields)"},
    {"bgr24", 0, 24, false, false, true, "24-bit B G R"},
    {"rgb24", 3, 24, false, false, true, "24-bit R G B (bit fields)"},
    {"rgb555", 0, 16, false, false, true, "16-bit words, R in bits 10-14"},
    {"bgr555", 3, 16, false, false, true, "16-bit words, B in bits 10-14 (bit fields)"},
    {"pal8", 0, 8, false, false, true, "8-bit palette indices"},
    {"2vuy", 0x32767579, 16, true, false, true, "8-bit 4:2:2 Cb Y Cr Y"},
    {"2vuy-le", 0x79757632, 16, true, false, true, "8-bit 4:2:2 Cb Y Cr Y"},
    {"2Vuy", 0x32567579, 16, true, false, true, "8-bit 4:2:2 Cb Y Cr Y"},
    {"uyvy", 0x59565955, 16, true, false, true, "8-bit 4:2:2 Cb Y Cr Y"},
    {"uynv", 0x564E5955, 16, true, false, true, "8-bit 4:2:2 Cb Y Cr Y"},
    {"cyuv", 0x76757963, 16, true, false, true, "8-bit 4:2:2 Cb Y Cr Y, rows reversed"},
    {"yuy2", 0x32595559, 16, true, false, true, "8-bit 4:2:2 Y Cb Y Cr"},
    {"yunv", 0x564E5559, 16, true, false, true, "8-bit 4:2:2 Y Cb Y Cr"},
    {"yuvs", 0x79757673, 16, true, false, true, "8-bit 4:2:2 Y Cb Y Cr"},
    {"yuvu", 0x79757675, 16, true, false, true, "8-bit 4:2:2 Y Cb Y Cr, signed chroma"},
    {"yvyu", 0x55595659, 16, true, false, true, "8-bit 4:2:2 Y Cr Y Cb"},
    {"v210", 0x76323130, 20, false, false, true, "10-bit 4:2:2 packed"},
    {"v216", 0x76323136, 32, true, false, true, "16-bit 4:2:2 Cb Y Cr Y"},
    {"v308", 0x76333038, 24, false, false, true, "8-bit 4:4:4 Cr Y Cb"},
    {"v408", 0x76343038, 32, false, false, true, "8-bit 4:4:4 Cb Y Cr A"},
    {"v410", 0x76343130, 32, false, false, true, "10-bit 4:4:4 in 32-bit words"},
    {"y420", 0x79343230, 12, true, true, true, "8-bit 4:2:0 planar Y Cb Cr"},
    {"yvu9", 0x39555659, 9, false, false, false, "block-packed row pairs (raw output only)"},
};

uint32_t rd32(const uint8_t *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint8_t expand5(uint32_t v) {
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}

bool isRgb(const LibraryLayout &l) {
    return l.compression == 0 || l.compression == 3;
}

// Planar 4:4:4 or 4:2:2 frame of the given depth from a per-pixel sample reader.
template <typename Reader>
Frame planarFrame(PixelFormat format, uint32_t w, uint32_t h, int chromaShift, Reader sample) {
    Frame f = Frame::make(format, w, h);
    const bool wide = formatInfo(format).bitDepth > 8;
    const uint32_t cw = (w + (1u << chromaShift) - 1) >> chromaShift;
    uint8_t *yPlane = f.data.data();
    uint8_t *cbPlane = yPlane + static_cast<size_t>(w) * h * (wide ? 2 : 1);
    uint8_t *crPlane = cbPlane + static_cast<size_t>(cw) * h * (wide ? 2 : 1);
    auto put = [&](uint8_t *plane, size_t i, uint16_t v) {
        if (wide) {
            plane[2 * i] = static_cast<uint8_t>(v);
            plane[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        } else {
            plane[i] = static_cast<uint8_t>(v);
        }
    };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint16_t s[3];
            sample(x, y, s);
            put(yPlane, static_cast<size_t>(y) * w + x, s[0]);
            if (x % (1u << chromaShift) == 0) {
                put(cbPlane, static_cast<size_t>(y) * cw + (x >> chromaShift), s[1]);
                put(crPlane, static_cast<size_t>(y) * cw + (x >> chromaShift), s[2]);
            }
        }
    return f;
}

} // namespace

const LibraryLayout &findLibraryLayout(const std::string &name) {
    for (const auto &l : kLayouts)
        if (name == l.name) return l;
    const LibraryLayout *match = nullptr;
    int matches = 0;
    for (const auto &l : kLayouts) {
        const std::string n = l.name;
        if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            match = &l;
            ++matches;
        }
    }
    if (matches == 1) return *match;
    throw Error("unknown generator format '" + name + "' (known: " + libraryLayoutNames() + ")");
}

std::string libraryLayoutNames() {
    std::string s;
    for (const auto &l : kLayouts) {
        if (!s.empty()) s += ", ";
        s += l.name;
    }
    return s;
}

size_t libraryLayoutBytes(const LibraryLayout &l, uint32_t width, uint32_t height) {
    const size_t w = width, h = height;
    if (isRgb(l)) return (l.bitCount <= 8 ? 1 : l.bitCount <= 16 ? 2 : l.bitCount <= 24 ? 3 : 4) * w * h;
    switch (l.compression) {
    case 0x76323130:
        return (w + 47) / 48 * 128 * h;
    case 0x76323136:
    case 0x76343038:
    case 0x76343130:
        return 4 * w * h;
    case 0x76333038:
        return 3 * w * h;
    case 0x79343230:
        return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    case 0x39555659:
        return 3 * w * h / 2;
    default:
        return 2 * w * h;
    }
}

Frame libraryLayoutToFrame(const LibraryLayout &l, const uint8_t *data, uint32_t w, uint32_t h,
                           const uint8_t *palette) {
    if (!l.frameOutput) throw Error(std::string("format '") + l.name + "' can only be written as raw frames");
    const size_t n = static_cast<size_t>(w) * h;
    if (isRgb(l)) {
        const bool swap = l.compression == 3;
        if (l.bitCount == 32) {
            Frame f = Frame::make(PixelFormat::BGRA, w, h);
            for (size_t i = 0; i < n; ++i) {
                const uint8_t *s = data + 4 * i;
                uint8_t *d = f.data.data() + 4 * i;
                d[0] = swap ? s[2] : s[0];
                d[1] = s[1];
                d[2] = swap ? s[0] : s[2];
                d[3] = s[3];
            }
            return f;
        }
        Frame f = Frame::make(PixelFormat::RGB24, w, h);
        for (size_t i = 0; i < n; ++i) {
            uint8_t *d = f.data.data() + 3 * i;
            uint8_t b, g, r;
            if (l.bitCount == 24) {
                const uint8_t *s = data + 3 * i;
                b = swap ? s[2] : s[0];
                g = s[1];
                r = swap ? s[0] : s[2];
            } else if (l.bitCount == 16) {
                const uint32_t v = data[2 * i] | (data[2 * i + 1] << 8);
                const uint32_t hi = (v >> 10) & 31, mid = (v >> 5) & 31, lo = v & 31;
                r = expand5(swap ? lo : hi);
                g = expand5(mid);
                b = expand5(swap ? hi : lo);
            } else {
                const uint8_t *e = palette + 4 * data[i];
                b = e[0];
                g = e[1];
                r = e[2];
            }
            d[0] = r;
            d[1] = g;
            d[2] = b;
        }
        return f;
    }
    switch (l.compression) {
    case 0x76323130: { // v210: same packing and row padding as the tool's frames
        Frame f = Frame::make(PixelFormat::V210, w, h);
        std::memcpy(f.data.data(), data, f.data.size());
        return f;
    }
    case 0x76323136: // v216: Cb Y0 Cr Y1 16-bit samples, to 10 bits
        return planarFrame(PixelFormat::YUV422P10, w, h, 1, [&](uint32_t x, uint32_t y, uint16_t s[3]) {
            const uint8_t *p = data + (static_cast<size_t>(y) * w + (x & ~1u)) * 4;
            auto at = [&](int k) { return static_cast<uint16_t>((p[2 * k] | (p[2 * k + 1] << 8)) >> 6); };
            s[0] = at(x % 2 ? 3 : 1);
            s[1] = at(0);
            s[2] = at(2);
        });
    case 0x76333038:
        return planarFrame(PixelFormat::YUV444P, w, h, 0, [&](uint32_t x, uint32_t y, uint16_t s[3]) {
            const uint8_t *p = data + (static_cast<size_t>(y) * w + x) * 3;
            s[0] = p[1];
            s[1] = p[2];
            s[2] = p[0];
        });
    case 0x76343038:
        return planarFrame(PixelFormat::YUV444P, w, h, 0, [&](uint32_t x, uint32_t y, uint16_t s[3]) {
            const uint8_t *p = data + (static_cast<size_t>(y) * w + x) * 4;
            s[0] = p[1];
            s[1] = p[0];
            s[2] = p[2];
        });
    case 0x76343130:
        return planarFrame(PixelFormat::YUV444P10, w, h, 0, [&](uint32_t x, uint32_t y, uint16_t s[3]) {
            const uint32_t v = rd32(data + (static_cast<size_t>(y) * w + x) * 4);
            s[0] = (v >> 12) & 0x3FF;
            s[1] = (v >> 2) & 0x3FF;
            s[2] = (v >> 22) & 0x3FF;
        });
    case 0x79343230: {
        Frame f = Frame::make(PixelFormat::YUV420P, w, h);
        std::memcpy(f.data.data(), data, f.data.size());
        return f;
    }
    default:
        break;
    }
    // 8-bit 4:2:2 packings.
    const uint32_t c = l.compression;
    const bool cbFirst = c == 0x32767579 || c == 0x79757632 || c == 0x32567579 || c == 0x59565955 ||
                         c == 0x564E5955 || c == 0x76757963;
    Frame f = Frame::make(cbFirst ? PixelFormat::UYVY : PixelFormat::YUY2, w, h);
    const size_t rowBytes = 2 * static_cast<size_t>(w);
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t from = c == 0x76757963 ? h - 1 - y : y; // "cyuv" stores the rows reversed
        const uint8_t *s = data + from * rowBytes;
        uint8_t *d = f.row(y);
        std::memcpy(d, s, rowBytes);
        if (c == 0x79757675) // "yuvu": signed chroma
            for (size_t i = 0; i < rowBytes; i += 4) {
                d[i + 1] ^= 0x80;
                d[i + 3] ^= 0x80;
            }
        if (c == 0x55595659) // "YVYU": Cr before Cb
            for (size_t i = 0; i < rowBytes; i += 4) std::swap(d[i + 1], d[i + 3]);
    }
    return f;
}

ByteSink::ByteSink(const std::string &path) : path_(path) {
    if (path == "-") {
        file_ = stdout;
    } else {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) throw Error("cannot create '" + path + "': " + std::strerror(errno));
        owned_ = true;
    }
}

ByteSink::~ByteSink() {
    if (owned_ && file_) std::fclose(file_);
}

void ByteSink::write(const void *data, size_t bytes) {
    if (bytes && std::fwrite(data, 1, bytes, file_) != bytes)
        throw Error("write error on '" + path_ + "': " + std::strerror(errno));
}

void ByteSink::close() {
    if (!file_) return;
    const bool failed = std::fflush(file_) != 0;
    if (owned_) std::fclose(file_);
    file_ = nullptr;
    if (failed) throw Error("write error on '" + path_ + "': " + std::strerror(errno));
}

} // namespace kxtool
