// Conversion planning: equivalence, stage choice, codec configuration and buffer sizing.
#include <gtest/gtest.h>

#include "convert/conversion.h"
#include "convert_fixtures.h"
#include "platform/codechost/codechost.h"
#include "platform/sysutil/sysutil.h"

namespace kxtest {
namespace {

using Items = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t le(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[3])) << 24) | (uint32_t(uint8_t(s[2])) << 16) |
           (uint32_t(uint8_t(s[1])) << 8) | uint32_t(uint8_t(s[0]));
}

constexpr uint32_t kV210 = fcc("v210");
constexpr uint32_t k2vuy = fcc("2vuy");
constexpr uint32_t kCUVC = 0x43565543;

struct PlanPtr {
    VidConversion *p = nullptr;
    explicit PlanPtr(VidConversion *plan) : p(plan) {}
    ~PlanPtr() { vidFreeConversion(p); }
    VidConversion *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Any code: scripted decoders and encoders answer every request, so a pair that is not
// equivalent always gets a plan, and an equivalent one opens nothing.
class AnyCodecs : public ::testing::Test {
  protected:
    Registrations reg;
    CodecScript &decoder = reg.codec(KX_CODEC_DECODER, KX_CODEC_ANY_FOURCC);
    CodecScript &encoder = reg.codec(KX_CODEC_ENCODER, KX_CODEC_ANY_FOURCC);
};

struct Side {
    uint32_t code;
    int32_t width, height;
    uint16_t bits;
    uint32_t codecFourcc; // 0: same as code
    uint32_t biSize = 40;
};

struct EquivalenceCase {
    const char *name;
    Side s, t;
    bool equivalent;
};

KQMVIDEO make(const Side &side) {
    KQMVIDEO f = format(side.code, side.width, side.height, side.bits);
    f.codecFourcc = side.codecFourcc ? side.codecFourcc : side.code;
    f.biSize = side.biSize;
    return f;
}

TEST_F(AnyCodecs, EquivalenceRules) {
    const EquivalenceCase cases[] = {
        {"identical v210", {kV210, 1920, 1080, 20, 0}, {kV210, 1920, 1080, 20, 0}, true},
        {"ProRes family", {fcc("apch"), 1920, 1080, 24, 0}, {fcc("apcn"), 1920, 1080, 24, 0}, true},
        {"v210 4 lines more", {kV210, 1920, 1080, 20, 0}, {kV210, 1920, 1084, 20, 0}, true},
        {"v210 14 lines more", {kV210, 1920, 1080, 20, 0}, {kV210, 1920, 1094, 20, 0}, false},
        {"v210 other width", {kV210, 1920, 1080, 20, 0}, {kV210, 1280, 1080, 20, 0}, false},
        {"v210 byte orders", {kV210, 1920, 1080, 20, 0}, {0x30313276, 1920, 1080, 20, 0}, true},
        {"signed heights far apart", {kV210, 1920, 1080, 20, 0}, {kV210, 1920, -1080, 20, 0}, false},
        {"AVd7 to AVd2", {fcc("AVd7"), 1920, 1080, 16, 0}, {fcc("AVd2"), 1920, 1080, 16, 0}, false},
        {"AVd2 to AVd7", {fcc("AVd2"), 1920, 1080, 16, 0}, {fcc("AVd7"), 1920, 1080, 16, 0}, false},
        {"AVd7 to dnrh", {fcc("AVd7"), 1920, 1080, 16, 0}, {fcc("dnrh"), 1920, 1080, 16, 0}, true},
        {"AVd2 to AVd6", {fcc("AVd2"), 1920, 1080, 16, 0}, {fcc("AVd6"), 1920, 1080, 16, 0}, true},
        {"HEVC pair", {fcc("hvc1"), 1920, 1080, 24, 0}, {fcc("hev1"), 1920, 1080, 24, 0}, true},
        {"DV25 pair", {le("dvsd"), 720, 576, 16, 0}, {fcc("dvcp"), 720, 576, 16, 0}, true},
        {"AVC-Intra pair", {fcc("ai12"), 1920, 1080, 20, 0}, {fcc("ai5q"), 1920, 1080, 20, 0}, true},
        {"CUVC, widths not compared", {kCUVC, 1920, 1080, 24, 0}, {kCUVC, 1280, 1076, 24, 0}, true},
        {"CUVC, signed source height", {kCUVC, 1920, -1080, 24, 0}, {kCUVC, 1280, 1076, 24, 0}, false},
        {"CUVC target taller", {kCUVC, 1920, 1080, 24, 0}, {kCUVC, 1920, 1088, 24, 0}, false},
        {"8-bit 4:2:2 family", {fcc("2vuy"), 720, 576, 16, 0}, {fcc("2vuy"), 720, 576, 16, le("UYVY")}, true},
        {"bit counts 16 and 24", {k2vuy, 720, 576, 16, 0}, {k2vuy, 720, 576, 24, 0}, true},
        {"bit counts 32 and 16", {k2vuy, 720, 576, 32, 0}, {k2vuy, 720, 576, 16, 0}, false},
        {"same stream code", {le("dvsd"), 720, 576, 16, 0}, {le("dvsd"), 720, 576, 16, 0}, true},
        {"other stream code",
         {fcc("mjpa"), 720, 576, 16, 0},
         {fcc("mjpa"), 720, 576, 16, fcc("mjpb")},
         false},
        {"MJPG stream code", {le("MJPG"), 720, 576, 16, 0}, {le("MJPG"), 720, 576, 16, 0}, false},
        {"XDCAM stream in its own code",
         {fcc("xd5c"), 1920, 1080, 16, 0},
         {fcc("xd5c"), 1920, 1080, 16, 0},
         true},
        {"XDCAM stream in a container",
         {fcc("MXF "), 1920, 1080, 16, fcc("xd5c")},
         {fcc("MXF "), 1920, 1080, 16, fcc("xd5c")},
         false},
        {"H.264 bare headers", {fcc("avc1"), 1920, 1080, 24, 0}, {fcc("avc1"), 1920, 1080, 24, 0}, true},
        {"H.264 header sizes differ",
         {fcc("avc1"), 1920, 1080, 24, 0, 40},
         {fcc("avc1"), 1920, 1080, 24, 0, 60},
         false},
        {"H.264 equal parameter sets",
         {fcc("avc1"), 1920, 1080, 24, 0, 60},
         {fcc("avc1"), 1920, 1080, 24, 0, 60},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const KQMVIDEO s = make(c.s), t = make(c.t);
        const int opensBefore = decoder.opens + encoder.opens;
        PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
        EXPECT_EQ(!plan, c.equivalent);
        if (c.equivalent) {
            EXPECT_EQ(decoder.opens + encoder.opens, opensBefore) << "nothing is opened";
        }
    }
}

TEST_F(AnyCodecs, H264ParameterSetsAreCompared) {
    KQMVIDEO s = format(fcc("avc1"), 1920, 1080, 24), t = s;
    s.biSize = t.biSize = 48;
    s.privateData[3] = t.privateData[3] = 9;
    EXPECT_FALSE(PlanPtr(vidSetConversion(&s, &t, 0, nullptr)));
    t.privateData[7] = 1; // within the first biSize bytes
    EXPECT_TRUE(PlanPtr(vidSetConversion(&s, &t, 0, nullptr)));
    t.privateData[7] = 0;
    t.privateData[9] = 1; // beyond them
    EXPECT_FALSE(PlanPtr(vidSetConversion(&s, &t, 0, nullptr)));
}

TEST_F(AnyCodecs, DepthPromotionNeedsEqualStrides) {
    KQMVIDEO s = format(fcc("dnxh"), 1920, 1080, 10, 3840), t = format(fcc("dnxh"), 1920, 1080, 16, 3840);
    EXPECT_FALSE(PlanPtr(vidSetConversion(&s, &t, 0, nullptr))) << "10 bits promoted to 16: equivalent";
    t.stride = 3844;
    EXPECT_TRUE(PlanPtr(vidSetConversion(&s, &t, 0, nullptr)));
}

TEST_F(AnyCodecs, MpegWidthCorrection) {
    struct Case {
        uint32_t code;
        int32_t width, height, expected;
    } cases[] = {
        {fcc("mx5p"), 1440, 1080, 1920}, {fcc("mx5p"), 1280, 1088, 1920}, {fcc("hdv2"), 960, 720, 1280},
        {fcc("hdv2"), 960, 721, 960},    {fcc("mx5p"), 1440, 1089, 1440}, {le("dvsd"), 1440, 1080, 1440},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        const KQMVIDEO s = format(c.code, c.width, c.height, 16), t = format(k2vuy, 1920, 1080, 16);
        PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->source.biWidth, c.expected);
    }
    // After the correction a 1440-wide MPEG source matches a 1920-wide target of its code.
    const KQMVIDEO s = format(fcc("mx5p"), 1440, 1080, 16), t = format(fcc("mx5p"), 1920, 1080, 16);
    EXPECT_FALSE(PlanPtr(vidSetConversion(&s, &t, 0, nullptr)));
}

TEST_F(AnyCodecs, CallerRecordsAreNotChanged) {
    KQMVIDEO s = format(fcc("mx5p"), 1440, 1080, 16), t = format(kV210, 1280, 720, 20);
    s.biSize = 0;
    const KQMVIDEO s0 = s, t0 = t;
    PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
    ASSERT_TRUE(plan);
    EXPECT_EQ(std::memcmp(&s, &s0, sizeof s), 0);
    EXPECT_EQ(std::memcmp(&t, &t0, sizeof t), 0);
}

TEST(Plan, BadArgumentsGiveNull) {
    const KQMVIDEO ok = format(kV210, 64, 32, 20), rgb = format(0, 64, 32, 32);
    KQMVIDEO zeroWidth = rgb, zeroHeight = rgb, huge = rgb;
    zeroWidth.biWidth = 0;
    zeroHeight.biHeight = 0;
    huge.biHeight = -70000;
    EXPECT_EQ(vidSetConversion(&ok, &huge, 0, nullptr), nullptr);
    EXPECT_EQ(vidSetConversion(nullptr, &rgb, 0, nullptr), nullptr);
    EXPECT_EQ(vidSetConversion(&ok, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(vidSetConversion(&ok, &zeroWidth, 0, nullptr), nullptr);
    EXPECT_EQ(vidSetConversion(&ok, &zeroHeight, 0, nullptr), nullptr);
    vidFreeConversion(nullptr);
}

uint64_t maxFrame(const KQMVIDEO &t) {
    return kxv::fccGetMaxFrameSize(t.biCompression, uint32_t(t.biWidth), uint32_t(std::abs(t.biHeight)),
                                   t.biBitCount, t.rate, t.rateScale) +
           16384;
}

// ---- direct transcoder ---------------------------------------------------------------------

TEST(PlanTranscoder, OpensAndConfiguresTheTranscoder) {
    Registrations reg;
    TranscoderScript &x = reg.transcoder(fcc("AVd1"), fcc("AVd3"));
    KQMVIDEO s = format(fcc("AVd1"), 1280, 720, 16), t = format(fcc("AVd3"), 1920, -1080, 24);
    t.rate = 30000;
    t.rateScale = 1001;
    uint32_t size = 0;
    PlanPtr plan(vidSetConversion(&s, &t, 0x55, &size));
    ASSERT_TRUE(plan);
    EXPECT_EQ(x.lastFlags, 0x55u);
    EXPECT_EQ(plan->codecCount, 1u);
    EXPECT_EQ(plan->codecs[0], nullptr);
    const std::vector<std::string> ops = {"open",   "private", "option", "option",
                                          "option", "option",  "option", "avcc"};
    ASSERT_EQ(x.calls.size(), ops.size());
    for (size_t i = 0; i < ops.size(); ++i) EXPECT_EQ(x.calls[i].op, ops[i]) << i;
    EXPECT_EQ(x.calls[1].a, 1428u);
    const std::pair<uint32_t, uint32_t> options[] = {
        {4, 24}, {2, uint32_t(-1080)}, {3, 1920}, {1, 30000}, {0, 1001}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(x.calls[2 + i].a, options[i].first);
        EXPECT_EQ(x.calls[2 + i].b, options[i].second);
    }
    // The transcoder raises the size to (1080 + 21) x 1920 x 4, which the sizing of an "other"
    // target code then sets to (1080 + 16) x 1920 x 4 + 8192.
    EXPECT_EQ(size, std::max<uint64_t>((1080u + 16) * 1920 * 4 + 8192, maxFrame(t)));
    EXPECT_EQ(size, plan->bufferSize);
    vidFreeConversion(plan.p);
    plan.p = nullptr;
    EXPECT_EQ(x.closes, 1);
}

TEST(PlanTranscoder, ModeOneOrAFailedOpenGivesNull) {
    for (bool modeOne : {true, false}) {
        Registrations reg;
        TranscoderScript &x = reg.transcoder(fcc("AVd1"), fcc("AVd3"));
        x.mode = modeOne ? 1 : 0;
        x.refuseOpen = !modeOne;
        const KQMVIDEO s = format(fcc("AVd1"), 1280, 720, 16), t = format(fcc("AVd3"), 1920, 1080, 24);
        EXPECT_EQ(vidSetConversion(&s, &t, 0, nullptr), nullptr);
        EXPECT_EQ(x.opens, 0);
        EXPECT_EQ(x.countOf("open"), modeOne ? 0u : 1u);
    }
}

TEST(PlanTranscoder, BufferSizeByTargetCode) {
    struct Case {
        uint32_t source, target;
        uint16_t bits;
        uint64_t factor; // bytes per pixel of the transcoder sizing; 0: the v210 formula
        bool raise;      // the 4:2:2 codes raise the starting size, the others set it
        bool stereo;
    } cases[] = {
        {fcc("AVd1"), le("UYVY"), 16, 2, true, false},   {fcc("AVd1"), le("YUY2"), 16, 2, true, false},
        {fcc("AVd1"), k2vuy, 16, 2, true, false},        {fcc("AVd1"), kV210, 20, 0, false, false},
        {fcc("AVd1"), fcc("RG48"), 48, 6, false, false}, {fcc("AVd1"), fcc("RG64"), 64, 8, false, false},
        {fcc("AVd1"), fcc("fl32"), 64, 8, false, false}, {fcc("AVd1"), fcc("avc1"), 24, 4, false, false},
        {fcc("BG48"), fcc("avc1"), 24, 6, false, false}, {fcc("AVd1"), fcc("3d08"), 32, 4, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        Registrations reg;
        reg.transcoder(KX_CODEC_ANY_FOURCC, KX_CODEC_ANY_FOURCC);
        const KQMVIDEO s = format(c.source, 1280, 720, 16), t = format(c.target, 1920, 1080, c.bits);
        uint32_t size = 0;
        PlanPtr plan(vidSetConversion(&s, &t, 0, &size));
        ASSERT_TRUE(plan);
        const uint64_t H = 1080, W = 1920;
        uint64_t expected = c.factor ? (H + 16) * W * c.factor + 8192 : W * 8 / 3 * (H + 16) + 8192;
        if (c.raise) expected = std::max<uint64_t>({expected, 0x195000, (H + 21) * W * 4});
        if (c.stereo) expected *= 2;
        expected = std::max(expected, maxFrame(t));
        EXPECT_EQ(size, expected);
    }
}

TEST(PlanTranscoder, BuiltInV210TranscodeReportsItsBufferSize) {
    const KQMVIDEO s = format(k2vuy, 1280, 720, 16), t = format(kV210, 1280, 720, 20);
    uint32_t size = 0;
    PlanPtr plan(vidSetConversion(&s, &t, 0, &size));
    ASSERT_TRUE(plan);
    ASSERT_NE(plan->transcoder, nullptr);
    EXPECT_GE(size, 3456u * (720 + 16) + 8192);
    EXPECT_EQ(size, std::max<uint64_t>(3456u * 736 + 8192, 27u * 128 * 720 + 16384));
}

// ---- encode-only and 8-bit 4:2:2 routes ----------------------------------------------------

TEST(PlanRoutes, EncodeOnlyOpensOneEncoderInSlotZero) {
    for (uint32_t target : {le("Arby"), fcc("v175")}) {
        for (uint32_t flags : {0u, 0x100u}) {
            Registrations reg;
            CodecScript &enc = reg.codec(KX_CODEC_ENCODER, target);
            KQMVIDEO s = format(kV210, 1920, -1080, 20), t = format(target, 1920, 1080, 24);
            s.formatFlags = flags;
            s.rate = 50;
            s.rateScale = 2;
            PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
            ASSERT_TRUE(plan);
            EXPECT_EQ(plan->codecCount, 1u);
            EXPECT_EQ(plan->decodedLayout, kV210);
            EXPECT_EQ(plan->codecs[1], nullptr);
            EXPECT_EQ(enc.opens, 1);
            EXPECT_EQ(enc.items(), (Items{{2, 1080}, {3, 1920}, {1, 50}, {0, 2}, {5, flags ? 0u : 2u}}));
            EXPECT_EQ(enc.colours(), std::vector<uint32_t>{kV210});
            EXPECT_EQ(enc.lastPrivateBytes, 1428u);
            EXPECT_EQ(enc.lastPrivate.biCompression, kV210);
        }
    }
}

TEST(PlanRoutes, EightBitRouteDecodesScalesAndEncodes) {
    Registrations reg;
    CodecScript &dec = reg.codec(KX_CODEC_DECODER, le("dvsd"));
    CodecScript &enc = reg.codec(KX_CODEC_ENCODER, fcc("avc1"));
    KQMVIDEO s = format(le("dvsd"), 1440, 1088, 16), t = format(fcc("avc1"), 1920, -1080, 24);
    t.formatFlags = 0x100;
    t.compRate = 0;
    t.compRateSize = 800;
    t.biSizeImage = 5000000;
    PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->decodedLayout, k2vuy);
    EXPECT_EQ(plan->codecCount, 2u);
    EXPECT_EQ(dec.colours(), std::vector<uint32_t>{k2vuy});
    EXPECT_EQ(dec.item(2), 1088);
    EXPECT_EQ(plan->scaleStage, 1u);
    const KQMVIDEO &i = plan->intermediate;
    EXPECT_EQ(i.biCompression, k2vuy);
    EXPECT_EQ(i.codecFourcc, k2vuy);
    EXPECT_EQ(i.biBitCount, 16);
    EXPECT_EQ(i.biHeight, 1080) << "1088 lines snap to 1080";
    EXPECT_EQ(i.stride, 1440u * 2);
    EXPECT_EQ(i.biSizeImage, 1440u * 2 * 1080);
    EXPECT_EQ(i.maxFrameSize, (1080u + 270) * 2880);
    EXPECT_EQ(plan->target.stride, 1920u * 2);
    EXPECT_EQ(plan->target.maxFrameSize, 5000000u);
    // H.264 target: parameter sets and the source first, then the target description.
    std::vector<std::string> ops;
    for (const auto &c : enc.calls)
        if (c.op != "item") ops.push_back(c.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"open", "avcc", "private", "colour", "private", "flags"}));
    EXPECT_EQ(enc.lastPrivate.biCompression, fcc("avc1"));
    EXPECT_EQ(enc.items(), (Items{{4, 24}, {2, 1080}, {3, 1920}, {1, 25}, {0, 1}, {5, 0}, {6, 0}, {7, 800}}));
}

TEST(PlanRoutes, EightBitRouteWithoutDecoderOrEncoder) {
    Registrations reg;
    CodecScript &any = reg.codec(KX_CODEC_DECODER, KX_CODEC_ANY_FOURCC);
    const KQMVIDEO s = format(k2vuy, 1920, 1080, 16), t = format(k2vuy, 1280, 720, 16);
    PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
    ASSERT_TRUE(plan);
    EXPECT_EQ(any.opens, 0);
    EXPECT_EQ(plan->codecCount, 0u);
    EXPECT_EQ(plan->scaleStage, 1u);
    EXPECT_EQ(plan->codecs[0], nullptr);
    EXPECT_EQ(plan->codecs[1], nullptr);
}

// ---- general route -------------------------------------------------------------------------

TEST(PlanGeneral, DecoderConfiguration) {
    for (bool ourTarget : {true, false}) {
        SCOPED_TRACE(ourTarget);
        Registrations reg;
        CodecScript &dec = reg.codec(KX_CODEC_DECODER, fcc("AVd1"));
        reg.codec(KX_CODEC_ENCODER, KX_CODEC_ANY_FOURCC);
        KQMVIDEO s = format(fcc("AVd1"), 1920, -1080, 16),
                 t = format(ourTarget ? 0 : fcc("dnxh"), 1920, -1080, 32);
        s.biSize = 2000;
        s.biSizeImage = 0xFFFFFFFF;
        t.rate = 60000;
        t.rateScale = 1001;
        PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
        ASSERT_TRUE(plan);
        EXPECT_EQ(
            dec.items(),
            (Items{{4, 16}, {2, ourTarget ? 1080u : uint32_t(-1080)}, {3, 1920}, {1, 60000}, {0, 1001}}));
        EXPECT_EQ(dec.lastPrivateBytes, 1428u);
        EXPECT_EQ(dec.lastPrivate.biSize, 40u);
        EXPECT_EQ(dec.lastPrivate.biSizeImage, 1080u * 16 * 1920 / 8);
        EXPECT_EQ(plan->source.maxFrameSize, 1080u * 16 * 1920 / 8);
        EXPECT_EQ(dec.colours(), std::vector<uint32_t>{0});
        EXPECT_EQ(dec.countOf("flags"), 1u);
        EXPECT_EQ(plan->decodedLayout, 0u);
        EXPECT_EQ(plan->codecCount, ourTarget ? 1u : 2u);
    }
}

TEST(PlanGeneral, DecoderFallsBackToTheStreamCode) {
    Registrations reg;
    CodecScript &dec = reg.codec(KX_CODEC_DECODER, fcc("AVdn"));
    KQMVIDEO s = format(fcc("MXF "), 1920, 1080, 16), t = format(0, 1920, 1080, 32);
    s.codecFourcc = fcc("AVdn");
    PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
    ASSERT_TRUE(plan);
    EXPECT_EQ(dec.opens, 1);
}

TEST(PlanGeneral, MissingCodecReleasesThePlan) {
    const uint32_t openBefore = kxv::openCodecCount();
    {
        // No decoder for the source at all.
        const KQMVIDEO s = format(fcc("AVd1"), 1920, 1080, 16), t = format(0, 1920, 1080, 32);
        EXPECT_EQ(vidSetConversion(&s, &t, 0, nullptr), nullptr);
    }
    {
        // A decoder but no encoder: the decoder is closed again.
        Registrations reg;
        CodecScript &dec = reg.codec(KX_CODEC_DECODER, fcc("AVd1"));
        const KQMVIDEO s = format(fcc("AVd1"), 1920, 1080, 16), t = format(fcc("dnxh"), 1920, 1080, 16);
        LogCapture log;
        EXPECT_EQ(vidSetConversion(&s, &t, 0, nullptr), nullptr);
        EXPECT_EQ(dec.opens, 1);
        EXPECT_EQ(dec.closes, 1);
        EXPECT_TRUE(log.lines().empty()) << "nothing is logged";
    }
    EXPECT_EQ(kxv::openCodecCount(), openBefore);
}

TEST(PlanGeneral, DecodedLayoutChoice) {
    struct Case {
        const char *name;
        uint32_t source, target;
        uint32_t layout, targetCode;
    } cases[] = {
        {"16-bit decode", fcc("CFHD"), fcc("RG48"), fcc("RG48"), fcc("RG48")},
        {"10-bit 4:2:2 both sides", fcc("AVd4"), fcc("V210"), kV210, kV210},
        {"anything else", fcc("AVd1"), fcc("V210"), 0, fcc("V210")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Registrations reg;
        CodecScript &dec = reg.codec(KX_CODEC_DECODER, KX_CODEC_ANY_FOURCC);
        CodecScript &enc = reg.codec(KX_CODEC_ENCODER, KX_CODEC_ANY_FOURCC);
        const KQMVIDEO s = format(c.source, 1920, 1080, 20), t = format(c.target, 1920, 1080, 48);
        PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->decodedLayout, c.layout);
        EXPECT_EQ(plan->target.biCompression, c.targetCode);
        EXPECT_EQ(dec.colours(), std::vector<uint32_t>{c.layout});
        EXPECT_EQ(enc.colours(), std::vector<uint32_t>{c.layout});
        EXPECT_EQ(plan->codecCount, 2u);
    }
}

TEST(PlanGeneral, GeometryDecidesScalingOrPadding) {
    struct Case {
        int32_t sw, sh, tw, th;
        uint32_t scale, pad;
    } cases[] = {
        {1920, 1080, 1920, 1080, 0, 0}, {1920, 1080, 1920, 1086, 0, 1}, {1920, 1080, 1920, 1074, 0, 0},
        {1920, 1080, 1920, 1087, 1, 0}, {1920, 1080, 1280, 1080, 1, 0}, {1920, -1080, 1920, 1083, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.th);
        Registrations reg;
        reg.codec(KX_CODEC_ENCODER, KX_CODEC_ANY_FOURCC);
        const KQMVIDEO s = format(0, c.sw, c.sh, 32), t = format(fcc("dnxh"), c.tw, c.th, 16);
        PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->scaleStage, c.scale);
        EXPECT_EQ(plan->padLines, c.pad);
    }
}

TEST(PlanGeneral, ScalingThroughRgbWithBuiltInCodecs) {
    const KQMVIDEO s = format(kV210, 1920, 1080, 20), t = format(kV210, 1280, 720, 20);
    PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->scaleStage, 1u);
    EXPECT_EQ(plan->target.biCompression, 0u);
    EXPECT_EQ(plan->target.stride, 1280u * 4);
    EXPECT_EQ(plan->decodedLayout, 0u);
    const KQMVIDEO &i = plan->intermediate;
    EXPECT_EQ(i.biWidth, 1920);
    EXPECT_EQ(i.biHeight, 1080);
    EXPECT_EQ(i.biBitCount, 32);
    EXPECT_EQ(i.biCompression, 0u);
    EXPECT_EQ(i.codecFourcc, 0u);
    EXPECT_EQ(i.stride, 1920u * 4);
    EXPECT_EQ(i.biSizeImage, 1920u * 4 * 1080);
    EXPECT_EQ(i.maxFrameSize, (1080u + 270) * 1920 * 4);
    // The v210 source needs its decoder for the scaler's RGB input; the encoder writes v210.
    EXPECT_NE(plan->codecs[0], nullptr);
    EXPECT_NE(plan->codecs[1], nullptr);
    EXPECT_EQ(plan->codecCount, 2u);
    EXPECT_EQ(plan->bufferSize, std::max<uint32_t>(1920u * 1080 * 4, (1080u + 270) * 1920 * 4));
}

TEST(PlanGeneral, NoEncoderForOurRgbOrBayerToSixteenBitRgb) {
    {
        const KQMVIDEO s = format(kV210, 1920, 1080, 20), t = format(0, 1920, 1080, 32);
        PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->codecCount, 1u);
        EXPECT_EQ(plan->codecs[1], nullptr);
    }
    {
        Registrations reg;
        reg.codec(KX_CODEC_DECODER, KX_CODEC_ANY_FOURCC);
        CodecScript &enc = reg.codec(KX_CODEC_ENCODER, KX_CODEC_ANY_FOURCC);
        const KQMVIDEO s = format(fcc("BYR2"), 1920, 1080, 16), t = format(fcc("RG48"), 1920, 1080, 48);
        PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
        ASSERT_TRUE(plan);
        EXPECT_EQ(enc.opens, 0);
    }
}

TEST(PlanGeneral, H264AndHevcEncoderSettings) {
    struct Case {
        uint32_t stream;
        uint32_t rate, gop;
        uint32_t expectedGop;
    } cases[] = {
        {fcc("avc1"), 25, 0, 12}, {fcc("avc1"), 50, 0, 12}, {fcc("avc1"), 30000, 0, 15},
        {fcc("hvc1"), 25, 0, 25}, {fcc("hvc1"), 50, 0, 25}, {fcc("hvc1"), 60, 0, 30},
        {fcc("avc1"), 25, 7, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expectedGop);
        Registrations reg;
        CodecScript &enc = reg.codec(KX_CODEC_ENCODER, c.stream);
        const KQMVIDEO s = format(0, 1920, 1080, 32);
        KQMVIDEO t = format(fcc("MXF "), 1920, 1080, 24);
        t.codecFourcc = c.stream;
        t.rate = c.rate;
        t.gopLength = c.gop;
        PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
        ASSERT_TRUE(plan);
        EXPECT_EQ(enc.item(8), int64_t(c.expectedGop));
        EXPECT_EQ(enc.item(21), 1);
        EXPECT_EQ(enc.item(33), -1);
        EXPECT_EQ(enc.item(34), -1);
    }
    Registrations reg;
    CodecScript &enc = reg.codec(KX_CODEC_ENCODER, fcc("avc1"));
    const KQMVIDEO s = format(0, 1920, 1080, 32);
    KQMVIDEO t = format(fcc("avc1"), 1920, 1080, 24);
    t.encoderItem21 = 4;
    t.encoderItem33 = 5;
    t.encoderItem34 = 6;
    PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
    ASSERT_TRUE(plan);
    EXPECT_EQ(enc.item(21), 4);
    EXPECT_EQ(enc.item(33), 5);
    EXPECT_EQ(enc.item(34), 6);
    // The source description goes first, then the target's.
    ASSERT_EQ(enc.countOf("private"), 2u);
    EXPECT_EQ(enc.lastPrivate.biCompression, fcc("avc1"));
}

TEST(PlanGeneral, EncoderRateItems) {
    constexpr uint32_t kNone = 0xFFFFFFFF;
    struct Case {
        bool h264;
        uint32_t compRate, compRateSize;
        Items expected; // items 6 and 7 in the order they are set
    } cases[] = {
        {true, 0, 500, {{6, 0}, {7, 500}, {6, 0}, {7, 500}}},
        {true, kNone, 500, {{6, 0}, {7, 500}}},
        {true, 2000, 0, {{7, 0}, {6, 2000}, {7, 0}, {6, 2000}}},
        {true, 0, 0, {{7, 333}, {6, 0}, {7, 333}}},
        {true, kNone, kNone, {{7, 333}}},
        {true, 20000, 0, {{7, 333}}},
        {false, 0, 500, {{6, 0}, {7, 500}}},
        {false, 10000, 0, {{7, 0}, {6, 10000}}},
        {false, 0, 0, {}},
        {false, 0, kNone, {}},
    };
    kxSetConfigDword("KQM\\Internal0", "DefCompRateSize", 333);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.h264 << " " << c.compRate << " " << c.compRateSize);
        Registrations reg;
        CodecScript &enc = reg.codec(KX_CODEC_ENCODER, KX_CODEC_ANY_FOURCC);
        const KQMVIDEO s = format(0, 1920, 1080, 32);
        KQMVIDEO t = format(c.h264 ? fcc("avc1") : fcc("dnxh"), 1920, 1080, 24);
        t.compRate = c.compRate;
        t.compRateSize = c.compRateSize;
        PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
        ASSERT_TRUE(plan);
        Items rates;
        for (const auto &i : enc.items())
            if (i.first == 6 || i.first == 7) rates.push_back(i);
        EXPECT_EQ(rates, c.expected);
    }
    kxv::clearConfigValues();
    // Without a configured value the default is 100.
    Registrations reg;
    CodecScript &enc = reg.codec(KX_CODEC_ENCODER, KX_CODEC_ANY_FOURCC);
    const KQMVIDEO s = format(0, 1920, 1080, 32);
    const KQMVIDEO t = format(fcc("avc1"), 1920, 1080, 24);
    PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
    ASSERT_TRUE(plan);
    EXPECT_EQ(enc.item(7), 100);
    EXPECT_EQ(plan->target.compRateSize, 100u);
}

TEST(PlanGeneral, EncoderGeometryAndSixteenBitCineForm) {
    Registrations reg;
    CodecScript &enc = reg.codec(KX_CODEC_ENCODER, fcc("CFHD"));
    const KQMVIDEO s = format(0, 1920, 1080, 32);
    KQMVIDEO t = format(0x44484643, 1920, -1080, 24);
    t.codecFourcc = fcc("CFHD");
    t.biSizeImage = 1080u * (1920 * 16 / 6) * 2; // just room for 16-bit samples
    PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
    ASSERT_TRUE(plan);
    EXPECT_EQ(enc.items(), (Items{{4, 24}, {2, uint32_t(-1080)}, {3, 1920}, {1, 25}, {0, 1}, {17, 1}}));
    EXPECT_EQ(plan->target.biSizeImage, 1080u * 1920 * 8);
    EXPECT_EQ(plan->target.maxFrameSize, 1080u * 1920 * 8);
    EXPECT_EQ(enc.colours(), std::vector<uint32_t>{0});
}

TEST(PlanGeneral, StereoscopicCodesDoubleTheBuffer) {
    Registrations reg;
    reg.codec(KX_CODEC_DECODER, KX_CODEC_ANY_FOURCC);
    const KQMVIDEO s = format(fcc("3d08"), 1920, 1080, 32), t = format(0, 1920, 1080, 32);
    uint32_t size = 0;
    PlanPtr plan(vidSetConversion(&s, &t, 0, &size));
    ASSERT_TRUE(plan);
    EXPECT_EQ(size, std::max<uint64_t>(2ull * 1920 * 1080 * 4, maxFrame(t)));
}

TEST(PlanGeneral, FreeClosesEverySlot) {
    Registrations reg;
    CodecScript &dec = reg.codec(KX_CODEC_DECODER, KX_CODEC_ANY_FOURCC);
    CodecScript &enc = reg.codec(KX_CODEC_ENCODER, KX_CODEC_ANY_FOURCC);
    const KQMVIDEO s = format(fcc("AVd1"), 1920, 1080, 16), t = format(fcc("dnxh"), 1280, 720, 16);
    VidConversion *plan = vidSetConversion(&s, &t, 0, nullptr);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(dec.opens + enc.opens, 2);
    vidFreeConversion(plan);
    EXPECT_EQ(dec.closes, 1);
    EXPECT_EQ(enc.closes, 1);
}

} // namespace
} // namespace kxtest
