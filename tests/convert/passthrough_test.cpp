// Codec settings pass-through and the preview conversion.
#include <gtest/gtest.h>

#include "convert/conversion.h"
#include "convert_fixtures.h"
#include "platform/frameheap/frameheap.h"

namespace kxtest {
namespace {

struct PlanPtr {
    VidConversion *p;
    explicit PlanPtr(VidConversion *plan) : p(plan) {}
    ~PlanPtr() { vidFreeConversion(p); }
};

// A plan with a transcoder, one with a decoder and an encoder, one with only a decoder.
class PassThrough : public ::testing::Test {
  protected:
    std::vector<std::unique_ptr<KQMVIDEO>> records_; // first: the plans below are made from them
    Registrations reg;
    TranscoderScript &x = reg.transcoder(fcc("AVd1"), fcc("AVd3"));
    CodecScript &dec = reg.codec(KX_CODEC_DECODER, fcc("AVd5"));
    CodecScript &enc = reg.codec(KX_CODEC_ENCODER, fcc("dnxh"));
    PlanPtr transcoded{vidSetConversion(ptr(format(fcc("AVd1"), 64, 32, 16)),
                                        ptr(format(fcc("AVd3"), 64, 32, 16)), 0, nullptr)};
    PlanPtr chain{vidSetConversion(ptr(format(fcc("AVd5"), 64, 32, 16)), ptr(format(fcc("dnxh"), 64, 32, 16)),
                                   0, nullptr)};
    PlanPtr decodeOnly{
        vidSetConversion(ptr(format(fcc("AVd5"), 64, 32, 16)), ptr(format(0, 64, 32, 32)), 0, nullptr)};

    const KQMVIDEO *ptr(const KQMVIDEO &f) {
        records_.push_back(std::make_unique<KQMVIDEO>(f));
        return records_.back().get();
    }
    void SetUp() override {
        ASSERT_NE(transcoded.p, nullptr);
        ASSERT_NE(chain.p, nullptr);
        ASSERT_NE(decodeOnly.p, nullptr);
        ASSERT_NE(chain.p->codecs[1], nullptr);
        ASSERT_EQ(decodeOnly.p->codecs[1], nullptr);
        x.calls.clear();
        dec.calls.clear();
        enc.calls.clear();
    }
};

TEST_F(PassThrough, NullPlanGivesMinusOne) {
    uint32_t v = 0;
    uint8_t buffer[1428] = {};
    KQMVIDEO f = format(0, 8, 8, 32);
    EXPECT_EQ(vidSetMetadata(nullptr, buffer), -1);
    EXPECT_EQ(vidGetCodecOption(nullptr, 4, &v), -1);
    EXPECT_EQ(vidSetCodecOption(nullptr, 4, 1), -1);
    EXPECT_EQ(vidSetHevcAvcc(nullptr, &f, &f), -1);
    EXPECT_EQ(vidGetPrivateData(nullptr, buffer), -1);
    EXPECT_EQ(vidSetPrivateData(nullptr, buffer, 10, 0), -1);
    EXPECT_EQ(vidSetCodecColorSpace(nullptr, 0), -1);
    EXPECT_EQ(vidGetPrivateData(chain.p, nullptr), -1);
    EXPECT_EQ(vidSetPrivateData(chain.p, nullptr, 10, 0), -1);
    EXPECT_EQ(dec.calls.size() + enc.calls.size(), 0u);
}

TEST_F(PassThrough, TranscoderReceivesEveryCall) {
    uint8_t buffer[1428] = {};
    uint32_t v = 0;
    KQMVIDEO f = format(0, 8, 8, 32);
    EXPECT_EQ(vidSetMetadata(transcoded.p, buffer), 0);
    EXPECT_EQ(vidGetCodecOption(transcoded.p, 8, &v), 24);
    EXPECT_EQ(vidSetCodecOption(transcoded.p, 8, 30), 23);
    EXPECT_EQ(vidSetHevcAvcc(transcoded.p, &f, &f), 25);
    EXPECT_EQ(vidGetPrivateData(transcoded.p, buffer), 22);
    EXPECT_EQ(vidSetPrivateData(transcoded.p, buffer, 99, 5), 21);
    EXPECT_EQ(vidSetCodecColorSpace(transcoded.p, 0x32767579), 27);
    std::vector<std::string> ops;
    for (const auto &c : x.calls) ops.push_back(c.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"meta", "getoption", "option", "avcc", "getprivate", "private",
                                             "colour"}));
    EXPECT_EQ(x.calls[0].a, 1000u) << "metadata byte count";
    EXPECT_EQ(x.calls[4].a, 1428u);
    EXPECT_EQ(x.calls[5].a, 99u);
}

TEST_F(PassThrough, CodecSlots) {
    uint8_t buffer[1428] = {};
    uint32_t v = 0;
    KQMVIDEO f = format(0, 8, 8, 32);
    EXPECT_EQ(vidSetMetadata(chain.p, buffer), 0);
    EXPECT_EQ(dec.countOf("meta") + enc.countOf("meta"), 2u);
    EXPECT_EQ(vidGetCodecOption(chain.p, 8, &v), 7);
    EXPECT_EQ(v, 1008u);
    EXPECT_EQ(vidSetCodecOption(chain.p, 6, 1), 106) << "the encoder's result, the last call made";
    EXPECT_EQ(dec.item(6), 1);
    EXPECT_EQ(enc.item(6), 1);
    EXPECT_EQ(vidSetHevcAvcc(chain.p, &f, &f), 14);
    EXPECT_EQ(vidGetPrivateData(chain.p, buffer), 12);
    EXPECT_EQ(enc.calls.back().a, 1428u);
    EXPECT_EQ(vidSetPrivateData(chain.p, buffer, 77, 0), 11);
    EXPECT_EQ(dec.calls.back().op, "private");
    EXPECT_EQ(dec.calls.back().a, 77u);
    EXPECT_EQ(vidSetPrivateData(chain.p, buffer, 78, 1), 11);
    EXPECT_EQ(enc.calls.back().a, 78u);
    EXPECT_EQ(vidSetCodecColorSpace(chain.p, 0), 13);
    EXPECT_EQ(enc.calls.back().op, "colour");
    const size_t before = dec.calls.size() + enc.calls.size();
    EXPECT_EQ(vidSetPrivateData(chain.p, buffer, 10, 2), -1) << "slot 2 never reaches CodecHost";
    EXPECT_EQ(dec.calls.size() + enc.calls.size(), before);
}

TEST_F(PassThrough, DecoderOnlyPlan) {
    uint8_t buffer[1428] = {};
    uint32_t v = 0;
    KQMVIDEO f = format(0, 8, 8, 32);
    EXPECT_EQ(vidSetCodecOption(decodeOnly.p, 5, 2), 105);
    EXPECT_EQ(dec.countOf("item"), 1u) << "the decoder is called once";
    EXPECT_EQ(vidGetCodecOption(decodeOnly.p, 5, &v), -1);
    EXPECT_EQ(vidSetHevcAvcc(decodeOnly.p, &f, &f), -1);
    EXPECT_EQ(vidGetPrivateData(decodeOnly.p, buffer), -1);
    EXPECT_EQ(vidSetPrivateData(decodeOnly.p, buffer, 10, 1), -1);
    EXPECT_EQ(vidSetCodecColorSpace(decodeOnly.p, 0), -1);
    EXPECT_EQ(vidSetMetadata(decodeOnly.p, buffer), 0);
}

TEST(PassThroughEmpty, PlanWithoutCodecs) {
    // 32-bit RGB to a smaller 32-bit RGB: a scale stage and no codec at all.
    const KQMVIDEO s = format(0, 64, 32, 32), t = format(0, 32, 16, 32);
    PlanPtr plan(vidSetConversion(&s, &t, 0, nullptr));
    ASSERT_NE(plan.p, nullptr);
    EXPECT_EQ(vidSetCodecOption(plan.p, 1, 1), -1);
    EXPECT_EQ(vidSetMetadata(plan.p, nullptr), 0);
}

// ---- preview -------------------------------------------------------------------------------

class Preview : public ::testing::Test {
  protected:
    void SetUp() override { kxv::frameheap::clearInjectedFailures(); }
    void TearDown() override { kxv::frameheap::clearInjectedFailures(); }
    LogCapture log;
};

TEST_F(Preview, ReplacesTheFrameAndFreesTheOldOne) {
    const KQMVIDEO f = format(fcc("2vuy"), 64, 8, 16);
    std::vector<uint8_t> grey;
    for (int i = 0; i < 64 * 8 / 2; ++i) grey.insert(grey.end(), {128, 126, 128, 126});
    DFRAME *frame = heapFrame(grey).release();
    DFRAME *const old = frame;
    const size_t live = kxv::frameheap::stats().liveFrames;
    ASSERT_EQ(Convert2Preview(&frame, &f), 0);
    EXPECT_NE(frame, old);
    EXPECT_EQ(kxv::frameheap::stats().liveFrames, live) << "one new frame, the old one freed";
    DFRAME *probe = old;
    EXPECT_NE(kxv::DFrameMemTrace(kxv::kFrameFree, 0, sizeof(DFRAME), &probe, "test", 0), 0)
        << "already freed";
    ASSERT_EQ(frame->dataSize, 64u * 8 * 4);
    // Y 126 with neutral chroma: (126 - 16) x 255 / 219 = 128.08 -> 128.
    EXPECT_EQ(frame->data[0], 128);
    EXPECT_EQ(frame->data[1], 128);
    EXPECT_EQ(frame->data[2], 128);
    EXPECT_EQ(frame->data[3], 255);
    kxFreeFrame(frame);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Preview, SameFormatGivesMinusOneAndKeepsTheFrame) {
    KQMVIDEO f = format(0, 64, 8, 32);
    f.stride = 256;
    FramePtr keep = heapFrame(64 * 8 * 4);
    DFRAME *frame = keep.get();
    EXPECT_EQ(Convert2Preview(&frame, &f), -1);
    EXPECT_EQ(frame, keep.get());
    EXPECT_TRUE(log.has(warning("Unable to create conversion for convert to preview")));
    EXPECT_EQ(Convert2Preview(nullptr, &f), -1);
    DFRAME *none = nullptr;
    EXPECT_EQ(Convert2Preview(&none, &f), -1);
}

TEST_F(Preview, FailuresKeepTheCallersFrame) {
    const KQMVIDEO f = format(fcc("v210"), 48, 2, 20);
    FramePtr keep = heapFrame(std::vector<uint8_t>(256, 0));
    DFRAME *frame = keep.get();
    kxv::frameheap::injectAllocFailure(1);
    EXPECT_EQ(Convert2Preview(&frame, &f), -1);
    EXPECT_EQ(frame, keep.get());
    EXPECT_TRUE(log.has(warning("Unable to allocate frame for convert to preview")));
    // A picture too short for its format: the conversion fails, the frame stays.
    keep->dataSize = 100;
    log.clear();
    EXPECT_EQ(Convert2Preview(&frame, &f), -1);
    EXPECT_EQ(frame, keep.get());
}

TEST_F(Preview, AFrameTheHeapDidNotHandOutIsNotFreed) {
    const KQMVIDEO f = format(fcc("2vuy"), 2, 1, 16);
    uint8_t pixels[4] = {128, 16, 128, 16};
    DFRAME own{};
    own.data = pixels;
    own.capacity = own.dataSize = 4;
    DFRAME *frame = &own;
    ASSERT_EQ(Convert2Preview(&frame, &f), 0);
    EXPECT_NE(frame, &own);
    EXPECT_TRUE(log.has(warning("Unable to free frame from convert to preview")));
    EXPECT_EQ(frame->data[0], 0);
    kxFreeFrame(frame);
}

} // namespace
} // namespace kxtest

namespace kxtest {
namespace {

// 0xFFFFFFFF in biSizeImage or maxFrameSize means "unknown", like 0: the plan's buffer comes from
// the format (a 64 x 32 picture needs at most 64 x 32 x 4 bytes plus the fixed working margins),
// not 4 GiB.
TEST_F(Preview, UnknownImageSizeIsComputedFromTheFormat) {
    struct Case {
        const char *name;
        bool unknownImage, unknownLargest;
    };
    const Case cases[] = {{"biSizeImage", true, false}, {"maxFrameSize", false, true}, {"both", true, true}};
    for (const Case &c : cases)
        for (uint32_t code : {fcc("2vuy"), fcc("v210")}) {
            SCOPED_TRACE(c.name);
            KQMVIDEO unknownSize = format(code, 64, 32, code == fcc("v210") ? 20 : 16);
            KQMVIDEO zeroSize = unknownSize;
            zeroSize.maxFrameSize = 0;
            if (c.unknownImage) unknownSize.biSizeImage = 0xFFFFFFFFu;
            if (c.unknownLargest) unknownSize.maxFrameSize = 0xFFFFFFFFu;
            KQMVIDEO preview = format(0, 64, 32, 32, 256);
            KQMVIDEO unknownPreview = preview;
            if (c.unknownLargest) unknownPreview.maxFrameSize = 0xFFFFFFFFu;
            uint32_t fromUnknown = 0, fromZero = 0;
            VidConversion *a = vidSetConversion(&unknownSize, &unknownPreview, 0, &fromUnknown);
            VidConversion *b = vidSetConversion(&zeroSize, &preview, 0, &fromZero);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            vidFreeConversion(a);
            vidFreeConversion(b);
            EXPECT_EQ(fromUnknown, fromZero);
            EXPECT_LT(fromUnknown, 1u << 20);

            std::vector<uint8_t> picture(code == fcc("v210") ? 256 * 32 : 64 * 32 * 2,
                                         0x80); // v210 rows of 48-pixel blocks
            DFRAME *frame = heapFrame(picture).release();
            ASSERT_EQ(Convert2Preview(&frame, &unknownSize), 0) << std::hex << code << log.all();
            EXPECT_EQ(frame->dataSize, 64u * 32 * 4);
            EXPECT_LT(frame->capacity, 1u << 20);
            kxFreeFrame(frame);
        }
}

} // namespace
} // namespace kxtest
