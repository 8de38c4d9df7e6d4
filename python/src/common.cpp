// Log capture, array rules and errors shared by every binding.
#include "common.h"

#include <cstdio>

#include "kxvideo.h"

namespace kxpy {

namespace {

thread_local LogCapture *tCapture = nullptr;

void moduleSink(uint32_t level, const char *line, void *) {
    if (tCapture != nullptr) {
        tCapture->lines.push_back({level, line ? line : ""});
        return;
    }
    if (line) std::fputs(line, stderr);
}

} // namespace

LogCapture::LogCapture() : outer_(tCapture) {
    tCapture = this;
}
LogCapture::~LogCapture() {
    tCapture = outer_;
}

void installLogSink() {
    kxSetLogSink(moduleSink, nullptr);
}

static int pythonLevel(uint32_t level) {
    switch (level & 0xC0000000u) {
    case KX_LOG_ERROR:
        return 40;
    case KX_LOG_WARNING:
        return 30;
    case KX_LOG_CAUTION:
        return 30;
    default:
        return level == KX_LOG_TRACE ? 10 : 20;
    }
}

static std::string trimmed(const std::string &s) {
    size_t end = s.size();
    while (end > 0 && (s[end - 1] == '\n' || s[end - 1] == '\r')) --end;
    return s.substr(0, end);
}

void forwardLog(const std::vector<LogLine> &lines) {
    py::object logger = py::module_::import("logging").attr("getLogger")("kxvideo");
    for (const LogLine &l : lines) logger.attr("log")(pythonLevel(l.level), trimmed(l.text));
}

void raiseLibraryError(const std::string &call, const std::string &detail,
                       const std::vector<LogLine> &lines) {
    std::string message = call + " failed";
    if (!detail.empty()) message += ": " + detail;
    py::list log;
    for (const LogLine &l : lines) {
        message += "\n" + trimmed(l.text);
        log.append(trimmed(l.text));
    }
    py::object type = py::module_::import("kxvideo._errors").attr("Error");
    py::object error = type(message, log);
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

void valueError(const std::string &message) {
    throw py::value_error(message);
}

Rows rowsOf(const py::array &a, const char *what, bool writable) {
    if (writable && !a.writeable()) valueError(std::string(what) + " must be a writable array");
    const int64_t nd = a.ndim();
    if (nd < 1) valueError(std::string(what) + " must have at least one dimension");
    Rows r;
    r.itemSize = a.itemsize();
    r.rows = nd == 1 ? 1 : a.shape(0);
    // The dimensions after the first must form one contiguous run.
    int64_t expect = r.itemSize;
    for (int64_t d = nd - 1; d >= (nd == 1 ? 0 : 1); --d) {
        if (a.shape(d) > 1 && a.strides(d) != expect)
            valueError(std::string(what) +
                       " must have contiguous rows (each row one run of bytes, as in a C-contiguous "
                       "array or a slice of rows and columns of one); pass np.ascontiguousarray(" +
                       what + ")");
        expect *= a.shape(d);
    }
    r.rowBytes = expect;
    r.stride = nd == 1 ? expect : a.strides(0);
    if (r.rows > 1 && r.stride < r.rowBytes)
        valueError(std::string(what) +
                   " must have rows that do not overlap and run top to bottom "
                   "(positive row stride); pass np.ascontiguousarray(" +
                   what + ")");
    if (r.rows <= 1) r.stride = r.rowBytes;
    r.data = static_cast<uint8_t *>(const_cast<void *>(a.data()));
    return r;
}

int sampleBits(const py::array &a) {
    auto &api = py::detail::npy_api::get();
    PyObject *d = a.dtype().ptr();
    if (api.PyArray_EquivTypes_(d, py::dtype::of<uint8_t>().ptr())) return 8;
    if (api.PyArray_EquivTypes_(d, py::dtype::of<uint16_t>().ptr())) return 16;
    if (api.PyArray_EquivTypes_(d, py::dtype::of<uint32_t>().ptr())) return 32;
    return 0;
}

int requireSamples(const py::array &a, const char *what, unsigned allowedBits) {
    const int bits = sampleBits(a);
    if (bits != 0 && (allowedBits & static_cast<unsigned>(bits)) != 0) return bits;
    std::string names;
    for (int b : {8, 16, 32}) {
        if ((allowedBits & static_cast<unsigned>(b)) == 0) continue;
        if (!names.empty()) names += " or ";
        names += "uint" + std::to_string(b);
    }
    throw py::type_error(std::string(what) + " must be a numpy array of " + names +
                         " (native byte order), not " + py::str(a.dtype()).cast<std::string>());
}

} // namespace kxpy

PYBIND11_MODULE(_core, m) {
    m.doc() = "Compiled bindings of KXVideo (libkxvideo.so); use the kxvideo package.";
    kxpy::installLogSink();
    m.def(
        "version", [] { return std::string(kxGetVersion()); }, "Library version, \"major.minor.patch\".");
    m.def(
        "cpu_features", [] { return kxGetCPUFeatureFlags(); },
        "The processor-feature word the kernels see (after the mask).");
    m.def(
        "set_cpu_mask", [](uint32_t mask) { kxSetCPUFeatureMask(mask); }, pybind11::arg("mask"),
        "Restricts the processor variants (0xFFFFFFFF keeps all; clear 0x00800000 to force the "
        "SSE3 or portable kernels).");
    m.def(
        "set_config",
        [](const std::string &section, const std::string &name, uint32_t value) {
            if (kxSetConfigDword(section.c_str(), name.c_str(), value) != 0)
                kxpy::valueError("a configuration value needs a section and a name");
        },
        pybind11::arg("section"), pybind11::arg("name"), pybind11::arg("value"),
        "kxSetConfigDword: a configuration value the library reads in place of its default.");
    kxpy::bindQc(m);
    kxpy::bindEvents(m);
    kxpy::bindMetrics(m);
    kxpy::bindGen(m);
    kxpy::bindAncillary(m);
    kxpy::bindPixel(m);
}
