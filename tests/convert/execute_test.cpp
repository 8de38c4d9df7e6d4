// Conversion execution: pass-through, the transcoder path, working-frame setup and its
// messages, the decoder / scale / encoder stages, pending frames and cleanup.
#include <gtest/gtest.h>

#include "convert/conversion.h"
#include "convert_fixtures.h"
#include "platform/frameheap/frameheap.h"

namespace kxtest {
namespace {

namespace heap = kxv::frameheap;

constexpr uint32_t k2vuy = fcc("2vuy");

// Owns the plans and frames a test creates and checks for leaked working frames afterwards.
// TearDown frees the plans while reg is still alive, because closing a codec writes to a script
// that reg owns.
class Execute : public ::testing::Test {
  protected:
    void SetUp() override {
        heap::clearInjectedFailures();
        liveBefore_ = heap::stats().liveFrames;
    }
    // Order matters: pending injections are cleared before the cleanup calls, and plans and test
    // frames are gone before the live count is compared with the one taken in SetUp.
    void TearDown() override {
        heap::clearInjectedFailures();
        heap::releaseRefusedFrames();
        for (VidConversion *p : plans_) vidFreeConversion(p);
        frames_.clear();
        EXPECT_EQ(heap::stats().liveFrames, liveBefore_) << "working frames leaked";
    }
    // The plan is freed in TearDown, so a test must not free it itself. EXPECT is used because the
    // fatal ASSERT macros cannot be used in a function that returns a value.
    VidConversion *plan(const KQMVIDEO &s, const KQMVIDEO &t, uint32_t *size = nullptr) {
        VidConversion *p = vidSetConversion(&s, &t, 0, size);
        EXPECT_NE(p, nullptr);
        plans_.push_back(p);
        return p;
    }
    // The returned pointer is borrowed from frames_. It stays valid as the vector grows, since
    // only the owning pointers move, not the frames. With capacity 0 the frame is exactly as large
    // as bytes.
    DFRAME *frame(const std::vector<uint8_t> &bytes, uint32_t capacity = 0) {
        frames_.push_back(heapFrame(bytes, capacity));
        return frames_.back().get();
    }
    // Yields a frame with dataSize 0, used both as an output and as the empty input that asks a
    // codec to drain.
    DFRAME *frame(uint32_t capacity) { return frame(std::vector<uint8_t>{}, capacity); }

    Registrations reg;
    LogCapture log;

  private:
    size_t liveBefore_ = 0;
    std::vector<VidConversion *> plans_;
    std::vector<FramePtr> frames_;
};

// Steps by 7 modulo 256, so neighbouring bytes differ and a shifted picture is noticed: first = 1
// gives 1, 8, 15. Two patterns whose first values differ modulo 256 differ at every position.
std::vector<uint8_t> bytesOf(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(first + i * 7);
    return v;
}

// ---- pass-through --------------------------------------------------------------------------

TEST_F(Execute, NullPlanExchangesBuffers) {
    DFRAME *in = frame(bytesOf(64, 1)), *out = frame(128);
    // The addresses are kept because the test must tell an exchange of buffers from a copy, which
    // equal contents alone would not show. The capacity of 128 has to travel with its buffer.
    uint8_t *inBuffer = in->data, *outBuffer = out->data;
    EXPECT_EQ(vidConvert(nullptr, in, out, 0), 0);
    EXPECT_EQ(bufferOf(out), inBuffer);
    EXPECT_EQ(out->dataSize, 64u);
    EXPECT_EQ(bufferOf(in), outBuffer);
    EXPECT_EQ(in->capacity, 128u);
    EXPECT_EQ(vidConvert(nullptr, in, in, 0), 0);
    EXPECT_EQ(bufferOf(in), outBuffer) << "same frame: nothing happens";
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Execute, NullFramesReportTheBufferSize) {
    const KQMVIDEO s = format(0, 64, 32, 32), t = format(0, 32, 16, 32);
    uint32_t size = 0;
    VidConversion *p = plan(s, t, &size);
    DFRAME *f = frame(16);
    // A missing input or output turns the call into a size query that answers with the value
    // vidSetConversion stored in size; without a plan the answer is 0.
    EXPECT_EQ(vidConvert(p, nullptr, f, 0), int32_t(size));
    EXPECT_EQ(vidConvert(p, f, nullptr, 0), int32_t(size));
    EXPECT_EQ(vidConvert(nullptr, nullptr, f, 0), 0);
}

TEST_F(Execute, FailedExchangeIsReported) {
    DFRAME *in = frame(bytesOf(64, 1)), *out = frame(128);
    // One injected failure is enough for -1 here, so the exchange without a plan is not tried
    // again, unlike the working-frame setup tested further down.
    heap::injectSwapFailure(1);
    EXPECT_EQ(vidConvert(nullptr, in, out, 0), -1);
    EXPECT_TRUE(log.has(warning("VideoUtil swap memory failed in<->out")));
}

// ---- transcoder path -----------------------------------------------------------------------

struct TranscoderCase {
    const char *name;
    std::vector<int32_t> results;
    // Call indexes counted from 0, with -1 for no such call. throwStd matters only in a case where
    // throwOnCall is reached.
    int dropOnCall, throwOnCall;
    bool throwStd;
    uint32_t sourceFlags;
    int32_t expected;                  // 0, a transcoder result, or 1 for "any non-zero"
    std::vector<std::string> messages; // log lines, in order (traces without line numbers)
    size_t converts, privateResends;
};

// Makes log lines comparable when source lines move: trace lines lose their trailing number and
// gain a "TRACE " prefix, while other levels are kept unchanged.
std::vector<std::string> linesWithoutNumbers(const LogCapture &log) {
    std::vector<std::string> v;
    for (const auto &l : log.lines()) {
        std::string t = l.text;
        if (l.level == KX_LOG_TRACE) {
            // Cuts at the last space only if a digit follows it. A trace that ends in a space has
            // nothing after it and keeps that space, which is why one expected message in
            // TranscoderPath ends with a blank.
            const size_t at = t.rfind(' ');
            if (at != std::string::npos && at + 1 < t.size() && std::isdigit(uint8_t(t[at + 1])))
                t.resize(at);
            t = "TRACE " + t;
        }
        v.push_back(t);
    }
    return v;
}

TEST_F(Execute, TranscoderPath) {
    // sourceFlags selects the recovery. With 0 a failure is final after one convert; 0x02000000
    // resends the private data after a dropped frame without converting again; 0x01000000 and
    // 0x08000000 resend it after a failure and convert a second time. The -5 of the dropped-frame
    // cases is the fixture's own default result.
    const TranscoderCase cases[] = {
        {"success", {0}, -1, -1, true, 0, 0, {}, 1, 0},
        {"frame deleted", {}, 0, -1, true, 0, -5, {status("xcode-translation error frame deleted")}, 1, 0},
        {"frame deleted, private data resent",
         {},
         0,
         -1,
         true,
         0x02000000,
         -5,
         {status("xcode-translation error frame deleted")},
         1,
         1},
        {"failure", {-3}, -1, -1, true, 0, -3, {status("xcode-translation failure")}, 1, 0},
        {"failure, reset works",
         {-3, 0},
         -1,
         -1,
         true,
         0x01000000,
         0,
         {status("xcode-translation failure"), "TRACE xcodeSetPrivateData videoutil",
          "TRACE xcodeConvert videoutil", error("Private data reset xcode now working!")},
         2,
         1},
        {"failure, reset does not help",
         {-3, -4},
         -1,
         -1,
         true,
         0x08000000,
         -4,
         {status("xcode-translation failure"), "TRACE xcodeSetPrivateData videoutil",
          "TRACE xcodeConvert videoutil"},
         2,
         1},
        {"std::exception", {}, -1, 0, true, 0, 1, {"TRACE xcode-translation exception videoutil"}, 1, 0},
        {"other exception",
         {},
         -1,
         0,
         false,
         0,
         1,
         {"TRACE Error: xcode-translation exception ", warning("trans:Bad Translate")},
         1,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh registrations for each case start the script's counters at zero. The plan is made
        // directly, not through plan(), because it must be freed before local goes out of scope
        // and takes the script with it.
        Registrations local;
        TranscoderScript &x = local.transcoder(fcc("AVd1"), fcc("AVd3"));
        x.results = c.results;
        x.dropInputOnCall = c.dropOnCall;
        x.throwOnCall = c.throwOnCall;
        x.throwStd = c.throwStd;
        KQMVIDEO s = format(fcc("AVd1"), 64, 32, 16), t = format(fcc("AVd3"), 64, 32, 16);
        s.formatFlags = c.sourceFlags;
        // Differs from the 40 that format() sets, so a length of 52 in a private call can only
        // have come from this source record.
        s.biSize = 52;
        VidConversion *p = vidSetConversion(&s, &t, 0, nullptr);
        ASSERT_NE(p, nullptr);
        // Setting up the plan may already have sent private data; the difference taken after
        // vidConvert counts just the resends.
        const size_t privateBefore = x.countOf("private");
        FramePtr in = heapFrame(bytesOf(100, 3)), out = heapFrame(200);
        log.clear();
        const int32_t r = vidConvert(p, in.get(), out.get(), 77);
        if (c.expected == 1)
            EXPECT_NE(r, 0);
        else
            EXPECT_EQ(r, c.expected);
        EXPECT_EQ(linesWithoutNumbers(log), c.messages);
        EXPECT_EQ(size_t(x.converts), c.converts);
        EXPECT_EQ(x.countOf("private") - privateBefore, c.privateResends);
        // Starts at the third call, so the length is checked only for private calls after the
        // first two entries, which were logged at the start of the script's life.
        for (size_t i = 2; i < x.calls.size(); ++i) {
            if (x.calls[i].op == "private") {
                EXPECT_EQ(x.calls[i].a, 52u) << "resent with the source's biSize";
            }
        }
        // On success the scripted transcoder copies its input, so the output must equal it. In the
        // reset case this copy comes from the second convert call.
        if (c.expected == 0) {
            EXPECT_EQ(contents(out.get()), bytesOf(100, 3));
        }
        vidFreeConversion(p);
    }
}

// ---- working-frame setup -------------------------------------------------------------------

// Plans for each mix of stages, with scripted codecs; sizes are small.
enum class Mix { DSE, DS, DE, D, SE, S, E };

struct MixPlan {
    KQMVIDEO s, t;
};

// The source is 32x16 throughout, and a mix with S halves it to 16x8, which is what forces the
// scale stage. Code 0 with 32 bits stands for a picture that needs no codec on that side; E does
// without a decoder by starting from 2vuy.
MixPlan mixFormats(Mix m) {
    const uint32_t dec = fcc("AVd1"), enc = fcc("dnxh");
    switch (m) {
    case Mix::DSE:
        return {format(dec, 32, 16, 16), format(enc, 16, 8, 16)};
    case Mix::DS:
        return {format(dec, 32, 16, 16), format(0, 16, 8, 32)};
    case Mix::DE:
        return {format(dec, 32, 16, 16), format(enc, 32, 16, 16)};
    case Mix::D:
        return {format(dec, 32, 16, 16), format(0, 32, 16, 32)};
    case Mix::SE:
        return {format(0, 32, 16, 32), format(enc, 16, 8, 16)};
    case Mix::S:
        return {format(0, 32, 16, 32), format(0, 16, 8, 32)};
    case Mix::E:
        return {format(k2vuy, 32, 16, 16), format(fcc("dvcp"), 32, 16, 16)};
    }
    // Reached only for a value outside the enumerators, since each case returns.
    return {};
}

// Adds one scripted decoder and one scripted encoder that accept any fourcc. The references can be
// bound here because the base class, and with it reg, is constructed first. The scripts are shared
// by all plans of a test, so counters and held frames carry over from one plan to the next.
class Stages : public Execute {
  protected:
    CodecScript &dec = reg.codec(KX_CODEC_DECODER, KX_CODEC_ANY_FOURCC);
    CodecScript &enc = reg.codec(KX_CODEC_ENCODER, KX_CODEC_ANY_FOURCC);
    // This overload hides the base class version, hence the qualified call below.
    VidConversion *plan(Mix m) {
        const MixPlan f = mixFormats(m);
        return Execute::plan(f.s, f.t);
    }
};

TEST_F(Stages, EveryMixHasTheStagesItsNameSays) {
    struct Case {
        Mix mix;
        bool d, s, e;
    } cases[] = {{Mix::DSE, 1, 1, 1}, {Mix::DS, 1, 1, 0}, {Mix::DE, 1, 0, 1}, {Mix::D, 1, 0, 0},
                 {Mix::SE, 0, 1, 1},  {Mix::S, 0, 1, 0},  {Mix::E, 0, 0, 1}};
    for (const auto &c : cases) {
        VidConversion *p = plan(c.mix);
        ASSERT_NE(p, nullptr);
        // codecs[0] is the decoder slot and codecs[1] the encoder slot; a null entry means the
        // stage is absent. The later tests rely on these stage mixes.
        EXPECT_EQ(p->codecs[0] != nullptr, c.d);
        EXPECT_EQ(p->scaleStage == 1, c.s);
        EXPECT_EQ(p->codecs[1] != nullptr, c.e);
    }
}

TEST_F(Stages, AllocationFailuresAreReportedAndRetriedOnce) {
    struct Case {
        Mix mix;
        const char *what;    // the heap message's tail
        const char *noFrame; // the message when no frame is delivered
    } cases[] = {
        {Mix::SE, "uncompressed frame for video scale/comp",
         "Scale/Comp: Unable to allocate uncompressed frame for video transcode == NULL"},
        {Mix::D, "uncompressed frame for video dcmp",
         "Dcmp: Unable to allocate uncompressed frame for video transcode == NULL"},
        {Mix::DS, "uncompressed frame for video dcmp/scale",
         "Dcmp/Scale: Unable to allocate uncompressed frame for video transcode == NULL"},
        {Mix::DE, "uncompressed frame for video comp/dcmp",
         "Comp/Dcmp: Unable to allocate uncompressed frame for video transcode == NULL"},
        {Mix::DSE, "uncompressed frame for video transcode", nullptr},
    };
    // Each retry sleeps 125 ms: every mix is run with both heaps and both kinds of failure
    // between them; the full chain, whose "no frame" message names the heap, with all four.
    for (const auto &c : cases) {
        // Each list begins with a physical variant, so the successful retry below runs on heap
        // frames; the stack frame sees only calls that fail during setup.
        std::vector<std::pair<bool, bool>> variants = {{true, false},
                                                       {false, true}}; // (physical, deliverNull)
        if (c.mix == Mix::DSE) variants = {{true, false}, {true, true}, {false, false}, {false, true}};
        bool retried = false;
        for (const auto &[physical, deliverNull] : variants) {
            SCOPED_TRACE(testing::Message() << c.what << (physical ? " physical" : " local")
                                            << (deliverNull ? " null" : " failed"));
            VidConversion *p = plan(c.mix);
            std::vector<uint8_t> localBuffer(4096, 9);
            // A frame on the stack with a vector's buffer does not come from the frame heap, and
            // that is what switches the expected message prefix from FrameHeap to LocalHeap.
            DFRAME local{};
            local.data = localBuffer.data();
            local.capacity = 4096;
            local.dataSize = 32 * 16 * 4;
            DFRAME *in = physical ? frame(bytesOf(32 * 16 * 4, 1), 4096) : &local;
            DFRAME *out = c.mix == Mix::D ? in : frame(4096); // the decoder-only mix allocates for one frame
            const std::string heapName = physical ? "FrameHeap: " : "LocalHeap: ";
            // Three forms: a failed allocation names the heap and the frame; a null delivery uses
            // the mix's own noFrame text without a heap name; the full chain has no such text, so
            // its null message is the heap form with " == NULL" added.
            const std::string expected =
                deliverNull ? (c.noFrame ? std::string(c.noFrame)
                                         : heapName + "Unable to allocate " + c.what + " == NULL")
                            : heapName + "Unable to allocate " + c.what;
            log.clear();
            // Two failures cover the first attempt and its single retry, hence two equal warnings
            // and -1. No codec may have been called by then.
            heap::injectAllocFailure(2, deliverNull);
            EXPECT_EQ(vidConvert(p, in, out, 0), -1);
            EXPECT_EQ(log.count(warning(expected)), 2u) << log.all();
            EXPECT_EQ(dec.converts + enc.converts, 0);
            // Run once per mix to limit the sleeping: with a single failure the retry gets its
            // frame, so the call returns 0 and only one warning is logged.
            if (!retried) {
                retried = true;
                heap::injectAllocFailure(1, deliverNull);
                log.clear();
                EXPECT_EQ(vidConvert(p, in, out, 0), 0) << "the second setup succeeds";
                EXPECT_EQ(log.count(warning(expected)), 1u);
            }
            heap::clearInjectedFailures();
            // The scripts outlive this plan, so the counters of the successful call must be reset
            // or the zero check of the next variant would fail.
            dec.converts = enc.converts = 0;
        }
    }
}

TEST_F(Stages, ScaleFrameOfTheFullChain) {
    VidConversion *p = plan(Mix::DSE);
    DFRAME *in = frame(bytesOf(32 * 16 * 4, 1), 4096), *out = frame(4096);
    for (bool deliverNull : {false, true}) {
        log.clear();
        // The last argument lets one allocation through before the failure. The exact one-line log
        // together with result 0 shows that the retry obtained both frames.
        heap::injectAllocFailure(1, deliverNull, 1); // the working frame comes, the scale frame does not
        EXPECT_EQ(vidConvert(p, in, out, 0), 0);
        const std::string m = deliverNull
                                  ? "FrameHeap: Unable to allocate scale frame for video transcode == NULL"
                                  : "FrameHeap: Unable to allocate scale frame for video transcode";
        EXPECT_EQ(linesWithoutNumbers(log), std::vector<std::string>{warning(m)});
    }
}

TEST_F(Stages, EmptyInputWithoutDecoderOnlyDrainsTheEncoder) {
    VidConversion *p = plan(Mix::SE);
    DFRAME *in = frame(4096), *out = frame(4096);
    // Acts as a tripwire: had the call asked for a working frame, one of these failures would have
    // left a warning in the log, which is checked to be empty.
    heap::injectAllocFailure(10);
    EXPECT_EQ(vidConvert(p, in, out, 0), 0) << "no working frame is asked for";
    EXPECT_EQ(enc.converts, 1);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Stages, SameFrameTakesTheBufferIntoAWorkingFrame) {
    struct Case {
        Mix mix;
        const char *failure;
    } cases[] = {{Mix::E, "Comp: Unable to swap uncompressed frame with input frame"},
                 {Mix::S, "Scale: Unable to swap uncompressed frame with input frame"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failure);
        VidConversion *p = plan(c.mix);
        // 2vuy takes 2 bytes per pixel and the RGB source 4, so the pictures are 1024 and 2048
        // bytes.
        const std::vector<uint8_t> picture = bytesOf(32 * 16 * (c.mix == Mix::E ? 2 : 4), 5);
        DFRAME *f = frame(picture, 4096);
        uint8_t *original = f->data;
        log.clear();
        ASSERT_EQ(vidConvert(p, f, f, 0), 0);
        EXPECT_NE(bufferOf(f), original) << "the frame now holds a fresh buffer";
        if (c.mix == Mix::E) {
            EXPECT_EQ(contents(f), picture) << "the scripted encoder copies its input";
        } else {
            // The scaled picture is 16x8 at 4 bytes per pixel, 512 bytes, written back into the
            // very frame that held the 2048-byte input.
            EXPECT_EQ(f->dataSize, 16u * 8 * 4);
        }
        EXPECT_TRUE(log.lines().empty());

        DFRAME *g = frame(picture, 4096);
        // Both the first swap and its retry must fail for -1; a single failure would be recovered.
        // Since neither swap took place, the frame still owns its picture.
        heap::injectSwapFailure(2);
        EXPECT_EQ(vidConvert(p, g, g, 0), -1);
        EXPECT_EQ(log.count(warning(c.failure)), 2u);
        EXPECT_EQ(contents(g), picture) << "the frame is left as it was";
    }
}

TEST_F(Stages, FreeFailuresAreCautions) {
    VidConversion *p = plan(Mix::DSE);
    DFRAME *in = frame(bytesOf(32 * 16 * 4, 1), 4096), *out = frame(4096);
    // The full chain has two working frames to free, so the two failures hit one each. The
    // conversion has already succeeded and its result stays 0.
    heap::injectFreeFailure(2);
    EXPECT_EQ(vidConvert(p, in, out, 0), 0);
    EXPECT_EQ(log.count(caution("Unable to free uncompressed")), 1u);
    EXPECT_EQ(log.count(caution("Unable to free scale")), 1u);
    // During the retry the messages name frames.
    log.clear();
    // The working frame is allocated, then the scale frame fails. Before the retry the first frame
    // has to be given back, and the injected free failure strikes there, which gives the longer
    // message ending in "frame".
    heap::injectAllocFailure(1, false, 1);
    heap::injectFreeFailure(1);
    EXPECT_EQ(vidConvert(p, in, out, 0), 0);
    EXPECT_EQ(log.count(caution("Unable to free uncompressed frame")), 1u);
}

TEST_F(Stages, MetadataIsCopiedIntoTheWorkingFrames) {
    VidConversion *p = plan(Mix::DS);
    // With separate frames and both a decoder and a scale stage, the fields have to pass from the
    // input through the working frame to the output. The values sample an index, a timecode and
    // HDR members.
    DFRAME *in = frame(bytesOf(32 * 16 * 4, 1), 4096), *out = frame(4096);
    in->frameIndex = 41;
    in->timecode1 = 0x01020304;
    in->hdrTransfer = 16;
    in->maxDisplayLuminance = 1000.0;
    in->hdrValid = 0x402;
    ASSERT_EQ(vidConvert(p, in, out, 0), 0);
    EXPECT_EQ(out->frameIndex, 41u);
    EXPECT_EQ(out->timecode1, 0x01020304u);
    EXPECT_EQ(out->hdrTransfer, 16u);
    const double luminance = out->maxDisplayLuminance; // a packed member: read by value
    EXPECT_EQ(luminance, 1000.0);
    EXPECT_EQ(out->hdrValid, 0x402u);
}

// ---- decoder and encoder stages ------------------------------------------------------------

TEST_F(Stages, DecoderHoldingFramesAndTheEndOfStream) {
    // Pending counts go 1, 2, 2 for the three inputs and then 1, 0 while draining: the third input
    // pushes out picture 0, and pictures 1 and 2 remain inside.
    dec.hold = 2;
    VidConversion *p = plan(Mix::D);
    DFRAME *out = frame(4096), *empty = frame(4096);
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < 3; ++i) pictures.push_back(bytesOf(32 * 16 * 4, uint8_t(10 * i + 1)));
    // (input, expected output, decoderPending after the call)
    for (int i = 0; i < 3; ++i) {
        DFRAME *in = frame(pictures[size_t(i)], 4096);
        in->frameFlags = KX_FRAME_END_OF_STREAM; // cleared while frames are pending
        ASSERT_EQ(vidConvert(p, in, out, 0), 0);
        if (i < 2) {
            EXPECT_EQ(out->dataSize, 0u);
            EXPECT_EQ(p->decoderPending, uint32_t(i + 1));
        } else {
            EXPECT_EQ(contents(out), pictures[0]);
            EXPECT_EQ(p->decoderPending, 2u);
            EXPECT_EQ(dec.convertFlags.back() & KX_FRAME_END_OF_STREAM, 0u);
        }
    }
    // Draining: two empty calls release the two held frames, the second with the end-of-stream bit.
    ASSERT_EQ(vidConvert(p, empty, out, 0), 0);
    EXPECT_EQ(contents(out), pictures[1]);
    EXPECT_EQ(p->decoderPending, 1u);
    EXPECT_EQ(empty->frameFlags & KX_FRAME_END_OF_STREAM, 0u);
    ASSERT_EQ(vidConvert(p, empty, out, 0), 0);
    EXPECT_EQ(contents(out), pictures[2]);
    EXPECT_EQ(p->decoderPending, 0u);
    EXPECT_NE(empty->frameFlags & KX_FRAME_END_OF_STREAM, 0u);
    // The count is taken before a third empty call; with decoderPending at 0 the output must be
    // emptied without asking the decoder.
    const int converts = dec.converts;
    ASSERT_EQ(vidConvert(p, empty, out, 0), 0);
    EXPECT_EQ(dec.converts, converts) << "nothing left: the decoder is not called";
    EXPECT_EQ(out->dataSize, 0u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Stages, DecoderFailures) {
    {
        // Fails the very first decode, so the conversion stops with -1. The script returns before
        // queueing the input, so nothing is left in held for the next block.
        dec.failOnConvert = 0;
        VidConversion *p = plan(Mix::DSE);
        DFRAME *in = frame(bytesOf(32 * 16 * 4, 1), 4096), *out = frame(4096);
        EXPECT_EQ(vidConvert(p, in, out, 0), -1);
        EXPECT_EQ(linesWithoutNumbers(log), std::vector<std::string>{warning("trans:Bad Decompress 1")});
    }
    {
        // A decoder that keeps its last frame: the empty second call fails and is only logged.
        dec.failOnConvert = 2;
        dec.hold = 1;
        dec.releaseLastAtEnd = false;
        // failOnConvert is compared with this running count, so it must restart at 0 for index 2
        // to mean the third call of this block.
        dec.converts = 0;
        log.clear();
        VidConversion *p = plan(Mix::D);
        DFRAME *in = frame(bytesOf(32 * 16 * 4, 1), 4096), *out = frame(4096), *empty = frame(4096);
        ASSERT_EQ(vidConvert(p, in, out, 0), 0);
        EXPECT_EQ(p->decoderPending, 1u);
        // One empty input leads to two decoder calls here: index 1 returns nothing because the
        // script keeps its last frame, and index 2 fails. The result is still 0, in contrast to a
        // failure on real input.
        EXPECT_EQ(vidConvert(p, empty, out, 0), 0);
        EXPECT_EQ(dec.converts, 3);
        EXPECT_EQ(linesWithoutNumbers(log), std::vector<std::string>{warning("trans:Bad Decompress 2")});
        EXPECT_EQ(out->dataSize, 0u);
        EXPECT_EQ(p->decoderPending, 1u) << "the frame is still inside";
    }
}

TEST_F(Stages, DecoderOnlyWithOneFrameSwapsTheResultIn) {
    VidConversion *p = plan(Mix::D);
    // Takes effect although the plan already exists, because the script is read at each convert.
    // The added 1 proves that the frame holds decoded bytes and not the untouched input.
    dec.outputByte = 1;
    const std::vector<uint8_t> picture = bytesOf(32 * 16 * 4, 1);
    DFRAME *f = frame(picture, 4096);
    ASSERT_EQ(vidConvert(p, f, f, 0), 0);
    std::vector<uint8_t> expected = picture;
    for (auto &b : expected) ++b;
    EXPECT_EQ(contents(f), expected);
    // This swap comes after decoding and is not repeated, so one failure is enough for -1.
    heap::injectSwapFailure(1);
    EXPECT_EQ(vidConvert(p, f, f, 0), -1);
    EXPECT_TRUE(log.has(warning("Scale: Unable to swap uncompressed frame with output frame")));
}

TEST_F(Stages, PendingFramesOfBothCodecsKeepTheFrameIndexRight) {
    // Each codec delays by one frame, so a picture comes out two calls after it went in: picture 0
    // on the third call, picture 2 on the second empty one.
    dec.hold = 1;
    enc.hold = 1;
    VidConversion *p = plan(Mix::DE);
    DFRAME *out = frame(4096), *empty = frame(4096);
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < 3; ++i) pictures.push_back(bytesOf(32 * 16 * 4, uint8_t(10 * i + 1)));
    struct Step {
        int input;           // picture number, -1 empty
        int output;          // picture number expected out, -1 none
        uint32_t frameIndex; // expected out->frameIndex (out->frameIndex is 100 before the call)
        uint32_t decPending, encPending;
    } steps[] = {
        {0, -1, 100, 1, 0}, // the decoder holds frame 0; the encoder is not reached
        {1, -1, 1, 1, 1},   // the encoder holds frame 0: index := 1 + 0
        {2, 0, 101, 1, 1},  // frame 0 comes out: index increased by the decoder's pending frame
        {-1, 1, 100, 0, 0}, // draining: the decoder gives frame 2, the encoder frame 1
        {-1, 2, 100, 0, 0}, // the decoder is empty; the encoder drains its last frame
    };
    // After the fourth step encoderPending is 0 although the encoder script still holds picture 2.
    // The last step therefore shows that an empty call reaches the encoder even when both counts
    // are 0.
    for (const auto &s : steps) {
        SCOPED_TRACE(s.input);
        DFRAME *in = s.input >= 0 ? frame(pictures[size_t(s.input)], 4096) : empty;
        // Reset before each call so that an index left alone reads 100. In the third step 100 plus
        // one frame pending in the decoder gives 101, while the second step replaces the value
        // with 1.
        out->frameIndex = 100;
        ASSERT_EQ(vidConvert(p, in, out, 0), 0);
        if (s.output < 0)
            EXPECT_EQ(out->dataSize, 0u);
        else
            EXPECT_EQ(contents(out), pictures[size_t(s.output)]);
        EXPECT_EQ(out->frameIndex, s.frameIndex);
        EXPECT_EQ(p->decoderPending, s.decPending);
        EXPECT_EQ(p->encoderPending, s.encPending);
    }
}

TEST_F(Stages, EncoderFailureReturnsTheUncompressedPictureAndFreesWorkingFrames) {
    // These three mixes put a working frame in front of the encoder. On failure its uncompressed
    // picture is handed to out, and the call still returns -1. That the working frames are freed
    // is checked by the leak count in TearDown.
    for (Mix m : {Mix::DSE, Mix::DE, Mix::SE}) {
        SCOPED_TRACE(int(m));
        enc.failAll = true;
        dec.outputByte = 3;
        VidConversion *p = plan(m);
        DFRAME *in = frame(bytesOf(32 * 16 * 4, 1), 4096), *out = frame(4096);
        log.clear();
        EXPECT_EQ(vidConvert(p, in, out, 0), -1);
        EXPECT_EQ(linesWithoutNumbers(log), std::vector<std::string>{warning("trans:Bad Compress")});
        EXPECT_NE(out->dataSize, 0u) << "the output holds the working frame's picture";
    }
    VidConversion *p = plan(Mix::DE);
    DFRAME *in = frame(bytesOf(32 * 16 * 4, 1), 4096), *out = frame(4096);
    log.clear();
    // Now the hand-over of the picture to out fails as well. This adds a caution, but the result
    // remains the encoder's failure.
    heap::injectSwapFailure(1);
    EXPECT_EQ(vidConvert(p, in, out, 0), -1);
    EXPECT_TRUE(log.has(caution("Swap fail after convert")));
}

TEST_F(Stages, FailedFreeAfterTheEncoderFailure) {
    enc.failAll = true;
    VidConversion *p = plan(Mix::DE);
    DFRAME *in = frame(bytesOf(32 * 16 * 4, 1), 4096), *out = frame(4096);
    // With the encoder failing, the first free is that of the working frame on the error path. The
    // refused frame is released in TearDown, so it does not count as a leak.
    heap::injectFreeFailure(1);
    EXPECT_EQ(vidConvert(p, in, out, 0), -1);
    EXPECT_TRUE(log.has(caution("Failed to free from convert")));
}

// ---- scale stage geometry (32-bit RGB, no codecs) ------------------------------------------

struct Box {
    // Source width and height, then target width and height, in pixels. top is in lines and left
    // in pixels, both measured from the target's first stored line.
    int32_t sw, sh, tw, th;
    uint32_t top, left; // where the source picture lands
};

class Geometry : public Execute {};

// Every pixel of the output: the source byte pattern inside the box, 0 outside.
void expectBoxed(const DFRAME *out, const Box &b, const std::vector<uint8_t> &src) {
    // A fatal failure here leaves only this helper, not the calling test. The size check comes
    // first because the loops below read the whole target picture.
    ASSERT_EQ(out->dataSize, uint32_t(b.tw) * b.th * 4);
    // Mismatches are counted and reported once: a 1920x1080 target has 8,294,400 bytes, too many
    // for one expectation each.
    size_t wrong = 0;
    for (uint32_t y = 0; y < uint32_t(b.th); ++y)
        for (uint32_t x = 0; x < uint32_t(b.tw) * 4; ++x) {
            // x counts bytes while left and sw count pixels, hence the factors of 4. The source is
            // tightly packed, so its line length is sw * 4 whatever the target width is.
            const bool inside = y >= b.top && y < b.top + uint32_t(b.sh) && x >= b.left * 4 &&
                                x < (b.left + uint32_t(b.sw)) * 4;
            const uint8_t want = inside ? src[(y - b.top) * uint32_t(b.sw) * 4 + (x - b.left * 4)] : 0;
            wrong += out->data[size_t(y) * b.tw * 4 + x] != want;
        }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(Geometry, BoxesAndCentring) {
    // Centring halves the difference: (1080 - 1000) / 2 = 40 lines, (1920 - 1280) / 2 = 320
    // pixels, and 33 / 2 = 16 with the odd line below. The 20-line, 480 to 512 and 31-line rows
    // depart from this rule and pin down the special offsets.
    const Box boxes[] = {
        {1920, 1060, 1920, 1080, 20, 0},  // letter box, 20 lines: bottom-aligned
        {1920, 1000, 1920, 1080, 40, 0},  // letter box, 80 lines: centred
        {720, 480, 720, 512, 26, 0},      // the 480 to 512 case: 26 lines down, 6 cleared below
        {720, 479, 720, 512, 16, 0},      // 33 lines: 16 above, the other 17 below
        {1920, 1049, 1920, 1080, 30, 0},  // 31 lines: 30 above, the odd line below cleared
        {1280, 720, 1920, 720, 0, 320},   // pillar box
        {640, 480, 1920, 1080, 300, 640}, // centred without scaling
    };
    for (const Box &b : boxes) {
        SCOPED_TRACE(testing::Message() << b.sw << "x" << b.sh << " -> " << b.tw << "x" << b.th);
        uint32_t size = 0;
        VidConversion *p = plan(format(0, b.sw, b.sh, 32), format(0, b.tw, b.th, 32), &size);
        ASSERT_EQ(p->scaleStage, 1u);
        const std::vector<uint8_t> src = bytesOf(size_t(b.sw) * b.sh * 4, 1);
        DFRAME *in = frame(src, size);
        DFRAME *out = frame(size);
        // The output starts full of 0xEE, so a border that is merely left untouched would be
        // counted as wrong.
        std::memset(out->data, 0xEE, out->capacity);
        ASSERT_EQ(vidConvert(p, in, out, 0), 0);
        expectBoxed(out, b, src);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(Geometry, PadLinesClearTheExtraLines) {
    // 4 more lines than the source, same width: no scaling, the new lines cleared.
    uint32_t size = 0;
    // The plan reports the padding through padLines and has no scale stage, so this covers a
    // different path from the boxes above, with the picture at the top and the 4 new lines below.
    VidConversion *p = plan(format(0, 64, 32, 32), format(0, 64, 36, 32), &size);
    ASSERT_EQ(p->padLines, 1u);
    ASSERT_EQ(p->scaleStage, 0u);
    const std::vector<uint8_t> src = bytesOf(64 * 32 * 4, 1);
    DFRAME *in = frame(src, size), *out = frame(size);
    // The buffers are exchanged, so the output's extra lines are the tail of the input buffer:
    // 9216 - 8192 = 1024 bytes, or 4 lines of 256, if size is just the target picture. Filling it
    // with 0xEE shows whether it gets cleared.
    std::memset(in->data + src.size(), 0xEE, in->capacity - src.size());
    ASSERT_EQ(vidConvert(p, in, out, 0), 0);
    expectBoxed(out, {64, 32, 64, 36, 0, 0}, src);
    // When the buffers cannot be exchanged the picture is copied instead.
    DFRAME *in2 = frame(src, size), *out2 = frame(size);
    // Here a failed swap is not an error: the call logs a warning, copies the picture and returns
    // 0, and the padded result must be the same as after an exchange.
    heap::injectSwapFailure(1);
    ASSERT_EQ(vidConvert(p, in2, out2, 0), 0);
    EXPECT_TRUE(log.has(warning("Copy: Unable to swap uncompressed frame with input frame")));
    expectBoxed(out2, {64, 32, 64, 36, 0, 0}, src);
}

} // namespace
} // namespace kxtest
