#include "qc_event_layer.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "io/png.h"

namespace kxtool {

const char *qcEventKey(uint32_t kind) {
    const char *key = "?";
    kxqcEventKindInfo(kind, &key, nullptr, nullptr);
    return key;
}

const char *qcEventLabel(uint32_t kind) {
    const char *label = "?";
    kxqcEventKindInfo(kind, nullptr, &label, nullptr);
    return label;
}

bool isQcEventKey(const std::string &key) {
    return kxqcEventKindByKey(key.c_str()) >= 0;
}

std::vector<uint32_t> parseQcEventKinds(const std::string &list) {
    std::vector<uint32_t> kinds;
    size_t pos = 0;
    while (pos <= list.size()) {
        const size_t end = std::min(list.find(',', pos), list.size());
        const std::string key = list.substr(pos, end - pos);
        pos = end + 1;
        if (key.empty()) continue;
        if (key == "all" || key == "any") {
            for (uint32_t k = 0; k < KXQC_EVENT_KIND_COUNT; ++k) kinds.push_back(k);
            continue;
        }
        const int32_t k = kxqcEventKindByKey(key.c_str());
        if (k < 0) {
            std::string known;
            for (uint32_t i = 0; i < KXQC_EVENT_KIND_COUNT; ++i)
                known += std::string(known.empty() ? "" : ", ") + qcEventKey(i);
            throw Error("unknown check '" + key + "' (known: " + known + ", all)");
        }
        kinds.push_back(static_cast<uint32_t>(k));
    }
    if (kinds.empty()) throw Error("no check named in '" + list + "'");
    return kinds;
}

std::vector<uint32_t> qcKindsOfGroup(const std::string &group) {
    static const std::pair<const char *, std::vector<uint32_t>> table[] = {
        {"blackFrame", {KXQC_EVENT_BLACK}},      {"whiteFrame", {KXQC_EVENT_WHITE}},
        {"colourBars", {KXQC_EVENT_BARS}},       {"frozenFrame", {KXQC_EVENT_FROZEN}},
        {"sceneChange", {KXQC_EVENT_SCENE}},     {"flash", {KXQC_EVENT_FLASH, KXQC_EVENT_PATTERN}},
        {"lineDropouts", {KXQC_EVENT_DROPOUT}},  {"stuckPixels", {KXQC_EVENT_STUCK}},
        {"stuckPixelCount", {KXQC_EVENT_STUCK}}, {"blockiness", {KXQC_EVENT_BLOCKY}},
        {"combing", {KXQC_EVENT_COMBING}},       {"fieldOrder", {KXQC_EVENT_FIELDORDER}},
        {"cadence", {KXQC_EVENT_CADENCE}},       {"lumaLegalRange", {KXQC_EVENT_RANGE}},
        {"rangeViolations", {KXQC_EVENT_RANGE}}, {"borders", {KXQC_EVENT_BORDERS}},
        {"activeArea", {KXQC_EVENT_BORDERS}},    {"rgb", {KXQC_EVENT_GAMUT}},
    };
    for (const auto &[name, kinds] : table)
        if (group == name) return kinds;
    return {};
}

std::string qcEventLimitNames() {
    std::string s;
    KXQCLIMITINFO info;
    for (uint32_t i = 0; kxqcEventsLimitInfo(i, &info) == 0; ++i)
        s += std::string(s.empty() ? "" : ", ") + info.name;
    return s;
}

QcEventLayer::QcEventLayer(const std::string &rules, const Rational &rate) {
    const uint32_t num = rate.num > 0 ? static_cast<uint32_t>(rate.num) : 25;
    const uint32_t den = rate.num > 0 && rate.den > 0 ? static_cast<uint32_t>(rate.den) : 1;
    if (rules == "broadcast" || rules == "strict" || rules.empty()) {
        strict_ = rules == "strict";
        ctx_ = kxqcEventsOpen(rules.c_str(), num, den);
        if (!ctx_) throw Error("out of memory for the event context");
        return;
    }
    // A rule file.
    std::ifstream in(rules);
    if (!in) throw Error("cannot read the rule file '" + rules + "' (or use --rules broadcast or strict)");
    Json doc;
    try {
        doc = Json::parse(in);
    } catch (const std::exception &e) {
        throw Error("rule file '" + rules + "': " + e.what());
    }
    if (!doc.is_object()) throw Error("rule file '" + rules + "': not a JSON object");
    const std::string base = doc.value("rules", std::string("broadcast"));
    if (base != "broadcast" && base != "strict")
        throw Error("rule file '" + rules + "': \"rules\" is broadcast or strict, not '" + base + "'");
    strict_ = base == "strict";
    ctx_ = kxqcEventsOpen(base.c_str(), num, den);
    if (!ctx_) throw Error("out of memory for the event context");
    try {
        if (doc.contains("limits")) {
            if (!doc["limits"].is_object()) throw Error("\"limits\" is an object of NAME: number");
            for (const auto &[name, value] : doc["limits"].items()) {
                if (!value.is_number()) throw Error("limit '" + name + "' is not a number");
                setLimit(name, value.get<double>());
            }
        }
        if (doc.contains("disable")) {
            if (!doc["disable"].is_array()) throw Error("\"disable\" is a list of event keys");
            for (const auto &key : doc["disable"]) {
                if (!key.is_string()) throw Error("\"disable\" holds event keys (strings)");
                for (uint32_t k : parseQcEventKinds(key.get<std::string>())) disable(k);
            }
        }
    } catch (const Error &e) {
        kxqcEventsClose(ctx_);
        throw Error("rule file '" + rules + "': " + e.what());
    }
}

QcEventLayer::~QcEventLayer() {
    if (worker_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }
    kxqcEventsClose(ctx_);
}

void QcEventLayer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return busy_ || stop_; });
        if (!busy_) return;
        lock.unlock();
        std::exception_ptr error;
        try {
            if (kxqcEventsPush(ctx_, &pending_.record, pending_.frame, pending_.current, pending_.previous) !=
                0)
                throw Error("frame " + std::to_string(pending_.frame) + ": the event layer refused it");
            drain();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !error_) error_ = error;
        busy_ = false;
        wake_.notify_all();
    }
}

void QcEventLayer::settle() noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !busy_; });
}

void QcEventLayer::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !busy_; });
    if (error_) {
        const std::exception_ptr e = error_;
        error_ = nullptr;
        std::rethrow_exception(e);
    }
}

void QcEventLayer::setLimit(const std::string &name, double value) {
    wait();
    if (kxqcEventsSetLimit(ctx_, name.c_str(), value) != 0)
        throw Error("unknown event limit '" + name + "' or bad value (known: " + qcEventLimitNames() + ")");
}

double QcEventLayer::limit(const std::string &name) const {
    double v = 0;
    return kxqcEventsGetLimit(ctx_, name.c_str(), &v) == 0 ? v : std::numeric_limits<double>::quiet_NaN();
}

void QcEventLayer::disable(uint32_t kind) {
    wait();
    kxqcEventsEnableKind(ctx_, kind, 0);
}

void QcEventLayer::setThreads(uint32_t threads) {
    wait();
    kxqcEventsSetThreads(ctx_, threads); // on failure the layer runs on its own thread alone
}

void QcEventLayer::drain() {
    QcEvent e;
    while (kxqcEventsNext(ctx_, &e) == 1) events_.push_back(e);
}

void QcEventLayer::push(const QCRECORD &record, uint64_t frame, const KXDraw *current,
                        const KXDraw *previous) {
    wait();
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.record = record;
        pending_.frame = frame;
        pending_.current = current;
        pending_.previous = previous;
        busy_ = true;
    }
    wake_.notify_all();
}

double QcEventLayer::lastGamutShare() const {
    double share = 0;
    return kxqcEventsLastGamutShare(ctx_, &share) == 0 ? share : std::numeric_limits<double>::quiet_NaN();
}

Json QcEventLayer::frameMeasures(uint64_t frame) {
    wait(); // the last pushed frame may still be on the layer's thread
    Json j;
    j["frame"] = frame;
    const double gamut = lastGamutShare();
    j["gamut"]["share"] = std::isnan(gamut) ? Json(nullptr) : Json(gamut);
    KXPseFrame p{};
    const bool pse = kxqcEventsLastPseFrame(ctx_, &p) == 0;
    auto put = [&](const char *key, Json v) { j["pse"][key] = pse ? v : Json(nullptr); };
    put("averageLight", p.averageLight);
    put("flashArea", p.flashArea);
    put("redArea", p.redArea);
    put("transitions", p.transitions);
    put("redTransitions", p.redTransitions);
    put("patternArea", p.patternArea);
    return j;
}

void QcEventLayer::addFileEvent(uint32_t kind, uint64_t frame, const std::string &detail) {
    wait();
    kxqcEventsAddFileEvent(ctx_, kind, frame, detail.c_str());
    drain();
}

std::vector<QcEvent> QcEventLayer::finish() {
    wait();
    kxqcEventsFinish(ctx_);
    drain();
    std::stable_sort(events_.begin(), events_.end(), [](const QcEvent &a, const QcEvent &b) {
        return a.firstFrame != b.firstFrame ? a.firstFrame < b.firstFrame : a.kind < b.kind;
    });
    return events_;
}

uint64_t QcEventLayer::memoryFrames() {
    wait();
    return kxqcEventsMemoryFrames(ctx_);
}

bool QcEventLayer::openSince(uint64_t from, uint64_t &first) {
    wait();
    return kxqcEventsOpenSince(ctx_, from, &first) == 1;
}

KXQCFIELDORDERFRAME QcEventLayer::lastFieldOrder() {
    wait();
    KXQCFIELDORDERFRAME f{};
    if (kxqcEventsLastFieldOrder(ctx_, &f) != 0) throw Error("the event layer holds no field order");
    return f;
}

void QcEventLayer::pushFieldOrder(const KXQCFIELDORDERFRAME &frame) {
    wait();
    if (kxqcEventsPushFieldOrder(ctx_, &frame) != 0)
        throw Error("frame " + std::to_string(frame.frame) + ": the event layer refused its field order");
}

std::string qcFrameRange(const QcEvent &e) {
    return e.firstFrame == e.lastFrame
               ? "frame " + std::to_string(e.firstFrame)
               : "frames " + std::to_string(e.firstFrame) + "-" + std::to_string(e.lastFrame);
}

namespace {

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", v);
    return buf;
}

std::string whereText(const QcEvent &e) {
    switch (e.whereType) {
    case KXQC_WHERE_REGION:
        return "region " + std::to_string(e.left) + "," + std::to_string(e.top) + " " +
               std::to_string(e.width) + "x" + std::to_string(e.height);
    case KXQC_WHERE_LINES:
        return (e.height > 1 ? "lines " + std::to_string(e.top) + "-" + std::to_string(e.top + e.height - 1)
                             : "line " + std::to_string(e.top)) +
               ", columns " + std::to_string(e.left) + "-" + std::to_string(e.left + e.width - 1);
    case KXQC_WHERE_POINTS: {
        std::string s = "at";
        for (uint32_t i = 0; i < e.pointCount && i < KXQC_EVENT_MAX_POINTS; ++i)
            s += " (" + std::to_string(e.points[i].x) + "," + std::to_string(e.points[i].y) + ")";
        return s;
    }
    default:
        return "";
    }
}

} // namespace

std::string qcEvidenceText(const QcEvent &e) {
    std::string s;
    if (e.limit != 0.0 || e.value != 0.0) s = "value " + number(e.value) + " (limit " + number(e.limit) + ")";
    const std::string w = whereText(e);
    if (!w.empty()) s += (s.empty() ? "" : "; ") + w;
    return s;
}

Json qcEventsJson(const std::vector<QcEvent> &events, const Rational &rate) {
    return qcEventsJson(events, TimecodeBase{rate, 0, dropFrameRate(rate)});
}

void qcPrintEvents(FILE *out, const std::vector<QcEvent> &events, const Rational &rate) {
    qcPrintEvents(out, events, TimecodeBase{rate, 0, dropFrameRate(rate)});
}

Json qcEventsJson(const std::vector<QcEvent> &events, const TimecodeBase &timecode) {
    Json list = Json::array();
    for (const QcEvent &e : events) {
        Json j;
        j["check"] = qcEventKey(e.kind);
        j["label"] = qcEventLabel(e.kind);
        j["first"] = e.firstFrame;
        j["last"] = e.lastFrame;
        j["frames"] = e.lastFrame - e.firstFrame + 1;
        j["firstTimecode"] = timecode.at(e.firstFrame);
        j["lastTimecode"] = timecode.at(e.lastFrame);
        j["detail"] = std::string(e.detail);
        j["severity"] = e.severity == KXQC_SEVERITY_FAILURE ? "failure" : "warning";
        j["value"] = e.value;
        j["limit"] = e.limit;
        Json where;
        switch (e.whereType) {
        case KXQC_WHERE_REGION:
            where = {{"type", "region"},
                     {"left", e.left},
                     {"top", e.top},
                     {"width", e.width},
                     {"height", e.height}};
            break;
        case KXQC_WHERE_LINES:
            where = {{"type", "lines"},
                     {"first", e.top},
                     {"last", e.top + e.height - 1},
                     {"left", e.left},
                     {"width", e.width}};
            break;
        case KXQC_WHERE_POINTS: {
            Json pts = Json::array();
            for (uint32_t i = 0; i < e.pointCount && i < KXQC_EVENT_MAX_POINTS; ++i)
                pts.push_back({e.points[i].x, e.points[i].y});
            where = {{"type", "points"}, {"points", pts}};
            break;
        }
        default:
            where = nullptr;
        }
        j["where"] = where;
        list.push_back(std::move(j));
    }
    return list;
}

void qcPrintEvents(FILE *out, const std::vector<QcEvent> &events, const TimecodeBase &timecode) {
    if (events.empty()) {
        std::fprintf(out, "  no events\n");
        return;
    }
    for (const QcEvent &e : events) {
        const std::string tc = e.firstFrame == e.lastFrame
                                   ? timecode.at(e.firstFrame)
                                   : timecode.at(e.firstFrame) + " - " + timecode.at(e.lastFrame);
        char line[512];
        std::snprintf(line, sizeof line, "  %-20s %-8s %-15s %-25s %s", qcEventLabel(e.kind),
                      e.severity == KXQC_SEVERITY_FAILURE ? "FAILURE" : "warning", qcFrameRange(e).c_str(),
                      tc.c_str(), e.detail);
        std::string text = line;
        text.erase(text.find_last_not_of(' ') + 1);
        std::fprintf(out, "%s\n", text.c_str());
        const std::string ev = qcEvidenceText(e);
        if (!ev.empty()) std::fprintf(out, "  %-20s %s\n", "", ev.c_str());
    }
}

std::string qcEvidencePath(const std::string &dir, size_t number, const QcEvent &e) {
    char name[96];
    std::snprintf(name, sizeof name, "%03zu-%s-%llu.png", number, qcEventKey(e.kind),
                  static_cast<unsigned long long>(e.firstFrame));
    return dir + "/" + name;
}

void qcWriteEvidence(const std::string &path, const Frame &frame, const QcEvent &e) {
    const std::vector<uint8_t> rgb = toRGB24(frame);
    const uint32_t W = frame.width, H = frame.height;
    // The spot: the event's place, or the whole picture.
    uint32_t sx = 0, sy = 0, sw = W, sh = H;
    if (e.whereType != KXQC_WHERE_NONE && e.width > 0 && e.height > 0) {
        sx = std::min(e.left, W - 1), sy = std::min(e.top, H - 1);
        sw = std::min(e.width, W - sx), sh = std::min(e.height, H - sy);
    }
    // The crop: the spot with a margin, at least 160 x 120 where the picture allows.
    const uint32_t margin = 32;
    uint32_t cx0 = sx > margin ? sx - margin : 0, cy0 = sy > margin ? sy - margin : 0;
    uint32_t cx1 = std::min(W, sx + sw + margin), cy1 = std::min(H, sy + sh + margin);
    while (cx1 - cx0 < std::min(W, 160u)) cx0 = cx0 > 0 ? cx0 - 1 : cx0, cx1 = std::min(W, cx1 + 1);
    while (cy1 - cy0 < std::min(H, 120u)) cy0 = cy0 > 0 ? cy0 - 1 : cy0, cy1 = std::min(H, cy1 + 1);
    const uint32_t cw = cx1 - cx0, ch = cy1 - cy0;
    std::vector<uint8_t> crop(static_cast<size_t>(cw) * ch * 3);
    for (uint32_t y = 0; y < ch; ++y)
        std::copy_n(&rgb[(static_cast<size_t>(cy0 + y) * W + cx0) * 3], static_cast<size_t>(cw) * 3,
                    &crop[static_cast<size_t>(y) * cw * 3]);
    auto put = [&](int64_t x, int64_t y) {
        if (x < 0 || y < 0 || x >= cw || y >= ch) return;
        uint8_t *p = &crop[(static_cast<size_t>(y) * cw + static_cast<size_t>(x)) * 3];
        p[0] = 255, p[1] = 0, p[2] = 255; // magenta: rare in pictures
    };
    auto box = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) { // inclusive, crop coordinates
        for (int64_t x = x0; x <= x1; ++x) put(x, y0), put(x, y1);
        for (int64_t y = y0; y <= y1; ++y) put(x0, y), put(x1, y);
    };
    if (e.whereType == KXQC_WHERE_POINTS) {
        for (uint32_t i = 0; i < e.pointCount && i < KXQC_EVENT_MAX_POINTS; ++i) {
            const int64_t x = int64_t(e.points[i].x) - cx0, y = int64_t(e.points[i].y) - cy0;
            box(x - 4, y - 4, x + 4, y + 4);
        }
    } else if (e.whereType != KXQC_WHERE_NONE) {
        box(int64_t(sx) - cx0 - 2, int64_t(sy) - cy0 - 2, int64_t(sx + sw) - cx0 + 1,
            int64_t(sy + sh) - cy0 + 1);
    }
    writePng(path, cw, ch, 3, crop.data(), static_cast<size_t>(cw) * 3);
}

} // namespace kxtool
