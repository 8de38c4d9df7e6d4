// Plane metrics (one table: name, 8-bit and 16-bit exports) and the two-picture analysis.
#include <cmath>

#include "common.h"
#include "kxvideo.h"

namespace kxpy {

namespace {

using Metric8 = int32_t (*)(const uint8_t *, const uint8_t *, uint32_t, uint32_t, uint32_t, double *);
using Metric16 = int32_t (*)(const uint16_t *, const uint16_t *, uint32_t, uint32_t, uint32_t, double *);

// One plane metric: its Python name, the export family's name and its 8-bit and 16-bit forms.
struct PlaneMetric {
    const char *name;
    const char *call8;
    Metric8 fn8;
    Metric16 fn16;
    const char *doc;
};

// Adding a plane metric with the common signature is one row here (and one line in the .pyi).
constexpr PlaneMetric kPlaneMetrics[] = {
    {"mse", "vqMSE", vqMSE_8, vqMSE_16,
     "Mean squared error of two 2-D planes of equal shape (uint8 or uint16)."},
    {"psnr", "vqPSNR", vqPSNR_8, vqPSNR_16,
     "PSNR in dB of two 2-D planes (uint8: peak 255, uint16: peak 65535); identical planes give "
     "148.13 dB (8-bit) or 196.33 dB (16-bit)."},
    {"ssim", "vqSSIM", vqSSIM_8, vqSSIM_16,
     "SSIM (8 x 8 window after decimating by round(min(w, h) / 256)) of two 2-D planes."},
    {"ms_ssim", "vqMSSSIM", vqMSSSIM_8, vqMSSSIM_16,
     "Five-scale MS-SSIM (11 x 11 Gaussian window) of two 2-D planes, both sides at least 176."},
};

struct PlanePair {
    const void *ref, *test;
    uint32_t width, height, stride; // stride in samples
    int bits;
};

PlanePair planePair(const py::array &ref, const py::array &test) {
    if (ref.ndim() != 2 || test.ndim() != 2) valueError("ref and test must be 2-D planes (rows x samples)");
    const int bits = requireSamples(ref, "ref", 8u | 16u);
    if (sampleBits(test) != bits) throw py::type_error("test must have the dtype of ref");
    if (ref.shape(0) != test.shape(0) || ref.shape(1) != test.shape(1))
        valueError("ref and test must have the same shape");
    const Rows a = rowsOf(ref, "ref"), b = rowsOf(test, "test");
    if (a.rows > 1 && a.stride != b.stride)
        valueError("ref and test must have the same row stride (the library takes one); pass "
                   "np.ascontiguousarray() of both");
    if (a.stride % a.itemSize != 0) valueError("row stride must be a whole number of samples");
    if (ref.shape(0) > 0xFFFFFFFFll || ref.shape(1) > 0xFFFFFFFFll || a.stride / a.itemSize > 0xFFFFFFFFll)
        valueError("planes are too large");
    return {a.data, b.data, uint32_t(ref.shape(1)), uint32_t(ref.shape(0)), uint32_t(a.stride / a.itemSize),
            bits};
}

double runPlaneMetric(const PlaneMetric &m, const py::array &ref, const py::array &test) {
    const PlanePair p = planePair(ref, test);
    double result = 0.0;
    const std::string call = std::string(m.call8) + (p.bits == 8 ? "_8" : "_16");
    callLibrary(
        call.c_str(),
        [&] {
            return p.bits == 8
                       ? m.fn8(static_cast<const uint8_t *>(p.ref), static_cast<const uint8_t *>(p.test),
                               p.width, p.height, p.stride, &result)
                       : m.fn16(static_cast<const uint16_t *>(p.ref), static_cast<const uint16_t *>(p.test),
                                p.width, p.height, p.stride, &result);
        },
        [](int32_t v) { return v != 0; }, "the planes are too small to leave a measured position");
    return result;
}

// kxVideoAnalyze layouts by name: (type, samples per pixel, sample bits).
struct AnalyzeLayout {
    const char *name;
    uint32_t type;
    int bits;
};
constexpr AnalyzeLayout kAnalyzeLayouts[] = {
    {"rgb24", KX_ANALYZE_RGB24, 8},    {"rgba32", KX_ANALYZE_RGBA32, 8},  {"uyvy", KX_ANALYZE_UYVY8, 8},
    {"rgb48", KX_ANALYZE_RGB48, 16},   {"rgba64", KX_ANALYZE_RGBA64, 16}, {"v210", KX_ANALYZE_V210, 32},
    {"uyvy16", KX_ANALYZE_UYVY16, 16},
};

py::dict analyze(py::array ref, py::array test, const std::string &layout, uint32_t width, uint32_t flags) {
    const AnalyzeLayout *l = nullptr;
    for (const AnalyzeLayout &c : kAnalyzeLayouts)
        if (layout == c.name) l = &c;
    if (l == nullptr)
        valueError("unknown layout '" + layout + "' (rgb24, rgba32, uyvy, rgb48, rgba64, v210, uyvy16)");
    const unsigned allowed = l->bits == 32 ? 32u : unsigned(l->bits);
    requireSamples(ref, "ref", allowed);
    requireSamples(test, "test", allowed);
    const Rows a = rowsOf(ref, "ref"), b = rowsOf(test, "test");
    if (a.rows != b.rows || a.rowBytes != b.rowBytes) valueError("ref and test must have the same shape");
    // Bytes a row of `width` pixels takes, which the rows must hold.
    int64_t need = 0;
    switch (l->type) {
    case KX_ANALYZE_RGB24:
        need = int64_t(width) * 3;
        break;
    case KX_ANALYZE_RGBA32:
        need = int64_t(width) * 4;
        break;
    case KX_ANALYZE_UYVY8:
        need = (int64_t(width) + 1) / 2 * 4;
        break;
    case KX_ANALYZE_RGB48:
        need = int64_t(width) * 6;
        break;
    case KX_ANALYZE_RGBA64:
        need = int64_t(width) * 8;
        break;
    case KX_ANALYZE_V210:
        need = (int64_t(width) + 5) / 6 * 16;
        break;
    default:
        need = (int64_t(width) + 1) / 2 * 8;
        break;
    }
    if (width == 0 || a.rowBytes < need)
        valueError("rows hold " + std::to_string(a.rowBytes) + " bytes; " + std::to_string(width) +
                   " pixels of layout " + layout + " need " + std::to_string(need));
    // Strides are counted in samples of the picked width (16-bit for v210).
    const int64_t unit = l->bits == 8 ? 1 : 2;
    if (a.stride % unit || b.stride % unit) valueError("row stride must be a whole number of samples");
    AnalyzeImage ia{}, ib{};
    for (auto [img, rows] : {std::pair{&ia, &a}, std::pair{&ib, &b}}) {
        if (l->bits == 8)
            img->data8 = rows->data;
        else
            img->data16 = reinterpret_cast<const uint16_t *>(rows->data);
        img->width = width;
        img->height = uint32_t(rows->rows);
        img->stride = uint32_t(rows->stride / unit);
        img->type = l->type;
    }
    AnalyzeResults r{};
    callLibrary(
        "kxVideoAnalyze", [&] { return kxVideoAnalyze(&ia, &ib, flags, &r); },
        [](int32_t v) { return v != 0; });
    // Planes in picture order for every metric (psnr values come as plane 1, 3, 2).
    py::dict out;
    auto nan = std::nan("");
    if (r.psnr.flags)
        out["psnr"] =
            py::make_tuple(r.psnr.flags & 1 ? r.psnr.value[0] : nan, r.psnr.flags & 4 ? r.psnr.value[2] : nan,
                           r.psnr.flags & 2 ? r.psnr.value[1] : nan);
    if (r.ssim.flags & 0x700)
        out["ssim"] = py::make_tuple(r.ssim.flags & 0x100 ? r.ssim.value[0] : nan,
                                     r.ssim.flags & 0x200 ? r.ssim.value[1] : nan,
                                     r.ssim.flags & 0x400 ? r.ssim.value[2] : nan);
    if (r.msssim.flags & 0x7000)
        out["ms_ssim"] = py::make_tuple(r.msssim.flags & 0x1000 ? r.msssim.value[0] : nan,
                                        r.msssim.flags & 0x2000 ? r.msssim.value[1] : nan,
                                        r.msssim.flags & 0x4000 ? r.msssim.value[2] : nan);
    return out;
}

// ---- the standard metrics (kxvideo/metrics_std.h) ----------------------------------------

using StdMetric = int32_t (*)(const KxPlane *, const KxPlane *, double *);

struct StdPlaneMetric {
    const char *name; // in _core: std_<name>
    const char *call;
    StdMetric fn;
    const char *doc;
};

constexpr StdPlaneMetric kStdMetrics[] = {
    {"psnr", "kxStdPSNR", kxStdPSNR,
     "PSNR in dB as FFmpeg's psnr filter: 10 log10(peak^2 / MSE), peak 2^bit_depth - 1; inf for identical "
     "planes."},
    {"ssim", "kxStdSSIM", kxStdSSIM,
     "SSIM of Wang et al. (2004): 11 x 11 Gaussian window (sigma 1.5), valid positions only, as "
     "scikit-image's structural_similarity(gaussian_weights=True, use_sample_covariance=False)."},
    {"ssim_blocks", "kxStdSSIMBlocks", kxStdSSIMBlocks,
     "SSIM as FFmpeg's ssim filter forms it: 4 x 4 block sums, 8 x 8 windows stepped by 4."},
    {"ms_ssim", "kxStdMSSSIM", kxStdMSSSIM,
     "MS-SSIM of Wang, Simoncelli, Bovik (2003), five scales; both sides at least 161."},
};

// The two planes as KxPlane; bit_depth 0 takes 8 for uint8 and 16 for uint16 samples.
std::pair<KxPlane, KxPlane> stdPlanes(const py::array &ref, const py::array &test, uint32_t bitDepth) {
    const PlanePair p = planePair(ref, test);
    if (bitDepth == 0) bitDepth = uint32_t(p.bits);
    if (p.bits == 8 ? bitDepth != 8 : bitDepth < 9 || bitDepth > 16)
        valueError("bit_depth " + std::to_string(bitDepth) + " does not fit " +
                   (p.bits == 8 ? "uint8 samples (8)" : "uint16 samples (9 to 16)"));
    return {KxPlane{p.ref, p.width, p.height, p.stride, bitDepth},
            KxPlane{p.test, p.width, p.height, p.stride, bitDepth}};
}

// Status 1 (too small) and 2 (no memory) raise kxvideo.Error; -1 cannot pass the checks above.
bool stdFailed(int32_t status) {
    return status != KX_STD_OK;
}
constexpr const char *kStdDetail = "the planes are too small for the metric, or memory ran out";

} // namespace

void bindMetrics(py::module_ &m) {
    for (const StdPlaneMetric &metric : kStdMetrics) {
        const StdPlaneMetric *p = &metric;
        m.def((std::string("std_") + metric.name).c_str(),
              [p](py::array ref, py::array test, uint32_t bitDepth) {
                  const auto [a, b] = stdPlanes(ref, test, bitDepth);
                  double v = 0.0;
                  callLibrary(
                      p->call, [&] { return p->fn(&a, &b, &v); }, stdFailed, kStdDetail);
                  return v;
              },
              py::arg("ref"), py::arg("test"), py::arg("bit_depth") = 0, metric.doc);
    }
    m.def(
        "std_sse",
        [](py::array ref, py::array test, uint32_t bitDepth) {
            const auto [a, b] = stdPlanes(ref, test, bitDepth);
            uint64_t v = 0;
            callLibrary(
                "kxStdSSE", [&] { return kxStdSSE(&a, &b, &v); }, stdFailed, kStdDetail);
            return v;
        },
        py::arg("ref"), py::arg("test"), py::arg("bit_depth") = 0, "Exact sum of squared differences.");
    m.def(
        "std_ssim_and_ms_ssim",
        [](py::array ref, py::array test, uint32_t bitDepth) {
            const auto [a, b] = stdPlanes(ref, test, bitDepth);
            double s = 0.0, ms = 0.0;
            callLibrary(
                "kxStdSSIMAndMSSSIM", [&] { return kxStdSSIMAndMSSSIM(&a, &b, &s, &ms); }, stdFailed,
                kStdDetail);
            return py::make_tuple(s, ms);
        },
        py::arg("ref"), py::arg("test"), py::arg("bit_depth") = 0,
        "(SSIM, MS-SSIM) at the cost of MS-SSIM alone, equal to the two calls bit for bit.");
    m.def("std_psnr_from_mse", &kxStdPSNRFromMSE, py::arg("mse"), py::arg("bit_depth"),
          "10 log10(peak^2 / mse): the sequence PSNR from the mean of per-frame MSEs.");

    for (const PlaneMetric &metric : kPlaneMetrics) {
        const PlaneMetric *p = &metric;
        m.def(
            metric.name, [p](py::array ref, py::array test) { return runPlaneMetric(*p, ref, test); },
            py::arg("ref"), py::arg("test"), metric.doc);
    }
    m.def("analyze_packed", &analyze, py::arg("ref"), py::arg("test"), py::arg("layout"), py::arg("width"),
          py::arg("flags"), "kxVideoAnalyze of two packed pictures; per-plane values in picture order.");
    m.attr("ANALYZE_PSNR") = KX_ANALYZE_PSNR;
    m.attr("ANALYZE_SSIM") = KX_ANALYZE_SSIM;
    m.attr("ANALYZE_SSIM_GAUSSIAN") = KX_ANALYZE_SSIM_GAUSSIAN;
    m.attr("ANALYZE_MSSSIM") = KX_ANALYZE_MSSSIM;
}

} // namespace kxpy
