// Quality control: frames over numpy buffers, the record's field table, single and sequence calls.
#include <cstddef>
#include <memory>
#include <mutex>

#include "common.h"
#include "kxvideo.h"

namespace kxpy {

namespace {

// numpy type strings of the record's field types.
template <class T>
constexpr const char *typeString();
template <>
constexpr const char *typeString<uint8_t>() {
    return "u1";
}
template <>
constexpr const char *typeString<uint16_t>() {
    return "<u2";
}
template <>
constexpr const char *typeString<uint32_t>() {
    return "<u4";
}
template <>
constexpr const char *typeString<int32_t>() {
    return "<i4";
}
template <>
constexpr const char *typeString<uint64_t>() {
    return "<u8";
}
template <>
constexpr const char *typeString<float>() {
    return "<f4";
}
template <>
constexpr const char *typeString<double>() {
    return "<f8";
}

// (kind, group, name, offset, size or type, count) for every member of QCRECORD, in order.
py::list recordLayout() {
    py::list out;
#define KXV_GROUP(g, T) out.append(py::make_tuple("group", #g, "", offsetof(QCRECORD, g), sizeof(T), 1));
#define KXV_FIELD(g, f, T, n)                                                                                \
    out.append(py::make_tuple("field", #g, #f, offsetof(QCRECORD, g.f), typeString<T>(), n));
#define KXV_SCALAR(s, T, n)                                                                                  \
    out.append(py::make_tuple("scalar", "", #s, offsetof(QCRECORD, s), typeString<T>(), n));
#include "qc_fields.inc"
#undef KXV_GROUP
#undef KXV_FIELD
#undef KXV_SCALAR
    return out;
}

// Smallest run of bytes a row of `width` pixels takes in each packed layout.
int64_t minRowBytes(uint32_t layout, uint32_t width) {
    switch (layout) {
    case KX_SURFACE_BGRA32:
        return int64_t(width) * 4;
    case KX_SURFACE_YUY2:
    case KX_SURFACE_UYVY:
        return (int64_t(width) + 1) / 2 * 4;
    case KX_SURFACE_V210:
        return (int64_t(width) + 5) / 6 * 16;
    default:
        return -1;
    }
}

} // namespace

// A drawing surface over a numpy buffer that it keeps alive; the pixels are never copied.
class Frame {
  public:
    Frame(py::array buffer, uint32_t layout, uint32_t width, uint32_t height) : buffer_(std::move(buffer)) {
        if (width == 0) valueError("Frame: width must be at least 1");
        layout_ = layout;
        width_ = width;
        if (layout == KX_SURFACE_YUV422P8 || layout == KX_SURFACE_YUV422P10) {
            // One buffer: luma plane, then Cb and Cr planes of half the row bytes.
            const bool ten = layout == KX_SURFACE_YUV422P10;
            requireSamples(buffer_, "planar buffer", ten ? 16u : 8u);
            if (!(py::detail::array_proxy(buffer_.ptr())->flags &
                  py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_))
                valueError("planar buffer must be C-contiguous (luma, Cb and Cr planes one after another)");
            if (width % 2 != 0) valueError("planar 4:2:2 frames need an even width");
            if (height == 0) valueError("Frame: height must be at least 1");
            rowBytes_ = int64_t(width) * (ten ? 2 : 1);
            const int64_t need = int64_t(height) * rowBytes_ * 2;
            if (buffer_.nbytes() < need)
                valueError("planar buffer holds " + std::to_string(buffer_.nbytes()) + " bytes; " +
                           std::to_string(width) + "x" + std::to_string(height) + " 4:2:2 needs " +
                           std::to_string(need));
            height_ = height;
            data_ = static_cast<uint8_t *>(const_cast<void *>(buffer_.data()));
        } else {
            const int64_t min = minRowBytes(layout, width);
            if (min < 0) valueError("Frame: unknown layout " + std::to_string(layout));
            requireSamples(buffer_, "frame buffer", layout == KX_SURFACE_V210 ? 8u | 32u : 8u);
            Rows r = rowsOf(buffer_, "frame buffer");
            if (r.rowBytes < min)
                valueError("frame rows hold " + std::to_string(r.rowBytes) + " bytes; " +
                           std::to_string(width) + " pixels of this layout need " + std::to_string(min));
            height_ = height == 0 ? uint32_t(r.rows) : height;
            if (int64_t(height_) > r.rows)
                valueError("frame buffer has " + std::to_string(r.rows) + " rows, not " +
                           std::to_string(height));
            if (r.stride > 0xFFFFFFFFll) valueError("frame rows are too far apart");
            rowBytes_ = r.stride;
            data_ = r.data;
        }
        draw_ = kxCreateSurface(layout_, width_, height_, uint32_t(rowBytes_), data_);
        if (draw_ == nullptr) valueError("kxCreateSurface refused the frame description");
    }
    ~Frame() { kxReleaseSurface(draw_); }
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;

    KXDraw *draw() const { return draw_; }
    uint32_t layout() const { return layout_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    int64_t rowBytes() const { return rowBytes_; }
    const py::array &buffer() const { return buffer_; }

  private:
    py::array buffer_;
    uint8_t *data_ = nullptr;
    KXDraw *draw_ = nullptr;
    uint32_t layout_ = 0, width_ = 0, height_ = 0;
    int64_t rowBytes_ = 0;
};

namespace {

QCRECORD *recordOf(const py::array &record) {
    if (record.nbytes() != sizeof(QCRECORD) || !record.writeable() ||
        !(py::detail::array_proxy(record.ptr())->flags & py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_) ||
        reinterpret_cast<uintptr_t>(record.data()) % alignof(QCRECORD) != 0)
        valueError("record must be a writable, aligned QcRecord buffer of " +
                   std::to_string(sizeof(QCRECORD)) + " bytes");
    return static_cast<QCRECORD *>(const_cast<void *>(record.data()));
}

void checkPair(const Frame &frame, const Frame *previous) {
    if (previous == nullptr) return;
    if (previous->layout() != frame.layout() || previous->width() != frame.width() ||
        previous->height() != frame.height())
        valueError("previous frame must have the layout and size of the frame");
}

// One stream's sequence context; calls on it are serialised.
class SequenceContext {
  public:
    SequenceContext() : ctx_(kxqcThreadedOpen()) {
        if (ctx_ == nullptr) throw std::bad_alloc();
    }
    ~SequenceContext() { close(); }
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ctx_ != nullptr) kxqcThreadedClose(ctx_);
        ctx_ = nullptr;
    }
    void analyse(const Frame &frame, const Frame *previous, py::array record) {
        checkPair(frame, previous);
        QCRECORD *r = recordOf(record);
        callLibrary(
            "kxqcThreadedVideoFrame",
            [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                if (ctx_ == nullptr) return int32_t(-2);
                return kxqcThreadedVideoFrame(ctx_, frame.draw(), previous ? previous->draw() : nullptr, r, 0,
                                              0);
            },
            [](int32_t v) { return v != 0; }, "the sequence is closed, or the frame was refused");
    }

  private:
    std::mutex mutex_;
    kxqcThreaded *ctx_;
};

} // namespace

const KXDraw *frameSurface(const py::handle &frame) {
    if (frame.is_none()) return nullptr;
    return py::cast<const Frame &>(frame).draw();
}

QCRECORD *recordBuffer(const py::array &record) {
    return recordOf(record);
}

void bindQc(py::module_ &m) {
    m.attr("RECORD_SIZE") = sizeof(QCRECORD);
    m.def("record_layout", &recordLayout,
          "Members of QCRECORD as (kind, group, name, offset, size or numpy type, count) tuples.");

    py::class_<Frame>(m, "Frame", R"doc(A picture for quality control: a surface over a numpy buffer.

The buffer is used in place (kept alive by the frame, never copied). Build frames with
kxvideo.uyvy(), v210(), yuy2(), bgra() or yuv422p() rather than directly.)doc")
        .def(py::init<py::array, uint32_t, uint32_t, uint32_t>(), py::arg("buffer"), py::arg("layout"),
             py::arg("width"), py::arg("height") = 0,
             "Surface of `layout` (1 BGRA, 10 YUY2, 11 UYVY, 14 v210, 20/21 planar 4:2:2) over `buffer`.")
        .def_property_readonly("layout", &Frame::layout)
        .def_property_readonly("width", &Frame::width)
        .def_property_readonly("height", &Frame::height)
        .def_property_readonly("row_bytes", &Frame::rowBytes)
        .def_property_readonly("buffer", &Frame::buffer, "The numpy buffer the frame reads.")
        .def("__repr__", [](const Frame &f) {
            return "<kxvideo.Frame layout " + std::to_string(f.layout()) + " " + std::to_string(f.width()) +
                   "x" + std::to_string(f.height()) + ">";
        });

    m.def(
        "qc_frame",
        [](const Frame &frame, const Frame *previous, py::array record) {
            checkPair(frame, previous);
            QCRECORD *r = recordOf(record);
            callLibrary(
                "kxqcVideoFrame",
                [&] { return kxqcVideoFrame(frame.draw(), previous ? previous->draw() : nullptr, r, 0, 0); },
                [](int32_t v) { return v != 0; }, "the frame was refused");
        },
        py::arg("frame"), py::arg("previous").none(true), py::arg("record"),
        "kxqcVideoFrame into the record buffer (GIL released).");

    py::class_<SequenceContext>(m, "SequenceContext", "A kxqcThreaded context (one stream).")
        .def(py::init<>())
        .def("analyse", &SequenceContext::analyse, py::arg("frame"), py::arg("previous").none(true),
             py::arg("record"), "kxqcThreadedVideoFrame into the record buffer (GIL released).")
        .def("close", &SequenceContext::close, "Releases the context; later calls fail.");
}

} // namespace kxpy
