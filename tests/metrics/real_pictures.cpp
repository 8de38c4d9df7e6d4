#include "real_pictures.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kxvtest::real {

Plane8 photoGrey(const std::string &name) {
    Plane8 p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const std::string path = std::string(kPhotoDir) + name;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> samples(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, samples.data(), 0, nullptr)) {
        png_image_free(&image);
        return p;
    }
    p.width = p.stride = image.width;
    p.height = image.height;
    p.samples = std::move(samples);
    return p;
}

std::string runCommand(const std::string &command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return out;
}

bool haveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

namespace {
Plane8 planeOf(const std::string &bytes, size_t offset, uint32_t w, uint32_t h) {
    Plane8 p;
    p.width = p.stride = w;
    p.height = h;
    p.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + static_cast<size_t>(w) * h));
    return p;
}
} // namespace

std::vector<Frame420> clipFrames(const std::string &name, int first, int count) {
    std::vector<Frame420> frames;
    if (!haveFfmpeg()) return frames;
    const std::string path = std::string(kClipDir) + name;
    const std::string size =
        runCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                   "-of csv=p=0:s=x '" +
                   path + "'");
    unsigned w = 0, h = 0;
    if (std::sscanf(size.c_str(), "%ux%u", &w, &h) != 2 || w < 2 || h < 2) return frames;
    const std::string raw = runCommand("ffmpeg -v error -i '" + path + "' -vf 'select=gte(n\\," +
                                       std::to_string(first) + ")' -vsync 0 -frames:v " +
                                       std::to_string(count) + " -pix_fmt yuv420p -f rawvideo - 2>/dev/null");
    const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t frameSize = static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch;
    for (size_t at = 0; at + frameSize <= raw.size(); at += frameSize) {
        Frame420 f;
        f.y = planeOf(raw, at, w, h);
        f.cb = planeOf(raw, at + static_cast<size_t>(w) * h, cw, ch);
        f.cr = planeOf(raw, at + static_cast<size_t>(w) * h + static_cast<size_t>(cw) * ch, cw, ch);
        frames.push_back(std::move(f));
    }
    return frames;
}

} // namespace kxvtest::real
