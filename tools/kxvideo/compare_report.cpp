#include "compare_report.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "io/html_report.h"

namespace kxtool {
namespace {

const char *const kPlanes[3] = {"Y", "Cb", "Cr"};
// Differences are multiplied by this before display: an error of 2 codes shows as 32.
constexpr int kDifferenceGain = 16;

RgbImage rgbOf(const Frame &frame) {
    RgbImage img;
    img.width = frame.width;
    img.height = frame.height;
    img.rgb = toRGB24(frame);
    return img;
}

// Frames `wanted` of a source, in order, as R G B pictures.
std::vector<RgbImage> readFrames(const std::string &path, const RawOptions &raw, std::vector<uint64_t> wanted,
                                 uint64_t skip) {
    for (uint64_t &w : wanted) w += skip;
    std::vector<RgbImage> out(wanted.size());
    auto src = openSource(path, raw);
    Frame f;
    const uint64_t last = *std::max_element(wanted.begin(), wanted.end());
    while (src->next(f)) {
        for (size_t i = 0; i < wanted.size(); ++i)
            if (wanted[i] == f.index) out[i] = rgbOf(f);
        if (f.index >= last) break;
    }
    return out;
}

} // namespace

void writeCompareHtml(const std::string &path, const CompareReportInput &in) {
    CompareReport r;
    r.reference = in.reference;
    r.test = in.test;
    r.timecode = in.timecode;
    size_t frames = 0;
    for (const auto &m : in.metrics) frames = std::max(frames, m.perFrame[0].size());
    r.frameCount = frames;
    r.firstFrame = in.skipTest;
    r.header = {{"reference", in.reference},
                {"test", in.test},
                {"pictures", std::to_string(in.width) + "x" + std::to_string(in.height) + " " + in.layout},
                {"frames", std::to_string(frames)},
                {"kx-ssim window", in.window}};
    // The worst frame of each metric is its lowest score (PSNR in dB, SSIM and MS-SSIM alike).
    std::vector<std::pair<uint64_t, std::string>> worst;
    for (const auto &m : in.metrics) {
        ReportGraph g;
        g.title = m.title + " per frame";
        for (int p = 0; p < 3; ++p) {
            g.series.push_back({m.title + " " + kPlanes[p], m.perFrame[p]});
            CompareReport::Figure f;
            f.metric = m.title;
            f.key = m.key;
            f.plane = kPlanes[p];
            f.pooled = m.pooled[p];
            f.mean = m.mean[p];
            f.worst = NAN;
            uint64_t at = 0;
            for (size_t i = 0; i < m.perFrame[p].size(); ++i) {
                const double v = m.perFrame[p][i];
                if (std::isfinite(v) && !(v >= f.worst)) f.worst = v, at = i;
            }
            f.worstFrame = at + in.skipTest;
            if (p == 0 && std::isfinite(f.worst)) worst.push_back({at, "lowest " + m.title + " Y"});
            r.figures.push_back(f);
        }
        r.graphs.push_back(std::move(g));
    }
    // One row per distinct worst frame.
    std::vector<uint64_t> rows;
    std::vector<std::string> why;
    for (const auto &[frame, reason] : worst) {
        const auto it = std::find(rows.begin(), rows.end(), frame);
        if (it == rows.end()) {
            rows.push_back(frame);
            why.push_back(reason);
        } else {
            why[size_t(it - rows.begin())] += ", " + reason;
        }
    }
    if (!rows.empty() && in.reference != "-" && in.test != "-") {
        const std::vector<RgbImage> a = readFrames(in.reference, in.raw, rows, in.skipReference),
                                    b = readFrames(in.test, in.raw, rows, in.skipTest);
        for (size_t i = 0; i < rows.size(); ++i) {
            if (a[i].rgb.empty() || b[i].rgb.empty() || a[i].width != b[i].width ||
                a[i].height != b[i].height)
                continue;
            const RgbImage ra = shrinkImage(a[i], 640, 360), rb = shrinkImage(b[i], 640, 360);
            CompareReport::WorstRow w;
            w.frame = rows[i] + in.skipTest;
            w.why = why[i];
            w.reference = {"reference, frame " + std::to_string(rows[i] + in.skipReference),
                           int64_t(rows[i] + in.skipReference), encodePng(ra), {}};
            w.test = {"test, frame " + std::to_string(w.frame), int64_t(w.frame), encodePng(rb), {}};
            // The difference is taken at full size, then reduced, so that fine errors stay visible.
            w.difference = {"difference x" + std::to_string(kDifferenceGain), int64_t(w.frame),
                            encodePng(shrinkImage(differencePicture(a[i], b[i], kDifferenceGain), 640, 360)), {}};
            r.worst.push_back(std::move(w));
        }
    }
    writeCompareReport(path, r);
}

} // namespace kxtool
