#include "io/png_bytes.h"

#include <algorithm>
#include <png.h>

#include "io/frame.h"

namespace kxtool {

namespace {
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void noFlush(png_structp) {}
} // namespace

std::vector<uint8_t> encodePng(const RgbImage &image) {
    if (image.width == 0 || image.height == 0) throw Error("an empty picture cannot be a PNG");
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) throw Error("out of memory for a PNG picture");
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw Error("cannot encode a PNG picture");
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (uint32_t y = 0; y < image.height; ++y) png_write_row(png, const_cast<png_bytep>(image.at(0, y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string base64(const std::vector<uint8_t> &bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    s.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int k = 18; k >= 0; k -= 6) s += digits[(v >> k) & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const uint32_t v = (bytes[i] << 16) | (two ? bytes[i + 1] << 8 : 0);
        s += digits[(v >> 18) & 63];
        s += digits[(v >> 12) & 63];
        s += two ? digits[(v >> 6) & 63] : '=';
        s += '=';
    }
    return s;
}

RgbImage shrinkImage(const RgbImage &in, uint32_t maxWidth, uint32_t maxHeight) {
    if (in.width == 0 || in.height == 0) return in;
    const double scale = std::min({1.0, double(maxWidth) / in.width, double(maxHeight) / in.height});
    const uint32_t w = std::max(1u, uint32_t(in.width * scale + 0.5));
    const uint32_t h = std::max(1u, uint32_t(in.height * scale + 0.5));
    if (w == in.width && h == in.height) return in;
    RgbImage out(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t y0 = uint64_t(y) * in.height / h,
                       y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * in.height / h));
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t x0 = uint64_t(x) * in.width / w,
                           x1 = std::max(x0 + 1, uint32_t(uint64_t(x + 1) * in.width / w));
            uint32_t sum[3] = {};
            for (uint32_t sy = y0; sy < y1; ++sy)
                for (uint32_t sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c) sum[c] += in.at(sx, sy)[c];
            const uint32_t n = (y1 - y0) * (x1 - x0);
            for (int c = 0; c < 3; ++c) out.at(x, y)[c] = uint8_t((sum[c] + n / 2) / n);
        }
    }
    return out;
}

} // namespace kxtool
