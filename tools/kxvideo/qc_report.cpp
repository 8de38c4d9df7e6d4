#include "qc_report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "io/scope_draw.h"

namespace kxtool {
namespace {

// The graphs of the report: title, the "object.key" values of the per-frame JSON they show, the
// limits drawn (event rules by name, or "record:NAME" for a threshold of the record), and whether
// the values are codes drawn as steps.
struct GraphDef {
    const char *title;
    std::vector<const char *> keys;
    std::vector<const char *> limits;
    bool steps = false;
};
const std::vector<GraphDef> &graphDefs() {
    static const std::vector<GraphDef> defs = {
        {"Luma min / mean / max", {"luma.min", "luma.mean", "luma.max"}, {}},
        {"Chroma and saturation", {"cb.mean", "cr.mean", "saturation.mean", "saturation.max"}, {}},
        {"Out of range (% of pixels) and legal-range score", {"range.violationsPercent", "range.score"}, {}},
        {"Out-of-gamut share (R, G or B outside gamut.low .. gamut.high)",
         {"gamut.share"},
         {"gamut.areaLimit"}},
        {"Black and white share", {"black.ratio", "white.ratio"}, {"black.pictureRatio"}},
        {"Temporal change (mean absolute luma difference)",
         {"change.luma"},
         {"frozen.maxChange", "scene.minChange"}},
        {"Change spike ratio", {"spike.ratio"}, {"record:changeSpike"}},
        {"PSNR against the previous frame (dB)", {"change.psnr"}, {}},
        {"Flash area (share of the picture)", {"flash.lumaArea", "flash.redArea"}, {"flash.areaLimit"}},
        {"Flash risk and flashes in the window", {"flash.risk", "flash.lumaFlashes", "flash.redFlashes"}, {}},
        {"Photosensitivity analyser (ITU-R BT.1702): flashing and red-flashing share of the screen",
         {"pse.flashArea", "pse.redArea", "pse.patternArea"},
         {"pse:areaLimit"}},
        {"Photosensitivity analyser: transitions in the last second over the area limit",
         {"pse.transitions", "pse.redTransitions"},
         {"pse:2 x maxFlashes", "pse:2 x extendedMinFlashes"},
         true},
        {"Blockiness", {"blocky.value"}, {"blocky.limit"}},
        {"Combing", {"combing.ratio"}, {"combing.limit"}},
        {"Field order (1 progressive, 2 top first, 3 bottom first) and confidence",
         {"fieldOrder.order", "fieldOrder.confidence"},
         {},
         true},
        {"Cadence and repeated fields", {"cadence.cadence", "cadence.fieldRepeat"}, {}, true},
    };
    return defs;
}

// Limits of the photosensitivity analyser's rule set (ITU-R BT.1702, as the event layer runs it):
// "areaLimit", or "2 x maxFlashes" for twice a rule (flashes are pairs of transitions).
double pseRuleOf(const std::string &name) {
    KXPseRules rules;
    double v = NAN;
    const bool twice = name.rfind("2 x ", 0) == 0;
    if (kxPseRulesPreset(&rules, KX_PSE_RULES_ITU) != 0 ||
        kxPseRulesGet(&rules, (twice ? name.substr(4) : name).c_str(), &v) != 0)
        return NAN;
    return twice ? 2 * v : v;
}

// Threshold values of the record: the setting, or its default when the setting is 0 or less.
double thresholdOf(const QCRECORD &config, const std::string &name) {
#define KXR_THRESHOLD(n, field, def, unit, text)                                                             \
    if (name == #n) return config.field > 0 ? double(config.field) : double(def);
    KX_QC_THRESHOLDS(KXR_THRESHOLD)
#undef KXR_THRESHOLD
    return NAN;
}

RgbImage rgbOf(const Frame &frame) {
    RgbImage img;
    img.width = frame.width;
    img.height = frame.height;
    img.rgb = toRGB24(frame);
    return img;
}

// A rectangle around the event's spot (region, lines or points), in picture coordinates.
bool spotOf(const Json &where, uint32_t w, uint32_t h, int &x0, int &y0, int &x1, int &y1) {
    if (!where.is_object() || !where.contains("type")) return false;
    const std::string type = where["type"];
    if (type == "region") {
        x0 = where.value("left", 0), y0 = where.value("top", 0);
        x1 = x0 + where.value("width", 0) - 1, y1 = y0 + where.value("height", 0) - 1;
    } else if (type == "lines") {
        x0 = where.value("left", 0), y0 = where.value("first", 0);
        x1 = x0 + std::max(1, where.value("width", int(w))) - 1, y1 = where.value("last", y0);
    } else if (type == "points" && where["points"].is_array() && !where["points"].empty()) {
        x0 = y0 = INT32_MAX, x1 = y1 = INT32_MIN;
        for (const Json &p : where["points"]) {
            x0 = std::min(x0, p[0].get<int>()), x1 = std::max(x1, p[0].get<int>());
            y0 = std::min(y0, p[1].get<int>()), y1 = std::max(y1, p[1].get<int>());
        }
        x0 -= 4, y0 -= 4, x1 += 4, y1 += 4; // a point alone would be too small to see
    } else {
        return false;
    }
    x0 = std::clamp(x0, 0, int(w) - 1), x1 = std::clamp(x1, 0, int(w) - 1);
    y0 = std::clamp(y0, 0, int(h) - 1), y1 = std::clamp(y1, 0, int(h) - 1);
    return x1 >= x0 && y1 >= y0;
}

// The picture reduced for the report, the spot drawn as a red frame 2 pixels wide around it.
RgbImage markedThumbnail(const RgbImage &full, const Json &where, uint32_t maxW, uint32_t maxH) {
    RgbImage small = shrinkImage(full, maxW, maxH);
    int x0, y0, x1, y1;
    if (!spotOf(where, full.width, full.height, x0, y0, x1, y1)) return small;
    const double sx = double(small.width) / full.width, sy = double(small.height) / full.height;
    const int a = std::max(0, int(x0 * sx) - 2), b = std::min(int(small.width) - 1, int(x1 * sx) + 2);
    const int c = std::max(0, int(y0 * sy) - 2), d = std::min(int(small.height) - 1, int(y1 * sy) + 2);
    auto dot = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= int(small.width) || y >= int(small.height)) return;
        uint8_t *p = small.at(x, y);
        p[0] = 255, p[1] = 40, p[2] = 40;
    };
    for (int t = 0; t < 2; ++t) {
        for (int x = a - t; x <= b + t; ++x) dot(x, c - t), dot(x, d + t);
        for (int y = c - t; y <= d + t; ++y) dot(a - t, y), dot(b + t, y);
    }
    return small;
}

bool bt709Of(const StreamInfo &info) {
    if (info.matrix == 1) return true;
    if (info.matrix == 5 || info.matrix == 6) return false;
    return info.height >= 720;
}

// A magnified crop of the spot where the thumbnail draws it smaller than a few pixels (a stuck
// pixel, a dropout line): 64 x 36 pixels of the picture, 6 times enlarged.
std::vector<uint8_t> zoomOf(const RgbImage &full, const Json &where) {
    constexpr uint32_t kCropW = 64, kCropH = 36, kGain = 6;
    int x0, y0, x1, y1;
    if (!spotOf(where, full.width, full.height, x0, y0, x1, y1)) return {};
    if (where["type"] == "points") { // the first position, alone
        x0 = x1 = std::clamp(where["points"][0][0].get<int>(), 0, int(full.width) - 1);
        y0 = y1 = std::clamp(where["points"][0][1].get<int>(), 0, int(full.height) - 1);
    }
    const RgbImage thumb = shrinkImage(full, 384, 216);
    const double sx = double(thumb.width) / full.width, sy = double(thumb.height) / full.height;
    if ((x1 - x0 + 1) * sx >= 8 && (y1 - y0 + 1) * sy >= 8) return {};
    return encodePng(zoomPicture(full, uint32_t(x0 + x1) / 2, uint32_t(y0 + y1) / 2, kCropW, kCropH, kGain,
                                 x0, y0, x1, y1));
}

void addScopes(std::vector<ReportPicture> &scopes, const Frame &frame, const StreamInfo &info,
               const std::string &why) {
    const Planes planes = toPlanes(frame);
    WaveformScope wave(512, 280, planes.bitDepth);
    wave.add(planes);
    VectorScope vec(280, planes.bitDepth, bt709Of(info));
    vec.add(planes);
    const std::string at = "frame " + std::to_string(frame.index) + " " + info.timecodeAt(frame.index);
    scopes.push_back(
        {"picture, " + at, int64_t(frame.index), encodePng(shrinkImage(rgbOf(frame), 498, 280)), {}});
    scopes.push_back(
        {"waveform, " + at + " (" + why + ")", int64_t(frame.index), encodePng(wave.render()), {}});
    scopes.push_back(
        {"vectorscope, " + at + " (" + why + ")", int64_t(frame.index), encodePng(vec.render()), {}});
}

std::string text(const Json &v) {
    return v.is_string() ? v.get<std::string>() : v.is_null() ? std::string("-") : v.dump();
}

} // namespace

QcReportCollector::QcReportCollector(std::string path, std::string input, const StreamInfo &info,
                                     const QCRECORD &config)
    : path_(std::move(path)), input_(std::move(input)), info_(info), config_(config) {
    // A report that cannot be written is refused before a long run, not after it.
    if (path_ != "-") {
        FILE *f = std::fopen(path_.c_str(), "wb");
        if (!f) throw Error("cannot create '" + path_ + "': " + std::strerror(errno));
        std::fclose(f);
    }
    for (const GraphDef &g : graphDefs())
        for (const char *k : g.keys) keys_.push_back(k);
    values_.resize(keys_.size());
    // About 12 thumbnails over a file of known length (and 100 small pictures for the cursor);
    // otherwise one every second, thinned as the file goes on.
    const auto every = [&](uint64_t n) {
        return info.frameCount ? std::max<uint64_t>(1, info.frameCount / n)
                               : std::max<uint64_t>(1, uint64_t(info.rate.value()));
    };
    strip_ = {every(12), 24, 200, 112, {}};
    cursor_ = {every(100), 200, 96, 54, {}};
}

void QcReportCollector::addFrame(const Json &j, const Frame &frame) {
    if (count_ == 0) firstFrame_ = frame.index;
    lastFrame_ = frame.index;
    ++count_;
    for (size_t i = 0; i < keys_.size(); ++i) {
        const std::string &k = keys_[i];
        const size_t dot = k.find('.');
        const std::string object = k.substr(0, dot), key = k.substr(dot + 1);
        double v = NAN;
        if (j.contains(object) && j[object].contains(key) && j[object][key].is_number())
            v = j[object][key].get<double>();
        values_[i].push_back(v);
    }
    RgbImage rgb; // converted once for the strip and the cursor pictures
    addPicture(strip_, frame, rgb);
    addPicture(cursor_, frame, rgb);
    if (std::find(scopeFrames_.begin(), scopeFrames_.end(), frame.index) != scopeFrames_.end())
        addScopes(scopes_, frame, info_, "chosen");
    // The middle frame's scopes when the length is known, so that no second pass has to read that far.
    if (scopeFrames_.empty() && info_.frameCount && count_ == info_.frameCount / 2 + 1) {
        addScopes(scopes_, frame, info_, "middle of the file");
        middleDone_ = true;
    }
}

void QcReportCollector::setScopeFrames(std::vector<uint64_t> frames) {
    scopeFrames_ = std::move(frames);
}

void QcReportCollector::addPicture(Pictures &list, const Frame &frame, RgbImage &rgb) {
    if ((frame.index - firstFrame_) % list.every != 0) return;
    if (list.pictures.size() >= list.max) {
        // Keep every other picture and take them half as often.
        std::vector<ReportPicture> kept;
        for (size_t i = 0; i < list.pictures.size(); i += 2) kept.push_back(std::move(list.pictures[i]));
        list.pictures = std::move(kept);
        list.every *= 2;
        if ((frame.index - firstFrame_) % list.every != 0) return;
    }
    if (rgb.rgb.empty()) rgb = rgbOf(frame);
    list.pictures.push_back({std::to_string(frame.index) + "  " + info_.timecodeAt(frame.index),
                             int64_t(frame.index),
                             encodePng(shrinkImage(rgb, list.width, list.height)),
                             {}});
}

void QcReportCollector::write(const Json &events, const Json &fileEvents,
                              const std::vector<std::string> &failKinds, const DeliveryProfile *profile,
                              bool failed, const std::string &rules,
                              const std::function<std::unique_ptr<FrameSource>()> &reopen,
                              const std::function<double(const std::string &)> &limitOf) {
    QcReport r;
    r.input = input_;
    r.timecode = info_.timecode;
    r.firstFrame = firstFrame_;
    r.frameCount = count_;
    r.rules = rules;
    const double fps = info_.rate.value();
    char duration[64];
    std::snprintf(duration, sizeof duration, "%.3f s (%llu frames)", fps > 0 ? count_ / fps : 0.0,
                  static_cast<unsigned long long>(count_));
    r.header = {
        {"file", input_},
        {"format", std::to_string(info_.width) + "x" + std::to_string(info_.height) + " " +
                       (info_.codec.empty() ? info_.pixelFormat : info_.codec + " " + info_.pixelFormat) +
                       " " + info_.chroma + " " + std::to_string(info_.bitDepth) + "-bit, " +
                       std::to_string(info_.rate.num) + "/" + std::to_string(info_.rate.den) + " fps, " +
                       info_.container},
        {"duration", duration},
        {"start timecode", info_.timecodeAt(0)},
        {"frames analysed", std::to_string(firstFrame_) + " - " + std::to_string(lastFrame_)}};

    // Events, and the decode findings that belong to a frame, on the timeline.
    auto addEvent = [&](const Json &e, const std::string &key, const std::string &label) {
        ReportEvent ev;
        ev.key = key;
        ev.label = label;
        ev.first = e.value("first", uint64_t(0));
        ev.last = e.value("last", ev.first);
        ev.firstTimecode = e.value("firstTimecode", info_.timecodeAt(ev.first));
        ev.lastTimecode = e.value("lastTimecode", info_.timecodeAt(ev.last));
        ev.detail = e.contains("detail") ? text(e["detail"]) : std::string();
        if (e.contains("severity") && e["severity"].is_string())
            ev.severity = e["severity"];
        else
            ev.severity =
                std::find(failKinds.begin(), failKinds.end(), key) != failKinds.end() ? "failure" : "warning";
        ev.value = e.contains("value") ? e["value"] : Json(nullptr);
        ev.limit = e.contains("limit") ? e["limit"] : Json(nullptr);
        ev.where = e.contains("where") ? e["where"] : Json(nullptr);
        r.events.push_back(std::move(ev));
    };
    for (const Json &e : events)
        addEvent(e, e.value("check", std::string("?")), e.value("label", std::string("?")));
    bool fileFailed = false;
    std::vector<std::string> metadataMessages;
    if (fileEvents.is_array())
        for (const Json &f : fileEvents) {
            const std::string kind = f.value("kind", f.value("check", std::string("decode")));
            if (kind == "metadata")
                metadataMessages.push_back(f.value("message", f.value("detail", std::string())));
            // A finding the event list already holds (same frame, same text) is not drawn twice.
            bool listed = false;
            for (const Json &e : events)
                listed = listed || (f.contains("frame") &&
                                    e.value("first", uint64_t(0)) == f.value("frame", uint64_t(0)) &&
                                    e.value("detail", std::string()) == f.value("detail", std::string("?")));
            if (!listed && f.contains("frame") && f["frame"].is_number()) {
                Json e = f;
                e["first"] = e["last"] = f["frame"];
                e["detail"] = f.value("detail", f.value("message", std::string()));
                addEvent(e, kind, kind);
            }
            fileFailed = true;
        }

    // The delivery profile as a table: every field the profile gives, what the file says, and
    // whether a metadata finding names it.
    if (profile) {
        r.haveChecks = true;
        std::vector<bool> named(metadataMessages.size(), false);
        auto row = [&](const std::string &field, const std::string &expected, const std::string &actual,
                       std::vector<std::string> prefixes) {
            bool pass = true;
            for (size_t k = 0; k < metadataMessages.size(); ++k)
                for (const std::string &p : prefixes)
                    if (metadataMessages[k].rfind(p, 0) == 0) pass = false, named[k] = true;
            r.checks.push_back({field, expected, actual, pass});
        };
        const DeliveryProfile &p = *profile;
        const StreamInfo &i = info_;
        if (p.width) row("width", std::to_string(*p.width), std::to_string(i.width), {"width "});
        if (p.height) row("height", std::to_string(*p.height), std::to_string(i.height), {"height "});
        if (p.frameRate)
            row("frame rate", std::to_string(p.frameRate->num) + "/" + std::to_string(p.frameRate->den),
                std::to_string(i.rate.num) + "/" + std::to_string(i.rate.den), {"frame rate "});
        if (p.scan)
            row("scan", *p.scan, i.interlace == Interlace::Progressive ? "progressive" : "interlaced",
                {"scan "});
        if (p.fieldOrder) row("field order", *p.fieldOrder, "", {"field order "});
        if (p.bitDepth)
            row("bit depth", std::to_string(*p.bitDepth), std::to_string(i.bitDepth), {"samples "});
        if (p.chroma) row("chroma", *p.chroma, i.chroma, {"samples ", "chroma "});
        if (p.pixelFormat) row("pixel format", *p.pixelFormat, i.pixelFormat, {"pixel format "});
        if (p.codec) row("codec", *p.codec, i.codec, {"codec "});
        if (p.codecTag) row("codec tag", *p.codecTag, "", {"codec tag "});
        if (p.colourPrimaries)
            row("colour primaries", std::to_string(*p.colourPrimaries), std::to_string(i.colourPrimaries),
                {"colour primaries "});
        if (p.transfer)
            row("transfer", std::to_string(*p.transfer), std::to_string(i.transfer), {"transfer "});
        if (p.matrix) row("matrix", std::to_string(*p.matrix), std::to_string(i.matrix), {"matrix "});
        if (p.range) row("range", *p.range, i.fullRange ? "full" : "limited", {"range "});
        if (p.startTimecode)
            row("start timecode", *p.startTimecode, i.haveStartTimecode ? i.timecodeAt(0) : "none",
                {"start timecode ", "no start timecode"});
        char d[32];
        std::snprintf(d, sizeof d, "%.3f s", i.durationSeconds);
        if (p.minDuration) row("minimum duration", std::to_string(*p.minDuration) + " s", d, {"duration "});
        if (p.maxDuration) row("maximum duration", std::to_string(*p.maxDuration) + " s", d, {"duration "});
        // Findings no row names stay visible as rows of their own.
        for (size_t k = 0; k < metadataMessages.size(); ++k)
            if (!named[k]) r.checks.push_back({"metadata", "", metadataMessages[k], false});
    }

    bool anyFailure = failed || fileFailed;
    for (const ReportEvent &e : r.events) anyFailure = anyFailure || e.severity == "failure";
    r.verdict = anyFailure ? "fail" : r.events.empty() ? "pass" : "warnings";

    // A graph none of whose values the run measured (the gamut share under the strict rules) is
    // named in the header instead of being drawn empty.
    std::string unmeasured;
    for (const GraphDef &g : graphDefs()) {
        bool any = false;
        for (const char *k : g.keys) {
            const std::vector<double> &v =
                values_[size_t(std::find(keys_.begin(), keys_.end(), k) - keys_.begin())];
            any = any || std::any_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
        }
        if (!any) {
            unmeasured += (unmeasured.empty() ? "" : "; ") + std::string(g.title);
            continue;
        }
        ReportGraph graph;
        graph.title = g.title;
        graph.steps = g.steps;
        for (const char *k : g.keys) {
            const size_t i = size_t(std::find(keys_.begin(), keys_.end(), k) - keys_.begin());
            graph.series.push_back({k, values_[i]});
        }
        for (const std::string l : g.limits) {
            const bool record = l.rfind("record:", 0) == 0, pse = l.rfind("pse:", 0) == 0;
            const double v = record    ? thresholdOf(config_, l.substr(7))
                             : pse     ? pseRuleOf(l.substr(4))
                             : limitOf ? limitOf(l)
                                       : NAN;
            if (std::isfinite(v)) graph.limits.push_back({record ? l.substr(7) : l, v});
        }
        r.graphs.push_back(std::move(graph));
    }
    if (!unmeasured.empty()) r.header.push_back({"not measured", unmeasured});
    r.strip = std::move(strip_.pictures);
    r.cursor = std::move(cursor_.pictures);
    r.scopes = std::move(scopes_);
    for (uint64_t f : scopeFrames_)
        if (f < firstFrame_ || f > lastFrame_ || count_ == 0)
            std::fprintf(stderr, "kxvideo qc: --report-frames: frame %llu is not among the analysed frames\n",
                         static_cast<unsigned long long>(f));

    // Evidence pictures (the first frame of each event, up to 60) and scopes, read in a second
    // pass when the input can be read again.
    constexpr size_t kMaxEvidence = 60, kMaxScopeEvents = 3;
    std::map<uint64_t, std::vector<size_t>> wanted;
    // File-level findings (metadata, a truncated file) have no picture to show.
    const auto fileLevel = [](const std::string &k) { return k == "metadata" || k == "truncated"; };
    for (size_t i = 0; i < r.events.size() && wanted.size() < kMaxEvidence; ++i)
        if (!fileLevel(r.events[i].key)) wanted[r.events[i].first].push_back(i);
    const bool wantMiddle = scopeFrames_.empty() && !middleDone_;
    const uint64_t middle = wantMiddle ? firstFrame_ + count_ / 2 : 0;
    std::unique_ptr<FrameSource> again = reopen ? reopen() : nullptr;
    if (again) {
        Frame frame;
        size_t scopeEvents = 0;
        const uint64_t lastWanted = std::max(middle, wanted.empty() ? 0 : wanted.rbegin()->first);
        while (again->next(frame)) {
            const auto it = wanted.find(frame.index);
            if (wantMiddle && frame.index == middle) addScopes(r.scopes, frame, info_, "middle of the file");
            if (it == wanted.end()) {
                if (frame.index >= lastWanted) break;
                continue;
            }
            const RgbImage full = rgbOf(frame);
            for (size_t e : it->second) {
                ReportEvent &ev = r.events[e];
                r.evidence.push_back(
                    {ev.label + ", frame " + std::to_string(ev.first) + " " + ev.firstTimecode,
                     int64_t(ev.first), encodePng(markedThumbnail(full, ev.where, 384, 216)),
                     zoomOf(full, ev.where)});
                ev.evidence = int(r.evidence.size() - 1);
            }
            const bool haveScopes =
                std::any_of(r.scopes.begin(), r.scopes.end(),
                            [&](const ReportPicture &p) { return p.frame == int64_t(frame.index); });
            if (scopeEvents < kMaxScopeEvents && !haveScopes) {
                addScopes(r.scopes, frame, info_, "first frame of " + r.events[it->second.front()].label);
                ++scopeEvents;
            }
            if (frame.index >= lastWanted) break;
        }
    }
    writeQcReport(path_, r);
}

} // namespace kxtool
