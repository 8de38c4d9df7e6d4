// The test-signal generator into numpy buffers.
#include <optional>

#include "common.h"
#include "kxvideo.h"

namespace kxpy {

namespace {

KXBITMAPINFOHEADER header(uint32_t compression, uint16_t bitCount, int32_t width, int32_t height) {
    KXBITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = compression;
    return h;
}

// Bytes of a frame: the generator's own answer, or for the packings it draws but does not size
// (it reports 0 for them) the size of their packing.
uint32_t frameBytes(uint32_t compression, uint16_t bitCount, int32_t width, int32_t height) {
    KXBITMAPINFOHEADER h = header(compression, bitCount, width, height);
    const uint32_t reported = videoGen(&h, nullptr, 1, 1, 0, nullptr, 0, nullptr);
    if (reported != 0 || width <= 0 || height == 0) return reported;
    const uint64_t w = uint64_t(width), hh = uint64_t(height < 0 ? -int64_t(height) : height);
    uint64_t bytes = 0;
    switch (compression) {
    case 0x59565955u: // "UYVY"
    case 0x32595559u: // "YUY2"
    case 0x564E5955u: // "UYNV"
    case 0x564E5559u: // "YUNV"
    case 0x55595659u: // "YVYU"
    case KX_FOURCC('2', 'V', 'u', 'y'):
    case KX_FOURCC('y', 'u', 'v', 's'):
    case KX_FOURCC('y', 'u', 'v', 'u'):
    case 0x76757963u:
        bytes = 2 * w * hh;
        break; // "cyuv"
    case KX_FOURCC('v', '2', '1', '6'):
    case KX_FOURCC('v', '4', '1', '0'):
        bytes = 4 * w * hh;
        break;
    case KX_FOURCC('y', '4', '2', '0'):
        bytes = w * hh + 2 * ((w + 1) / 2) * ((hh + 1) / 2);
        break;
    default:
        return 0;
    }
    return bytes > 0xFFFFFFFFu ? 0 : uint32_t(bytes);
}

} // namespace

void bindGen(py::module_ &m) {
    m.def("gen_frame_bytes", &frameBytes, py::arg("compression"), py::arg("bit_count"),
          py::arg("frame_width"), py::arg("frame_height"),
          "Bytes a frame of this bitmap description needs (videoGen with no frame).");
    m.def(
        "gen_draw",
        [](py::array buffer, uint32_t compression, uint16_t bitCount, int32_t frameWidth, int32_t frameHeight,
           uint32_t width, uint32_t height, uint32_t pattern, std::optional<py::tuple> params, bool centre,
           std::pair<int32_t, int32_t> offset) {
            const uint32_t need = frameBytes(compression, bitCount, frameWidth, frameHeight);
            if (need == 0) valueError("the generator cannot draw this format or size");
            if (!(py::detail::array_proxy(buffer.ptr())->flags &
                  py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_) ||
                !buffer.writeable() || buffer.nbytes() < int64_t(need))
                valueError("generator buffer must be a writable C-contiguous array of at least " +
                           std::to_string(need) + " bytes");
            KXBITMAPINFOHEADER h = header(compression, bitCount, frameWidth, frameHeight);
            GenParams p{};
            if (params) {
                // (colour_space, adjust_mode, alpha, brightness, contrast, hue, saturation, (c0, c1, c2))
                const py::tuple &t = *params;
                if (t.size() != 8) valueError("generator params must have 8 items");
                p.colorSpace = t[0].cast<uint32_t>();
                p.adjustMode = t[1].cast<uint32_t>();
                p.alpha = t[2].cast<uint8_t>();
                p.brightness = t[3].cast<int16_t>();
                p.contrast = t[4].cast<int16_t>();
                p.hue = t[5].cast<int16_t>();
                p.saturation = t[6].cast<int16_t>();
                p.reserved2 = 1.0f;
                auto c = t[7].cast<std::tuple<int16_t, int16_t, int16_t>>();
                p.color[0] = std::get<0>(c);
                p.color[1] = std::get<1>(c);
                p.color[2] = std::get<2>(c);
            }
            int32_t off[2] = {offset.first, offset.second};
            void *data = buffer.mutable_data();
            py::gil_scoped_release release;
            return videoGen(&h, data, width, height, pattern, params ? &p : nullptr, centre ? 1 : 0, off);
        },
        py::arg("buffer"), py::arg("compression"), py::arg("bit_count"), py::arg("frame_width"),
        py::arg("frame_height"), py::arg("width"), py::arg("height"), py::arg("pattern"),
        py::arg("params").none(true), py::arg("centre"), py::arg("offset"),
        "videoGen into a buffer of the described frame (GIL released).");
}

} // namespace kxpy
