// kxvideo compare: PSNR, SSIM and MS-SSIM of Y, Cb and Cr between a reference and a test
// sequence, per frame and as means.
//
// Planes are measured at their own resolution (4:2:0 chroma stays 4:2:0). A test sequence in
// another layout or depth is resampled to the reference's (io/frame.h rules); RGB input is
// measured as Y'CbCr 4:4:4. 8-bit content is measured as 8-bit planes; deeper content as 16-bit
// planes holding value x 64, as the library measures 10-bit pictures, so PSNR is against 65535.
// Frames are measured on worker threads; the results do not depend on their number.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "command.h"
#include "io/cpus.h"
#include "io/report.h"
#include "kxvideo.h"

namespace kxtool {
namespace {

enum Metric { kPsnr, kSsim, kMsssim, kMetricCount };
const char *const kMetricKeys[kMetricCount] = {"psnr", "ssim", "msssim"};
const char *const kMetricTitles[kMetricCount] = {"PSNR", "SSIM", "MS-SSIM"};
const char *const kPlaneKeys[3] = {"y", "cb", "cr"};
const char *const kPlaneTitles[3] = {"Y", "Cb", "Cr"};

struct CompareOptions {
    std::string reference, test;
    InputOptions in;
    std::string metrics = "psnr,ssim,msssim";
    bool gaussian = false;
    bool json = false;
    bool summary = false;
    unsigned threads = 0;
};

// The layout every plane is measured in: the reference's chroma subsampling and depth.
struct Layout {
    int shiftX = 1, shiftY = 0, depth = 8;
    bool operator==(const Layout &) const = default;
};

Layout layoutOf(PixelFormat format) {
    const FormatInfo &fi = formatInfo(format);
    if (fi.rgb || format == PixelFormat::GRAY8) return {0, 0, 8};
    return {fi.chromaShiftX, fi.chromaShiftY, fi.bitDepth};
}

std::string layoutName(const Layout &l) {
    const char *chroma = l.shiftX == 0 ? "4:4:4" : l.shiftY == 0 ? "4:2:2" : "4:2:0";
    return std::string(chroma) + " " + std::to_string(l.depth) + "-bit";
}

// Three planes ready for the metric calls: 8-bit samples, or 16-bit samples holding value x 64.
// They point into the frame itself when it already holds them that way (planar 8-bit frames in
// the measured layout), else into `store`.
struct MeasuredPlanes {
    bool eight = true;
    uint32_t w[3] = {}, h[3] = {};
    const uint8_t *p8[3] = {};
    const uint16_t *p16[3] = {};
    std::vector<uint8_t> store8[3];
    std::vector<uint16_t> store16[3];
};

void measuredPlanes(const Frame &frame, const Layout &target, MeasuredPlanes &m) {
    m.eight = target.depth <= 8;
    const FormatInfo &fi = formatInfo(frame.format);
    const uint32_t cw = (frame.width + (1u << target.shiftX) - 1) >> target.shiftX;
    const uint32_t ch = (frame.height + (1u << target.shiftY) - 1) >> target.shiftY;
    for (int i = 0; i < 3; ++i) {
        m.w[i] = i ? cw : frame.width;
        m.h[i] = i ? ch : frame.height;
    }
    const int up = 16 - target.depth; // shift of deeper samples into 16 bits
    if (fi.planar && frame.format != PixelFormat::GRAY8 && layoutOf(frame.format) == target) {
        // Planar frames hold the three planes back to back.
        const uint8_t *src = frame.data.data();
        for (int i = 0; i < 3; ++i) {
            const size_t n = static_cast<size_t>(m.w[i]) * m.h[i];
            if (m.eight) {
                m.p8[i] = src;
                src += n;
            } else {
                m.store16[i].resize(n);
                for (size_t k = 0; k < n; ++k)
                    m.store16[i][k] = static_cast<uint16_t>((src[2 * k] | (src[2 * k + 1] << 8)) << up);
                m.p16[i] = m.store16[i].data();
                src += 2 * n;
            }
        }
        return;
    }
    Planes planes = toPlanes(frame);
    if (planes.chromaShiftX != target.shiftX || planes.chromaShiftY != target.shiftY ||
        planes.bitDepth != target.depth)
        planes = resamplePlanes(planes, target.shiftX, target.shiftY, target.depth);
    const std::vector<uint16_t> *src[3] = {&planes.y, &planes.cb, &planes.cr};
    for (int i = 0; i < 3; ++i) {
        if (m.eight) {
            m.store8[i].assign(src[i]->begin(), src[i]->end());
            m.p8[i] = m.store8[i].data();
        } else {
            m.store16[i].resize(src[i]->size());
            for (size_t k = 0; k < src[i]->size(); ++k)
                m.store16[i][k] = static_cast<uint16_t>((*src[i])[k] << up);
            m.p16[i] = m.store16[i].data();
        }
    }
}

using Scores = std::array<std::array<double, 3>, kMetricCount>; // [metric][plane]

// SSIM with the Gaussian window, which the library offers through kxVideoAnalyze: planes of one
// size are interleaved into a three-sample picture (missing planes are zero) and measured there.
template <typename Sample>
void gaussianSsim(const Sample *const ref[3], const Sample *const test[3], const uint32_t w[3],
                  const uint32_t h[3], std::array<double, 3> &out) {
    bool done[3] = {};
    for (int first = 0; first < 3; ++first) {
        if (done[first]) continue;
        int members[3] = {-1, -1, -1}, count = 0;
        for (int i = first; i < 3; ++i)
            if (!done[i] && w[i] == w[first] && h[i] == h[first]) {
                members[count++] = i;
                done[i] = true;
            }
        const size_t n = static_cast<size_t>(w[first]) * h[first];
        std::vector<Sample> a(3 * n, 0), b(3 * n, 0);
        // Picture plane k (1, 2, 3) is sample 3 - k of each pixel.
        for (int k = 0; k < count; ++k)
            for (size_t s = 0; s < n; ++s) {
                a[3 * s + 2 - k] = ref[members[k]][s];
                b[3 * s + 2 - k] = test[members[k]][s];
            }
        AnalyzeImage ia{}, ib{};
        ia.width = ib.width = w[first];
        ia.height = ib.height = h[first];
        ia.stride = ib.stride = 3 * w[first];
        if constexpr (sizeof(Sample) == 1) {
            ia.data8 = a.data();
            ib.data8 = b.data();
            ia.type = ib.type = KX_ANALYZE_RGB24;
        } else {
            ia.data16 = a.data();
            ib.data16 = b.data();
            ia.type = ib.type = KX_ANALYZE_RGB48;
        }
        AnalyzeResults r{};
        if (kxVideoAnalyze(&ia, &ib, KX_ANALYZE_SSIM_GAUSSIAN, &r) != 0)
            throw Error("the library refused the Gaussian SSIM measurement");
        for (int k = 0; k < count; ++k)
            out[members[k]] = (r.ssim.flags & (0x100u << k)) ? r.ssim.value[k] : NAN;
    }
}

Scores measure(const MeasuredPlanes &ref, const MeasuredPlanes &test,
               const std::array<bool, kMetricCount> &wanted, bool gaussian) {
    Scores s;
    for (auto &m : s) m.fill(NAN);
    for (int i = 0; i < 3; ++i) {
        const uint32_t w = ref.w[i], h = ref.h[i];
        if (ref.eight) {
            const uint8_t *a = ref.p8[i], *b = test.p8[i];
            if (wanted[kPsnr]) vqPSNR_8(a, b, w, h, w, &s[kPsnr][i]);
            if (wanted[kSsim] && !gaussian) vqSSIM_8(a, b, w, h, w, &s[kSsim][i]);
            if (wanted[kMsssim]) vqMSSSIM_8(a, b, w, h, w, &s[kMsssim][i]);
        } else {
            const uint16_t *a = ref.p16[i], *b = test.p16[i];
            if (wanted[kPsnr]) vqPSNR_16(a, b, w, h, w, &s[kPsnr][i]);
            if (wanted[kSsim] && !gaussian) vqSSIM_16(a, b, w, h, w, &s[kSsim][i]);
            if (wanted[kMsssim]) vqMSSSIM_16(a, b, w, h, w, &s[kMsssim][i]);
        }
    }
    if (wanted[kSsim] && gaussian) {
        if (ref.eight)
            gaussianSsim(ref.p8, test.p8, ref.w, ref.h, s[kSsim]);
        else
            gaussianSsim(ref.p16, test.p16, ref.w, ref.h, s[kSsim]);
    }
    return s;
}

std::array<bool, kMetricCount> parseMetrics(const std::string &list) {
    std::array<bool, kMetricCount> wanted{};
    std::stringstream ss(list);
    std::string item;
    bool any = false;
    while (std::getline(ss, item, ',')) {
        item.erase(std::remove_if(item.begin(), item.end(), [](unsigned char c) { return std::isspace(c); }),
                   item.end());
        std::transform(item.begin(), item.end(), item.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (item == "ms-ssim") item = "msssim";
        int found = -1;
        for (int m = 0; m < kMetricCount; ++m)
            if (item == kMetricKeys[m]) found = m;
        if (found < 0) throw Error("unknown metric '" + item + "' (known: psnr, ssim, msssim)");
        wanted[found] = any = true;
    }
    if (!any) throw Error("no metric requested (use --metrics psnr,ssim,msssim)");
    return wanted;
}

// One frame pair in flight.
struct Job {
    uint64_t index = 0;
    Frame ref, test;
};

// Reads frame pairs on the calling thread and measures them on `threads` workers; the scores
// are kept by frame index. Measured frames go back to a free list so that their buffers are
// read into again.
class Runner {
  public:
    Runner(const Layout &layout, const std::array<bool, kMetricCount> &wanted, bool gaussian,
           unsigned threads)
        : layout_(layout), wanted_(wanted), gaussian_(gaussian), limit_(2 * threads) {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    }
    ~Runner() { stop(); }
    Runner(const Runner &) = delete;
    Runner &operator=(const Runner &) = delete;

    // A job to read the next pair into, waiting while too many are in flight.
    std::unique_ptr<Job> take() {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return inFlight_ < limit_ || error_; });
        if (error_) std::rethrow_exception(error_);
        ++inFlight_;
        if (spare_.empty()) return std::make_unique<Job>();
        std::unique_ptr<Job> job = std::move(spare_.back());
        spare_.pop_back();
        return job;
    }
    void submit(std::unique_ptr<Job> job) {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(job));
        work_.notify_one();
    }
    void giveBack(std::unique_ptr<Job> job) {
        std::lock_guard<std::mutex> lock(mutex_);
        --inFlight_;
        spare_.push_back(std::move(job));
        room_.notify_all();
    }

    // Waits for every submitted pair; returns the scores in frame order.
    std::vector<Scores> finish() {
        stop();
        if (error_) std::rethrow_exception(error_);
        return std::move(scores_);
    }

    uint64_t measuredCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return measured_;
    }

  private:
    void work() {
        MeasuredPlanes a, b;
        for (;;) {
            std::unique_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_.wait(lock, [&] { return !queue_.empty() || stopping_; });
                if (queue_.empty()) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            Scores scores{};
            std::exception_ptr error;
            try {
                measuredPlanes(job->ref, layout_, a);
                measuredPlanes(job->test, layout_, b);
                scores = measure(a, b, wanted_, gaussian_);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex_);
            if (error && !error_) error_ = error;
            if (scores_.size() <= job->index) scores_.resize(job->index + 1);
            scores_[job->index] = scores;
            ++measured_;
            --inFlight_;
            spare_.push_back(std::move(job));
            room_.notify_all();
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (auto &t : workers_)
            if (t.joinable()) t.join();
    }

    const Layout layout_;
    const std::array<bool, kMetricCount> wanted_;
    const bool gaussian_;
    const size_t limit_;
    std::mutex mutex_;
    std::condition_variable work_, room_;
    std::deque<std::unique_ptr<Job>> queue_;
    std::vector<std::unique_ptr<Job>> spare_;
    std::vector<Scores> scores_;
    size_t inFlight_ = 0;
    uint64_t measured_ = 0;
    bool stopping_ = false;
    std::exception_ptr error_;
    std::vector<std::thread> workers_;
};

Json number(double v) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

std::string cell(double v, int metric) {
    if (!std::isfinite(v)) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, metric == kPsnr ? "%.4f" : "%.6f", v);
    return buf;
}

int runCompare(const CompareOptions &o) {
    if (o.reference == "-" && o.test == "-") throw Error("only one of the two inputs can be standard input");
    const std::array<bool, kMetricCount> wanted = parseMetrics(o.metrics);
    const RawOptions raw = o.in.raw();
    auto ref = openSource(o.reference, raw);
    auto test = openSource(o.test, raw);
    const StreamInfo &ri = ref->info(), &ti = test->info();
    if (ri.width != ti.width || ri.height != ti.height)
        throw Error("the reference is " + std::to_string(ri.width) + "x" + std::to_string(ri.height) +
                    " but the test is " + std::to_string(ti.width) + "x" + std::to_string(ti.height) +
                    ": pictures must be the same size");
    const Layout layout = layoutOf(ri.format);
    const unsigned threads =
        o.threads ? o.threads : std::max(1u, std::min(16u, processorCount()));
    uint64_t expected = ri.frameCount && ti.frameCount ? std::min(ri.frameCount, ti.frameCount)
                                                       : std::max(ri.frameCount, ti.frameCount);
    Progress progress("compare", expected);
    Runner runner(layout, wanted, o.gaussian, threads);
    uint64_t frames = 0;
    bool refLeft = false, testLeft = false;
    for (;;) {
        std::unique_ptr<Job> job = runner.take();
        const bool haveA = ref->next(job->ref), haveB = test->next(job->test);
        if (!haveA || !haveB) {
            refLeft = haveA;
            testLeft = haveB;
            runner.giveBack(std::move(job));
            break;
        }
        job->index = frames++;
        runner.submit(std::move(job));
        progress.update(runner.measuredCount());
    }
    const std::vector<Scores> scores = runner.finish();
    progress.finish();
    if (frames == 0) throw Error("no frames to compare");
    if (refLeft || testLeft)
        std::fprintf(stderr,
                     "kxvideo: warning: the %s has more frames than the %s; compared the first %llu\n",
                     refLeft ? "reference" : "test", refLeft ? "test" : "reference",
                     static_cast<unsigned long long>(frames));

    // Means over the frames; a metric that failed on any frame has no mean.
    Scores mean{};
    for (int m = 0; m < kMetricCount; ++m)
        for (int p = 0; p < 3; ++p) {
            double sum = 0;
            for (const Scores &s : scores) sum += s[m][p];
            mean[m][p] = sum / static_cast<double>(scores.size());
        }

    if (o.json) {
        Json doc;
        doc["reference"] = o.reference;
        doc["test"] = o.test;
        doc["width"] = ri.width;
        doc["height"] = ri.height;
        doc["layout"] = layoutName(layout);
        doc["frames"] = frames;
        doc["ssimWindow"] = o.gaussian ? "gaussian" : "square";
        Json list = Json::array();
        for (int m = 0; m < kMetricCount; ++m)
            if (wanted[m]) list.push_back(kMetricKeys[m]);
        doc["metrics"] = list;
        auto group = [&](const Scores &s) {
            Json g;
            for (int m = 0; m < kMetricCount; ++m) {
                if (!wanted[m]) continue;
                Json planes;
                for (int p = 0; p < 3; ++p) planes[kPlaneKeys[p]] = number(s[m][p]);
                g[kMetricKeys[m]] = planes;
            }
            return g;
        };
        doc["mean"] = group(mean);
        if (!o.summary) {
            Json perFrame = Json::array();
            for (size_t i = 0; i < scores.size(); ++i) {
                Json f;
                f["frame"] = i;
                f["timecode"] = ri.timecodeAt(i);
                const Json values = group(scores[i]);
                for (auto &[k, v] : values.items()) f[k] = v;
                perFrame.push_back(f);
            }
            doc["perFrame"] = perFrame;
        }
        writeJson("-", doc);
        return 0;
    }

    std::printf("reference %s, test %s: %ux%u %s, %llu frames, SSIM window %s\n", o.reference.c_str(),
                o.test.c_str(), ri.width, ri.height, layoutName(layout).c_str(),
                static_cast<unsigned long long>(frames), o.gaussian ? "11x11 Gaussian" : "8x8 square");
    std::string header = "frame   timecode    ";
    for (int m = 0; m < kMetricCount; ++m)
        if (wanted[m])
            for (int p = 0; p < 3; ++p) {
                char buf[32];
                std::snprintf(buf, sizeof buf, " %11s",
                              (std::string(kMetricTitles[m]) + " " + kPlaneTitles[p]).c_str());
                header += buf;
            }
    std::printf("%s\n", header.c_str());
    auto row = [&](const std::string &label, const std::string &tc, const Scores &s) {
        std::printf("%-7s %-12s", label.c_str(), tc.c_str());
        for (int m = 0; m < kMetricCount; ++m)
            if (wanted[m])
                for (int p = 0; p < 3; ++p) std::printf(" %11s", cell(s[m][p], m).c_str());
        std::printf("\n");
    };
    if (!o.summary)
        for (size_t i = 0; i < scores.size(); ++i) row(std::to_string(i), ri.timecodeAt(i), scores[i]);
    row("mean", "", mean);
    return 0;
}

const Registrar
    reg("compare", "Measure PSNR, SSIM and MS-SSIM of Y, Cb and Cr between two sequences", [](CLI::App &sub) {
        auto o = std::make_shared<CompareOptions>();
        sub.add_option("reference", o->reference, "reference sequence (raw, .y4m or - )")->required();
        sub.add_option("test", o->test, "test sequence (raw, .y4m or - )")->required();
        o->in.add(sub);
        sub.add_option("--metrics", o->metrics, "metrics to measure, comma-separated: psnr,ssim,msssim")
            ->capture_default_str();
        sub.add_flag("--gaussian", o->gaussian, "SSIM with the 11x11 Gaussian window (default 8x8 square)");
        sub.add_flag("--summary", o->summary, "only the means, no per-frame rows");
        sub.add_flag("--json", o->json, "machine-readable output");
        sub.add_option("--threads", o->threads, "worker threads (default: one per processor, up to 16)");
        return [o] { return runCompare(*o); };
    });

} // namespace
} // namespace kxtool
