// kxvideo demo: quality control of a built-in 1920 x 1080 sequence with planted defects.
//
// The frames are drawn with videoGen (colour bars, flat fields, luma ramps) and composed here;
// the sequence runs through the same engine as `kxvideo qc`. The report shows each planted
// defect with the events found at its frames, every event with the defect it belongs to, and the
// clean frames that raised nothing; demo-report.json in the current folder holds the same with
// the measures of every frame, and demo-out/ a picture of each planted defect and the scopes of
// the colour bars.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "io/png.h"
#include "qc_engine.h"
#include "qc_report.h"

namespace kxtool {
namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

// videoGen pattern codes.
constexpr uint32_t kBars75 = 0, kLumaRamp = 13, kBlack = 37, kWhite = 38, kCyan = 40, kMidGrey = 46,
                   kLightGrey = 47;

// A width x height picture of `pattern`, drawn by videoGen as 8-bit Cb Y Cr Y, top line first.
Frame generate(uint32_t pattern, uint32_t width, uint32_t height) {
    Frame f = Frame::make(PixelFormat::UYVY, width, height);
    KXBITMAPINFOHEADER h;
    std::memset(&h, 0, sizeof h);
    h.biSize = sizeof h;
    h.biWidth = static_cast<int32_t>(width);
    h.biHeight = -static_cast<int32_t>(height);
    h.biPlanes = 1;
    h.biBitCount = 16;
    h.biCompression = KX_FOURCC('2', 'v', 'u', 'y');
    if (videoGen(&h, f.data.data(), width, height, pattern, nullptr, 0, nullptr) == 0)
        throw Error("videoGen could not draw pattern " + std::to_string(pattern));
    return f;
}

// Copies `src` into `dst` with its top-left corner at (x, y); x is even (whole pixel pairs).
void paste(Frame &dst, const Frame &src, uint32_t x, uint32_t y) {
    const uint32_t rows = std::min(src.height, dst.height - y), cols = std::min(src.width, dst.width - x);
    for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(dst.row(y + r) + 2 * x, src.row(r), 2 * static_cast<size_t>(cols));
}

void setLuma(Frame &f, uint32_t x, uint32_t y, uint8_t v) {
    f.row(y)[2 * x + 1] = v;
}

// The programme: two scenes, each a grey field with a luma-ramp window moving across it. Window
// edges stay 8 columns off the 16-column coding grid, so that moving edges never look like blocks.
class Scenes {
  public:
    Scenes()
        : midGrey_(generate(kMidGrey, kWidth, kHeight)), lightGrey_(generate(kLightGrey, kWidth, kHeight)),
          ramp_(generate(kLumaRamp, 640, 540)), cyan_(generate(kCyan, 320, 240)) {}

    // Scene A at position p: the window 16 columns further right per step.
    Frame sceneA(uint32_t p) const {
        Frame f = midGrey_;
        paste(f, ramp_, 8 + 16 * p, 270);
        return f;
    }
    // Scene B at position p: a brighter field, the window moving left on the upper half, a cyan
    // patch below it.
    Frame sceneB(uint32_t p) const {
        Frame f = lightGrey_;
        paste(f, ramp_, 1208 - 16 * p, 120);
        paste(f, cyan_, 392, 760);
        return f;
    }
    // Scene A with its two fields taken `shift` columns of motion apart: interlaced content.
    Frame interlacedA(uint32_t p, uint32_t shift) const {
        Frame even = sceneA(p), odd = sceneA(p + shift);
        for (uint32_t y = 1; y < kHeight; y += 2) std::memcpy(even.row(y), odd.row(y), even.stride);
        return even;
    }

  private:
    Frame midGrey_, lightGrey_, ramp_, cyan_;
};

struct Planted {
    const char *name;
    uint64_t first, last; // frames carrying the defect
    uint32_t check;       // the event kind that is to find it (KXQC_EVENT_*)
    const char *how;      // how it was made
    uint64_t shown;       // the frame written to demo-out/
    const char *picture;  // its file name
};

// The sequence: 72 frames at 25 fps. The cuts into and out of black and the scene cut are flashes
// too (a large share of the picture changes by more than a tenth of the range); they are spaced so
// that no 30 frames hold three of them, and the burst starts 30 frames after the scene cut, so that
// only the burst is a flash risk.
const std::vector<Planted> &plantedDefects() {
    static const std::vector<Planted> planted = {
        {"colour bars", 0, 4, KXQC_EVENT_BARS, "75% bars from videoGen", 0, "colour-bars.png"},
        {"black stretch", 5, 9, KXQC_EVENT_BLACK, "five black frames", 5, "black-stretch.png"},
        {"line dropout", 14, 14, KXQC_EVENT_DROPOUT, "one black line across the picture", 14,
         "line-dropout.png"},
        {"stuck pixels", 16, 19, KXQC_EVENT_STUCK, "four white pixels fixed on the screen", 17,
         "stuck-pixels.png"},
        {"frozen stretch", 21, 24, KXQC_EVENT_FROZEN, "frame 20 repeated four times", 21,
         "frozen-stretch.png"},
        {"interlaced stretch", 27, 30, KXQC_EVENT_COMBING, "fields of each frame from different moments",
         28, "interlaced-stretch.png"},
        {"scene cut", 35, 35, KXQC_EVENT_SCENE, "cut from scene A to scene B", 35, "scene-cut.png"},
        {"flash burst", 64, 68, KXQC_EVENT_FLASH, "white, black, white, black, back to the scene", 64,
         "flash-burst.png"},
    };
    return planted;
}

constexpr uint64_t kFrames = 72;

Frame buildFrame(const Scenes &scenes, uint64_t n) {
    static const uint32_t stuck[4][2] = {{300, 150}, {900, 150}, {700, 950}, {1500, 950}};
    Frame f;
    if (n <= 4) {
        f = generate(kBars75, kWidth, kHeight);
    } else if (n <= 9 || n == 65 || n == 67) {
        f = generate(kBlack, kWidth, kHeight);
    } else if (n == 64 || n == 66) {
        f = generate(kWhite, kWidth, kHeight);
    } else if (n >= 21 && n <= 24) {
        f = scenes.sceneA(20 - 10); // frame 20 again
    } else if (n >= 27 && n <= 30) {
        // Fast motion, one field every 6 steps: each frame's odd field lies between its even field
        // and the next frame's (top field first).
        f = scenes.interlacedA(17 + 12 * static_cast<uint32_t>(n - 27), 6);
    } else if (n < 35) {
        f = scenes.sceneA(static_cast<uint32_t>(n < 27 ? n - 10 : n + 34));
    } else {
        f = scenes.sceneB(static_cast<uint32_t>(n - 35));
    }
    if (n == 14)
        for (uint32_t x = 0; x < kWidth; ++x) setLuma(f, x, 540, 16);
    if (n >= 16 && n <= 19)
        for (const auto &p : stuck) setLuma(f, p[0], p[1], 235);
    f.index = n;
    return f;
}

// Waveform and vectorscope of the colour-bar frame, as `kxvideo scope` draws them.
void writeBarScopes(const Frame &bars, const std::filesystem::path &out) {
    const struct {
        int32_t (*draw)(const void *, void *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                        uint32_t);
        const char *file;
    } scopes[] = {{vidtestWaveForm, "colour-bars-waveform.png"},
                  {vidtestVectorScope, "colour-bars-vectorscope.png"}};
    for (const auto &s : scopes) {
        Frame display = Frame::make(PixelFormat::BGRA, bars.width, bars.height);
        for (size_t i = 3; i < display.data.size(); i += 4) display.data[i] = 0xFF;
        if (s.draw(bars.data.data(), display.data.data(), KX_FOURCC('2', 'v', 'u', 'y'), 0, bars.width,
                   bars.height, 0, 0, KX_SCOPE_ALL_LINES) != 0)
            throw Error("the scopes rejected the colour-bar frame");
        writeFramePng((out / s.file).string(), display);
    }
}

std::string trimRight(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

bool overlaps(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
    return a0 <= b1 && b0 <= a1;
}

// The frames a defect affects: its own and the one after it (where the picture changes back).
bool touches(const Planted &p, const QcEvent &e) {
    return overlaps(p.first, p.last + 1, e.firstFrame, e.lastFrame);
}

// The sequence again, for the report's evidence pictures.
class DemoSource : public FrameSource {
  public:
    explicit DemoSource(const StreamInfo &info) { info_ = info; }
    bool next(Frame &frame) override {
        if (n_ >= kFrames) return false;
        frame = buildFrame(scenes_, n_++);
        return true;
    }

  private:
    Scenes scenes_;
    uint64_t n_ = 0;
};

StreamInfo demoInfo(const Rational &rate) {
    StreamInfo info;
    info.width = kWidth;
    info.height = kHeight;
    info.rate = rate;
    info.interlace = Interlace::Progressive;
    info.frameCount = kFrames;
    info.container = "built-in";
    info.pixelFormat = "uyvy422";
    info.durationSeconds = double(kFrames) / rate.value();
    info.timecode = TimecodeBase{rate, 0, false};
    return info;
}

int runDemo(const std::string &reportPath) {
    const Rational rate{25, 1};
    std::printf("KXVideo %s demo: quality control of a built-in %ux%u sequence, %llu frames at 25 fps\n",
                kxGetVersion(), kWidth, kHeight, static_cast<unsigned long long>(kFrames));
    std::printf(
        "(frames drawn with videoGen, analysed with kxqcThreadedVideoFrame as `kxvideo qc` does)\n\n");

    const Scenes scenes;
    QcSettingsText defaults;
    const QCRECORD config = qcBuildRecord(defaults, kWidth, kHeight);
    QcSequenceRunner runner(config);
    // The demo's defects last a few frames, shorter than the durations of the broadcast rules:
    // it judges them with the strict rules (every finding of the record).
    QcEventLayer layer("strict", rate);
    // --report: the HTML report of the run, with the scopes of the colour bars.
    const StreamInfo info = demoInfo(rate);
    std::unique_ptr<QcReportCollector> report;
    if (!reportPath.empty()) {
        report = std::make_unique<QcReportCollector>(reportPath, "kxvideo demo", info, config);
        report->setScopeFrames({0});
    }
    Json frames = Json::array();
    Progress progress("demo", kFrames);
    const std::filesystem::path out = "demo-out";
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) throw Error("cannot create the folder demo-out: " + ec.message());
    for (uint64_t n = 0; n < kFrames; ++n) {
        const Frame frame = buildFrame(scenes, n);
        for (const Planted &p : plantedDefects())
            if (p.shown == n) writeFramePng((out / p.picture).string(), frame);
        if (n == 0) writeBarScopes(frame, out);
        const QCRECORD &r = runner.analyse(frame);
        layer.push(r, n, runner.currentSurface(), runner.previousSurface());
        frames.push_back(qcFrameJson(r, n, frameTimecode(n, rate)));
        if (report) report->addFrame(frames.back(), frame);
        progress.update(n + 1);
    }
    progress.finish();
    const std::vector<QcEvent> events = layer.finish();
    const std::vector<Planted> &planted = plantedDefects();

    // Each planted defect and the events of its check at its frames: found when one touches it,
    // and how far the events' first and last frames lie from the defect's.
    constexpr uint64_t kBoundaryTolerance = 1;
    std::printf("Planted defects        frames   check               found\n");
    Json plantedJson = Json::array();
    size_t missed = 0, offBoundary = 0;
    for (const Planted &p : planted) {
        std::string found;
        Json foundJson = Json::array();
        uint64_t first = UINT64_MAX, last = 0;
        for (const QcEvent &e : events) {
            if (e.kind != p.check || !touches(p, e)) continue;
            first = std::min(first, e.firstFrame);
            last = std::max(last, e.lastFrame);
            found += (found.empty() ? "" : "; ") + qcFrameRange(e) +
                     (e.detail[0] ? " (" + std::string(e.detail) + ")" : "");
            foundJson.push_back({{"first", e.firstFrame}, {"last", e.lastFrame}, {"detail", std::string(e.detail)}});
        }
        const bool hit = !found.empty();
        const uint64_t startOff = hit ? (first > p.first ? first - p.first : p.first - first) : 0;
        const uint64_t endOff = hit ? (last > p.last ? last - p.last : p.last - last) : 0;
        const bool exact = hit && startOff == 0 && endOff == 0;
        if (!hit) ++missed;
        else if (std::max(startOff, endOff) > kBoundaryTolerance) ++offBoundary;
        if (hit && !exact)
            found += " [first frame " + std::to_string(startOff) + " off, last frame " + std::to_string(endOff) +
                     " off]";
        const std::string frames = p.first == p.last ? std::to_string(p.first)
                                                     : std::to_string(p.first) + "-" + std::to_string(p.last);
        std::printf("  %-20s %-8s %-19s %s\n", p.name, frames.c_str(), qcEventLabel(p.check),
                    hit ? found.c_str() : "NOT FOUND");
        plantedJson.push_back({{"defect", p.name},
                               {"first", p.first},
                               {"last", p.last},
                               {"made", p.how},
                               {"check", qcEventKey(p.check)},
                               {"found", hit},
                               {"exact", exact},
                               {"firstOff", startOff},
                               {"lastOff", endOff},
                               {"events", foundJson}});
    }

    // Every event, with the defect it belongs to.
    std::printf("\nEvents (as `kxvideo qc --rules strict` reports them)          planted defect\n");
    Json eventsJson = qcEventsJson(events, rate);
    size_t unexpected = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const QcEvent &e = events[i];
        // The defect whose frames the event overlaps, else the one it follows.
        const Planted *owner = nullptr;
        for (const Planted &p : planted)
            if (!owner && overlaps(p.first, p.last, e.firstFrame, e.lastFrame)) owner = &p;
        for (const Planted &p : planted)
            if (!owner && touches(p, e)) owner = &p;
        if (!owner) ++unexpected;
        const std::string tc =
            frameTimecode(e.firstFrame, rate) + (e.firstFrame == e.lastFrame ? "" : " - " + frameTimecode(e.lastFrame, rate));
        char line[256];
        std::snprintf(line, sizeof line, "  %-19s %-13s %-25s %-21s %s", qcEventLabel(e.kind),
                      qcFrameRange(e).c_str(), tc.c_str(), owner ? owner->name : "NOT PLANTED",
                      e.detail);
        std::printf("%s\n", trimRight(line).c_str());
        eventsJson[i]["plantedDefect"] = owner ? Json(owner->name) : Json(nullptr);
    }

    // Clean frames: outside every defect and the frame after it.
    std::vector<uint64_t> clean;
    for (uint64_t n = 0; n < kFrames; ++n) {
        bool inDefect = false;
        for (const Planted &p : planted) inDefect = inDefect || (n >= p.first && n <= p.last + 1);
        if (!inDefect) clean.push_back(n);
    }
    size_t noisy = 0;
    for (uint64_t n : clean)
        for (const QcEvent &e : events)
            if (n >= e.firstFrame && n <= e.lastFrame) {
                ++noisy;
                break;
            }
    std::printf("\nClean frames: %zu of %llu, %zu of them raised an event.\n", clean.size(),
                static_cast<unsigned long long>(kFrames), noisy);

    Json doc;
    doc["sequence"] = {{"width", kWidth}, {"height", kHeight}, {"frames", kFrames}, {"rate", "25/1"}};
    doc["planted"] = plantedJson;
    doc["events"] = eventsJson;
    doc["cleanFrames"] = {{"frames", clean}, {"withEvents", noisy}};
    doc["frames"] = frames;
    writeJson("demo-report.json", doc);
    if (report) {
        report->write(
            eventsJson, Json::array(), {}, nullptr, false, "strict",
            [&] { return std::make_unique<DemoSource>(info); },
            [&](const std::string &name) { return layer.limit(name); });
        std::printf("HTML report: %s\n", reportPath.c_str());
    }
    std::printf("Report with the measures of every frame: demo-report.json; pictures of the defects and the\n"
                "waveform and vectorscope of the bars: demo-out/\n");

    if (missed || offBoundary || unexpected || noisy) {
        std::fprintf(stderr,
                     "kxvideo demo: %zu planted defects not found, %zu found more than %llu frame off their "
                     "boundaries, %zu events not planted, %zu clean frames with events\n",
                     missed, offBoundary, static_cast<unsigned long long>(kBoundaryTolerance), unexpected, noisy);
        return 1;
    }
    size_t exactCount = 0;
    for (const Json &p : plantedJson) exactCount += p["exact"].get<bool>() ? 1 : 0;
    if (exactCount == planted.size())
        std::printf("Every planted defect was found at exactly its frames, and the clean frames raised nothing.\n");
    else
        std::printf("Every planted defect was found, %zu of %zu at exactly its frames and the others within %llu "
                    "frame of their boundaries; the clean frames raised nothing.\n",
                    exactCount, planted.size(), static_cast<unsigned long long>(kBoundaryTolerance));
    return 0;
}

const Registrar reg("demo", "Quality control of a built-in sequence with planted defects (no input needed)",
                    [](CLI::App &sub) {
                        auto report = std::make_shared<std::string>();
                        sub.add_option("--report", *report,
                                       "also write a self-contained HTML report of the run to this file");
                        return [report] { return runDemo(*report); };
                    });

} // namespace
} // namespace kxtool
