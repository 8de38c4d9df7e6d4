// The HTML report writer's data (series reduction, embedding) and the drawn scopes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "io/html_report.h"
#include "io/scope_draw.h"

namespace kxtool {
namespace {

TEST(ReportSeries, ShortSeriesAreKeptExactlyWithGapsAsNull) {
    const std::vector<ReportSeries> s = {{"a", {1.5, NAN, 3.25}}, {"b", {0.1, 0.2, INFINITY}}};
    const Json j = reduceSeries(s, 100, 10);
    EXPECT_EQ(j["x"], Json({100, 101, 102}));
    EXPECT_EQ(j["series"][0], Json({1.5, nullptr, 3.25}));
    EXPECT_EQ(j["series"][1], Json({0.1, 0.2, nullptr}));
    EXPECT_FALSE(j.contains("min"));
}

TEST(ReportSeries, LongSeriesKeepEachBucketsExtremes) {
    // Two hours at 25 fps: 180000 frames into 4000 buckets of 45.
    const size_t n = 180000;
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = std::sin(i * 0.001) + ((i % 977) == 0 ? 5.0 : 0.0);
    for (size_t i = 900; i < 945; ++i) v[i] = NAN; // bucket 20 has no value
    const Json j = reduceSeries({{"v", v}}, 0);
    ASSERT_EQ(j["bucket"], 45);
    ASSERT_EQ(j["x"].size(), 4000u);
    for (size_t b : {0u, 1u, 19u, 21u, 2222u, 3999u}) {
        double lo = INFINITY, hi = -INFINITY;
        for (size_t i = b * 45; i < (b + 1) * 45; ++i)
            if (std::isfinite(v[i])) lo = std::min(lo, v[i]), hi = std::max(hi, v[i]);
        EXPECT_EQ(j["x"][b], b * 45);
        EXPECT_EQ(j["min"][0][b].get<double>(), lo) << b;
        EXPECT_EQ(j["max"][0][b].get<double>(), hi) << b;
    }
    EXPECT_TRUE(j["min"][0][20].is_null());
    // A one-frame spike survives the reduction.
    EXPECT_EQ(j["max"][0][977 / 45].get<double>(), 5.0 + std::sin(0.977));
}

TEST(ReportPage, Base64MatchesTheStandardsVectors) {
    // RFC 4648, section 10.
    const std::pair<const char *, const char *> cases[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto &[in, out] : cases) {
        const std::string s = in;
        EXPECT_EQ(base64(std::vector<uint8_t>(s.begin(), s.end())), out);
    }
}

std::string readAll(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A two-hour 1080p25 run: every series of the qc report, an event every minute with its
// evidence picture, a strip of 24 thumbnails.
QcReport longReport() {
    QcReport r;
    r.input = "two-hours.mov";
    r.frameCount = 180000;
    const RgbImage thumb(200, 112, 90), evidence(384, 216, 60);
    for (int g = 0; g < 13; ++g) {
        ReportGraph graph;
        graph.title = "graph";
        for (int s = 0; s < 3; ++s) {
            ReportSeries series;
            series.name = "series";
            series.name += char('0' + s);
            series.values.resize(r.frameCount);
            for (size_t i = 0; i < r.frameCount; ++i)
                series.values[i] = std::sin(i * 0.0007 * (s + 1)) * 0.123456789;
            graph.series.push_back(std::move(series));
        }
        r.graphs.push_back(std::move(graph));
    }
    for (int i = 0; i < 24; ++i) r.strip.push_back({"t", i * 7500, encodePng(thumb), {}});
    const RgbImage small(96, 54, 70);
    for (int i = 0; i < 200; ++i) r.cursor.push_back({"c", i * 900, encodePng(small), {}});
    for (uint64_t f = 0; f < r.frameCount; f += 1500) {
        r.evidence.push_back({"e", int64_t(f), encodePng(evidence), {}});
        r.events.push_back({"black", "black", "warning", f, f + 10, "", "", "", nullptr, nullptr, nullptr,
                            int(r.evidence.size() - 1)});
    }
    return r;
}

TEST(ReportPage, TwoHourRunStaysUnderTwentyMegabytes) {
    const std::string path = ::testing::TempDir() + "kxv-long-report.html";
    writeQcReport(path, longReport());
    const std::string page = readAll(path);
    std::remove(path.c_str());
    EXPECT_LT(page.size(), 20u * 1000 * 1000);
    EXPECT_NE(page.find("\"bucket\":45"), std::string::npos);
}

TEST(ReportPage, NamesCannotEndTheDataElement) {
    QcReport r;
    r.input = "</script><script>alert(1)</script>.mov";
    r.frameCount = 1;
    r.events.push_back(
        {"black", "black", "warning", 0, 0, "", "", "</script>", nullptr, nullptr, nullptr, -1});
    const std::string path = ::testing::TempDir() + "kxv-escape-report.html";
    writeQcReport(path, r);
    const std::string page = readAll(path);
    std::remove(path.c_str());
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_NE(page.find("\\u003c/script>\\u003cscript>alert(1)\\u003c/script>.mov"), std::string::npos);
    // The title is escaped as text.
    EXPECT_NE(page.find("<title>kxvideo qc: &lt;/script&gt;"), std::string::npos);
}

TEST(ReportPage, ZoomMagnifiesTheSpotAndOutlinesIt) {
    // One white pixel on grey; the crop is moved inside the picture near its edges.
    const struct {
        uint32_t x, y;
        uint32_t left, top; // where the 64 x 36 crop starts
    } cases[] = {{50, 30, 18, 12}, {2, 1, 0, 0}, {99, 59, 36, 24}};
    for (const auto &c : cases) {
        RgbImage img(100, 60, 90);
        std::memset(img.at(c.x, c.y), 255, 3);
        const RgbImage z = zoomPicture(img, c.x, c.y, 64, 36, 6, int(c.x), int(c.y), int(c.x), int(c.y));
        ASSERT_EQ(z.width, 384u);
        ASSERT_EQ(z.height, 216u);
        const uint32_t bx = (c.x - c.left) * 6, by = (c.y - c.top) * 6;
        for (uint32_t y = by; y < by + 6; ++y)
            for (uint32_t x = bx; x < bx + 6; ++x)
                EXPECT_EQ(z.at(x, y)[1], 255) << c.x << " " << x << "," << y;
        EXPECT_EQ(z.at(bx + 7 < z.width ? bx + 7 : bx - 7, by)[1], 90); // grey beyond the outline
        if (bx > 0) {
            EXPECT_EQ(z.at(bx - 1, by)[0], 255) << "outline left of the spot";
            EXPECT_EQ(z.at(bx - 1, by)[1], 40);
        }
        if (by + 6 < z.height) {
            EXPECT_EQ(z.at(bx, by + 6)[1], 40) << "outline below the spot";
        }
    }
}

Planes flat(uint32_t w, uint32_t h, int depth, uint16_t y, uint16_t cb, uint16_t cr) {
    Planes p;
    p.bitDepth = depth;
    p.chromaShiftX = 1;
    p.chromaShiftY = 0;
    p.width = w, p.height = h, p.chromaWidth = w / 2, p.chromaHeight = h;
    p.y.assign(size_t(w) * h, y);
    p.cb.assign(size_t(w / 2) * h, cb);
    p.cr.assign(size_t(w / 2) * h, cr);
    return p;
}

// The brightest pixel of a picture region, by green (the trace colour).
void brightest(const RgbImage &img, uint32_t x0, uint32_t x1, uint32_t &bx, uint32_t &by) {
    int best = -1;
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            const uint8_t *p = img.at(x, y);
            // Trace pixels are green-dominant; graticule pixels are orange.
            const int v = p[1] - p[0];
            if (p[1] > 200 && v > best) best = v, bx = x, by = y;
        }
}

TEST(Scopes, WaveformTraceSitsOnTheGraticuleOfItsLevel) {
    // Nominal white and black (BT.709: codes 235 and 16 at 8 bits, 940 and 64 at 10 bits).
    const struct {
        int depth;
        uint16_t code;
        double percent;
    } cases[] = {{8, 235, 100}, {8, 16, 0}, {10, 940, 100}, {10, 64, 0}};
    for (const auto &c : cases) {
        WaveformScope w(400, 300, c.depth);
        w.add(flat(64, 16, c.depth, c.code, 1 << (c.depth - 1), 1 << (c.depth - 1)));
        const RgbImage img = w.render();
        uint32_t x = 0, y = 0;
        brightest(img, w.plotLeft(), w.plotLeft() + w.plotWidth(), x, y);
        const double black = 16 << (c.depth - 8), white = 235 << (c.depth - 8);
        EXPECT_EQ(y, w.rowOf(black + (white - black) * c.percent / 100)) << c.depth << " " << c.code;
    }
}

TEST(Scopes, WaveformShowsHowManySamplesShareALevel) {
    // Three quarters of every column at code 60, one quarter at code 200: not the same brightness.
    Planes p = flat(32, 64, 8, 60, 128, 128);
    for (size_t i = 0; i < p.y.size() / 4; ++i) p.y[i] = 200;
    WaveformScope w(300, 300, 8);
    w.add(p);
    const RgbImage img = w.render();
    const uint32_t x = w.plotLeft() + w.plotWidth() / 2;
    EXPECT_GT(img.at(x, w.rowOf(60))[1], img.at(x, w.rowOf(200))[1] - 0);
    EXPECT_GT(img.at(x, w.rowOf(60))[0], img.at(x, w.rowOf(200))[0]);
    EXPECT_GT(img.at(x, w.rowOf(200))[1], 100); // the smaller share is still plainly visible
}

TEST(Scopes, VectorscopePutsFullRedWhereTheMatrixSays) {
    // 100 % red in narrow-range BT.709 and BT.601, from the luma coefficients.
    for (const bool bt709 : {true, false}) {
        const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114;
        const double cbN = -kr / (2 * (1 - kb)), crN = 0.5;
        const auto code = [](double n) { return uint16_t(std::lround(128 + 224 * n)); };
        VectorScope v(360, 8, bt709);
        v.add(flat(64, 8, 8, 63, code(cbN), code(crN)));
        const RgbImage img = v.render();
        uint32_t x = 0, y = 0;
        brightest(img, 0, img.width, x, y);
        // Centre 179.5, nominal excursion 0.5 at 0.45 of the side.
        const double ex = 179.5 + (code(cbN) - 128) / 224.0 * 324,
                     ey = 179.5 - (code(crN) - 128) / 224.0 * 324;
        EXPECT_NEAR(x, ex, 1.0) << bt709;
        EXPECT_NEAR(y, ey, 1.0) << bt709;
    }
}

} // namespace
} // namespace kxtool
