// `kxvideo compare` end to end: the tool runs on sequences the test writes, and its figures are
// checked against values computed here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "metrics/ssim.h"
#include "std_reference.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct ToolRun {
    int status;
    std::string out, err;
};

// A path in double quotes, for the shell.
std::string inQuotes(const fs::path &p) {
    std::string s(1, '"');
    s += p.string();
    s += '"';
    return s;
}

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class CompareTool : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kxv_compare_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string &name) const { return dir_ / name; }

    // Runs the tool with `args` (and `input` on standard input when given).
    ToolRun run(const std::string &args, const std::string &input = "") const {
        const fs::path out = path("stdout.txt"), err = path("stderr.txt");
        std::string cmd = inQuotes(KXVIDEO_TOOL);
        cmd += ' ';
        cmd += args;
        cmd += " >";
        cmd += inQuotes(out);
        cmd += " 2>";
        cmd += inQuotes(err);
        if (!input.empty()) {
            cmd += " <";
            cmd += inQuotes(fs::path(input));
        }
        const int raw = std::system(cmd.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }

    json runJson(const std::string &args) const {
        const ToolRun r = run(args + " --json");
        EXPECT_EQ(r.status, 0) << r.err;
        return json::parse(r.out);
    }

    fs::path dir_;
};

// Planes of one frame: Y w x h, chroma (w >> sx) x (h >> sy) (sizes even here).
struct Picture {
    uint32_t w, h, sx, sy;
    std::vector<uint16_t> y, cb, cr;
    uint32_t cw() const { return w >> sx; }
    uint32_t ch() const { return h >> sy; }
};

Picture randomPicture(uint32_t w, uint32_t h, uint32_t sx, uint32_t sy, uint32_t seed, uint32_t peak) {
    Picture p{w, h, sx, sy, {}, {}, {}};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> d(1, peak - 1);
    p.y.resize(static_cast<size_t>(w) * h);
    p.cb.resize(static_cast<size_t>(p.cw()) * p.ch());
    p.cr.resize(p.cb.size());
    for (auto *plane : {&p.y, &p.cb, &p.cr})
        for (auto &s : *plane) s = static_cast<uint16_t>(d(rng));
    return p;
}

// A YUV4MPEG2 file of the pictures; tag is the colour space ("420jpeg", "422p10" ...), `extra`
// more header text (which moves where the samples start in the file).
void writeY4m(const fs::path &file, const std::vector<Picture> &frames, const std::string &tag, bool tenBit,
              const std::string &extra = "") {
    std::ofstream out(file, std::ios::binary);
    out << "YUV4MPEG2 W" << frames[0].w << " H" << frames[0].h << " F25:1 Ip A1:1 C" << tag << extra << "\n";
    for (const Picture &p : frames) {
        out << "FRAME\n";
        for (const auto *plane : {&p.y, &p.cb, &p.cr})
            for (uint16_t s : *plane) {
                out.put(static_cast<char>(s & 0xFF));
                if (tenBit) out.put(static_cast<char>(s >> 8));
            }
    }
}

TEST_F(CompareTool, IdenticalAndOffByOneSequences) {
    std::vector<Picture> ref, test;
    for (uint32_t i = 0; i < 3; ++i) {
        ref.push_back(randomPicture(64, 48, 1, 1, i, 255));
        test.push_back(ref.back());
        for (auto &s : test.back().y) ++s; // every luma sample one higher
    }
    writeY4m(path("ref.y4m"), ref, "420jpeg", false);
    writeY4m(path("test.y4m"), test, "420jpeg", false);

    // Identical planes: PSNR is infinite (null in JSON), SSIM 1.
    const json same = runJson("compare " + inQuotes(path("ref.y4m")) + " " + inQuotes(path("ref.y4m")) + "");
    EXPECT_EQ(same["frames"], 3);
    EXPECT_EQ(same["perFrame"].size(), 3u);
    for (const char *p : {"y", "cb", "cr"}) {
        EXPECT_TRUE(same["mean"]["psnr"][p].is_null());
        EXPECT_NEAR(same["mean"]["ssim"][p].get<double>(), 1.0, 1e-12);
        EXPECT_TRUE(same["mean"]["ms-ssim"][p].is_null()); // 64 x 48 is below the MS-SSIM minimum
    }
    const json off = runJson("compare " + inQuotes(path("ref.y4m")) + " " + inQuotes(path("test.y4m")) +
                             " --metrics psnr");
    EXPECT_FALSE(off["mean"].contains("ssim"));
    for (const auto &f : off["perFrame"]) {
        EXPECT_NEAR(f["psnr"]["y"].get<double>(), 10 * std::log10(65025.0), 1e-9);
        EXPECT_TRUE(f["psnr"]["cb"].is_null());
    }
    // Pooled over the planes: MSE 1 on Y, 0 on the chroma, weighted by area (4:1:1).
    EXPECT_NEAR(off["pooled"]["psnr"]["all"].get<double>(), 10 * std::log10(65025.0 / (4.0 / 6.0)), 1e-9);

    const ToolRun table = run("compare " + inQuotes(path("ref.y4m")) + " " + inQuotes(path("test.y4m")) + "");
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("PSNR Y"), std::string::npos);
    EXPECT_NE(table.out.find("pooled"), std::string::npos);
    EXPECT_NE(table.out.find("48.1308"), std::string::npos);
    EXPECT_NE(table.out.find("inf"), std::string::npos);
    EXPECT_NE(table.out.find("scikit-image"), std::string::npos); // which SSIM it is
}

// PSNR of deeper content uses the peak of its depth: a difference of 1 in 10-bit is
// 20 log10(1023) dB. The library's own SSIM still gets 16-bit planes of value x 64. The test
// file's samples start at an even and at an odd byte of the file (a header one byte longer), so
// that both the 16-bit words read in place and those copied out of odd positions are measured.
TEST_F(CompareTool, TenBitPsnrUsesTheTenBitPeak) {
    Picture ref = randomPicture(48, 32, 1, 0, 7, 1023);
    Picture test = ref;
    for (auto &s : test.y) ++s;
    std::vector<uint16_t> a(ref.y.size()), b(ref.y.size());
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<uint16_t>(ref.y[i] << 6);
        b[i] = static_cast<uint16_t>(test.y[i] << 6);
    }
    writeY4m(path("ref.y4m"), {ref}, "422p10", true);
    for (const char *extra : {"", " X1"}) {
        SCOPED_TRACE(std::string("test header extra '") + extra + "'");
        writeY4m(path("test.y4m"), {test}, "422p10", true, extra);
        const json r = runJson("compare " + inQuotes(path("ref.y4m")) + " " + inQuotes(path("test.y4m")) +
                               " --metrics psnr,kx-ssim");
        EXPECT_NEAR(r["mean"]["psnr"]["y"].get<double>(), 20 * std::log10(1023.0), 1e-9);
        EXPECT_TRUE(r["mean"]["psnr"]["cb"].is_null());
        EXPECT_EQ(r["layout"], "4:2:2 10-bit");
        EXPECT_EQ(r["mean"]["kx-ssim"]["y"].get<double>(),
                  static_cast<double>(kxv::metrics::ssimPlane16(a.data(), b.data(), 48, 32, 48, false)));
    }
}

// The Gaussian window of the library's own SSIM, which the tool reaches through the two-picture
// analysis, gives the plane SSIM with that window.
TEST_F(CompareTool, GaussianWindow) {
    const Picture ref = randomPicture(96, 64, 1, 1, 3, 255);
    Picture test = ref;
    std::mt19937 rng(4);
    for (auto *plane : {&test.y, &test.cb, &test.cr})
        for (auto &s : *plane)
            s = static_cast<uint16_t>(std::clamp<int>(s + static_cast<int>(rng() % 121) - 60, 0, 255));
    writeY4m(path("ref.y4m"), {ref}, "420jpeg", false);
    writeY4m(path("test.y4m"), {test}, "420jpeg", false);
    const json r = runJson("compare " + inQuotes(path("ref.y4m")) + " " + inQuotes(path("test.y4m")) +
                           " --gaussian --metrics kx-ssim");
    EXPECT_EQ(r["ssimWindow"], "gaussian");
    const std::vector<uint16_t> *a[3] = {&ref.y, &ref.cb, &ref.cr}, *b[3] = {&test.y, &test.cb, &test.cr};
    const uint32_t w[3] = {96, 48, 48}, h[3] = {64, 32, 32};
    const char *keys[3] = {"y", "cb", "cr"};
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> pa(a[i]->begin(), a[i]->end()), pb(b[i]->begin(), b[i]->end());
        const float expected = kxv::metrics::ssimPlane8(pa.data(), pb.data(), w[i], h[i], w[i], true);
        EXPECT_EQ(r["mean"]["kx-ssim"][keys[i]].get<double>(), static_cast<double>(expected)) << keys[i];
        EXPECT_LT(expected, 0.99f);
    }
}

// A raw UYVY file and a 4:2:2 YUV4MPEG2 file of the same pictures, one of them on standard input.
TEST_F(CompareTool, RawAndStandardInput) {
    const Picture p = randomPicture(32, 16, 1, 0, 9, 255);
    writeY4m(path("ref.y4m"), {p, p}, "422", false);
    {
        std::ofstream raw(path("test.uyvy"), std::ios::binary);
        for (int f = 0; f < 2; ++f)
            for (uint32_t y = 0; y < 16; ++y)
                for (uint32_t k = 0; k < 16; ++k) {
                    raw.put(static_cast<char>(p.cb[y * 16 + k]));
                    raw.put(static_cast<char>(p.y[y * 32 + 2 * k]));
                    raw.put(static_cast<char>(p.cr[y * 16 + k]));
                    raw.put(static_cast<char>(p.y[y * 32 + 2 * k + 1]));
                }
    }
    const json r =
        runJson("compare - " + inQuotes(path("test.uyvy")) + " --size 32x16 --format uyvy --metrics psnr" +
                " < " + inQuotes(path("ref.y4m")) + "");
    EXPECT_EQ(r["frames"], 2);
    for (const char *k : {"y", "cb", "cr"}) EXPECT_TRUE(r["mean"]["psnr"][k].is_null()); // identical
}

TEST_F(CompareTool, ThreadCountDoesNotChangeTheFigures) {
    std::vector<Picture> ref, test;
    for (uint32_t i = 0; i < 6; ++i) {
        ref.push_back(randomPicture(200, 180, 1, 1, 20 + i, 255));
        test.push_back(randomPicture(200, 180, 1, 1, 40 + i, 255));
    }
    writeY4m(path("ref.y4m"), ref, "420jpeg", false);
    writeY4m(path("test.y4m"), test, "420jpeg", false);
    const std::string args = "compare " + inQuotes(path("ref.y4m")) + " " + inQuotes(path("test.y4m")) + "";
    const json one = runJson(args + " --threads 1");
    const json four = runJson(args + " --threads 4");
    EXPECT_EQ(one, four);
    EXPECT_TRUE(one["perFrame"][5]["ms-ssim"]["y"].is_number()); // 200 x 180 luma is large enough
    // More threads than processors are refused politely (this used to abort the process).
    const ToolRun many = run(args + " --threads 50000 --metrics psnr --summary --json");
    EXPECT_EQ(many.status, 0) << many.err;
    EXPECT_NE(many.err.find("processors"), std::string::npos) << many.err;
}

// Each layout and depth: the tool's standard figures per plane against the definitions
// computed here in double precision on the planes the test wrote.
TEST_F(CompareTool, StandardFiguresInEveryLayout) {
    const struct {
        const char *tag;
        uint32_t sx, sy, peak;
        bool tenBit;
    } layouts[] = {{"420jpeg", 1, 1, 255, false},
                   {"422", 1, 0, 255, false},
                   {"444", 0, 0, 255, false},
                   {"420p10", 1, 1, 1023, true},
                   {"444p10", 0, 0, 1023, true}};
    for (const auto &l : layouts) {
        SCOPED_TRACE(l.tag);
        Picture ref = randomPicture(40, 28, l.sx, l.sy, 11, l.peak);
        // Smooth the random picture a little so that SSIM is not near 0.
        for (auto *plane : {&ref.y, &ref.cb, &ref.cr})
            for (size_t i = 1; i < plane->size(); ++i)
                (*plane)[i] = static_cast<uint16_t>(((*plane)[i] + (*plane)[i - 1]) / 2);
        Picture test = ref;
        std::mt19937 rng(12);
        for (auto *plane : {&test.y, &test.cb, &test.cr})
            for (auto &v : *plane)
                v = static_cast<uint16_t>(std::clamp<int>(v + static_cast<int>(rng() % (l.peak / 16 + 1)) -
                                                              static_cast<int>(l.peak / 32),
                                                          0, static_cast<int>(l.peak)));
        writeY4m(path("ref.y4m"), {ref}, l.tag, l.tenBit);
        writeY4m(path("test.y4m"), {test}, l.tag, l.tenBit);
        const json r = runJson("compare " + inQuotes(path("ref.y4m")) + " " + inQuotes(path("test.y4m")) +
                               " --metrics psnr,ssim");
        const std::vector<uint16_t> *a[3] = {&ref.y, &ref.cb, &ref.cr}, *b[3] = {&test.y, &test.cb, &test.cr};
        const int w[3] = {40, static_cast<int>(ref.cw()), static_cast<int>(ref.cw())};
        const int h[3] = {28, static_cast<int>(ref.ch()), static_cast<int>(ref.ch())};
        const char *keys[3] = {"y", "cb", "cr"};
        for (int i = 0; i < 3; ++i) {
            double sse = 0;
            for (size_t k = 0; k < a[i]->size(); ++k) sse += std::pow(double((*a[i])[k]) - (*b[i])[k], 2);
            const double psnr = 10 * std::log10(double(l.peak) * l.peak / (sse / a[i]->size()));
            EXPECT_NEAR(r["mean"]["psnr"][keys[i]].get<double>(), psnr, 1e-9) << keys[i];
            const double ssim =
                kxvtest::stdref::ssimMeans(kxvtest::stdref::image(a[i]->data(), w[i], h[i], w[i]),
                                           kxvtest::stdref::image(b[i]->data(), w[i], h[i], w[i]), l.peak)
                    .ssim;
            EXPECT_NEAR(r["mean"]["ssim"][keys[i]].get<double>(), ssim, 1e-4) << keys[i];
            EXPECT_LT(ssim, 0.995);
        }
    }
}

// Sequence figures over frames of rising noise: PSNR pooled from the mean MSE, the low tail by
// nearest rank, the worst frames lowest first; the same figures as CSV.
TEST_F(CompareTool, SequenceFiguresAndCsv) {
    std::vector<Picture> ref, test;
    std::vector<double> mse;
    for (uint32_t i = 0; i < 20; ++i) {
        ref.push_back(randomPicture(32, 16, 1, 1, 100 + i, 200));
        test.push_back(ref.back());
        // Frame i: luma sample k changed by (k % (i + 2)) - 0, so its MSE grows with i; frame
        // 13 gets the largest change.
        const int d = i == 13 ? 40 : static_cast<int>(i % 7) + 1;
        double sum = 0;
        for (auto &v : test.back().y) {
            v = static_cast<uint16_t>(v + d);
            sum += d * d;
        }
        mse.push_back(sum / test.back().y.size());
    }
    writeY4m(path("ref.y4m"), ref, "420jpeg", false);
    writeY4m(path("test.y4m"), test, "420jpeg", false);
    const std::string args = "compare " + inQuotes(path("ref.y4m")) + " " + inQuotes(path("test.y4m")) +
                             " --metrics psnr,ssim-8x8";
    const json r = runJson(args);
    double mseMean = 0, psnrMean = 0;
    std::vector<double> psnr;
    for (double m : mse) {
        mseMean += m / mse.size();
        psnr.push_back(10 * std::log10(65025.0 / m));
        psnrMean += psnr.back() / mse.size();
    }
    EXPECT_NEAR(r["pooled"]["psnr"]["y"].get<double>(), 10 * std::log10(65025.0 / mseMean), 1e-9);
    EXPECT_NEAR(r["mean"]["psnr"]["y"].get<double>(), psnrMean, 1e-9);
    std::vector<double> sorted = psnr;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NEAR(r["min"]["psnr"]["y"].get<double>(), sorted[0], 1e-9);
    EXPECT_NEAR(r["p1"]["psnr"]["y"].get<double>(), sorted[0], 1e-9); // ceil(0.2) = rank 1
    EXPECT_NEAR(r["p5"]["psnr"]["y"].get<double>(), sorted[0], 1e-9); // ceil(1.0) = rank 1
    ASSERT_EQ(r["worst"]["psnr"].size(), 5u);
    EXPECT_EQ(r["worst"]["psnr"][0]["frame"], 13);
    EXPECT_NEAR(r["worst"]["psnr"][1]["y"].get<double>(), sorted[1], 1e-9);
    EXPECT_TRUE(r["pooled"]["ssim-8x8"]["y"].is_number());

    const ToolRun csv = run(args + " --csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line,
              "frame,referenceFrame,timecode,psnr_y,psnr_cb,psnr_cr,ssim-8x8_y,ssim-8x8_cb,ssim-8x8_cr");
    int rows = 0;
    std::string pooled;
    while (std::getline(lines, line)) {
        ++rows;
        if (line.rfind("pooled,", 0) == 0) pooled = line;
        if (line.rfind("13,", 0) == 0) {
            const size_t at = line.find(',', line.find(',', line.find(',') + 1) + 1);
            EXPECT_NEAR(std::atof(line.c_str() + at + 1), psnr[13], 1e-6) << line;
        }
    }
    EXPECT_EQ(rows, 20 + 5); // the frames, then mean, pooled, min, p1, p5
    EXPECT_NEAR(std::atof(pooled.c_str() + std::string("pooled,,,").size()),
                10 * std::log10(65025.0 / mseMean), 1e-6);
}

// --offset aligns a test that starts later: the test is the reference from frame 2 on.
TEST_F(CompareTool, OffsetAlignsTheSequences) {
    std::vector<Picture> ref;
    for (uint32_t i = 0; i < 6; ++i) ref.push_back(randomPicture(32, 16, 1, 1, 60 + i, 255));
    const std::vector<Picture> test(ref.begin() + 2, ref.end());
    writeY4m(path("ref.y4m"), ref, "420jpeg", false);
    writeY4m(path("test.y4m"), test, "420jpeg", false);
    const std::string a = inQuotes(path("ref.y4m")), b = inQuotes(path("test.y4m"));
    const json aligned = runJson("compare " + a + " " + b + " --offset 2 --metrics psnr,ssim");
    EXPECT_EQ(aligned["frames"], 4);
    EXPECT_EQ(aligned["perFrame"][0]["referenceFrame"], 2);
    for (const auto &f : aligned["perFrame"]) {
        EXPECT_TRUE(f["psnr"]["y"].is_null()); // identical
        EXPECT_EQ(f["ssim"]["y"].get<double>(), 1.0);
    }
    const json reversed = runJson("compare " + b + " " + a + " --offset -2 --metrics psnr");
    EXPECT_EQ(reversed["frames"], 4);
    EXPECT_TRUE(reversed["pooled"]["psnr"]["y"].is_null());
    const json unaligned = runJson("compare " + a + " " + b + " --metrics psnr");
    EXPECT_TRUE(unaligned["pooled"]["psnr"]["y"].is_number());
    const ToolRun past = run("compare " + a + " " + b + " --offset 9");
    EXPECT_NE(past.status, 0);
    EXPECT_NE(past.err.find("--offset"), std::string::npos) << past.err;
}

// Against ffmpeg's psnr and ssim filters on the same files (skipped without ffmpeg).
TEST_F(CompareTool, AgreesWithFfmpegFilters) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    std::vector<Picture> ref, test;
    std::mt19937 rng(77);
    for (uint32_t i = 0; i < 3; ++i) {
        ref.push_back(randomPicture(176, 64, 1, 1, 80 + i, 255));
        for (auto *plane : {&ref.back().y, &ref.back().cb, &ref.back().cr})
            for (size_t k = 1; k < plane->size(); ++k)
                (*plane)[k] = static_cast<uint16_t>(((*plane)[k] + 3 * (*plane)[k - 1]) / 4);
        test.push_back(ref.back());
        for (auto *plane : {&test.back().y, &test.back().cb, &test.back().cr})
            for (auto &v : *plane)
                v = static_cast<uint16_t>(std::clamp<int>(
                    v + static_cast<int>(rng() % (3 + 4 * i)) - 1 - 2 * static_cast<int>(i), 0, 255));
    }
    writeY4m(path("ref.y4m"), ref, "420jpeg", false);
    writeY4m(path("test.y4m"), test, "420jpeg", false);
    const std::string a = inQuotes(path("ref.y4m")), b = inQuotes(path("test.y4m"));
    const std::string cmd = "ffmpeg -hide_banner -nostats -i " + b + " -i " + a +
                            " -lavfi \"[0][1]psnr;[0][1]ssim\" -f null - 2>&1";
    std::string log;
    {
        std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(cmd.c_str(), "r"), pclose);
        char buf[4096];
        size_t n;
        while (pipe && (n = fread(buf, 1, sizeof buf, pipe.get())) > 0) log.append(buf, n);
    }
    auto field = [&](const std::string &key) {
        const size_t at = log.rfind(key);
        return at == std::string::npos ? NAN : std::atof(log.c_str() + at + key.size());
    };
    const json r = runJson("compare " + a + " " + b + " --metrics psnr,ssim-8x8 --summary");
    EXPECT_NEAR(r["pooled"]["psnr"]["y"].get<double>(), field("PSNR y:"), 1e-5);
    EXPECT_NEAR(r["pooled"]["psnr"]["cb"].get<double>(), field(" u:"), 1e-5);
    EXPECT_NEAR(r["pooled"]["psnr"]["all"].get<double>(), field("average:"), 1e-5);
    EXPECT_NEAR(r["pooled"]["ssim-8x8"]["y"].get<double>(), field("SSIM Y:"), 1e-4);
    EXPECT_NEAR(r["pooled"]["ssim-8x8"]["cr"].get<double>(), field(" V:"), 1e-4);
    EXPECT_NEAR(r["pooled"]["ssim-8x8"]["all"].get<double>(), field("All:"), 1e-4);
    EXPECT_LT(r["pooled"]["ssim-8x8"]["y"].get<double>(), 0.999);
}

TEST_F(CompareTool, BadInputIsReported) {
    writeY4m(path("a.y4m"), {randomPicture(32, 16, 1, 1, 1, 255)}, "420jpeg", false);
    writeY4m(path("b.y4m"), {randomPicture(48, 16, 1, 1, 2, 255)}, "420jpeg", false);
    writeY4m(path("two.y4m"), {randomPicture(32, 16, 1, 1, 1, 255), randomPicture(32, 16, 1, 1, 3, 255)},
             "420jpeg", false);
    { std::ofstream(path("empty.raw"), std::ios::binary).put('\0'); }
    const std::string a = inQuotes(path("a.y4m"));
    const struct {
        std::string args, message;
    } cases[] = {
        {"compare " + a + " " + inQuotes(path("b.y4m")) + "", "same size"},
        {"compare " + a + " " + inQuotes(path("missing.y4m")) + "", "cannot open"},
        {"compare " + a + " " + inQuotes(path("empty.raw")) + "", "--size"},
        {"compare " + a + " " + a + " --metrics psnr,vmaf", "unknown metric"},
        {"compare - -", "standard input"},
    };
    for (const auto &c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
    // Sequences of different lengths: the common frames are compared, with a warning.
    const ToolRun r = run("compare " + a + " " + inQuotes(path("two.y4m")) + " --json");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("more frames"), std::string::npos) << r.err;
    EXPECT_EQ(json::parse(r.out)["frames"], 1);
}

} // namespace
