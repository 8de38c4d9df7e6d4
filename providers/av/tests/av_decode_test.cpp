// Streams made here with libavcodec's own encoders decode through the pipeline: MPEG-2 (also
// 1440 wide, shown 1920 wide) and HEVC (when the libraries carry libx265).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "av_fixtures.h"
#include "kxvideo/av.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

using namespace avtest;

namespace {

constexpr int kFrames = 4;

uint8_t lumaAt(int x, int y, int w, int frame) {
    return uint8_t(16 + (x * 180) / w + ((y / 16) % 2) * 20 + frame);
}

// Coded packets of kFrames pictures, or empty when the encoder is missing.
std::vector<std::vector<uint8_t>> encodeStream(const char *name, int w, int h) {
    std::vector<std::vector<uint8_t>> packets;
    const AVCodec *codec = avcodec_find_encoder_by_name(name);
    if (!codec) return packets;
    AVCodecContext *c = avcodec_alloc_context3(codec);
    c->width = w;
    c->height = h;
    c->time_base = AVRational{1, 25};
    c->framerate = AVRational{25, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = 2;
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * 2;
    AVDictionary *o = nullptr;
    if (std::strcmp(name, "libx265") == 0) av_dict_set(&o, "x265-params", "log-level=none:crf=12", 0);
    EXPECT_EQ(avcodec_open2(c, codec, &o), 0);
    av_dict_free(&o);
    AVFrame *f = av_frame_alloc();
    AVPacket *p = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(c, p) == 0) {
            packets.emplace_back(p->data, p->data + p->size);
            av_packet_unref(p);
        }
    };
    for (int i = 0; i < kFrames; ++i) {
        f->format = c->pix_fmt;
        f->width = w;
        f->height = h;
        av_frame_get_buffer(f, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) f->data[0][y * f->linesize[0] + x] = lumaAt(x, y, w, i);
        for (int k = 1; k < 3; ++k)
            for (int y = 0; y < h / 2; ++y)
                std::memset(f->data[k] + y * f->linesize[k], k == 1 ? 110 : 150, size_t(w / 2));
        f->pts = i;
        avcodec_send_frame(c, f);
        av_frame_unref(f);
        drain();
    }
    avcodec_send_frame(c, nullptr);
    drain();
    av_packet_free(&p);
    av_frame_free(&f);
    avcodec_free_context(&c);
    return packets;
}

TEST(ProviderDecode, LongGopStreamsComeOutWholeAndInOrder) {
    ASSERT_GT(kxavRegister(), 0);
    struct Case {
        const char *encoder;
        const char *code;
        int width, height, shownWidth;
    };
    for (const Case &c :
         {Case{"mpeg2video", "mpg2", 320, 240, 320}, Case{"mpeg2video", "xd5c", 1440, 1080, 1920},
          Case{"libx265", "hvc1", 320, 240, 320}}) {
        SCOPED_TRACE(c.code);
        const auto packets = encodeStream(c.encoder, c.width, c.height);
        if (packets.empty()) continue; // encoder not in the installed libraries
        const uint32_t code = fcc(*reinterpret_cast<const char(*)[5]>(c.code));
        ASSERT_TRUE(kxavCapabilities(code) & KXAV_DECODE);
        // The planner shows 1440-wide MPEG-2 pictures at 1920 (HD anamorphic).
        const KQMVIDEO stream = format(code, c.width, c.height, 24),
                       raw = format(fcc("2vuy"), c.shownWidth, c.height, 16);
        uint32_t bytes = 0;
        Plan dec = plan(stream, raw, bytes);
        ASSERT_TRUE(dec);
        Frame in(kxAllocFrame(bytes)), out(kxAllocFrame(bytes));
        std::vector<std::vector<uint8_t>> pictures;
        for (size_t i = 0; i < packets.size() + 8; ++i) {
            const bool feed = i < packets.size();
            if (feed) std::memcpy(in->data, packets[i].data(), packets[i].size());
            in->dataSize = feed ? uint32_t(packets[i].size()) : 0;
            out->dataSize = 0;
            ASSERT_EQ(vidConvert(dec.get(), in.get(), out.get(), 0), 0) << i;
            if (out->dataSize) {
                const uint8_t *data = out->data; // a packed member: no reference to it
                pictures.emplace_back(data, data + out->dataSize);
            }
        }
        ASSERT_EQ(pictures.size(), size_t(kFrames));
        for (int k = 0; k < kFrames; ++k) {
            ASSERT_EQ(pictures[k].size(), size_t(c.shownWidth) * c.height * 2);
            // Luma against the picture that was coded (PSNR computed here); the widened
            // pictures are compared at the coded positions' mean only.
            double se = 0, sum = 0, want = 0;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.shownWidth; ++x) {
                    const double got = pictures[k][(size_t(y) * c.shownWidth + x) * 2 + 1];
                    const double ref = lumaAt(x * c.width / c.shownWidth, y, c.width, k);
                    se += (got - ref) * (got - ref);
                    sum += got;
                    want += ref;
                }
            const double n = double(c.shownWidth) * c.height;
            if (c.shownWidth == c.width) {
                EXPECT_GT(10 * std::log10(255.0 * 255.0 / std::max(se / n, 1e-9)), 35.0) << "frame " << k;
            }
            EXPECT_NEAR(sum / n, want / n, 1.5) << "frame " << k; // frames in display order
        }
    }
}

} // namespace
