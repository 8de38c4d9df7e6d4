// kxvideo compare: quality metrics of Y, Cb and Cr between a reference and a test sequence,
// per frame and pooled over the sequence, with the low tail (minimum, 1 % and 5 % points) and
// the worst frames.
//
// Metrics (--metrics, comma-separated; the JSON and CSV keys are the names given):
//   psnr        PSNR from the MSE with the peak of the real depth (1023 for 10-bit), as FFmpeg's
//               psnr filter; pooled from the mean MSE over the frames
//   ssim        SSIM with the 11x11 Gaussian window at full resolution (Wang et al. 2004), as
//               scikit-image's structural_similarity computes it
//   ssim-8x8    SSIM on 8x8 windows of 4x4 blocks stepped by 4, as FFmpeg's ssim filter
//   ms-ssim     five-scale MS-SSIM of Wang, Simoncelli and Bovik (2003), their reference code
//   kx-ssim     the library's own SSIM (8x8 square window after decimating to about 256 lines;
//               --gaussian: 11x11 Gaussian window)
//   kx-ms-ssim  the library's own MS-SSIM (zero stabilising constants)
// Planes are measured at their own resolution (4:2:0 chroma stays 4:2:0). A test sequence in
// another layout or depth is resampled to the reference's (io/frame.h rules); RGB input is
// measured as Y'CbCr 4:4:4. The library's own metrics get deeper content as 16-bit planes of
// value x 64, as the library measures 10-bit pictures. Frames are measured on worker threads;
// the results do not depend on their number. Timecodes are the reference's (from its start
// timecode), also with --offset.
#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "command.h"
#include "compare_report.h"
#include "io/analysis_frame.h"
#include "io/cpus.h"
#include "io/ordered_work.h"
#include "io/report.h"
#include "kxvideo.h"

namespace kxtool {
namespace {

enum class Kind { Psnr, Ssim, SsimBlocks, Msssim, KxSsim, KxMsssim };

struct MetricInfo {
    const char *name;
    Kind kind;
    const char *title;   // table heading
    const char *variant; // what exactly is measured
};

const MetricInfo kMetricTable[] = {
    {"psnr", Kind::Psnr, "PSNR", "dB from the MSE, peak 2^depth - 1 (as FFmpeg psnr)"},
    {"ssim", Kind::Ssim, "SSIM",
     "11x11 Gaussian window (sigma 1.5), full resolution, valid positions (as scikit-image "
     "structural_similarity)"},
    {"ssim-8x8", Kind::SsimBlocks, "SSIM8x8", "8x8 windows of 4x4 blocks stepped by 4 (as FFmpeg ssim)"},
    {"ms-ssim", Kind::Msssim, "MS-SSIM", "5 scales, Wang-Simoncelli-Bovik 2003 reference code"},
    {"kx-ssim", Kind::KxSsim, "kxSSIM",
     "the library's own: 8x8 square window after decimation to ~256 lines"},
    {"kx-ms-ssim", Kind::KxMsssim, "kxMS-SSIM", "the library's own: 5 scales, zero stabilising constants"},
};
const struct {
    const char *alias, *name;
} kMetricAliases[] = {{"msssim", "ms-ssim"}, {"kx-msssim", "kx-ms-ssim"}, {"ssim8x8", "ssim-8x8"}};

const char *const kPlaneKeys[3] = {"y", "cb", "cr"};
const char *const kPlaneTitles[3] = {"Y", "Cb", "Cr"};

// One requested metric: the name as given (the output key) and what it measures.
struct Wanted {
    std::string key;
    const MetricInfo *info;
};

struct CompareOptions {
    std::string reference, test;
    InputOptions in;
    std::string metrics = "psnr,ssim,ms-ssim";
    bool gaussian = false;
    bool json = false;
    bool csv = false;
    bool summary = false;
    long long offset = 0;
    unsigned threads = 0;
    unsigned worst = 5;
    std::string report; // --report: the HTML report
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

// Three planes ready for the metric calls: 8-bit samples, or 16-bit samples of the real value
// (and, for the library's own metrics, a copy holding value x 64). They point into the frame
// itself when it already holds them that way (planar 8-bit frames in the measured layout),
// else into `store`.
struct MeasuredPlanes {
    bool eight = true;
    int depth = 8;
    uint32_t w[3] = {}, h[3] = {};
    const uint8_t *p8[3] = {};
    const uint16_t *p16[3] = {};
    std::vector<uint8_t> store8[3];
    std::vector<uint16_t> store16[3], shifted[3];
    Frame unpacked; // packed 4:2:2 input as planes, its buffer kept from frame to frame

    KxPlane plane(int i) const {
        return {eight ? static_cast<const void *>(p8[i]) : static_cast<const void *>(p16[i]), w[i], h[i],
                w[i], static_cast<uint32_t>(eight ? 8 : depth)};
    }
    // Value x 2^(16 - depth), for the library's own 16-bit calls.
    const uint16_t *scaled(int i) {
        if (depth == 16) return p16[i];
        if (shifted[i].empty()) {
            const size_t n = static_cast<size_t>(w[i]) * h[i];
            shifted[i].resize(n);
            for (size_t k = 0; k < n; ++k) shifted[i][k] = static_cast<uint16_t>(p16[i][k] << (16 - depth));
        }
        return shifted[i].data();
    }
};

void measuredPlanes(const Frame &frame, const Layout &target, MeasuredPlanes &m) {
    m.eight = target.depth <= 8;
    m.depth = target.depth;
    for (auto &s : m.shifted) s.clear();
    const uint32_t cw = (frame.width + (1u << target.shiftX) - 1) >> target.shiftX;
    const uint32_t ch = (frame.height + (1u << target.shiftY) - 1) >> target.shiftY;
    for (int i = 0; i < 3; ++i) {
        m.w[i] = i ? cw : frame.width;
        m.h[i] = i ? ch : frame.height;
    }
    const Frame *planar = &frame;
    // UYVY and v210 in their own layout: unpacked into the kept planar frame.
    if ((frame.format == PixelFormat::UYVY || frame.format == PixelFormat::V210) &&
        layoutOf(frame.format) == target) {
        fromAnalysisFrame(frame,
                          frame.format == PixelFormat::UYVY ? PixelFormat::YUV422P : PixelFormat::YUV422P10,
                          m.unpacked);
        planar = &m.unpacked;
    }
    if (formatInfo(planar->format).planar && planar->format != PixelFormat::GRAY8 &&
        layoutOf(planar->format) == target) {
        // Planar frames hold the three planes back to back, deeper samples as little-endian
        // 16-bit words: measured in place where the host reads them so (aligned, little-endian).
        const uint8_t *src = planar->bytes();
        const bool inPlace16 = std::endian::native == std::endian::little &&
                               reinterpret_cast<uintptr_t>(src) % alignof(uint16_t) == 0;
        for (int i = 0; i < 3; ++i) {
            const size_t n = static_cast<size_t>(m.w[i]) * m.h[i];
            if (m.eight) {
                m.p8[i] = src;
                src += n;
            } else if (inPlace16) {
                m.p16[i] = reinterpret_cast<const uint16_t *>(src);
                src += 2 * n;
            } else {
                m.store16[i].resize(n);
                for (size_t k = 0; k < n; ++k)
                    m.store16[i][k] = static_cast<uint16_t>(src[2 * k] | (src[2 * k + 1] << 8));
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
            m.store16[i] = *src[i];
            m.p16[i] = m.store16[i].data();
        }
    }
}

// The figures of one frame: per requested metric and plane, and the MSE of each plane (for
// pooling PSNR).
struct Scores {
    std::vector<std::array<double, 3>> v;
    std::array<double, 3> mse{NAN, NAN, NAN};
};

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
        // Each worker keeps its pictures from frame to frame.
        thread_local std::vector<Sample> a, b;
        a.assign(3 * n, 0);
        b.assign(3 * n, 0);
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

// A standard metric call's score, NaN where it fails.
template <typename Fn>
double standard(Fn &&fn, const KxPlane &a, const KxPlane &b) {
    double v = NAN;
    return fn(&a, &b, &v) == KX_STD_OK ? v : NAN;
}

Scores measure(MeasuredPlanes &ref, MeasuredPlanes &test, const std::vector<Wanted> &wanted, bool gaussian) {
    Scores s;
    s.v.assign(wanted.size(), {NAN, NAN, NAN});
    // SSIM and MS-SSIM together cost MS-SSIM alone (its first scale is the SSIM map).
    size_t ssimAt = wanted.size(), msssimAt = wanted.size();
    for (size_t m = 0; m < wanted.size(); ++m) {
        if (wanted[m].info->kind == Kind::Ssim) ssimAt = m;
        if (wanted[m].info->kind == Kind::Msssim) msssimAt = m;
    }
    const bool together = ssimAt < wanted.size() && msssimAt < wanted.size();
    for (int i = 0; i < 3; ++i) {
        const KxPlane a = ref.plane(i), b = test.plane(i);
        const uint32_t w = ref.w[i], h = ref.h[i];
        if (together) {
            double ssim = NAN, msssim = NAN;
            kxStdSSIMAndMSSSIM(&a, &b, &ssim, &msssim);
            s.v[ssimAt][i] = std::isfinite(ssim) ? ssim : NAN;
            s.v[msssimAt][i] = std::isfinite(msssim) ? msssim : NAN;
        }
        for (size_t m = 0; m < wanted.size(); ++m) {
            double &out = s.v[m][i];
            if (together && (m == ssimAt || m == msssimAt)) continue;
            switch (wanted[m].info->kind) {
            case Kind::Psnr: {
                uint64_t sse = 0;
                if (w && h && kxStdSSE(&a, &b, &sse) == KX_STD_OK) {
                    s.mse[i] = static_cast<double>(sse) / (static_cast<double>(w) * h);
                    out = kxStdPSNRFromMSE(s.mse[i], a.bitDepth);
                }
                break;
            }
            case Kind::Ssim:
                out = standard(kxStdSSIM, a, b);
                break;
            case Kind::SsimBlocks:
                out = standard(kxStdSSIMBlocks, a, b);
                break;
            case Kind::Msssim:
                out = standard(kxStdMSSSIM, a, b);
                break;
            case Kind::KxSsim:
                if (gaussian) break; // below, all planes at once
                if (ref.eight)
                    vqSSIM_8(ref.p8[i], test.p8[i], w, h, w, &out);
                else
                    vqSSIM_16(ref.scaled(i), test.scaled(i), w, h, w, &out);
                break;
            case Kind::KxMsssim:
                if (ref.eight)
                    vqMSSSIM_8(ref.p8[i], test.p8[i], w, h, w, &out);
                else
                    vqMSSSIM_16(ref.scaled(i), test.scaled(i), w, h, w, &out);
                break;
            }
            if (wanted[m].info->kind != Kind::Psnr && !std::isfinite(out)) out = NAN;
        }
    }
    for (size_t m = 0; m < wanted.size(); ++m) {
        if (wanted[m].info->kind != Kind::KxSsim || !gaussian) continue;
        if (ref.eight) {
            gaussianSsim(ref.p8, test.p8, ref.w, ref.h, s.v[m]);
        } else {
            const uint16_t *a[3] = {ref.scaled(0), ref.scaled(1), ref.scaled(2)};
            const uint16_t *b[3] = {test.scaled(0), test.scaled(1), test.scaled(2)};
            gaussianSsim(a, b, ref.w, ref.h, s.v[m]);
        }
    }
    return s;
}

std::vector<Wanted> parseMetrics(const std::string &list) {
    std::vector<Wanted> wanted;
    std::stringstream ss(list);
    std::string item;
    std::string known;
    for (const MetricInfo &m : kMetricTable) known += std::string(known.empty() ? "" : ", ") + m.name;
    while (std::getline(ss, item, ',')) {
        item.erase(std::remove_if(item.begin(), item.end(), [](unsigned char c) { return std::isspace(c); }),
                   item.end());
        std::transform(item.begin(), item.end(), item.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (item.empty()) continue;
        std::string name = item;
        for (const auto &a : kMetricAliases)
            if (name == a.alias) name = a.name;
        const MetricInfo *found = nullptr;
        for (const MetricInfo &m : kMetricTable)
            if (name == m.name) found = &m;
        if (!found) throw Error("unknown metric '" + item + "' (known: " + known + ")");
        if (std::none_of(wanted.begin(), wanted.end(), [&](const Wanted &w) { return w.key == item; }))
            wanted.push_back({item, found});
    }
    if (wanted.empty()) throw Error("no metric requested (use --metrics psnr,ssim,ms-ssim)");
    return wanted;
}

// Measures frame pairs on worker threads, each of which reads its next pair itself (under one
// lock, the sources being sequential) and measures it while the others read or measure: the
// samples are measured from the cache of the core that read them, and no frame is handed from
// one thread to another. Scores are kept by frame index. Starts as many of the asked workers as
// the system allows (at least one); each holds one pair of frames.
class Runner {
  public:
    Runner(FrameSource &ref, FrameSource &test, const Layout &layout, const std::vector<Wanted> &wanted,
           bool gaussian, unsigned threads)
        : ref_(ref), test_(test), layout_(layout), wanted_(wanted), gaussian_(gaussian) {
        for (unsigned i = 0; i < threads; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++running_;
            }
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error &) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    --running_;
                }
                if (workers_.empty()) throw Error("cannot start a worker thread");
                break;
            }
        }
    }
    ~Runner() {
        {
            std::lock_guard<std::mutex> lock(readMutex_);
            ended_ = true;
        }
        join();
    }
    // Waits for every pair, calling progress(measured) now and then; returns the scores in
    // frame order, or throws the first error a worker met (reading or measuring).
    template <typename Progress>
    std::vector<Scores> finish(Progress &&progress) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            while (running_ > 0) {
                done_.wait_for(lock, std::chrono::milliseconds(200));
                progress(measured_);
            }
        }
        join();
        if (error_) std::rethrow_exception(error_);
        return std::move(scores_);
    }
    // After finish: the pairs measured, and which source still had a frame at the end.
    uint64_t frames() const { return frames_; }
    bool refLeft() const { return refLeft_; }
    bool testLeft() const { return testLeft_; }

  private:
    void fail(std::exception_ptr error) {
        {
            std::lock_guard<std::mutex> lock(readMutex_);
            ended_ = true;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = error;
    }
    void work() {
        markFrameWorker(); // the other workers measure the other frames: no frame is split further
        Frame ref, test;
        MeasuredPlanes a, b;
        for (;;) {
            uint64_t index = 0;
            try {
                std::lock_guard<std::mutex> lock(readMutex_);
                if (ended_) break;
                const bool haveA = ref_.next(ref), haveB = test_.next(test);
                if (!haveA || !haveB) {
                    ended_ = true;
                    refLeft_ = haveA;
                    testLeft_ = haveB;
                    break;
                }
                index = frames_++;
            } catch (...) {
                fail(std::current_exception());
                break;
            }
            Scores scores;
            try {
                measuredPlanes(ref, layout_, a);
                measuredPlanes(test, layout_, b);
                scores = measure(a, b, wanted_, gaussian_);
                ref_.checkViewed(ref);
                test_.checkViewed(test);
            } catch (...) {
                fail(std::current_exception());
                break;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            if (scores_.size() <= index) scores_.resize(index + 1);
            scores_[index] = std::move(scores);
            ++measured_;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        done_.notify_all();
    }
    void join() {
        for (auto &t : workers_)
            if (t.joinable()) t.join();
    }
    FrameSource &ref_, &test_;
    const Layout layout_;
    const std::vector<Wanted> wanted_;
    const bool gaussian_;
    std::mutex readMutex_; // the sources, and what their reading found
    bool ended_ = false, refLeft_ = false, testLeft_ = false;
    uint64_t frames_ = 0;
    std::mutex mutex_; // the scores and the count of running workers
    std::condition_variable done_;
    std::vector<Scores> scores_;
    uint64_t measured_ = 0;
    size_t running_ = 0;
    std::exception_ptr error_;
    std::vector<std::thread> workers_;
};

Json number(double v) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

std::string cell(double v, Kind kind) {
    if (std::isinf(v) && v > 0) return "inf";
    if (!std::isfinite(v)) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, kind == Kind::Psnr ? "%.4f" : "%.6f", v);
    return buf;
}

// Sequence figures of one metric and plane. A metric that failed on any frame has none.
struct Summary {
    double mean = NAN, pooled = NAN, min = NAN, p1 = NAN, p5 = NAN;
};

// The p-th percentile by nearest rank (the lowest value at or below which p % of the frames lie).
double percentile(const std::vector<double> &sorted, double p) {
    if (sorted.empty()) return NAN;
    size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    rank = std::clamp<size_t>(rank, 1, sorted.size());
    return sorted[rank - 1];
}

struct SequenceFigures {
    std::vector<std::array<Summary, 3>> plane; // [metric][plane]
    std::vector<double> all;                   // pooled over the planes, weighted by their areas
    std::vector<std::vector<uint64_t>> worst;  // [metric]: frames with the lowest Y, lowest first
};

SequenceFigures summarise(const std::vector<Scores> &scores, const std::vector<Wanted> &wanted,
                          const MeasuredPlanes &geometry, int depth, unsigned worstCount) {
    SequenceFigures f;
    f.plane.resize(wanted.size());
    f.all.assign(wanted.size(), NAN);
    f.worst.resize(wanted.size());
    const double n = static_cast<double>(scores.size());
    double area[3], areaSum = 0;
    for (int p = 0; p < 3; ++p) areaSum += area[p] = static_cast<double>(geometry.w[p]) * geometry.h[p];
    for (size_t m = 0; m < wanted.size(); ++m) {
        const bool psnr = wanted[m].info->kind == Kind::Psnr;
        double allSum = 0;
        for (int p = 0; p < 3; ++p) {
            Summary &s = f.plane[m][p];
            std::vector<double> values;
            double sum = 0, mseSum = 0;
            for (const Scores &sc : scores) {
                values.push_back(sc.v[m][p]);
                sum += sc.v[m][p];
                mseSum += sc.mse[p];
            }
            s.mean = sum / n;
            s.pooled = psnr ? kxStdPSNRFromMSE(mseSum / n, static_cast<uint32_t>(depth)) : s.mean;
            allSum += (psnr ? mseSum / n : s.mean) * area[p];
            if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) continue;
            std::sort(values.begin(), values.end());
            s.min = values.front();
            s.p1 = percentile(values, 1);
            s.p5 = percentile(values, 5);
        }
        const double all = areaSum > 0 ? allSum / areaSum : NAN;
        f.all[m] = psnr ? kxStdPSNRFromMSE(all, static_cast<uint32_t>(depth)) : all;
        std::vector<uint64_t> order(scores.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        auto y = [&](uint64_t i) {
            const double v = scores[i].v[m][0];
            return std::isnan(v) ? INFINITY : v;
        };
        std::stable_sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) { return y(a) < y(b); });
        order.resize(std::min<size_t>(order.size(), worstCount));
        f.worst[m] = order;
    }
    return f;
}

int runCompare(const CompareOptions &o) {
    if (o.reference == "-" && o.test == "-") throw Error("only one of the two inputs can be standard input");
    if (o.json && o.csv) throw Error("--json and --csv cannot be combined");
    const std::vector<Wanted> wanted = parseMetrics(o.metrics);
    const RawOptions raw = o.in.raw();
    auto ref = openSource(o.reference, raw);
    auto test = openSource(o.test, raw);
    // Frames are measured where the files' bytes lie, without a copy, when they are mapped.
    ref->viewFileBytes();
    test->viewFileBytes();
    const StreamInfo &ri = ref->info(), &ti = test->info();
    if (ri.width != ti.width || ri.height != ti.height)
        throw Error("the reference is " + std::to_string(ri.width) + "x" + std::to_string(ri.height) +
                    " but the test is " + std::to_string(ti.width) + "x" + std::to_string(ti.height) +
                    ": pictures must be the same size");
    const Layout layout = layoutOf(ri.format);
    const unsigned processors = std::max(1u, processorCount());
    unsigned threads = o.threads ? o.threads : std::min(16u, processors);
    if (threads > processors) {
        std::fprintf(stderr, "kxvideo: warning: --threads %u is more than the %u processors; using %u\n",
                     threads, processors, processors);
        threads = processors;
    }
    // --offset N: the test starts at the reference's frame N (negative: the reference starts at
    // the test's frame -N). The frames before are read and dropped.
    const uint64_t skipRef = o.offset > 0 ? static_cast<uint64_t>(o.offset) : 0;
    const uint64_t skipTest = o.offset < 0 ? static_cast<uint64_t>(-o.offset) : 0;
    {
        Frame drop;
        for (uint64_t i = 0; i < skipRef; ++i)
            if (!ref->next(drop))
                throw Error("--offset " + std::to_string(o.offset) + " skips the whole reference");
        for (uint64_t i = 0; i < skipTest; ++i)
            if (!test->next(drop))
                throw Error("--offset " + std::to_string(o.offset) + " skips the whole test");
    }
    auto left = [](uint64_t count, uint64_t skip) { return count > skip ? count - skip : 0; };
    const uint64_t rc = ri.frameCount ? left(ri.frameCount, skipRef) : 0;
    const uint64_t tc = ti.frameCount ? left(ti.frameCount, skipTest) : 0;
    const uint64_t expected = rc && tc ? std::min(rc, tc) : std::max(rc, tc);
    Progress progress("compare", expected);
    Runner runner(*ref, *test, layout, wanted, o.gaussian, threads);
    const std::vector<Scores> scores = runner.finish([&](uint64_t measured) { progress.update(measured); });
    progress.finish();
    const uint64_t frames = runner.frames();
    const bool refLeft = runner.refLeft(), testLeft = runner.testLeft();
    if (frames == 0) throw Error("no frames to compare");
    if (refLeft || testLeft)
        std::fprintf(stderr,
                     "kxvideo: warning: the %s has more frames than the %s; compared the first %llu\n",
                     refLeft ? "reference" : "test", refLeft ? "test" : "reference",
                     static_cast<unsigned long long>(frames));

    // Plane sizes of the measured layout, for the area weights.
    MeasuredPlanes geometry;
    {
        const uint32_t cw = (ri.width + (1u << layout.shiftX) - 1) >> layout.shiftX;
        const uint32_t ch = (ri.height + (1u << layout.shiftY) - 1) >> layout.shiftY;
        geometry.w[0] = ri.width;
        geometry.h[0] = ri.height;
        geometry.w[1] = geometry.w[2] = cw;
        geometry.h[1] = geometry.h[2] = ch;
    }
    const SequenceFigures fig = summarise(scores, wanted, geometry, layout.depth, o.worst);
    auto refFrame = [&](uint64_t i) { return i + skipRef; };
    auto testFrame = [&](uint64_t i) { return i + skipTest; };

    // --report: the same scores as an HTML page.
    if (!o.report.empty()) {
        CompareReportInput rep;
        rep.reference = o.reference;
        rep.test = o.test;
        rep.raw = raw;
        rep.width = ri.width;
        rep.height = ri.height;
        rep.layout = layoutName(layout);
        rep.window = o.gaussian ? "gaussian" : "square";
        rep.timecode = ri.timecode;
        // Frame numbers are the test's, timecodes the reference's (as in the JSON).
        rep.timecode.start =
            ri.timecode.start + skipRef >= skipTest ? ri.timecode.start + skipRef - skipTest : 0;
        rep.skipReference = skipRef;
        rep.skipTest = skipTest;
        for (size_t m = 0; m < wanted.size(); ++m) {
            CompareReportInput::Metric metric;
            metric.title = wanted[m].info->title;
            metric.key = wanted[m].key;
            for (int p = 0; p < 3; ++p) {
                metric.pooled[p] = fig.plane[m][p].pooled;
                metric.mean[p] = fig.plane[m][p].mean;
                for (const Scores &s : scores) metric.perFrame[p].push_back(s.v[m][p]);
            }
            rep.metrics.push_back(std::move(metric));
        }
        writeCompareHtml(o.report, rep);
    }

    if (o.json) {
        Json doc;
        doc["reference"] = o.reference;
        doc["test"] = o.test;
        doc["width"] = ri.width;
        doc["height"] = ri.height;
        doc["layout"] = layoutName(layout);
        doc["frames"] = frames;
        doc["offset"] = o.offset;
        doc["ssimWindow"] = o.gaussian ? "gaussian" : "square";
        Json list = Json::array(), info;
        for (const Wanted &w : wanted) {
            list.push_back(w.key);
            info[w.key] = {{"metric", w.info->name}, {"variant", w.info->variant}};
        }
        doc["metrics"] = list;
        doc["metricInfo"] = info;
        auto group = [&](auto &&value, bool withAll) {
            Json g;
            for (size_t m = 0; m < wanted.size(); ++m) {
                Json planes;
                for (int p = 0; p < 3; ++p) planes[kPlaneKeys[p]] = number(value(m, p));
                if (withAll) planes["all"] = number(fig.all[m]);
                g[wanted[m].key] = planes;
            }
            return g;
        };
        doc["mean"] = group([&](size_t m, int p) { return fig.plane[m][p].mean; }, false);
        doc["pooled"] = group([&](size_t m, int p) { return fig.plane[m][p].pooled; }, true);
        doc["min"] = group([&](size_t m, int p) { return fig.plane[m][p].min; }, false);
        doc["p1"] = group([&](size_t m, int p) { return fig.plane[m][p].p1; }, false);
        doc["p5"] = group([&](size_t m, int p) { return fig.plane[m][p].p5; }, false);
        Json worst;
        for (size_t m = 0; m < wanted.size(); ++m) {
            Json w = Json::array();
            for (uint64_t i : fig.worst[m])
                w.push_back({{"frame", testFrame(i)}, {"y", number(scores[i].v[m][0])}});
            worst[wanted[m].key] = w;
        }
        doc["worst"] = worst;
        if (!o.summary) {
            Json perFrame = Json::array();
            for (size_t i = 0; i < scores.size(); ++i) {
                Json f;
                f["frame"] = testFrame(i);
                if (o.offset != 0) f["referenceFrame"] = refFrame(i);
                f["timecode"] = ri.timecodeAt(refFrame(i));
                const Json values = group([&](size_t m, int p) { return scores[i].v[m][p]; }, false);
                for (auto &[k, v] : values.items()) f[k] = v;
                perFrame.push_back(f);
            }
            doc["perFrame"] = perFrame;
        }
        writeJson("-", doc);
        return 0;
    }

    if (o.csv) {
        // One row per frame, then the sequence rows (mean, pooled, min, p1, p5) in the frame column.
        std::string header = "frame,referenceFrame,timecode";
        for (const Wanted &w : wanted)
            for (int p = 0; p < 3; ++p) header += "," + w.key + "_" + kPlaneKeys[p];
        std::printf("%s\n", header.c_str());
        auto csvCell = [](double v) {
            if (std::isinf(v)) return std::string(v > 0 ? "inf" : "-inf");
            if (!std::isfinite(v)) return std::string();
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.9g", v);
            return std::string(buf);
        };
        if (!o.summary)
            for (size_t i = 0; i < scores.size(); ++i) {
                std::string row = std::to_string(testFrame(i)) + "," + std::to_string(refFrame(i)) + "," +
                                  ri.timecodeAt(refFrame(i));
                for (size_t m = 0; m < wanted.size(); ++m)
                    for (int p = 0; p < 3; ++p) row += "," + csvCell(scores[i].v[m][p]);
                std::printf("%s\n", row.c_str());
            }
        const struct {
            const char *label;
            double Summary::*field;
        } rows[] = {{"mean", &Summary::mean},
                    {"pooled", &Summary::pooled},
                    {"min", &Summary::min},
                    {"p1", &Summary::p1},
                    {"p5", &Summary::p5}};
        for (const auto &r : rows) {
            std::string row = std::string(r.label) + ",,";
            for (size_t m = 0; m < wanted.size(); ++m)
                for (int p = 0; p < 3; ++p) row += "," + csvCell(fig.plane[m][p].*r.field);
            std::printf("%s\n", row.c_str());
        }
        return 0;
    }

    std::printf("reference %s, test %s: %ux%u %s, %llu frames", o.reference.c_str(), o.test.c_str(), ri.width,
                ri.height, layoutName(layout).c_str(), static_cast<unsigned long long>(frames));
    if (o.offset) std::printf(", offset %lld", o.offset);
    std::printf("\n");
    for (const Wanted &w : wanted) {
        std::string variant = w.info->variant;
        if (w.info->kind == Kind::KxSsim && o.gaussian) variant = "the library's own: 11x11 Gaussian window";
        std::printf("  %-11s %s\n", w.key.c_str(), variant.c_str());
    }
    std::string header = "frame   timecode    ";
    for (const Wanted &w : wanted)
        for (int p = 0; p < 3; ++p) {
            char buf[40];
            std::snprintf(buf, sizeof buf, " %12s",
                          (std::string(w.info->title) + " " + kPlaneTitles[p]).c_str());
            header += buf;
        }
    std::printf("%s\n", header.c_str());
    auto row = [&](const std::string &label, const std::string &tc, auto &&value) {
        std::printf("%-7s %-12s", label.c_str(), tc.c_str());
        for (size_t m = 0; m < wanted.size(); ++m)
            for (int p = 0; p < 3; ++p) std::printf(" %12s", cell(value(m, p), wanted[m].info->kind).c_str());
        std::printf("\n");
    };
    if (!o.summary)
        for (size_t i = 0; i < scores.size(); ++i)
            row(std::to_string(testFrame(i)), ri.timecodeAt(refFrame(i)),
                [&](size_t m, int p) { return scores[i].v[m][p]; });
    row("mean", "", [&](size_t m, int p) { return fig.plane[m][p].mean; });
    row("pooled", "", [&](size_t m, int p) { return fig.plane[m][p].pooled; });
    row("min", "", [&](size_t m, int p) { return fig.plane[m][p].min; });
    row("1%", "", [&](size_t m, int p) { return fig.plane[m][p].p1; });
    row("5%", "", [&](size_t m, int p) { return fig.plane[m][p].p5; });
    for (size_t m = 0; m < wanted.size(); ++m) {
        std::printf("%s all planes (area-weighted%s): %s; worst frames (Y):", wanted[m].key.c_str(),
                    wanted[m].info->kind == Kind::Psnr ? ", from the mean MSE" : "",
                    cell(fig.all[m], wanted[m].info->kind).c_str());
        for (uint64_t i : fig.worst[m])
            std::printf(" %llu (%s)", static_cast<unsigned long long>(testFrame(i)),
                        cell(scores[i].v[m][0], wanted[m].info->kind).c_str());
        std::printf("\n");
    }
    return 0;
}

const Registrar
    reg("compare", "Measure PSNR, SSIM and MS-SSIM of Y, Cb and Cr between two sequences", [](CLI::App &sub) {
        auto o = std::make_shared<CompareOptions>();
        sub.add_option("reference", o->reference, "reference sequence (raw, .y4m or - )")->required();
        sub.add_option("test", o->test, "test sequence (raw, .y4m or - )")->required();
        o->in.add(sub);
        sub.add_option(
               "--metrics", o->metrics,
               "metrics, comma-separated: psnr (from the MSE, peak of the real depth, as FFmpeg psnr); "
               "ssim (11x11 Gaussian window at full resolution, as scikit-image structural_similarity); "
               "ssim-8x8 (8x8 windows of 4x4 blocks, as FFmpeg ssim); ms-ssim (five scales, "
               "Wang-Simoncelli-Bovik 2003); kx-ssim, kx-ms-ssim (the library's own: SSIM after "
               "decimating to about 256 lines, MS-SSIM without stabilising constants)")
            ->capture_default_str();
        sub.add_flag("--gaussian", o->gaussian,
                     "kx-ssim with the 11x11 Gaussian window (default 8x8 square)");
        sub.add_option("--offset", o->offset,
                       "the test starts at this frame of the reference (negative: the reference starts at "
                       "this frame of the test)")
            ->capture_default_str();
        sub.add_option("--worst", o->worst, "how many worst frames to list per metric")
            ->capture_default_str();
        sub.add_flag("--summary", o->summary, "only the sequence figures, no per-frame rows");
        sub.add_flag("--json", o->json, "machine-readable output (JSON)");
        sub.add_flag("--csv", o->csv, "per-frame rows and the sequence figures as CSV");
        sub.add_option("--threads", o->threads,
                       "worker threads (default: one per processor, up to 16; at most the processors)");
        sub.add_option(
            "--report", o->report,
            "also write a self-contained HTML report (graphs, pooled and worst-frame figures, worst frames)");
        return [o] { return runCompare(*o); };
    });

} // namespace
} // namespace kxtool
