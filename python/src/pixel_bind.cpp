// SDR-to-HDR conversion and deinterlacing between numpy buffers.
#include <optional>

#include "common.h"
#include "kxvideo.h"

namespace kxpy {

namespace {

using HdrFn = int32_t (*)(const uint8_t *, int32_t, uint8_t *, int32_t, int32_t, int32_t, float, float);

// [layout: 0 UYVY8, 1 v210][system: 0 HLG, 1 PQ][luma only]
constexpr HdrFn kHdr[2][2][2] = {
    {{ConvertUYVY8_SDR709_to_UYVY8_HLG2020, ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HLG},
     {ConvertUYVY8_SDR709_to_UYVY8_HDR10_PQ2020, ConvertUYVY8_SDR709_LumaOnly_to_UYVY8_HDR10_PQ}},
    {{ConvertV210_SDR709_to_V210_HLG2020, ConvertV210_SDR709_LumaOnly_to_V210_HLG},
     {ConvertV210_SDR709_to_V210_HDR10_PQ2020, ConvertV210_SDR709_LumaOnly_to_V210_HDR10_PQ}},
};

int64_t lineBytes(int layout, int64_t width) {
    switch (layout) {
    case 0:
        return (width + 1) / 2 * 4; // UYVY8
    case 1:
        return (width + 5) / 6 * 16; // v210
    case 2:
        return width * 4; // BGRA32
    default:
        valueError("unknown layout");
    }
}

// Source and destination rows, checked to hold `width` pixels and to have the same rows.
struct Pair {
    Rows src, dst;
};

Pair pairOf(const py::array &src, const py::array &dst, int layout, int64_t width) {
    requireSamples(src, "src", layout == 1 ? 8u | 32u : 8u);
    requireSamples(dst, "dst", layout == 1 ? 8u | 32u : 8u);
    Pair p{rowsOf(src, "src"), rowsOf(dst, "dst", true)};
    const int64_t need = lineBytes(layout, width);
    if (width < 1 || p.src.rowBytes < need || p.dst.rowBytes < need)
        valueError("rows must hold " + std::to_string(need) + " bytes for " + std::to_string(width) +
                   " pixels");
    if (p.src.rows != p.dst.rows) valueError("src and dst must have the same number of rows");
    if (p.src.stride > 0x7FFFFFFF || p.dst.stride > 0x7FFFFFFF || p.src.rows > 0x7FFFFFFF ||
        width > 0x7FFFFFFF)
        valueError("pictures are too large");
    return p;
}

} // namespace

void bindPixel(py::module_ &m) {
    m.def(
        "sdr_to_hdr",
        [](py::array src, py::array dst, int layout, int system, bool lumaOnly, int32_t width, float sdrWhite,
           float hdrReference) {
            if (layout < 0 || layout > 1 || system < 0 || system > 1) valueError("unknown layout or system");
            Pair p = pairOf(src, dst, layout, width);
            HdrFn fn = kHdr[layout][system][lumaOnly ? 1 : 0];
            callLibrary(
                "SDR-to-HDR conversion",
                [&] {
                    return fn(p.src.data, int32_t(p.src.stride), p.dst.data, int32_t(p.dst.stride), width,
                              int32_t(p.src.rows), sdrWhite, hdrReference);
                },
                [](int32_t v) { return v != 1; },
                "the conversion refused the picture (UYVY needs an even width, v210 a multiple of 6)");
        },
        py::arg("src"), py::arg("dst"), py::arg("layout"), py::arg("system"), py::arg("luma_only"),
        py::arg("width"), py::arg("sdr_white"), py::arg("hdr_reference"),
        "BT.709 SDR to HLG (system 0) or PQ (system 1), UYVY8 (layout 0) or v210 (layout 1).");
    m.def(
        "deinterlace_adaptive",
        [](py::array dst, py::array cur, std::optional<py::array> prev, std::optional<py::array> next,
           int layout, int32_t width, int32_t mode, int32_t parity, bool topFieldFirst) {
            Pair p = pairOf(cur, dst, layout, width);
            const uint8_t *pp = nullptr, *np = nullptr;
            for (auto [arr, out] : {std::pair{&prev, &pp}, std::pair{&next, &np}}) {
                if (!*arr) continue;
                Rows r = rowsOf(**arr, "prev/next");
                if (sampleBits(**arr) != sampleBits(cur) || r.rows != p.src.rows ||
                    r.stride != p.src.stride || r.rowBytes != p.src.rowBytes)
                    valueError("prev and next must have the dtype, shape and row stride of cur");
                *out = r.data;
            }
            using Fn = int32_t (*)(uint8_t *, int32_t, const uint8_t *, int32_t, const uint8_t *,
                                   const uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t);
            constexpr Fn kFns[3] = {kxDeInterlaceY_UYVY, kxDeInterlaceY_v210, kxDeInterlaceY_BGRA32};
            callLibrary(
                "kxDeInterlaceY",
                [&] {
                    return kFns[layout](p.dst.data, int32_t(p.dst.stride), p.src.data, int32_t(p.src.stride),
                                        pp, np, width, int32_t(p.src.rows), mode, parity,
                                        topFieldFirst ? 1 : 0);
                },
                [](int32_t) { return false; });
        },
        py::arg("dst"), py::arg("cur"), py::arg("prev").none(true), py::arg("next").none(true),
        py::arg("layout"), py::arg("width"), py::arg("mode"), py::arg("parity"), py::arg("top_field_first"),
        "Motion-adaptive deinterlacing; layout 0 UYVY8, 1 v210, 2 BGRA32.");
    m.def(
        "deinterlace_lines",
        [](py::array dst, py::array src, int32_t width, int32_t option, int32_t method) {
            if (method == 8) valueError("method 8 keeps a library-wide history; use deinterlace() instead");
            Pair p = pairOf(src, dst, 2, width);
            callLibrary(
                "kxDeInterlace",
                [&] {
                    return kxDeInterlace(p.dst.data, int32_t(p.dst.stride), p.src.data, int32_t(p.src.stride),
                                         width, int32_t(p.src.rows), option, method);
                },
                [](int32_t) { return false; });
        },
        py::arg("dst"), py::arg("src"), py::arg("width"), py::arg("option"), py::arg("method"),
        "kxDeInterlace on 32-bit pixels: methods 0/2/3/6 line doubling, 4 blend, 5 second field.");
}

} // namespace kxpy
