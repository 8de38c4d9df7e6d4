// Photosensitivity analysis of 1920 x 1080 pictures: kxPsePushSurface on UYVY (8-bit) and v210
// (10-bit) and kxPsePushPlanes on 8- and 10-bit 4:2:0 planes, alternating two moving textured
// pictures (so every cell's hysteresis and the pattern scan work), on one thread and on all; and
// camera footage (the imageio cockatoo clip scaled to 1080p by ffmpeg, as 8- and 10-bit 4:2:0
// planes and as UYVY and v210 surfaces, when both are installed). items_per_second is frames per
// second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kxvideo/host.h"
#include "kxvideo/pse.h"
#include "platform/textdraw/textdraw.h"

namespace {

// Times the photosensitivity analyser by pushing 1080p pictures through one context per run.
// Packed and Planar build synthetic pictures in memory, while footage decodes real frames through
// ffmpeg and caches them for the process. Each run function prepares its pictures first, opens a
// context, sets the thread count, pushes one picture per iteration and then closes the context.
// Preparation stays outside the timed loop, so only the push calls and the choice of picture are
// measured. The small BM_ functions just fix the layout or bit depth for these runners.
constexpr uint32_t kWidth = 1920, kHeight = 1080;

// Sums a horizontal ramp and a three-level pattern of 8 x 8 blocks. With shift 37 the pattern
// advances one phase (37 % 3 = 1) and the ramp rises by 2 or 3, so every block changes between the
// two pictures. The largest value is 40 + 152 + 60 = 252, which fits a byte, and 1008 after
// scaling by 4 fits 10 bits.
uint32_t lumaAt(uint32_t x, uint32_t y, uint32_t shift) {
    return 40 + ((x + shift) * 150) / kWidth + ((x / 8 + y / 8 + shift) % 3) * 30;
}

struct Packed {
    std::vector<uint8_t> bytes;
    // Declared after bytes so that it is destroyed first, while the buffer it was created over
    // still exists.
    kxv::DrawPtr surface;
    Packed(uint32_t layout, uint32_t shift) {
        const uint32_t pitch = kxv::surfaceMinRowBytes(layout, kWidth);
        const bool ten = layout == KX_SURFACE_V210;
        bytes.assign(static_cast<size_t>(pitch) * kHeight, 0);
        // The 10-bit values are the 8-bit ones times 4, so both layouts show the same flat colour.
        const uint32_t cb = ten ? 440 : 110, cr = ten ? 480 : 120;
        for (uint32_t y = 0; y < kHeight; ++y) {
            uint8_t *row = bytes.data() + static_cast<size_t>(y) * pitch;
            if (!ten) {
                // Two pixels share one Cb and one Cr in four bytes, so x steps by 2 and the pair
                // starts at byte 2 * x.
                for (uint32_t x = 0; x < kWidth; x += 2) {
                    row[2 * x] = static_cast<uint8_t>(cb);
                    row[2 * x + 1] = static_cast<uint8_t>(lumaAt(x, y, shift));
                    row[2 * x + 2] = static_cast<uint8_t>(cr);
                    row[2 * x + 3] = static_cast<uint8_t>(lumaAt(x + 1, y, shift));
                }
                continue;
            }
            for (uint32_t x = 0; x < kWidth; x += 6) {
                uint32_t Y[6];
                for (uint32_t i = 0; i < 6; ++i) Y[i] = lumaAt(x + i, y, shift) * 4;
                // Six pixels pack into four 32-bit words, with three 10-bit samples per word at
                // bits 0, 10 and 20. The width divides evenly into 320 such groups, so no partial
                // group is left at the end of a row. Chroma is constant, so the same cb and cr
                // fill all three chroma positions.
                const uint32_t words[4] = {cb | Y[0] << 10 | cr << 20, Y[1] | cb << 10 | Y[2] << 20,
                                           cr | Y[3] << 10 | cb << 20, Y[4] | cr << 10 | Y[5] << 20};
                std::memcpy(row + (x / 6) * 16, words, 16);
            }
        }
        surface.reset(kxv::GetDraw(layout, kWidth, kHeight, pitch, bytes.data()));
    }
};

struct Planar {
    std::vector<uint8_t> y, cb, cr;
    // Holds raw pointers into the three vectors above. They must not be resized once this is set,
    // and a copied Planar would still point into the original's buffers.
    KXPsePlanes planes{};
    Planar(uint32_t bitDepth, uint32_t shift) {
        const uint32_t bytes = bitDepth == 8 ? 1 : 2, cw = kWidth / 2, chh = kHeight / 2;
        y.assign(size_t(kWidth) * kHeight * bytes, 0);
        cb.assign(size_t(cw) * chh * bytes, 0);
        cr.assign(cb.size(), 0);
        auto put = [&](std::vector<uint8_t> &p, size_t i, uint32_t v) {
            if (bytes == 1) {
                p[i] = static_cast<uint8_t>(v);
            } else {
                // Scales the 8-bit design value to 10 bits and stores it in the low bits of a
                // 16-bit word, so sample i starts at byte 2 * i.
                const uint16_t w = static_cast<uint16_t>(v * 4);
                std::memcpy(&p[2 * i], &w, 2);
            }
        };
        for (uint32_t r = 0; r < kHeight; ++r)
            for (uint32_t x = 0; x < kWidth; ++x) put(y, size_t(r) * kWidth + x, lumaAt(x, r, shift));
        for (size_t i = 0; i < size_t(cw) * chh; ++i) {
            put(cb, i, 110);
            put(cr, i, 120);
        }
        planes = {kWidth,     kHeight, bitDepth, 1,         1,        kWidth * bytes,
                  cw * bytes, 0,       y.data(), cb.data(), cr.data()};
    }
};

void runPacked(benchmark::State &state, uint32_t layout) {
    // The two pictures differ only in luma, through the shift. Alternating them makes each push
    // after the first bring a change, which pushing one still picture would not.
    Packed a(layout, 0), b(layout, 37);
    KXPse *ctx = kxPseOpen(nullptr, 25, 1, nullptr);
    kxPseSetThreads(ctx, static_cast<uint32_t>(state.range(0)));
    bool flip = false;
    for (auto _ : state) {
        kxPsePushSurface(ctx, (flip ? b : a).surface.get());
        flip = !flip;
    }
    kxPseClose(ctx);
    state.SetItemsProcessed(state.iterations());
}

void runPlanar(benchmark::State &state, uint32_t bitDepth) {
    Planar a(bitDepth, 0), b(bitDepth, 37);
    KXPse *ctx = kxPseOpen(nullptr, 25, 1, nullptr);
    kxPseSetThreads(ctx, static_cast<uint32_t>(state.range(0)));
    bool flip = false;
    for (auto _ : state) {
        kxPsePushPlanes(ctx, &(flip ? b : a).planes);
        flip = !flip;
    }
    kxPseClose(ctx);
    state.SetItemsProcessed(state.iterations());
}

// The first frames of the cockatoo clip at 1080p, decoded once per layout (empty when ffmpeg or
// the clip is missing): 8- and 10-bit 4:2:0 planes, and the UYVY and v210 surfaces the event
// layer of `kxvideo qc` analyses.
enum class Layout { Planar8, Planar10, Uyvy, V210 };

// Returns a reference to a static cache, so the frame buffers stay put for the callers' surfaces
// and plane pointers. The enum value indexes frames, format and bytes alike, so all of them must
// keep the order of Layout.
const std::vector<std::vector<uint8_t>> &footage(Layout layout) {
    static std::vector<std::vector<uint8_t>> frames[4];
    static bool loaded[4] = {false, false, false, false};
    const int k = static_cast<int>(layout);
    if (loaded[k]) return frames[k];
    // Set before the attempt, so a failed decode is remembered as an empty list and not retried by
    // later runs.
    loaded[k] = true;
    const char *clip = "/usr/lib/python3/dist-packages/imageio/resources/images/cockatoo.mp4";
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) return frames[k];
    const char *format[4] = {"-pix_fmt yuv420p", "-pix_fmt yuv420p10le", "-pix_fmt uyvy422",
                             "-pix_fmt yuv422p10le -c:v v210"};
    const std::string cmd = std::string("ffmpeg -v error -i ") + clip +
                            " -frames:v 24 -vf scale=1920:1080 -f rawvideo " + format[k] + " - 2>/dev/null";
    FILE *pipe = popen(cmd.c_str(), "r");
    if (!pipe) return frames[k];
    const size_t pixels = size_t(kWidth) * kHeight;
    // Bytes per frame, which must match what ffmpeg writes or every later frame would start at the
    // wrong offset. For 2073600 pixels, 8-bit 4:2:0 takes 3110400 bytes, 10-bit 4:2:0 twice that,
    // and UYVY 4147200.
    const size_t bytes[4] = {pixels * 3 / 2, pixels * 3, pixels * 2,
                             size_t(kxv::surfaceMinRowBytes(KX_SURFACE_V210, kWidth)) * kHeight};
    for (;;) {
        std::vector<uint8_t> f(bytes[k]);
        // The pipe has no frame markers, so a short read is the end of the stream, and a partial
        // last frame is dropped.
        if (std::fread(f.data(), 1, f.size(), pipe) != f.size()) break;
        frames[k].push_back(std::move(f));
    }
    pclose(pipe);
    return frames[k];
}

void runFootage(benchmark::State &state, Layout layout) {
    const auto &frames = footage(layout);
    // Leaving here also keeps the modulo in the loop from dividing by zero.
    if (frames.empty()) {
        state.SkipWithError("ffmpeg or the imageio cockatoo clip is not installed");
        return;
    }
    const bool planar = layout == Layout::Planar8 || layout == Layout::Planar10;
    const uint32_t bitDepth = layout == Layout::Planar8 ? 8 : 10, bytes = bitDepth == 8 ? 1 : 2,
                   cw = kWidth / 2;
    const uint32_t surfaceLayout = layout == Layout::Uyvy ? KX_SURFACE_UYVY : KX_SURFACE_V210;
    std::vector<kxv::DrawPtr> surfaces;
    if (!planar)
        for (const auto &f : frames)
            surfaces.emplace_back(kxv::GetDraw(surfaceLayout, kWidth, kHeight,
                                               kxv::surfaceMinRowBytes(surfaceLayout, kWidth),
                                               const_cast<uint8_t *>(f.data())));
    KXPse *ctx = kxPseOpen(nullptr, 25, 1, nullptr);
    kxPseSetThreads(ctx, static_cast<uint32_t>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        // Cycles through the clip for as many iterations as the library asks. Going from the last
        // frame back to the first adds a cut that the clip itself does not have.
        const size_t n = i++ % frames.size();
        if (!planar) {
            kxPsePushSurface(ctx, surfaces[n].get());
            continue;
        }
        const uint8_t *f = frames[n].data();
        // The planes lie back to back, and each chroma plane is a quarter of the luma size. At 8
        // bits Cb starts at 2073600 and Cr at 2073600 * 5 / 4 = 2592000.
        const size_t luma = size_t(kWidth) * kHeight * bytes;
        const KXPsePlanes p{kWidth, kHeight,  bitDepth,        1, 1, kWidth * bytes, cw * bytes, 0,
                            f,      f + luma, f + luma * 5 / 4};
        kxPsePushPlanes(ctx, &p);
    }
    kxPseClose(ctx);
    state.SetItemsProcessed(state.iterations());
}

void BM_PseFootage8(benchmark::State &s) {
    runFootage(s, Layout::Planar8);
}
void BM_PseFootage10(benchmark::State &s) {
    runFootage(s, Layout::Planar10);
}
void BM_PseFootageUyvy(benchmark::State &s) {
    runFootage(s, Layout::Uyvy);
}
void BM_PseFootageV210(benchmark::State &s) {
    runFootage(s, Layout::V210);
}

void BM_PseUyvy(benchmark::State &s) {
    runPacked(s, KX_SURFACE_UYVY);
}
// The same with the AVX2 kernel masked off: the portable kernel's figure beside it.
void BM_PseUyvyPortable(benchmark::State &s) {
    kxSetCPUFeatureMask(~KX_CPU_AVX2);
    runPacked(s, KX_SURFACE_UYVY);
    // The mask is not tied to a context, so it is put back to all bits, or benchmarks run later in
    // this process would also lack AVX2.
    kxSetCPUFeatureMask(0xFFFFFFFFu);
}
void BM_PseV210(benchmark::State &s) {
    runPacked(s, KX_SURFACE_V210);
}
void BM_PsePlanar8(benchmark::State &s) {
    runPlanar(s, 8);
}
void BM_PsePlanar10(benchmark::State &s) {
    runPlanar(s, 10);
}

// Argument: threads (0: all processors, up to 16).
BENCHMARK(BM_PseUyvy)->Arg(1)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
// UseRealTime bases the rates on wall-clock time. The library's default is the CPU time of the
// calling thread, which would miss work done on other threads.
BENCHMARK(BM_PseUyvyPortable)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PseV210)->Arg(1)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsePlanar8)->Arg(1)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsePlanar10)->Arg(1)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PseFootage8)->Arg(1)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PseFootage10)->Arg(1)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PseFootageUyvy)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PseFootageV210)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
