#include "io/png.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

namespace kxtool {
namespace {

struct FileCloser {
    FILE *file;
    bool owned;
    ~FileCloser() {
        if (owned && file) std::fclose(file);
    }
};

// libpng reports errors by longjmp; nothing with a destructor lives in the frames it unwinds.
bool writeRows(FILE *file, uint32_t width, uint32_t height, int channels, png_bytep *rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool readRows(FILE *file, std::vector<uint8_t> &out, uint32_t &width, uint32_t &height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || png_get_rowbytes(png, info) != width * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    out.resize(static_cast<size_t>(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) png_read_row(png, out.data() + static_cast<size_t>(y) * width * 3, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

void writePng(const std::string &path, uint32_t width, uint32_t height, int channels, const uint8_t *pixels,
              size_t stride) {
    if (channels != 3 && channels != 4) throw Error("PNG output takes 3 or 4 channels");
    FileCloser f{path == "-" ? stdout : std::fopen(path.c_str(), "wb"), path != "-"};
    if (!f.file) throw Error("cannot create '" + path + "': " + std::strerror(errno));
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels + y * stride);
    if (!writeRows(f.file, width, height, channels, rows.data()) || std::fflush(f.file) != 0)
        throw Error("cannot write PNG '" + path + "'");
}

void writeFramePng(const std::string &path, const Frame &frame) {
    const std::vector<uint8_t> rgb = toRGB24(frame);
    writePng(path, frame.width, frame.height, 3, rgb.data(), static_cast<size_t>(frame.width) * 3);
}

std::vector<uint8_t> readPngRGB(const std::string &path, uint32_t &width, uint32_t &height) {
    FileCloser f{std::fopen(path.c_str(), "rb"), true};
    if (!f.file) throw Error("cannot open '" + path + "': " + std::strerror(errno));
    std::vector<uint8_t> out;
    if (!readRows(f.file, out, width, height)) throw Error("'" + path + "' is not a PNG picture this tool can read");
    return out;
}

} // namespace kxtool
