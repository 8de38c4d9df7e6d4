// Damaged compressed frames: each decode fails with -1, nothing crashes or grows.
#include <gtest/gtest.h>

#include <random>

#include "av_fixtures.h"
#include "kxvideo/av.h"

using namespace avtest;

namespace {

TEST(ProviderBadInput, DamagedFramesFailCleanly) {
    ASSERT_GT(kxavRegister(), 0);
    const int32_t w = 288, h = 160; // DNxHR's smallest picture is 256 x 120
    const KQMVIDEO raw = format(fcc("v210"), w, h, 20);
    Planes422 p = bars75(w, h);
    for (const uint32_t code : {fcc("FFV1"), fcc("apch"), fcc("AVdh")}) {
        SCOPED_TRACE(code);
        if ((kxavCapabilities(code) & (KXAV_DECODE | KXAV_ENCODE)) != (KXAV_DECODE | KXAV_ENCODE)) continue;
        const KQMVIDEO stream = format(code, w, h, 24);
        uint32_t encBytes = 0, decBytes = 0;
        Plan enc = plan(raw, stream, encBytes);
        ASSERT_TRUE(enc);
        std::vector<uint8_t> good, out;
        ASSERT_EQ(convert(enc.get(), encBytes, packV210(p), good), 0);
        std::mt19937 rng(11);
        std::vector<uint8_t> garbage(good.size());
        for (auto &b : garbage) b = uint8_t(rng());
        std::vector<uint8_t> flipped = good; // damage in the middle of the picture data
        for (size_t i = good.size() / 2; i < good.size() / 2 + 16; ++i) flipped[i] ^= 0x5A;
        // The coded bytes: a ProRes frame states them in its first word (SMPTE RDD 36), the
        // encoder's packet may be longer.
        size_t payload = good.size();
        if (code == fcc("apch"))
            payload = size_t(good[0]) << 24 | size_t(good[1]) << 16 | size_t(good[2]) << 8 | good[3];
        ASSERT_LE(payload, good.size());
        const std::vector<std::vector<uint8_t>> bad = {
            {good.begin(), good.begin() + payload / 2}, // truncated
            {good.begin(), good.begin() + 3},           // a few bytes
            garbage,
        };
        for (size_t i = 0; i < bad.size(); ++i) {
            Plan dec = plan(stream, raw, decBytes); // a fresh decoder each time
            ASSERT_TRUE(dec);
            const int32_t r = convert(dec.get(), decBytes, bad[i], out);
            // FFV1 version 1 and DNxHR frames carry neither a checksum nor their size: a
            // truncated one may decode to a wrong picture, but never to more than the
            // described picture.
            if (code != fcc("apch") && i == 0)
                EXPECT_TRUE(r == -1 || out.size() == packV210(p).size());
            else
                EXPECT_EQ(r, -1) << "case " << i << " of " << good.size();
        }
        // A good frame after bad ones decodes again on the same plan.
        Plan dec = plan(stream, raw, decBytes);
        ASSERT_TRUE(dec);
        EXPECT_EQ(convert(dec.get(), decBytes, garbage, out), -1);
        EXPECT_EQ(convert(dec.get(), decBytes, good, out), 0);
        EXPECT_EQ(out.size(), packV210(p).size());
        // Flipped bits: either refused or a picture of the described size, never more.
        const int32_t r = convert(dec.get(), decBytes, flipped, out);
        EXPECT_TRUE(r == -1 || out.size() == packV210(p).size());
    }
}

} // namespace
