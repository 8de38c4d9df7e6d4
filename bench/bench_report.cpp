// The qc report's writer on a two-hour 25 fps run (180,000 frames). A page that `kxvideo qc
// --report` wrote for a real clip (KXV_BENCH_REPORT) is stretched to that length: its per-frame
// series repeated, its events repeated every two minutes (evidence pictures up to the 60 the tool
// keeps), its thumbnails spread over the two hours, its scopes kept, 200 pictures under the cursor
// (the most the tool keeps) cycled from the clip's. The page is written to
// KXV_BENCH_REPORT_OUT (default: a temporary file) so that its first view can be timed in a
// browser; the "bytes" counter is its size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "io/html_report.h"

namespace {

using kxtool::Json;

constexpr uint64_t kFrames = 180000, kEventEvery = 3000;
constexpr size_t kMaxEvidence = 60;

std::vector<uint8_t> unbase64(const std::string &text) {
    static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const size_t v = abc.find(c);
        if (v == std::string::npos) continue; // padding
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

std::vector<uint8_t> pngOf(const Json &src) {
    const std::string s = src.is_string() ? src.get<std::string>() : std::string();
    const size_t comma = s.find(',');
    return comma == std::string::npos ? std::vector<uint8_t>() : unbase64(s.substr(comma + 1));
}

kxtool::ReportPicture pictureOf(const Json &p, int64_t frame) {
    return {p.value("caption", std::string()), frame, pngOf(p["src"]),
            p.contains("zoom") ? pngOf(p["zoom"]) : std::vector<uint8_t>()};
}

Json pageData(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::stringstream s;
    s << f.rdbuf();
    const std::string page = s.str(), open = "id=\"kx-data\">";
    const size_t a = page.find(open), b = page.find("</script>", a);
    if (a == std::string::npos || b == std::string::npos) throw std::runtime_error(path + " is no qc report");
    return Json::parse(page.substr(a + open.size(), b - a - open.size()));
}

kxtool::QcReport stretched(const Json &d) {
    kxtool::QcReport r;
    r.input = "two hours, stretched from " + d.value("input", std::string());
    for (const Json &h : d["header"]) r.header.push_back({h[0], h[1]});
    r.rules = d.value("rules", std::string());
    r.verdict = d.value("verdict", std::string("pass"));
    r.frameCount = kFrames;
    const uint64_t clip = d["frames"].get<uint64_t>(), first = d["firstFrame"].get<uint64_t>();
    for (const Json &g : d["graphs"]) {
        kxtool::ReportGraph graph;
        graph.title = g["title"];
        graph.steps = g["steps"];
        for (const Json &l : g["limits"])
            if (l["value"].is_number()) graph.limits.push_back({l["label"], l["value"]});
        for (size_t i = 0; i < g["names"].size(); ++i) {
            const Json &v = g["data"]["series"][i];
            kxtool::ReportSeries series{g["names"][i], std::vector<double>(kFrames)};
            for (uint64_t n = 0; n < kFrames; ++n) {
                const Json &x = v[n % v.size()];
                series.values[n] = x.is_number() ? x.get<double>() : NAN;
            }
            graph.series.push_back(std::move(series));
        }
        r.graphs.push_back(std::move(graph));
    }
    for (uint64_t base = 0; base < kFrames; base += kEventEvery)
        for (const Json &e : d["events"]) {
            const uint64_t f0 = base + (e["first"].get<uint64_t>() - first) % kEventEvery;
            const uint64_t f1 =
                std::min(kFrames - 1, f0 + e["last"].get<uint64_t>() - e["first"].get<uint64_t>());
            kxtool::ReportEvent ev{e["check"], e["label"],  e["severity"], f0,         f1,         "",
                                   "",         e["detail"], e["value"],    e["limit"], e["where"], -1};
            const int source = e["evidence"].get<int>();
            if (source >= 0 && r.evidence.size() < kMaxEvidence) {
                r.evidence.push_back(pictureOf(d["evidence"][size_t(source)], int64_t(f0)));
                ev.evidence = int(r.evidence.size() - 1);
            }
            r.events.push_back(std::move(ev));
        }
    for (const Json &p : d["strip"])
        r.strip.push_back(pictureOf(p, int64_t((p["frame"].get<uint64_t>() - first) * kFrames / clip)));
    for (const Json &p : d["scopes"]) r.scopes.push_back(pictureOf(p, p["frame"]));
    // As many pictures under the cursor as the tool keeps at most (200), cycled from the clip's.
    for (size_t i = 0; i < 200 && !d["cursor"].empty(); ++i)
        r.cursor.push_back(pictureOf(d["cursor"][i % d["cursor"].size()], int64_t(i * (kFrames / 200))));
    return r;
}

void BM_TwoHourQcReport(benchmark::State &state) {
    const char *in = std::getenv("KXV_BENCH_REPORT");
    if (!in) {
        state.SkipWithError("KXV_BENCH_REPORT names no qc report page to stretch");
        return;
    }
    const kxtool::QcReport report = stretched(pageData(in));
    const char *outEnv = std::getenv("KXV_BENCH_REPORT_OUT");
    const std::string out = outEnv ? outEnv : "/tmp/kxv-bench-report.html";
    for (auto _ : state) kxtool::writeQcReport(out, report);
    std::ifstream f(out, std::ios::binary | std::ios::ate);
    state.counters["bytes"] = double(f.tellg());
    state.counters["events"] = double(report.events.size());
    if (!outEnv) std::remove(out.c_str());
}
BENCHMARK(BM_TwoHourQcReport)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
