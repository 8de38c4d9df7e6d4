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

// A YUV4MPEG2 file of the pictures; tag is the colour space ("420jpeg", "422p10" ...).
void writeY4m(const fs::path &file, const std::vector<Picture> &frames, const std::string &tag, bool tenBit) {
    std::ofstream out(file, std::ios::binary);
    out << "YUV4MPEG2 W" << frames[0].w << " H" << frames[0].h << " F25:1 Ip A1:1 C" << tag << "\n";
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
// 20 log10(1023) dB. The library's own SSIM still gets 16-bit planes of value x 64.
TEST_F(CompareTool, TenBitPsnrUsesTheTenBitPeak) {
    Picture ref = randomPicture(48, 32, 1, 0, 7, 1023);
    Picture test = ref;
    for (auto &s : test.y) ++s;
    writeY4m(path("ref.y4m"), {ref}, "422p10", true);
    writeY4m(path("test.y4m"), {test}, "422p10", true);
    const json r = runJson("compare " + inQuotes(path("ref.y4m")) + " " + inQuotes(path("test.y4m")) +
                           " --metrics psnr,kx-ssim");
    EXPECT_NEAR(r["mean"]["psnr"]["y"].get<double>(), 20 * std::log10(1023.0), 1e-9);
    EXPECT_TRUE(r["mean"]["psnr"]["cb"].is_null());
    EXPECT_EQ(r["layout"], "4:2:2 10-bit");
    std::vector<uint16_t> a(ref.y.size()), b(ref.y.size());
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<uint16_t>(ref.y[i] << 6);
        b[i] = static_cast<uint16_t>(test.y[i] << 6);
    }
    EXPECT_EQ(r["mean"]["kx-ssim"]["y"].get<double>(),
              static_cast<double>(kxv::metrics::ssimPlane16(a.data(), b.data(), 48, 32, 48, false)));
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
