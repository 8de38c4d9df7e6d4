// Eight threads calling every family of the library at once (generator, metrics, two-picture
// analysis, HDR conversion, deinterlacing, scopes, quality control with the worker pool, the
// sequence context, the metadata check, conversion and preview, text, fills, VITC) get, call
// for call, the bytes the same calls give on one thread. The ThreadSanitizer build (make
// test-tsan) runs it for data races. The settings line (documented as unsynchronised) and the
// library-wide history of kxDeInterlace method 8 are left out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kxvideo.h"

namespace {

constexpr uint32_t kFcc2vuy = 0x32767579;
constexpr uint32_t kW = 960, kH = 540; // large enough for the quality-control worker pool

using Bytes = std::vector<uint8_t>;

void append(Bytes &out, const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    out.insert(out.end(), b, b + n);
}
template <typename T>
void appendValue(Bytes &out, const T &v) {
    append(out, &v, sizeof v);
}

// A 960 x 540 UYVY picture of pattern `pattern`, drawn by the generator.
Bytes picture(uint32_t pattern) {
    KXBITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = kW;
    h.biHeight = -int32_t(kH);
    h.biBitCount = 16;
    h.biCompression = kFcc2vuy;
    Bytes frame(videoGen(&h, nullptr, kW, kH, pattern, nullptr, 0, nullptr));
    videoGen(&h, frame.data(), kW, kH, pattern, nullptr, 0, nullptr);
    return frame;
}

struct Inputs {
    Bytes bars = picture(0), ramp = picture(13);
};

using Job = std::function<Bytes(const Inputs &)>;

std::vector<std::pair<std::string, Job>> jobs() {
    std::vector<std::pair<std::string, Job>> j;
    j.emplace_back("videoGen", [](const Inputs &) { return picture(21); });
    j.emplace_back("metrics", [](const Inputs &in) {
        Bytes out;
        double v = 0;
        const uint32_t row = 2 * kW;
        appendValue(out, vqPSNR_8(in.bars.data(), in.ramp.data(), row, kH, row, &v));
        appendValue(out, v);
        appendValue(out, vqSSIM_8(in.bars.data(), in.ramp.data(), row, kH, row, &v));
        appendValue(out, v);
        appendValue(out, vqMSSSIM_8(in.bars.data(), in.ramp.data(), row, kH, row, &v));
        appendValue(out, v);
        return out;
    });
    j.emplace_back("kxVideoAnalyze", [](const Inputs &in) {
        AnalyzeImage a{}, b{};
        a.data8 = in.bars.data();
        b.data8 = in.ramp.data();
        a.width = b.width = kW;
        a.height = b.height = kH;
        a.stride = b.stride = 2 * kW;
        a.type = b.type = KX_ANALYZE_UYVY8;
        AnalyzeResults r{};
        Bytes out;
        appendValue(out, kxVideoAnalyze(&a, &b, KX_ANALYZE_PSNR | KX_ANALYZE_SSIM | KX_ANALYZE_MSSSIM, &r));
        appendValue(out, r);
        return out;
    });
    j.emplace_back("HDR", [](const Inputs &in) {
        Bytes dst(in.bars.size());
        Bytes out;
        appendValue(out, ConvertUYVY8_SDR709_to_UYVY8_HLG2020(in.bars.data(), 2 * kW, dst.data(), 2 * kW, kW, kH,
                                                              100.0f, 203.0f));
        append(out, dst.data(), dst.size());
        return out;
    });
    j.emplace_back("deinterlace", [](const Inputs &in) {
        Bytes dst(in.bars.size());
        kxDeInterlaceY_UYVY(dst.data(), 2 * kW, in.bars.data(), 2 * kW, in.ramp.data(), in.ramp.data(), kW, kH, 0,
                            0, 1);
        return dst;
    });
    j.emplace_back("scopes", [](const Inputs &in) {
        Bytes dst(in.bars.size(), 0);
        vidtestWaveForm(in.bars.data(), dst.data(), kFcc2vuy, kFcc2vuy, kW, kH, 0, 0, KX_SCOPE_ALL_LINES);
        vidtestVectorScope(in.ramp.data(), dst.data(), kFcc2vuy, kFcc2vuy, kW, kH, 0, 0, KX_SCOPE_ALL_LINES);
        vidtestHistogramEx(in.bars.data(), dst.data(), kFcc2vuy, kFcc2vuy, kW, kH, 0, 0, KX_SCOPE_ALL_LINES);
        return dst;
    });
    j.emplace_back("kxqcVideoFrame", [](const Inputs &in) {
        KXDraw *cur = kxCreateSurface(KX_SURFACE_UYVY, kW, kH, 2 * kW, const_cast<uint8_t *>(in.bars.data()));
        KXDraw *prev = kxCreateSurface(KX_SURFACE_UYVY, kW, kH, 2 * kW, const_cast<uint8_t *>(in.ramp.data()));
        QCRECORD r;
        std::memset(&r, 0, sizeof r);
        Bytes out;
        appendValue(out, kxqcVideoFrame(cur, prev, &r, 0, 0));
        appendValue(out, r);
        kxReleaseSurface(prev);
        kxReleaseSurface(cur);
        return out;
    });
    j.emplace_back("sequence", [](const Inputs &in) {
        kxqcThreaded *ctx = kxqcThreadedOpen();
        Bytes out;
        const uint8_t *pictures[] = {in.bars.data(), in.ramp.data(), in.bars.data()};
        KXDraw *previous = nullptr;
        for (const uint8_t *p : pictures) {
            KXDraw *cur = kxCreateSurface(KX_SURFACE_UYVY, kW, kH, 2 * kW, const_cast<uint8_t *>(p));
            QCRECORD r;
            std::memset(&r, 0, sizeof r);
            appendValue(out, kxqcThreadedVideoFrame(ctx, cur, previous, &r, 0, 0));
            appendValue(out, r);
            kxReleaseSurface(previous);
            previous = cur;
        }
        kxReleaseSurface(previous);
        kxqcThreadedClose(ctx);
        return out;
    });
    j.emplace_back("metadata", [](const Inputs &) {
        KQMVIDEO v;
        std::memset(&v, 0, sizeof v);
        v.biWidth = 1920;
        v.biHeight = 1080;
        v.rate = 25;
        v.rateScale = 1;
        QCMETAEXPECT e{};
        e.checkMask = KX_QCMETA_WIDTH | KX_QCMETA_HEIGHT | KX_QCMETA_FRAME_RATE;
        e.width = 1920;
        e.height = 1088;
        e.frameRate = 25.0;
        QCMETARESULT r{};
        Bytes out;
        appendValue(out, kxqcCheckVideoMetadata(&v, &e, &r));
        appendValue(out, r);
        return out;
    });
    j.emplace_back("convert", [](const Inputs &in) {
        KQMVIDEO s;
        std::memset(&s, 0, sizeof s);
        s.biSize = 40;
        s.biWidth = kW;
        s.biHeight = kH;
        s.biPlanes = 1;
        s.biBitCount = 16;
        s.biCompression = s.codecFourcc = kFcc2vuy;
        s.rate = 25;
        s.rateScale = 1;
        DFRAME *frame = kxAllocFrame(uint32_t(in.bars.size()));
        std::memcpy(frame->data, in.bars.data(), in.bars.size());
        frame->dataSize = uint32_t(in.bars.size());
        Bytes out;
        appendValue(out, Convert2Preview(&frame, &s));
        append(out, frame->data, frame->dataSize);
        kxFreeFrame(frame);
        return out;
    });
    j.emplace_back("text", [](const Inputs &in) {
        KQMVIDEO h;
        std::memset(&h, 0, sizeof h);
        h.biWidth = kW;
        h.biHeight = kH;
        h.biBitCount = 16;
        h.biCompression = kFcc2vuy;
        h.biSizeImage = uint32_t(in.bars.size());
        Bytes frame = in.bars;
        vidPrint(&h, frame.data(), 40, 40, 2, "KXVideo 01:00:00:00", 1);
        vidPrintScale(&h, frame.data(), 40, 200, 3, "threads", 0);
        return frame;
    });
    j.emplace_back("fills", [](const Inputs &) {
        Bytes pixels(2 * kW * 16, 0x11);
        DFRAME *f = kxAllocFrame(uint32_t(pixels.size()));
        Bytes out;
        appendValue(out, vidWhite(f, kFcc2vuy, uint32_t(pixels.size()), 75));
        append(out, f->data, pixels.size());
        appendValue(out, vidClearVideoFrame(pixels.data(), uint32_t(pixels.size()), kW, 16, kFcc2vuy));
        append(out, pixels.data(), pixels.size());
        kxFreeFrame(f);
        return out;
    });
    j.emplace_back("vitc", [](const Inputs &) {
        Bytes line(5 * 2 * 1920, 0); // the word goes into the line and lines 1, 3 and 4 below
        Bytes out;
        appendValue(out, vitcEncode(line.data(), 2, 1920, 0x01020304, 0x12345678, 1));
        uint32_t tc = 0, ub = 0;
        const uint32_t form = 1;
        appendValue(out, vitcDecode(line.data(), 2, 1920, &tc, &ub, &form));
        appendValue(out, tc);
        appendValue(out, ub);
        return out;
    });
    return j;
}

TEST(Concurrency, EightThreadsThroughEveryFamilyMatchOneThread) {
    const Inputs in;
    const auto work = jobs();
    std::vector<Bytes> alone;
    for (const auto &[name, job] : work) alone.push_back(job(in));

    constexpr int kThreads = 8;
    std::vector<std::vector<Bytes>> together(kThreads, std::vector<Bytes>(work.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread starts at another job, so that different families overlap.
            for (size_t k = 0; k < work.size(); ++k) {
                const size_t i = (k + size_t(t) * 5) % work.size();
                together[t][i] = work[i].second(in);
            }
        });
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t)
        for (size_t i = 0; i < work.size(); ++i)
            EXPECT_TRUE(together[t][i] == alone[i]) << work[i].first << " on thread " << t;
}

} // namespace
