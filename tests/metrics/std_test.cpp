// Standard metrics: against scikit-image and FFmpeg run here on real photographs (skipped when
// they are missing), against the double-precision definitions of std_reference.h, the peaks of
// PSNR, the argument rules, and the AVX2 kernels against the portable ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kxvideo/host.h"
#include "kxvideo/metrics_std.h"
#include "metrics/std_dsp.h"
#include "metrics/std_metrics.h"
#include "platform/sysutil/sysutil.h"
#include "real_pictures.h"
#include "std_reference.h"

namespace {

namespace fs = std::filesystem;
using namespace kxv::metrics::std_;
using kxvtest::Plane16;
using kxvtest::Plane8;

bool haveAvx2() {
    return (kxv::detectedCPUFeatures() & kxv::kCpuAvx2) != 0;
}

// A photograph (grey) cropped to w x h from (x0, y0), scaled to `depth` bits (value x 2^(depth-8)
// plus a random low part, so that deep planes use their low bits).
Plane16 deepPhoto(const Plane8 &p, int depth, uint32_t seed) {
    Plane16 q;
    q.width = q.stride = p.width;
    q.height = p.height;
    std::mt19937 rng(seed);
    const int up = depth - 8;
    for (uint8_t v : p.samples)
        q.samples.push_back(static_cast<uint16_t>((v << up) | (up ? rng() % (1u << up) : 0)));
    return q;
}

// Uniform noise of +-amplitude, clamped to [0, peak].
template <typename Sample>
kxvtest::Plane<Sample> noisy(const kxvtest::Plane<Sample> &p, int amplitude, uint32_t peak, uint32_t seed) {
    kxvtest::Plane<Sample> q = p;
    std::mt19937 rng(seed);
    for (auto &v : q.samples) {
        const long n = static_cast<long>(v) + static_cast<long>(rng() % (2 * amplitude + 1)) - amplitude;
        v = static_cast<Sample>(n < 0 ? 0 : n > static_cast<long>(peak) ? peak : n);
    }
    return q;
}

template <typename Sample>
KxPlane view(const kxvtest::Plane<Sample> &p, uint32_t depth) {
    return {p.data(), p.width, p.height, p.stride, depth};
}

// One pair on disk for a peer tool.
struct PeerCase {
    std::string ref, test;
    uint32_t w, h, depth;
    double ours;
};

class TempDir {
  public:
    TempDir() : dir_(fs::temp_directory_path() / ("kxv_std_" + std::to_string(getpid()))) {
        fs::create_directories(dir_);
    }
    ~TempDir() { fs::remove_all(dir_); }
    template <typename Sample>
    std::string write(const std::string &name, const kxvtest::Plane<Sample> &p) const {
        const fs::path path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        for (uint32_t y = 0; y < p.height; ++y)
            out.write(reinterpret_cast<const char *>(p.data() + static_cast<size_t>(y) * p.stride),
                      static_cast<std::streamsize>(p.width * sizeof(Sample)));
        return path.string();
    }
    std::string path(const std::string &name) const { return (dir_ / name).string(); }

  private:
    fs::path dir_;
};

// "a3", "b3": a file name per pair (built without operator+, which GCC 12 misjudges here).
std::string fileName(char side, size_t i) {
    std::string s(1, side);
    s += std::to_string(i);
    return s;
}

bool haveSkimage() {
    return std::system("/usr/bin/python3 -c 'import skimage.metrics' >/dev/null 2>&1") == 0;
}

// The photographs and the pairs measured against the peers: noise of a few codes at 8, 10, 12
// and 16 bits.
struct PhotoPair {
    std::string label;
    Plane16 ref, test; // 16-bit containers; 8-bit pairs are narrowed for the 8-bit calls
    uint32_t depth;
};

std::vector<PhotoPair> photoPairs() {
    std::vector<PhotoPair> pairs;
    const struct {
        const char *name;
        int depth, amplitude;
    } table[] = {{"camera.png", 8, 10},
                 {"coffee.png", 8, 3},
                 {"astronaut.png", 10, 30},
                 {"chelsea.png", 12, 200},
                 {"moon.png", 16, 3000}};
    for (const auto &t : table) {
        const Plane8 p = kxvtest::real::photoGrey(t.name);
        if (p.width == 0) continue;
        const Plane16 ref = deepPhoto(p, t.depth, p.width);
        pairs.push_back({std::string(t.name) + " " + std::to_string(t.depth) + "-bit", ref,
                         noisy(ref, t.amplitude, (1u << t.depth) - 1, p.height),
                         static_cast<uint32_t>(t.depth)});
    }
    return pairs;
}

Plane8 narrow(const Plane16 &p) {
    Plane8 q;
    q.width = q.stride = p.width;
    q.height = p.height;
    for (uint16_t v : p.samples) q.samples.push_back(static_cast<uint8_t>(v));
    return q;
}

// Calls f(ref, test) with the right sample width for the pair's depth.
template <typename F>
int32_t measure(const PhotoPair &p, F &&f) {
    if (p.depth == 8) {
        const Plane8 a = narrow(p.ref), b = narrow(p.test);
        const KxPlane ka = view(a, 8), kb = view(b, 8);
        return f(ka, kb);
    }
    const KxPlane ka = view(p.ref, p.depth), kb = view(p.test, p.depth);
    return f(ka, kb);
}

TEST(StdMetrics, SsimAgreesWithScikitImage) {
    if (!haveSkimage()) GTEST_SKIP() << "/usr/bin/python3 with scikit-image is not installed";
    const auto pairs = photoPairs();
    ASSERT_FALSE(pairs.empty());
    TempDir dir;
    std::string script = "import numpy as np\nfrom skimage.metrics import structural_similarity as s\n";
    std::vector<double> ours;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const PhotoPair &p = pairs[i];
        double v = NAN;
        ASSERT_EQ(measure(p, [&](const KxPlane &a, const KxPlane &b) { return kxStdSSIM(&a, &b, &v); }), 0);
        ours.push_back(v);
        const std::string a = dir.write(fileName('a', i), p.ref), b = dir.write(fileName('b', i), p.test);
        char line[512];
        std::snprintf(
            line, sizeof line,
            "x=np.fromfile('%s',np.uint16).reshape(%u,%u)\ny=np.fromfile('%s',np.uint16).reshape(%u,%u)\n"
            "print('%%.9f' %% s(x,y,gaussian_weights=True,sigma=1.5,use_sample_covariance=False,"
            "data_range=%u))\n",
            a.c_str(), p.ref.height, p.ref.width, b.c_str(), p.ref.height, p.ref.width, (1u << p.depth) - 1);
        script += line;
    }
    { std::ofstream(dir.path("peer.py")) << script; }
    std::istringstream peer(kxvtest::real::runCommand("/usr/bin/python3 " + dir.path("peer.py")));
    for (size_t i = 0; i < pairs.size(); ++i) {
        double expected = NAN;
        ASSERT_TRUE(peer >> expected) << "no scikit-image figure for " << pairs[i].label;
        EXPECT_NEAR(ours[i], expected, 1e-4) << pairs[i].label;
        EXPECT_LT(expected, 0.999) << pairs[i].label;
    }
}

// The last line of ffmpeg's log that starts with `tag`.
std::string ffmpegSummary(const std::string &args, const std::string &tag) {
    std::istringstream log(
        kxvtest::real::runCommand("ffmpeg -hide_banner -nostats " + args + " -f null - 2>&1"));
    std::string line, found;
    while (std::getline(log, line))
        if (line.find(tag) != std::string::npos) found = line;
    return found;
}

double field(const std::string &line, const std::string &key) {
    const size_t at = line.find(key);
    return at == std::string::npos ? NAN : std::atof(line.c_str() + at + key.size());
}

TEST(StdMetrics, BlockSsimAndPsnrAgreeWithFfmpeg) {
    if (!kxvtest::real::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto pairs = photoPairs();
    ASSERT_FALSE(pairs.empty());
    TempDir dir;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const PhotoPair &p = pairs[i];
        SCOPED_TRACE(p.label);
        std::string format = "gray";
        if (p.depth > 8) format = p.depth == 16 ? "gray16le" : "gray" + std::to_string(p.depth) + "le";
        std::string a, b;
        if (p.depth == 8) {
            a = dir.write(fileName('a', i), narrow(p.ref));
            b = dir.write(fileName('b', i), narrow(p.test));
        } else {
            a = dir.write(fileName('a', i), p.ref);
            b = dir.write(fileName('b', i), p.test);
        }
        const std::string input = "-f rawvideo -pix_fmt " + format + " -s " + std::to_string(p.ref.width) +
                                  "x" + std::to_string(p.ref.height) + " -i ";
        // The first input is the filter's "main" (test), the second its reference.
        const std::string args = input + b + " " + input + a + " -lavfi ";
        double ssim = NAN, psnr = NAN;
        ASSERT_EQ(
            measure(p, [&](const KxPlane &x, const KxPlane &y) { return kxStdSSIMBlocks(&x, &y, &ssim); }),
            0);
        ASSERT_EQ(measure(p, [&](const KxPlane &x, const KxPlane &y) { return kxStdPSNR(&x, &y, &psnr); }),
                  0);
        // The filter's portable code (-cpuflags 0): its SSE4 row end drifts by about 1e-4 on
        // some widths (600: 0.973968 against 0.973853 of its own C code).
        const double peerSsim = field(ffmpegSummary("-cpuflags 0 " + args + "ssim", "SSIM Y:"), "SSIM Y:");
        const double peerPsnr = field(ffmpegSummary(args + "psnr", "PSNR y:"), "PSNR y:");
        EXPECT_NEAR(ssim, peerSsim, 2e-6);
        EXPECT_NEAR(psnr, peerPsnr, 1e-5 * peerPsnr);
    }
}

// MS-SSIM against the reference code's definition, on crops of the photographs.
TEST(StdMetrics, MsssimAgreesWithItsDefinition) {
    for (const auto &p : photoPairs()) {
        SCOPED_TRACE(p.label);
        // A crop with odd sides, so that the pyramid repeats edges.
        Plane16 a, b;
        a.width = b.width = a.stride = b.stride = 203;
        a.height = b.height = 177;
        for (uint32_t y = 0; y < 177; ++y)
            for (uint32_t x = 0; x < 203; ++x) {
                a.samples.push_back(p.ref.at(x + 100, y + 80));
                b.samples.push_back(p.test.at(x + 100, y + 80));
            }
        const double peak = (1u << p.depth) - 1;
        const double expected =
            kxvtest::stdref::msssim(kxvtest::stdref::image(a.data(), 203, 177, 203),
                                    kxvtest::stdref::image(b.data(), 203, 177, 203), peak);
        const PhotoPair crop{p.label, a, b, p.depth};
        double v = NAN, s = NAN;
        ASSERT_EQ(measure(crop, [&](const KxPlane &x, const KxPlane &y) { return kxStdMSSSIM(&x, &y, &v); }),
                  0);
        EXPECT_NEAR(v, expected, 1e-4);
        EXPECT_LT(expected, 0.9999);
        // The SSIM map at scale 1 of the same definition.
        ASSERT_EQ(measure(crop, [&](const KxPlane &x, const KxPlane &y) { return kxStdSSIM(&x, &y, &s); }),
                  0);
        EXPECT_NEAR(s,
                    kxvtest::stdref::ssimMeans(kxvtest::stdref::image(a.data(), 203, 177, 203),
                                               kxvtest::stdref::image(b.data(), 203, 177, 203), peak)
                        .ssim,
                    1e-4);
    }
}

TEST(StdMetrics, IdenticalPlanesScoreOne) {
    const Plane8 p = kxvtest::real::photoGrey("camera.png");
    ASSERT_GT(p.width, 0u);
    const KxPlane a = view(p, 8);
    double v = 0;
    EXPECT_EQ(kxStdSSIM(&a, &a, &v), 0);
    EXPECT_EQ(v, 1.0);
    EXPECT_EQ(kxStdMSSSIM(&a, &a, &v), 0);
    EXPECT_EQ(v, 1.0);
    EXPECT_EQ(kxStdSSIMBlocks(&a, &a, &v), 0);
    EXPECT_DOUBLE_EQ(v, 1.0);
    EXPECT_EQ(kxStdPSNR(&a, &a, &v), 0);
    EXPECT_TRUE(std::isinf(v) && v > 0);
}

// PSNR uses the peak of the real depth: a plane off by one everywhere has MSE 1 and PSNR
// 20 log10(2^depth - 1).
TEST(StdMetrics, PsnrPeakFollowsTheDepth) {
    const struct {
        uint32_t depth;
        double psnr;
    } table[] = {
        {8, 48.1308036086791}, {10, 60.1975126742432}, {12, 72.2450781219287}, {16, 96.3294660753050}};
    for (const auto &t : table) {
        SCOPED_TRACE(t.depth);
        EXPECT_NEAR(20 * std::log10(std::ldexp(1.0, static_cast<int>(t.depth)) - 1), t.psnr, 1e-9);
        const Plane16 a = kxvtest::flatPlane<uint16_t>(37, 5, 40, 100),
                      b = kxvtest::flatPlane<uint16_t>(37, 5, 40, 101);
        const Plane8 c = kxvtest::flatPlane<uint8_t>(37, 5, 40, 100),
                     d = kxvtest::flatPlane<uint8_t>(37, 5, 39, 101);
        const KxPlane x = t.depth == 8 ? view(c, 8) : view(a, t.depth),
                      y = t.depth == 8 ? view(d, 8) : view(b, t.depth);
        double v = 0;
        uint64_t sse = 0;
        EXPECT_EQ(kxStdPSNR(&x, &y, &v), 0);
        EXPECT_NEAR(v, t.psnr, 1e-9);
        EXPECT_EQ(kxStdSSE(&x, &y, &sse), 0);
        EXPECT_EQ(sse, 37u * 5u);
        EXPECT_NEAR(kxStdPSNRFromMSE(4.0, t.depth), t.psnr - 20 * std::log10(2.0), 1e-9);
    }
    EXPECT_TRUE(std::isinf(kxStdPSNRFromMSE(0.0, 10)));
    EXPECT_TRUE(std::isnan(kxStdPSNRFromMSE(-1.0, 10)));
    EXPECT_TRUE(std::isnan(kxStdPSNRFromMSE(1.0, 17)));
}

TEST(StdMetrics, ArgumentsAndSizes) {
    const Plane8 p = kxvtest::randomPlane<uint8_t>(200, 200, 203, 1, 0, 255);
    const Plane16 q = kxvtest::randomPlane<uint16_t>(200, 200, 200, 2, 0, 1023);
    const KxPlane good = view(p, 8), deep = view(q, 10);
    auto with = [](KxPlane k, uint32_t w, uint32_t h, uint32_t stride, uint32_t depth) {
        k.width = w;
        k.height = h;
        k.stride = stride;
        k.bitDepth = depth;
        return k;
    };
    const KxPlane noData{nullptr, 200, 200, 203, 8};
    const struct {
        const char *label;
        KxPlane a, b;
        int32_t ssim, blocks, msssim, psnr;
    } table[] = {
        {"good", good, good, 0, 0, 0, 0},
        {"no data", noData, good, -1, -1, -1, -1},
        {"sizes differ", good, with(good, 199, 200, 203, 8), -1, -1, -1, -1},
        {"depths differ", deep, with(deep, 200, 200, 200, 12), -1, -1, -1, -1},
        {"stride below width", with(good, 200, 200, 199, 8), with(good, 200, 200, 199, 8), -1, -1, -1, -1},
        {"depth 7", with(good, 200, 200, 203, 7), with(good, 200, 200, 203, 7), -1, -1, -1, -1},
        {"depth 17", with(deep, 200, 200, 200, 17), with(deep, 200, 200, 200, 17), -1, -1, -1, -1},
        {"side above 2^30", with(good, (1u << 30) + 1, 1, (1u << 30) + 1, 8),
         with(good, (1u << 30) + 1, 1, (1u << 30) + 1, 8), -1, -1, -1, -1},
        {"11 x 11", with(good, 11, 11, 203, 8), with(good, 11, 11, 203, 8), 0, 0, 1, 0},
        {"10 x 11", with(good, 10, 11, 203, 8), with(good, 10, 11, 203, 8), 1, 0, 1, 0},
        {"7 x 40", with(good, 7, 40, 203, 8), with(good, 7, 40, 203, 8), 1, 1, 1, 0},
        {"161 x 161", with(good, 161, 161, 203, 8), with(good, 161, 161, 203, 8), 0, 0, 0, 0},
        {"160 x 200", with(good, 160, 200, 203, 8), with(good, 160, 200, 203, 8), 0, 0, 1, 0},
        {"empty", with(good, 0, 0, 203, 8), with(good, 0, 0, 203, 8), 1, 1, 1, 1},
    };
    for (const auto &t : table) {
        SCOPED_TRACE(t.label);
        // A refused call writes nothing; a plane too small gets NaN.
        double v = 0;
        EXPECT_EQ(kxStdSSIM(&t.a, &t.b, &v), t.ssim);
        EXPECT_EQ(std::isnan(v), t.ssim > 0);
        EXPECT_EQ(kxStdSSIMBlocks(&t.a, &t.b, &v), t.blocks);
        v = 0;
        EXPECT_EQ(kxStdMSSSIM(&t.a, &t.b, &v), t.msssim);
        EXPECT_EQ(std::isnan(v), t.msssim > 0);
        EXPECT_EQ(kxStdPSNR(&t.a, &t.b, &v), t.psnr);
    }
    double v = 0, w = 0;
    EXPECT_EQ(kxStdSSIM(&good, &good, nullptr), -1);
    EXPECT_EQ(kxStdSSIMAndMSSSIM(&good, &good, nullptr, &v), -1);
    // Large enough for SSIM, not for MS-SSIM: SSIM still comes.
    const KxPlane mid = with(good, 100, 100, 203, 8);
    EXPECT_EQ(kxStdSSIMAndMSSSIM(&mid, &mid, &w, &v), 1);
    EXPECT_EQ(w, 1.0);
    EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(kxStdSSIM(nullptr, &good, &v), -1);
}

// The vector tables this processor can run: AVX2, and AVX2 with the AVX-512 window passes.
std::vector<std::pair<const char *, StdDsp>> vectorTables() {
    std::vector<std::pair<const char *, StdDsp>> tables;
    const uint32_t both = kxv::kCpuAvx2 | kxv::kCpuAvx512;
    if (haveAvx2()) tables.emplace_back("AVX2", dspFor(kxv::kCpuAvx2));
    if ((kxv::detectedCPUFeatures() & both) == both) tables.emplace_back("AVX-512", dspFor(both));
    return tables;
}

// Each vector kernel against the portable one at every width around its blocks of eight and
// sixteen.
TEST(StdKernels, VectorEntriesMatchThePortableOnes) {
    if (!haveAvx2()) GTEST_SKIP() << "no AVX2";
    for (const auto &[name, v] : vectorTables()) {
        SCOPED_TRACE(name);
        const StdDsp c = portableDsp();
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> value(-512.0f, 511.0f);
        std::vector<float> a(kStrip + 10), b(kStrip + 10);
        for (auto &x : a) x = value(rng);
        for (auto &x : b) x = value(rng);
        // Eleven rows of row sums of a plausible kind: means, then means of squares above them.
        const size_t slot = kStats * kStrip;
        std::vector<float> rowsData(11 * slot);
        const float *rows[11];
        for (int t = 0; t < 11; ++t) {
            float *r = rowsData.data() + t * slot;
            rows[t] = r;
            for (int x = 0; x < kStrip; ++x) {
                const float u = value(rng) / 2, w = u + value(rng) / 16;
                r[x] = u;
                r[kStrip + x] = w;
                r[2 * kStrip + x] = u * u + w * w + 90;
                r[3 * kStrip + x] = u * w + 20;
            }
        }
        const MapConstants k{512.0f, 104.6529f, 941.8761f};
        std::vector<int> widths;
        for (int n = 1; n <= 40; ++n) widths.push_back(n);
        for (int n = kStrip - 9; n <= kStrip; ++n) widths.push_back(n);
        for (int n : widths) {
            SCOPED_TRACE(n);
            std::vector<float> o1(slot, -1.0f), o2(slot, -1.0f);
            c.rowWindows(a.data(), b.data(), n, o1.data());
            v.rowWindows(a.data(), b.data(), n, o2.data());
            for (int s = 0; s < kStats; ++s)
                EXPECT_EQ(0, std::memcmp(o1.data() + s * kStrip, o2.data() + s * kStrip, n * sizeof(float)))
                    << s;
            // From samples: the same sums as from the centred floats.
            std::vector<uint8_t> u8a(n + 10), u8b(n + 10);
            std::vector<uint16_t> u16a(n + 10), u16b(n + 10);
            std::vector<float> fa(n + 10), fb(n + 10);
            for (int x = 0; x < n + 10; ++x) {
                u8a[x] = static_cast<uint8_t>(rng());
                u8b[x] = static_cast<uint8_t>(u8a[x] ^ (rng() % 16));
                u16a[x] = static_cast<uint16_t>(rng() % 1024);
                u16b[x] = static_cast<uint16_t>(rng() % 1024);
            }
            for (const StdDsp *d : {&c, &v}) {
                for (int x = 0; x < n + 10; ++x) {
                    fa[x] = static_cast<float>(u8a[x]) - 128.0f;
                    fb[x] = static_cast<float>(u8b[x]) - 128.0f;
                }
                c.rowWindows(fa.data(), fb.data(), n, o1.data());
                d->rowWindows8(u8a.data(), u8b.data(), 128.0f, n, o2.data());
                for (int s = 0; s < kStats; ++s)
                    EXPECT_EQ(0,
                              std::memcmp(o1.data() + s * kStrip, o2.data() + s * kStrip, n * sizeof(float)));
                for (int x = 0; x < n + 10; ++x) {
                    fa[x] = static_cast<float>(u16a[x]) - 512.0f;
                    fb[x] = static_cast<float>(u16b[x]) - 512.0f;
                }
                c.rowWindows(fa.data(), fb.data(), n, o1.data());
                d->rowWindows16(u16a.data(), u16b.data(), 512.0f, n, o2.data());
                for (int s = 0; s < kStats; ++s)
                    EXPECT_EQ(0,
                              std::memcmp(o1.data() + s * kStrip, o2.data() + s * kStrip, n * sizeof(float)));
            }
            for (int terms : {kTermSsim, kTermCs, kTermSsim | kTermCs}) {
                MapSums s1, s2;
                s1.ssim[2] = s2.ssim[2] = 0.25; // the sums carry on from earlier rows
                s1.cs[5] = s2.cs[5] = 0.5;
                c.columnTerms(rows, n, k, terms, s1);
                v.columnTerms(rows, n, k, terms, s2);
                EXPECT_EQ(0, std::memcmp(&s1, &s2, sizeof s1)) << "terms " << terms;
                EXPECT_EQ(s1.ssim[1] == 0.0, (terms & kTermSsim) == 0 || n < 2) << "terms " << terms;
                EXPECT_EQ(s1.cs[1] == 0.0, (terms & kTermCs) == 0 || n < 2) << "terms " << terms;
                // Two rows at once (rows 0..10 and 1..11; the twelfth is the first again).
                const float *twelve[12];
                for (int t = 0; t < 12; ++t) twelve[t] = rows[t % 11];
                c.columnTerms2(twelve, n, k, terms, s1);
                v.columnTerms2(twelve, n, k, terms, s2);
                EXPECT_EQ(0, std::memcmp(&s1, &s2, sizeof s1)) << "two rows, terms " << terms;
            }
            if (n > 40) continue;
            std::vector<uint8_t> a8(n), b8(n);
            std::vector<uint16_t> a16(n), b16(n);
            for (int x = 0; x < n; ++x) {
                a8[x] = static_cast<uint8_t>(rng());
                b8[x] = static_cast<uint8_t>(rng());
                a16[x] = static_cast<uint16_t>(rng());
                b16[x] = static_cast<uint16_t>(rng());
            }
            EXPECT_EQ(c.sse8(a8.data(), b8.data(), n), v.sse8(a8.data(), b8.data(), n));
            c.centre8(a8.data(), n, 128.0f, o1.data());
            v.centre8(a8.data(), n, 128.0f, o2.data());
            EXPECT_EQ(0, std::memcmp(o1.data(), o2.data(), n * sizeof(float)));
            EXPECT_EQ(o1[0], static_cast<float>(a8[0]) - 128.0f);
            c.centre16(a16.data(), n, 512.0f, o1.data());
            v.centre16(a16.data(), n, 512.0f, o2.data());
            EXPECT_EQ(0, std::memcmp(o1.data(), o2.data(), n * sizeof(float)));
            // n blocks of 4 x 4 from rows 4 n + 3 apart.
            std::vector<uint8_t> ra(4 * (4 * static_cast<size_t>(n) + 3)), rb(ra.size());
            for (auto &x : ra) x = static_cast<uint8_t>(rng());
            for (auto &x : rb) x = static_cast<uint8_t>(rng());
            std::vector<int32_t> k1(4 * n), k2(4 * n);
            const size_t rowStep = 4 * n + 3;
            c.blockSums8(ra.data(), rowStep, rb.data(), rowStep, n, k1.data(), k1.data() + n,
                         k1.data() + 2 * n, k1.data() + 3 * n);
            v.blockSums8(ra.data(), rowStep, rb.data(), rowStep, n, k2.data(), k2.data() + n,
                         k2.data() + 2 * n, k2.data() + 3 * n);
            EXPECT_EQ(k1, k2);
            int32_t first = 0; // the first block's sum of a, counted here
            for (size_t y = 0; y < 4; ++y)
                for (size_t x = 0; x < 4; ++x) first += ra[y * rowStep + x];
            EXPECT_EQ(k1[0], first);
            EXPECT_EQ(c.sse16(a16.data(), b16.data(), n), v.sse16(a16.data(), b16.data(), n));
        }
    }
}

// Whole planes through the dispatching exports: the feature mask picks the portable kernels.
TEST(StdKernels, DispatchGivesIdenticalScores) {
    if (!haveAvx2()) GTEST_SKIP() << "no AVX2";
    const struct {
        uint32_t w, h, depth;
    } sizes[] = {{161, 161, 8}, {203, 190, 8}, {250, 171, 10}, {178, 200, 16}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const uint32_t peak = (1u << s.depth) - 1;
        const Plane16 a16 = kxvtest::texturePlane<uint16_t>(s.w, s.h, s.w + 2, s.w, peak);
        const Plane16 b16 = kxvtest::degraded(a16, s.h, static_cast<int>(peak / 20), peak);
        const Plane8 a8 = kxvtest::texturePlane<uint8_t>(s.w, s.h, s.w + 1, s.w, 255);
        const Plane8 b8 = kxvtest::degraded(a8, s.h, 12, 255);
        const KxPlane x = s.depth == 8 ? view(a8, 8) : view(a16, s.depth);
        const KxPlane y = s.depth == 8 ? view(b8, 8) : view(b16, s.depth);
        // Every kernel the processor has, AVX2 without AVX-512, and the portable ones.
        const uint32_t masks[3] = {0xFFFFFFFFu, ~static_cast<uint32_t>(KX_CPU_AVX512), 0u};
        double r[3][4];
        uint64_t e[3];
        for (int pass = 0; pass < 3; ++pass) {
            kxSetCPUFeatureMask(masks[pass]);
            kxStdSSIM(&x, &y, &r[pass][0]);
            kxStdMSSSIM(&x, &y, &r[pass][1]);
            kxStdPSNR(&x, &y, &r[pass][2]);
            kxStdSSIMBlocks(&x, &y, &r[pass][3]);
            kxStdSSE(&x, &y, &e[pass]);
        }
        kxSetCPUFeatureMask(0xFFFFFFFFu);
        for (int m = 0; m < 4; ++m) {
            EXPECT_EQ(r[0][m], r[2][m]) << m;
            EXPECT_EQ(r[1][m], r[2][m]) << m;
        }
        EXPECT_EQ(e[1], e[2]);
        double both[2] = {0, 0};
        EXPECT_EQ(kxStdSSIMAndMSSSIM(&x, &y, &both[0], &both[1]), 0);
        EXPECT_EQ(both[0], r[0][0]);
        EXPECT_EQ(both[1], r[0][1]);
        EXPECT_EQ(e[0], e[1]);
        EXPECT_LT(r[0][0], 0.999);
    }
}

} // namespace
