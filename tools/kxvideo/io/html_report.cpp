#include "io/html_report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "io/frame.h"

namespace kxtool {

extern const unsigned char kUplotJs[];
extern const size_t kUplotJs_size;
extern const unsigned char kUplotCss[];
extern const size_t kUplotCss_size;
// The page's own style and script (io/html_report_page.cpp).
extern const char *const kReportCss;
extern const char *const kReportJs;

namespace {

Json number(double v) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

Json pictureJson(const ReportPicture &p) {
    Json j;
    j["caption"] = p.caption;
    j["frame"] = p.frame;
    j["src"] = p.png.empty() ? std::string() : "data:image/png;base64," + base64(p.png);
    if (!p.zoom.empty()) j["zoom"] = "data:image/png;base64," + base64(p.zoom);
    return j;
}

Json picturesJson(const std::vector<ReportPicture> &list) {
    Json a = Json::array();
    for (const ReportPicture &p : list) a.push_back(pictureJson(p));
    return a;
}

Json graphsJson(const std::vector<ReportGraph> &graphs, uint64_t firstFrame) {
    Json a = Json::array();
    for (const ReportGraph &g : graphs) {
        Json j;
        j["title"] = g.title;
        j["steps"] = g.steps;
        Json names = Json::array();
        for (const ReportSeries &s : g.series) names.push_back(s.name);
        j["names"] = names;
        Json limits = Json::array();
        for (const ReportLimit &l : g.limits)
            limits.push_back({{"label", l.label}, {"value", number(l.value)}});
        j["limits"] = limits;
        j["data"] = reduceSeries(g.series, firstFrame);
        a.push_back(std::move(j));
    }
    return a;
}

Json timecodeJson(const TimecodeBase &tc) {
    return {{"rate", std::to_string(tc.rate.num) + "/" + std::to_string(tc.rate.den)},
            {"fps", tc.rate.value()},
            {"start", tc.start},
            {"drop", tc.drop && dropFrameRate(tc.rate)}};
}

// JSON inside a script element: "</script" would end the element and "<!--" would change how it
// is parsed, so every '<' (only ever inside JSON strings) is written as its escape.
std::string scriptSafe(const std::string &json) {
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

std::string htmlEscape(const std::string &s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void writePage(const std::string &path, const std::string &title, const Json &data) {
    std::string page;
    page += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
    page +=
        "<meta name=\"viewport\" content=\"width=device-width\">\n<title>" + htmlEscape(title) + "</title>\n";
    page += "<style>";
    page.append(reinterpret_cast<const char *>(kUplotCss), kUplotCss_size);
    page += "</style>\n<style>";
    page += kReportCss;
    page += "</style>\n</head><body>\n<div id=\"app\"></div>\n";
    // Errors of the page's scripts are kept for whoever inspects the page.
    page +=
        "<script>window.kxErrors=[];window.addEventListener('error',function(e){window.kxErrors.push(String("
        "e.message))});</script>\n<script>";
    page.append(reinterpret_cast<const char *>(kUplotJs), kUplotJs_size);
    page += "</script>\n<script type=\"application/json\" id=\"kx-data\">";
    page += scriptSafe(data.dump());
    page += "</script>\n<script>";
    page += kReportJs;
    page += "</script>\n</body></html>\n";
    FILE *f = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (!f) throw Error("cannot create '" + path + "': " + std::strerror(errno));
    const bool ok = std::fwrite(page.data(), 1, page.size(), f) == page.size();
    const bool closed = f == stdout ? std::fflush(f) == 0 : std::fclose(f) == 0;
    if (!ok || !closed) throw Error("write error on '" + path + "'");
}

} // namespace

Json reduceSeries(const std::vector<ReportSeries> &series, uint64_t firstFrame, size_t points) {
    size_t n = 0;
    for (const ReportSeries &s : series) n = std::max(n, s.values.size());
    auto at = [](const ReportSeries &s, size_t i) {
        return i < s.values.size() ? s.values[i] : std::numeric_limits<double>::quiet_NaN();
    };
    Json out;
    Json x = Json::array();
    if (n <= points || points == 0) {
        Json all = Json::array();
        for (size_t i = 0; i < n; ++i) x.push_back(firstFrame + i);
        for (const ReportSeries &s : series) {
            Json v = Json::array();
            for (size_t i = 0; i < n; ++i) v.push_back(number(at(s, i)));
            all.push_back(std::move(v));
        }
        out["x"] = std::move(x);
        out["series"] = std::move(all);
        return out;
    }
    const size_t bucket = (n + points - 1) / points;
    for (size_t b = 0; b < n; b += bucket) x.push_back(firstFrame + b);
    Json mins = Json::array(), maxs = Json::array();
    for (const ReportSeries &s : series) {
        Json lo = Json::array(), hi = Json::array();
        for (size_t b = 0; b < n; b += bucket) {
            double mn = INFINITY, mx = -INFINITY;
            for (size_t i = b; i < std::min(n, b + bucket); ++i) {
                const double v = at(s, i);
                if (!std::isfinite(v)) continue;
                mn = std::min(mn, v);
                mx = std::max(mx, v);
            }
            lo.push_back(number(mn));
            hi.push_back(number(mx));
        }
        mins.push_back(std::move(lo));
        maxs.push_back(std::move(hi));
    }
    out["x"] = std::move(x);
    out["min"] = std::move(mins);
    out["max"] = std::move(maxs);
    out["bucket"] = bucket;
    return out;
}

Json qcReportData(const QcReport &r) {
    Json d;
    d["kind"] = "qc";
    d["input"] = r.input;
    Json header = Json::array();
    for (const auto &[k, v] : r.header) header.push_back({k, v});
    d["header"] = header;
    if (r.haveChecks) {
        Json checks = Json::array();
        for (const ReportCheck &c : r.checks)
            checks.push_back(
                {{"field", c.field}, {"expected", c.expected}, {"actual", c.actual}, {"pass", c.pass}});
        d["checks"] = checks;
    }
    d["rules"] = r.rules;
    d["verdict"] = r.verdict;
    d["timecode"] = timecodeJson(r.timecode);
    d["firstFrame"] = r.firstFrame;
    d["frames"] = r.frameCount;
    Json events = Json::array();
    for (const ReportEvent &e : r.events)
        events.push_back({{"check", e.key},
                          {"label", e.label},
                          {"severity", e.severity},
                          {"first", e.first},
                          {"last", e.last},
                          {"firstTimecode", e.firstTimecode},
                          {"lastTimecode", e.lastTimecode},
                          {"detail", e.detail},
                          {"value", e.value},
                          {"limit", e.limit},
                          {"where", e.where},
                          {"evidence", e.evidence}});
    d["events"] = events;
    d["graphs"] = graphsJson(r.graphs, r.firstFrame);
    d["strip"] = picturesJson(r.strip);
    d["cursor"] = picturesJson(r.cursor);
    d["evidence"] = picturesJson(r.evidence);
    d["scopes"] = picturesJson(r.scopes);
    return d;
}

Json compareReportData(const CompareReport &r) {
    Json d;
    d["kind"] = "compare";
    d["reference"] = r.reference;
    d["test"] = r.test;
    Json header = Json::array();
    for (const auto &[k, v] : r.header) header.push_back({k, v});
    d["header"] = header;
    d["timecode"] = timecodeJson(r.timecode);
    d["firstFrame"] = r.firstFrame;
    d["frames"] = r.frameCount;
    Json figures = Json::array();
    for (const CompareReport::Figure &f : r.figures)
        figures.push_back({{"metric", f.metric},
                           {"key", f.key},
                           {"plane", f.plane},
                           {"pooled", number(f.pooled)},
                           {"mean", number(f.mean)},
                           {"worst", number(f.worst)},
                           {"worstFrame", f.worstFrame}});
    d["figures"] = figures;
    d["graphs"] = graphsJson(r.graphs, r.firstFrame);
    Json worst = Json::array();
    for (const CompareReport::WorstRow &w : r.worst)
        worst.push_back({{"frame", w.frame},
                         {"why", w.why},
                         {"reference", pictureJson(w.reference)},
                         {"test", pictureJson(w.test)},
                         {"difference", pictureJson(w.difference)}});
    d["worst"] = worst;
    return d;
}

void writeQcReport(const std::string &path, const QcReport &report) {
    writePage(path, "kxvideo qc: " + report.input, qcReportData(report));
}

void writeCompareReport(const std::string &path, const CompareReport &report) {
    writePage(path, "kxvideo compare: " + report.reference + " / " + report.test, compareReportData(report));
}

RgbImage differencePicture(const RgbImage &a, const RgbImage &b, int gain) {
    if (a.width != b.width || a.height != b.height) throw Error("difference of pictures of two sizes");
    RgbImage out(a.width, a.height);
    for (size_t i = 0; i < a.rgb.size(); ++i)
        out.rgb[i] = uint8_t(std::min(255, std::abs(int(a.rgb[i]) - int(b.rgb[i])) * gain));
    return out;
}

RgbImage zoomPicture(const RgbImage &image, uint32_t cx, uint32_t cy, uint32_t cropW, uint32_t cropH,
                     uint32_t gain, int x0, int y0, int x1, int y1) {
    cropW = std::min(cropW, image.width), cropH = std::min(cropH, image.height);
    const uint32_t left = std::min(cx > cropW / 2 ? cx - cropW / 2 : 0, image.width - cropW);
    const uint32_t top = std::min(cy > cropH / 2 ? cy - cropH / 2 : 0, image.height - cropH);
    RgbImage out(cropW * gain, cropH * gain);
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x)
            std::memcpy(out.at(x, y), image.at(left + x / gain, top + y / gain), 3);
    // The outline runs one magnified pixel outside the spot, so that the spot itself stays as it is.
    const int64_t g = gain, a = (x0 - int64_t(left)) * g - 1, b = (x1 + 1 - int64_t(left)) * g,
                  c = (y0 - int64_t(top)) * g - 1, d = (y1 + 1 - int64_t(top)) * g;
    auto dot = [&](int64_t x, int64_t y) {
        if (x < 0 || y < 0 || x >= int64_t(out.width) || y >= int64_t(out.height)) return;
        uint8_t *p = out.at(uint32_t(x), uint32_t(y));
        p[0] = 255, p[1] = 40, p[2] = 40;
    };
    for (int64_t x = a; x <= b; ++x) dot(x, c), dot(x, d);
    for (int64_t y = c; y <= d; ++y) dot(a, y), dot(b, y);
    return out;
}

} // namespace kxtool
