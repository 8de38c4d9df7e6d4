// Round trips through the provider's codecs, planned and run by the library's pipeline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "av_fixtures.h"
#include "kxvideo/av.h"
#include "kxvideo/host_codec.h"

using namespace avtest;

namespace {

class Provider : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_GT(kxavRegister(), 0); }
    void need(const char (&code)[5], uint32_t what) {
        if ((kxavCapabilities(fcc(code)) & what) != what)
            GTEST_SKIP() << code << ": the installed FFmpeg libraries lack this codec";
    }
};

std::vector<uint8_t> noiseBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = uint8_t(rng());
    return v;
}

// Encodes `picture` (layout `layout`) to `code` and decodes it back; the coded bytes in `coded`.
void roundTrip(uint32_t layout, uint16_t bits, uint32_t code, int32_t w, int32_t h,
               const std::vector<uint8_t> &picture, std::vector<uint8_t> &coded, std::vector<uint8_t> &back) {
    const KQMVIDEO raw = format(layout, w, h, bits), stream = format(code, w, h, 24);
    uint32_t encBytes = 0, decBytes = 0;
    Plan enc = plan(raw, stream, encBytes), dec = plan(stream, raw, decBytes);
    ASSERT_TRUE(enc && dec);
    ASSERT_EQ(convert(enc.get(), encBytes, picture, coded), 0);
    ASSERT_FALSE(coded.empty());
    ASSERT_EQ(convert(dec.get(), decBytes, coded, back), 0);
}

TEST_F(Provider, Ffv1RoundTripIsBitExactInEveryLayout) {
    need("FFV1", KXAV_DECODE | KXAV_ENCODE);
    struct Case {
        const char *name;
        uint32_t layout;
        uint16_t bits;
    };
    const int32_t w = 96, h = 54;
    for (const Case &c :
         {Case{"2vuy", fcc("2vuy"), 16}, Case{"YUY2", 0x32595559u, 16}, Case{"BGRA", 0u, 32}}) {
        SCOPED_TRACE(c.name);
        const size_t bytes = size_t(w) * h * (c.bits / 8);
        const std::vector<uint8_t> picture = noiseBytes(bytes, 7);
        std::vector<uint8_t> coded, back;
        roundTrip(c.layout, c.bits, fcc("FFV1"), w, h, picture, coded, back);
        EXPECT_EQ(back, picture);
    }
    // v210: random 10-bit samples, compared sample by sample.
    Planes422 p;
    p.width = w;
    p.height = h;
    std::mt19937 rng(3);
    for (auto *plane : {&p.y, &p.cb, &p.cr}) {
        plane->resize(size_t(plane == &p.y ? w : w / 2) * h);
        for (auto &s : *plane) s = uint16_t(rng() & 0x3FF);
    }
    std::vector<uint8_t> coded, back;
    roundTrip(fcc("v210"), 20, fcc("FFV1"), w, h, packV210(p), coded, back);
    const Planes422 q = unpackV210(back, w, h);
    EXPECT_EQ(q.y, p.y);
    EXPECT_EQ(q.cb, p.cb);
    EXPECT_EQ(q.cr, p.cr);
}

TEST_F(Provider, ProResHqRoundTripOfBarsKeepsPsnrAbove45dB) {
    need("apch", KXAV_DECODE | KXAV_ENCODE);
    const uint32_t w = 720, h = 576;
    const Planes422 bars = bars75(w, h);
    std::vector<uint8_t> coded, back;
    roundTrip(fcc("v210"), 20, fcc("apch"), w, h, packV210(bars), coded, back);
    // A ProRes frame starts with its size and the frame identifier "icpf" (SMPTE RDD 36).
    ASSERT_GT(coded.size(), 8u);
    EXPECT_EQ(std::string(coded.begin() + 4, coded.begin() + 8), "icpf");
    EXPECT_LT(coded.size(), packV210(bars).size());
    const Planes422 q = unpackV210(back, w, h);
    const double py = psnr10(bars.y, q.y), pb = psnr10(bars.cb, q.cb), pr = psnr10(bars.cr, q.cr);
    RecordProperty("psnr", std::to_string(py) + " " + std::to_string(pb) + " " + std::to_string(pr));
    EXPECT_GT(py, 45.0);
    EXPECT_GT(pb, 45.0);
    EXPECT_GT(pr, 45.0);
}

TEST_F(Provider, StreamToStreamKeepsTenBits) {
    // FFV1 -> ProRes HQ in one transcoder (decoded at 10 bits, never through 8-bit RGB), then
    // ProRes -> v210: the 10-bit samples of a fine ramp survive within ProRes' error.
    need("FFV1", KXAV_DECODE | KXAV_ENCODE);
    need("apch", KXAV_DECODE | KXAV_ENCODE);
    const uint32_t w = 384, h = 96;
    Planes422 ramp;
    ramp.width = w;
    ramp.height = h;
    for (uint32_t r = 0; r < h; ++r) {
        for (uint32_t x = 0; x < w; ++x) ramp.y.push_back(uint16_t(64 + (x * 876) / w)); // 2.3 codes a pixel
        for (uint32_t x = 0; x < w / 2; ++x) {
            ramp.cb.push_back(uint16_t(300 + x));
            ramp.cr.push_back(uint16_t(700 - x));
        }
    }
    const KQMVIDEO raw = format(fcc("v210"), w, h, 20), ffv1 = format(fcc("FFV1"), w, h, 24),
                   prores = format(fcc("apch"), w, h, 24);
    uint32_t b1 = 0, b2 = 0, b3 = 0;
    Plan toFfv1 = plan(raw, ffv1, b1), toProres = plan(ffv1, prores, b2), back = plan(prores, raw, b3);
    ASSERT_TRUE(toFfv1 && toProres && back);
    std::vector<uint8_t> a, b, c;
    ASSERT_EQ(convert(toFfv1.get(), b1, packV210(ramp), a), 0);
    ASSERT_EQ(convert(toProres.get(), b2, a, b), 0);
    ASSERT_EQ(convert(back.get(), b3, b, c), 0);
    const Planes422 q = unpackV210(c, w, h);
    // Through 8 bits every 10-bit code would be rounded to a multiple of 4: errors 0, 1, 2, 1
    // codes, a mean square of 1.5 and a PSNR of 58.4 dB at best; ProRes HQ keeps it closer.
    RecordProperty("psnrY", std::to_string(psnr10(ramp.y, q.y)));
    EXPECT_GT(psnr10(ramp.y, q.y), 60.0);
    EXPECT_GT(psnr10(ramp.cb, q.cb), 55.0);
}

TEST_F(Provider, DnxAndH264EncodeAndDecodeBack) {
    // 8-bit 2vuy bars through each encoder; PSNR on the luma bytes, computed here.
    const uint32_t w = 1280, h = 720;
    const Planes422 bars = bars75(w, h);
    std::vector<uint8_t> picture(size_t(w) * h * 2);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t x = 0; x < w; x += 2) {
            uint8_t *q = &picture[(size_t(r) * w + x) * 2];
            q[0] = uint8_t((bars.cb[r * w / 2 + x / 2] + 2) >> 2);
            q[1] = uint8_t((bars.y[r * w + x] + 2) >> 2);
            q[2] = uint8_t((bars.cr[r * w / 2 + x / 2] + 2) >> 2);
            q[3] = uint8_t((bars.y[r * w + x + 1] + 2) >> 2);
        }
    for (const char *code : {"AVdh", "AVdn", "avc1"}) {
        SCOPED_TRACE(code);
        const uint32_t c = fcc(*reinterpret_cast<const char(*)[5]>(code));
        if ((kxavCapabilities(c) & (KXAV_DECODE | KXAV_ENCODE)) != (KXAV_DECODE | KXAV_ENCODE)) continue;
        const KQMVIDEO raw = format(fcc("2vuy"), w, h, 16), stream = format(c, w, h, 24);
        uint32_t encBytes = 0, decBytes = 0;
        Plan enc = plan(raw, stream, encBytes), dec = plan(stream, raw, decBytes);
        ASSERT_TRUE(enc && dec);
        // Encoders that look ahead hold frames: feed a few, then drain with empty frames.
        Frame in(kxAllocFrame(encBytes)), mid(kxAllocFrame(std::max(encBytes, decBytes))),
            out(kxAllocFrame(decBytes));
        std::vector<uint8_t> decoded;
        int fed = 0, got = 0;
        for (int i = 0; i < 40 && got == 0; ++i) {
            const bool feed = i < 3;
            std::memcpy(in->data, picture.data(), picture.size());
            in->dataSize = feed ? uint32_t(picture.size()) : 0;
            fed += feed;
            mid->dataSize = 0;
            ASSERT_EQ(vidConvert(enc.get(), in.get(), mid.get(), 0), 0);
            if (mid->dataSize == 0 && feed) continue;
            out->dataSize = 0;
            ASSERT_EQ(vidConvert(dec.get(), mid.get(), out.get(), 0), 0);
            if (out->dataSize) {
                decoded.assign(out->data, out->data + out->dataSize);
                ++got;
            }
        }
        ASSERT_EQ(decoded.size(), picture.size());
        double se = 0;
        for (size_t i = 1; i < picture.size(); i += 2) se += std::pow(double(picture[i]) - decoded[i], 2);
        const double mse = se / double(picture.size() / 2);
        EXPECT_GT(mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse), 40.0);
    }
}

TEST_F(Provider, UnsupportedCodesAreRefusedByThePlanWithAReason) {
    const KQMVIDEO raw = format(fcc("v210"), 64, 32, 20);
    struct Case {
        uint32_t code;
        uint32_t direction;
        const char *reason;
    };
    for (const Case &c : {Case{fcc("hvc1"), KX_CODEC_ENCODER, "no encoder"},
                          Case{fcc("mpg2"), KX_CODEC_ENCODER, "no encoder"},
                          Case{fcc("zzzz"), KX_CODEC_ENCODER, "not a code"},
                          Case{fcc("zzzz"), KX_CODEC_DECODER, "not a code"}}) {
        const KQMVIDEO stream = format(c.code, 64, 32, 24);
        uint32_t bytes = 0;
        Plan p = c.direction == KX_CODEC_ENCODER ? plan(raw, stream, bytes) : plan(stream, raw, bytes);
        EXPECT_FALSE(p);
        char text[256];
        const uint32_t n = kxavDescribe(c.code, c.direction, text, sizeof text);
        EXPECT_GT(n, 0u);
        EXPECT_NE(std::string(text).find(c.reason), std::string::npos) << text;
    }
    // A short buffer still gets a terminated sentence.
    char tiny[8];
    EXPECT_GT(kxavDescribe(fcc("zzzz"), KX_CODEC_DECODER, tiny, sizeof tiny), 8u);
    EXPECT_EQ(std::string(tiny).size(), 7u);
}

TEST_F(Provider, ScaledChainDecodesThroughTheCodecSlots) {
    // Another size than the stream's: decoder, scaler and encoder of the pipeline's chain.
    need("FFV1", KXAV_DECODE | KXAV_ENCODE);
    const int32_t w = 64, h = 32;
    std::vector<uint8_t> grey(size_t(w) * h * 4, 0x80), coded, back;
    for (size_t i = 3; i < grey.size(); i += 4) grey[i] = 0xFF;
    const KQMVIDEO raw = format(0, w, h, 32), stream = format(fcc("FFV1"), w, h, 24),
                   big = format(0, w * 2, h * 2, 32);
    uint32_t encBytes = 0, decBytes = 0;
    Plan enc = plan(raw, stream, encBytes), dec = plan(stream, big, decBytes);
    ASSERT_TRUE(enc && dec);
    ASSERT_EQ(convert(enc.get(), encBytes, grey, coded), 0);
    ASSERT_EQ(convert(dec.get(), decBytes, coded, back), 0);
    ASSERT_EQ(back.size(), size_t(w) * h * 16);
    for (size_t i = 0; i < back.size(); i += 4) ASSERT_NEAR(back[i], 0x80, 1) << i;
}

} // namespace
