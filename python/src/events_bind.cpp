// The event layer (kxvideo/qc_events.h): records in, events out; kinds and limits as tables.
#include <memory>
#include <mutex>

#include "common.h"

namespace kxpy {

namespace {

py::dict eventDict(const KXQCEVENT &e) {
    const char *key = nullptr;
    kxqcEventKindInfo(e.kind, &key, nullptr, nullptr);
    py::dict d;
    d["kind"] = key ? key : "";
    d["severity"] = e.severity;
    d["first_frame"] = e.firstFrame;
    d["last_frame"] = e.lastFrame;
    d["value"] = e.value;
    d["limit"] = e.limit;
    d["where_type"] = e.whereType;
    d["region"] = py::make_tuple(e.left, e.top, e.width, e.height);
    py::list points;
    for (uint32_t i = 0; i < e.pointCount && i < KXQC_EVENT_MAX_POINTS; ++i)
        points.append(py::make_tuple(e.points[i].x, e.points[i].y));
    d["points"] = points;
    d["detail"] = std::string(e.detail);
    return d;
}

uint32_t kindOf(const py::object &kind) {
    if (py::isinstance<py::str>(kind)) {
        const std::string key = kind.cast<std::string>();
        const int32_t k = kxqcEventKindByKey(key.c_str());
        if (k < 0) valueError("unknown event kind '" + key + "'");
        return uint32_t(k);
    }
    const uint32_t k = kind.cast<uint32_t>();
    if (k >= KXQC_EVENT_KIND_COUNT) valueError("unknown event kind " + std::to_string(k));
    return k;
}

// One stream's event context; calls on it are serialised and release the GIL.
class EventContext {
  public:
    EventContext(const std::string &rules, uint32_t rateNum, uint32_t rateDen)
        : ctx_(kxqcEventsOpen(rules.c_str(), rateNum, rateDen)) {
        if (ctx_ == nullptr)
            valueError("kxqcEventsOpen refused rules '" + rules + "' at " + std::to_string(rateNum) + "/" +
                       std::to_string(rateDen) + " frames per second (rules: broadcast, strict)");
    }
    ~EventContext() { close(); }
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ctx_ != nullptr) kxqcEventsClose(ctx_);
        ctx_ = nullptr;
    }
    void setLimit(const std::string &name, double value) {
        call(
            "kxqcEventsSetLimit", [&] { return kxqcEventsSetLimit(ctx_, name.c_str(), value); },
            "unknown limit name or a value that is not finite");
    }
    double limit(const std::string &name) {
        double v = 0.0;
        call(
            "kxqcEventsGetLimit", [&] { return kxqcEventsGetLimit(ctx_, name.c_str(), &v); },
            "unknown limit name");
        return v;
    }
    void enable(const py::object &kind, bool on) {
        const uint32_t k = kindOf(kind);
        call(
            "kxqcEventsEnableKind", [&] { return kxqcEventsEnableKind(ctx_, k, on ? 1 : 0); }, "");
    }
    void setThreads(uint32_t threads) {
        call(
            "kxqcEventsSetThreads", [&] { return kxqcEventsSetThreads(ctx_, threads); },
            "the threads could not be started");
    }
    py::list push(const py::array &record, uint64_t frameIndex, const py::object &frame,
                  const py::object &previous) {
        const QCRECORD *r = recordBuffer(record);
        const KXDraw *cur = frameSurface(frame), *prev = frameSurface(previous);
        call(
            "kxqcEventsPush", [&] { return kxqcEventsPush(ctx_, r, frameIndex, cur, prev); },
            "a push after finish, or a frame index that does not increase");
        return drain();
    }
    void addFileEvent(const py::object &kind, uint64_t frameIndex, const std::string &detail) {
        const uint32_t k = kindOf(kind);
        call(
            "kxqcEventsAddFileEvent",
            [&] { return kxqcEventsAddFileEvent(ctx_, k, frameIndex, detail.c_str()); }, "");
    }
    py::list finish() {
        call(
            "kxqcEventsFinish", [&] { return kxqcEventsFinish(ctx_); }, "");
        return drain();
    }

  private:
    template <class F>
    void call(const char *name, F &&f, const char *detail) {
        callLibrary(
            name,
            [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                return ctx_ == nullptr ? int32_t(-2) : f();
            },
            [](int32_t v) { return v != 0; }, ctx_ == nullptr ? "the event context is closed" : detail);
    }
    py::list drain() {
        py::list out;
        std::lock_guard<std::mutex> lock(mutex_);
        KXQCEVENT e;
        while (ctx_ != nullptr && kxqcEventsNext(ctx_, &e) == 1) out.append(eventDict(e));
        return out;
    }

    std::mutex mutex_;
    kxqcEvents *ctx_;
};

py::list eventKinds() {
    py::list out;
    for (uint32_t k = 0; k < KXQC_EVENT_KIND_COUNT; ++k) {
        const char *key = nullptr, *label = nullptr;
        uint32_t severity = 0;
        kxqcEventKindInfo(k, &key, &label, &severity);
        out.append(py::make_tuple(k, key, label, severity));
    }
    return out;
}

py::list eventLimits() {
    py::list out;
    for (uint32_t i = 0; i < kxqcEventsLimitCount(); ++i) {
        KXQCLIMITINFO l{};
        if (kxqcEventsLimitInfo(i, &l) != 0) break;
        out.append(py::make_tuple(l.name, l.defaultValue, l.unit, l.help, l.source));
    }
    return out;
}

} // namespace

void bindEvents(py::module_ &m) {
    m.def("event_kinds", &eventKinds, "Every event kind as (kind, key, label, default severity).");
    m.def("event_limits", &eventLimits,
          "Every limit of the broadcast rules as (name, default, unit, help, source).");
    py::class_<EventContext>(m, "EventContext", "A kxqcEvents context (one stream).")
        .def(py::init<const std::string &, uint32_t, uint32_t>(), py::arg("rules"), py::arg("rate_num"),
             py::arg("rate_den"))
        .def("set_limit", &EventContext::setLimit, py::arg("name"), py::arg("value"))
        .def("limit", &EventContext::limit, py::arg("name"))
        .def("enable", &EventContext::enable, py::arg("kind"), py::arg("on"))
        .def("set_threads", &EventContext::setThreads, py::arg("threads"))
        .def("push", &EventContext::push, py::arg("record"), py::arg("frame_index"),
             py::arg("frame").none(true), py::arg("previous").none(true),
             "kxqcEventsPush, then the events that closed (GIL released).")
        .def("add_file_event", &EventContext::addFileEvent, py::arg("kind"), py::arg("frame_index"),
             py::arg("detail"))
        .def("finish", &EventContext::finish, "kxqcEventsFinish, then the remaining events.")
        .def("close", &EventContext::close);
}

} // namespace kxpy
