#include "qc_engine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "io/analysis_frame.h"

namespace kxtool {

namespace {

// ---- settings ------------------------------------------------------------------------------

// The thresholds and check groups of the record, from the library's list.
struct ThresholdName {
    const char *name;
    size_t offset;
    double defaultValue;
    const char *unit, *help;
};
#define KXT_THRESHOLD(name, path, value, unit, help) {#name, offsetof(QCRECORD, path), value, unit, help},
const ThresholdName kThresholds[] = {KX_QC_THRESHOLDS(KXT_THRESHOLD)};
#undef KXT_THRESHOLD

// Each group starts with its disable byte.
struct GroupName {
    const char *name;
    size_t offset;
    const char *help;
};
#define KXT_GROUP(g, help) {#g, offsetof(QCRECORD, g), help},
const GroupName kGroups[] = {KX_QC_GROUPS(KXT_GROUP)};
#undef KXT_GROUP

template <typename Table>
std::string names(const Table &table) {
    std::string s;
    for (const auto &t : table) s += std::string(s.empty() ? "" : ", ") + t.name;
    return s;
}

std::vector<std::string> splitList(const std::string &list) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= list.size()) {
        const size_t end = std::min(list.find(',', pos), list.size());
        if (end > pos) out.push_back(list.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

bool parseNumber(const std::string &text, double &out) {
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(out);
}

bool parseUnsigned(const std::string &text, uint32_t &out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0' || v > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

void applyRegion(const std::string &text, uint32_t width, uint32_t height, QCRECORD &r) {
    const std::vector<std::string> parts = splitList(text);
    uint32_t v[4];
    if (parts.size() != 4 || !parseUnsigned(parts[0], v[0]) || !parseUnsigned(parts[1], v[1]) ||
        !parseUnsigned(parts[2], v[2]) || !parseUnsigned(parts[3], v[3]) || v[2] == 0 || v[3] == 0)
        throw Error("bad --region '" + text +
                    "' (use LEFT,TOP,WIDTH,HEIGHT with a non-zero width and height)");
    if (static_cast<uint64_t>(v[0]) + v[2] > width || static_cast<uint64_t>(v[1]) + v[3] > height)
        throw Error("--region " + text + " lies outside the " + std::to_string(width) + "x" +
                    std::to_string(height) + " picture");
    r.roiLeft = v[0];
    r.roiTop = v[1];
    r.roiRight = v[0] + v[2];
    r.roiBottom = v[1] + v[3];
}

uint32_t choice(const std::string &option, const std::string &value,
                std::initializer_list<std::pair<const char *, uint32_t>> table) {
    std::string known;
    for (const auto &[name, code] : table) {
        if (value == name) return code;
        known += std::string(known.empty() ? "" : ", ") + name;
    }
    throw Error("bad " + option + " '" + value + "' (" + known + ")");
}

// ---- per-frame fields --------------------------------------------------------------------

// One reported field: JSON object and key, CSV column "object.key".
struct FrameField {
    const char *object;
    const char *key;
    std::function<Json(const QCRECORD &)> value;
};

template <typename T>
Json num(T v) {
    return Json(v);
}

const std::vector<FrameField> &frameFields() {
    using R = const QCRECORD &;
    static const std::vector<FrameField> fields = {
        {"luma", "min", [](R r) { return num(r.luma.min); }},
        {"luma", "mean", [](R r) { return num(r.luma.mean); }},
        {"luma", "max", [](R r) { return num(r.luma.max); }},
        {"cb", "mean", [](R r) { return num(r.cb.mean); }},
        {"cr", "mean", [](R r) { return num(r.cr.mean); }},
        {"saturation", "mean", [](R r) { return num(r.saturation.mean); }},
        {"saturation", "max", [](R r) { return num(r.saturation.max); }},
        {"change", "luma", [](R r) { return num(r.lumaChange.meanAbsDiff); }},
        {"change", "psnr", [](R r) { return num(r.changePsnr.luma); }},
        {"black", "status", [](R r) { return num(r.blackFrame.status); }},
        {"black", "ratio", [](R r) { return num(r.blackFrame.ratio); }},
        {"white", "status", [](R r) { return num(r.whiteFrame.status); }},
        {"white", "ratio", [](R r) { return num(r.whiteFrame.ratio); }},
        {"frozen", "status", [](R r) { return num(r.frozenFrame.status); }},
        {"frozen", "value", [](R r) { return num(r.frozenFrame.value); }},
        {"frozen", "runLength", [](R r) { return num(r.frozenFrame.runLength); }},
        {"frozen", "runVerdict", [](R r) { return num(r.frozenFrame.runVerdict); }},
        {"scene", "status", [](R r) { return num(r.sceneChange.status); }},
        {"scene", "value", [](R r) { return num(r.sceneChange.value); }},
        {"scene", "windowCount", [](R r) { return num(r.sceneChange.windowCount); }},
        {"flash", "lumaFlash", [](R r) { return num(r.flash.lumaFlashStatus); }},
        {"flash", "redFlash", [](R r) { return num(r.flash.redFlashStatus); }},
        {"flash", "lumaArea", [](R r) { return num(r.flash.lumaFlashArea); }},
        {"flash", "redArea", [](R r) { return num(r.flash.redFlashArea); }},
        {"flash", "lumaFlashes", [](R r) { return num(r.flash.lumaFlashCount); }},
        {"flash", "redFlashes", [](R r) { return num(r.flash.redFlashCount); }},
        {"flash", "lumaVerdict", [](R r) { return num(r.flash.lumaFlashVerdict); }},
        {"flash", "redVerdict", [](R r) { return num(r.flash.redFlashVerdict); }},
        {"flash", "risk", [](R r) { return num(r.flash.flashRisk); }},
        {"pattern", "status", [](R r) { return num(r.flash.patternStatus); }},
        {"pattern", "area", [](R r) { return num(r.flash.patternArea); }},
        {"bars", "status", [](R r) { return num(r.colourBars.status); }},
        {"bars", "amplitude", [](R r) { return num(r.colourBars.barInfo[0]); }},
        {"bars", "range", [](R r) { return num(r.colourBars.barInfo[1]); }},
        {"bars", "matrix", [](R r) { return num(r.colourBars.barInfo[2]); }},
        {"bars", "transfer", [](R r) { return num(r.colourBars.barInfo[3]); }},
        {"bars", "confidence", [](R r) { return num(r.colourBars.confidence); }},
        {"bars", "fitError", [](R r) { return num(r.colourBars.fitError); }},
        {"borders", "top", [](R r) { return num(r.borders.top); }},
        {"borders", "bottom", [](R r) { return num(r.borders.bottom); }},
        {"borders", "left", [](R r) { return num(r.borders.left); }},
        {"borders", "right", [](R r) { return num(r.borders.right); }},
        {"dropout", "status", [](R r) { return num(r.lineDropouts.status); }},
        {"dropout", "count", [](R r) { return num(r.lineDropouts.count); }},
        {"stuck", "status", [](R r) { return num(r.stuckPixels.status); }},
        {"stuck", "count", [](R r) { return num(r.stuckPixels.count); }},
        {"blocky", "status", [](R r) { return num(r.blockiness.status); }},
        {"blocky", "value", [](R r) { return num(r.blockiness.value); }},
        {"combing", "status", [](R r) { return num(r.combing.status); }},
        {"combing", "ratio", [](R r) { return num(r.combing.ratio); }},
        {"fieldOrder", "order", [](R r) { return num(r.fieldOrder.fieldOrder); }},
        {"fieldOrder", "confidence", [](R r) { return num(r.fieldOrder.confidence); }},
        {"cadence", "cadence", [](R r) { return num(r.cadence.cadence); }},
        {"cadence", "fieldRepeat", [](R r) { return num(r.cadence.fieldRepeat); }},
        {"cadence", "mismatches", [](R r) { return num(r.cadence.mismatchCount); }},
        {"range", "status", [](R r) { return num(r.lumaLegalRange.status); }},
        {"range", "score", [](R r) { return num(r.lumaLegalRange.score); }},
        {"range", "violationsPercent", [](R r) { return num(r.rangeViolations.percent); }},
        {"spike", "status", [](R r) { return num(r.changeSpike.status); }},
        {"spike", "ratio", [](R r) { return num(r.changeSpike.ratio); }},
    };
    return fields;
}

std::string csvValue(const Json &v) {
    if (v.is_number_float()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6g", v.get<double>());
        return buf;
    }
    return v.dump();
}

} // namespace

std::string qcThresholdNames() {
    return names(kThresholds);
}
std::string qcCheckGroupNames() {
    return names(kGroups);
}

std::string qcSettingsList() {
    std::string out = "thresholds (NAME=VALUE for --threshold; 0 or less selects the default):\n";
    char line[256];
    for (const ThresholdName &t : kThresholds) {
        std::snprintf(line, sizeof line, "  %-18s %-9g %-18s %s\n", t.name, t.defaultValue, t.unit, t.help);
        out += line;
    }
    out += "check groups (for --disable):\n";
    for (const GroupName &g : kGroups) {
        std::snprintf(line, sizeof line, "  %-18s %s\n", g.name, g.help);
        out += line;
    }
    return out;
}

QCRECORD qcBuildRecord(const QcSettingsText &s, uint32_t width, uint32_t height) {
    QCRECORD r;
    std::memset(&r, 0, sizeof r);
    for (const std::string &item : s.thresholds) {
        const size_t eq = item.find('=');
        double v = 0;
        if (eq == std::string::npos || !parseNumber(item.substr(eq + 1), v) || v <= 0)
            throw Error("bad --threshold '" + item + "' (use NAME=VALUE with a value above 0)");
        const std::string name = item.substr(0, eq);
        const auto it = std::find_if(std::begin(kThresholds), std::end(kThresholds),
                                     [&](const ThresholdName &t) { return name == t.name; });
        if (it == std::end(kThresholds))
            throw Error("unknown threshold '" + name + "' (known: " + qcThresholdNames() + ")");
        std::memcpy(reinterpret_cast<unsigned char *>(&r) + it->offset, &v, sizeof v);
    }
    for (const std::string &name : splitList(s.disabled)) {
        const auto it = std::find_if(std::begin(kGroups), std::end(kGroups),
                                     [&](const GroupName &g) { return name == g.name; });
        if (it == std::end(kGroups))
            throw Error("unknown check '" + name + "' for --disable (known: " + qcCheckGroupNames() + ")");
        reinterpret_cast<uint8_t *>(&r)[it->offset] = 1;
    }
    if (!s.region.empty()) applyRegion(s.region, width, height, r);
    if (s.samplingPercent > 100) throw Error("--sampling takes a percentage from 1 to 100");
    r.samplingPercent = s.samplingPercent;
    r.pqCoded = s.pq ? 1 : 0;
    if (!s.expectFieldOrder.empty())
        r.fieldOrder.expectedFieldOrder =
            choice("--expect-field-order", s.expectFieldOrder, {{"progressive", 1}, {"tff", 2}, {"bff", 3}});
    if (!s.expectCadence.empty())
        r.cadence.expectedCadence =
            choice("--expect-cadence", s.expectCadence,
                   {{"progressive", 1}, {"interlaced", 2}, {"fields", 3}, {"frames", 5}});
    return r;
}

// ---- the runner ----------------------------------------------------------------------------

struct QcSequenceRunner::Surface {
    Frame frame; // in the analysis layout
    KXDraw *draw = nullptr;
    QCRECORD record;
    bool restart = false; // the first frame of a sequence: analysed without a previous picture
    int32_t result = 0;   // of the analysis
    ~Surface() { kxReleaseSurface(draw); }
};

const KXDraw *QcSequenceRunner::currentSurface() const {
    return current_ ? current_->draw : nullptr;
}

const KXDraw *QcSequenceRunner::previousSurface() const {
    return previous_ ? previous_->draw : nullptr;
}

const Frame *QcSequenceRunner::currentFrame() const {
    return current_ ? &current_->frame : nullptr;
}

QcSequenceRunner::QcSequenceRunner(const QCRECORD &config, unsigned inFlight)
    : config_(config), record_(config), inFlight_(std::max(inFlight, 1u)) {
    context_ = kxqcThreadedOpen();
    if (!context_) throw Error("out of memory for the quality-control context");
    // One frame at a time runs on the calling thread.
    work_ = std::make_unique<OrderedWork>(inFlight_ > 1 ? inFlight_ : 0);
}

QcSequenceRunner::~QcSequenceRunner() {
    work_.reset(); // no analysis still reads a surface
    kxqcThreadedClose(context_);
}

const QCRECORD &QcSequenceRunner::analyse(const Frame &in) {
    toAnalysisFrame(in, scratch_);
    return analysePacked(scratch_);
}

const QCRECORD &QcSequenceRunner::analysePacked(Frame &packed) {
    if (!pending_.empty()) throw Error("internal: frames are pending in the quality-control runner");
    submit(packed);
    return collect();
}

void QcSequenceRunner::submit(Frame &packed) {
    if (packed.format != analysisFormat(packed))
        throw Error("frame " + std::to_string(packed.index) + " is not in the analysis layout");
    if (pending_.size() >= inFlight_) throw Error("internal: too many frames in the quality-control runner");
    // A surface freed two collects ago gives its buffer and surface to the next frame: no
    // allocation and no page faults per frame once the sequence runs.
    std::unique_ptr<Surface> next;
    if (!free_.empty()) {
        next = std::move(free_.back());
        free_.pop_back();
    } else {
        next = std::make_unique<Surface>();
    }
    std::swap(next->frame, packed); // the caller packs a later frame into the buffer freed here
    const Frame &f = next->frame;
    kxReleaseSurface(next->draw); // the buffer it described went to the caller
    next->draw = kxCreateSurface(f.format == PixelFormat::V210 ? KX_SURFACE_V210 : KX_SURFACE_UYVY, f.width,
                                 f.height, f.stride, next->frame.data.data());
    if (!next->draw)
        throw Error("frame " + std::to_string(f.index) + ": the library cannot read a " +
                    std::to_string(f.width) + "x" + std::to_string(f.height) + " picture");
    // A previous picture of another size or depth cannot be compared: a new sequence starts.
    const Surface *before = pending_.empty() ? current_.get() : pending_.back().get();
    next->restart = !(before && before->frame.format == f.format && before->frame.width == f.width &&
                      before->frame.height == f.height);
    // Every frame starts from the settings: the windows live in the context, and the analysis
    // writes every other result field.
    next->record = config_;
    Surface *s = next.get();
    const KXDraw *previous = next->restart ? nullptr : before->draw;
    pending_.push_back(std::move(next));
    work_->submit([s, previous] { s->result = kxqcVideoFrame(s->draw, previous, &s->record, 0, 0); }, [] {});
}

const QCRECORD &QcSequenceRunner::collect() {
    if (pending_.empty()) throw Error("internal: no frame is pending in the quality-control runner");
    work_->finishUntil(pending_.size() - 1);
    std::unique_ptr<Surface> s = std::move(pending_.front());
    pending_.pop_front();
    if (s->result != 0 || kxqcThreadedUpdate(context_, &s->record, s->restart ? 1 : 0) != 0)
        throw Error("frame " + std::to_string(s->frame.index) + ": the analysis failed");
    // What left its role at the last collect is free now: the event layer read it for the frame
    // before the last one, and has finished that frame by the time the next is pushed.
    for (auto &h : held_) free_.push_back(std::move(h));
    held_.clear();
    if (previous_) held_.push_back(std::move(previous_));
    if (s->restart && current_) held_.push_back(std::move(current_));
    previous_ = s->restart ? nullptr : std::move(current_);
    current_ = std::move(s);
    record_ = current_->record;
    return record_;
}

// ---- reports -------------------------------------------------------------------------------

Json qcFrameJson(const QCRECORD &r, uint64_t frame, const std::string &timecode) {
    Json j;
    j["frame"] = frame;
    j["timecode"] = timecode;
    for (const FrameField &f : frameFields()) j[f.object][f.key] = f.value(r);
    return j;
}

std::string qcCsvHeader() {
    std::string s = "frame,timecode";
    for (const FrameField &f : frameFields()) s += std::string(",") + f.object + "." + f.key;
    return s;
}

std::string qcCsvRow(const QCRECORD &r, uint64_t frame, const std::string &timecode) {
    std::string s = std::to_string(frame) + "," + timecode;
    for (const FrameField &f : frameFields()) {
        s += ',';
        s += csvValue(f.value(r));
    }
    return s;
}

} // namespace kxtool
