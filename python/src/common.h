// Shared pieces of the bindings: log capture around library calls, the array rules, errors.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kxvideo.h"

namespace kxpy {

namespace py = pybind11;

// Log lines the library wrote on this thread while a capture was active.
struct LogLine {
    uint32_t level;
    std::string text;
};

// Collects the library's log lines of the calling thread for its lifetime. The module's sink
// appends to the innermost capture of the thread that logs; lines of other threads (and lines
// logged while no capture is active) go to standard error as the library's own sink does.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    std::vector<LogLine> lines;

  private:
    LogCapture *outer_;
};

// Installs the module's log sink (called once at import).
void installLogSink();

// Hands captured lines to the Python logger "kxvideo" at the matching level (GIL held).
void forwardLog(const std::vector<LogLine> &lines);

// Raises kxvideo.Error: "<call> failed: <detail>" followed by the captured log lines, which the
// exception also carries as its `log` attribute.
[[noreturn]] void raiseLibraryError(const std::string &call, const std::string &detail,
                                    const std::vector<LogLine> &lines);

// Runs `f` with the GIL released and the log captured; returns f's result and forwards the log.
// `failed(result)` decides whether the call failed, in which case kxvideo.Error is raised.
template <class F, class Failed>
auto callLibrary(const char *name, F &&f, Failed &&failed, const char *detail = "") {
    LogCapture capture;
    decltype(f()) result;
    {
        py::gil_scoped_release release;
        result = f();
    }
    if (failed(result)) raiseLibraryError(name, detail, capture.lines);
    if (!capture.lines.empty()) forwardLog(capture.lines);
    return result;
}

// A run of rows inside a numpy array, used in place. The rule: every dimension after the first
// must be C-contiguous (so each row is one run of bytes) and the row stride must be positive.
// Slices along the first dimension and crops of columns keep that property; arrays with gaps
// inside a row (a[:, ::2], transposes, reversed rows) are refused with ValueError, never copied.
struct Rows {
    uint8_t *data = nullptr; // first byte of the first row
    int64_t rows = 0;        // shape[0]
    int64_t stride = 0;      // bytes from one row to the next
    int64_t rowBytes = 0;    // bytes of one row (product of the other dimensions x itemsize)
    int64_t itemSize = 0;
    // Bytes from data to the end of the last row: what the library may read.
    int64_t extent() const { return rows == 0 ? 0 : (rows - 1) * stride + rowBytes; }
};

// Checks the rule above; `what` names the argument in messages. `writable` asks for a writable
// array. 1-D arrays are one row.
Rows rowsOf(const py::array &a, const char *what, bool writable = false);

// 8, 16 or 32 for arrays of native uint8, uint16 or uint32 samples, else 0.
int sampleBits(const py::array &a);
// The sample bits of `a`, which must be one of the widths in `allowedBits` (8 | 16 | 32);
// TypeError otherwise.
int requireSamples(const py::array &a, const char *what, unsigned allowedBits);

[[noreturn]] void valueError(const std::string &message);

// The surface of a kxvideo.Frame (null for None); TypeError for anything else.
const KXDraw *frameSurface(const py::handle &frame);
// The QCRECORD in a record buffer (a writable, aligned QcRecord array); ValueError otherwise.
QCRECORD *recordBuffer(const py::array &record);

void bindQc(py::module_ &m);
void bindEvents(py::module_ &m);
void bindMetrics(py::module_ &m);
void bindGen(py::module_ &m);
void bindAncillary(py::module_ &m);
void bindPixel(py::module_ &m);

} // namespace kxpy
