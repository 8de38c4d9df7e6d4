// Timecode and picture-metadata codecs: one VITC line, one film-transfer packet, one transport
// buffer and one frame-number picture per iteration.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ancillary/rp215.h"
#include "kxvideo/ancillary.h"

namespace {

size_t vitcPitch(uint32_t layout, uint32_t pixels) {
    return layout == 6 ? (pixels + 5) / 6 * 16 : pixels * 2u;
}

void BM_vitcEncode(benchmark::State &state) {
    const auto layout = static_cast<uint32_t>(state.range(0));
    const auto pixels = static_cast<uint32_t>(state.range(1));
    std::vector<uint8_t> lines(vitcPitch(layout, pixels) * 5, 0x10);
    uint32_t tc = 0x10000000u;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vitcEncode(lines.data(), layout, pixels, tc, 0x12345678u, 128));
        tc ^= 1;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_vitcEncode)->Args({2, 720})->Args({6, 1920});

void BM_vitcDecode(benchmark::State &state) {
    const auto layout = static_cast<uint32_t>(state.range(0));
    const auto pixels = static_cast<uint32_t>(state.range(1));
    std::vector<uint8_t> lines(vitcPitch(layout, pixels) * 5, 0x10);
    if (layout == 6) std::memset(lines.data(), 0, lines.size());
    vitcEncode(lines.data(), layout, pixels, 0x10203024u, 0x12345678u, 128);
    uint32_t tc, ub, format = 128;
    for (auto _ : state)
        benchmark::DoNotOptimize(vitcDecode(lines.data(), layout, pixels, &tc, &ub, &format));
}
BENCHMARK(BM_vitcDecode)->Args({2, 720})->Args({6, 1920});

FilmTransferRecord film() {
    FilmTransferRecord f{};
    f.label1 = const_cast<char *>("roll A001");
    f.label2 = const_cast<char *>("scene 12 take 3");
    f.label9 = const_cast<char *>("camera");
    f.label13 = const_cast<char *>("KN");
    f.rateA = f.rateB = f.rateC = 0xFFFFFFFFu;
    return f;
}

void BM_rp215Encode(benchmark::State &state) {
    const uint32_t fourcc = state.range(0) ? 0x76323130u : 0u;
    const FilmTransferRecord f = film();
    auto d = std::make_unique<DFRAME>();
    std::memset(d.get(), 0, sizeof(DFRAME));
    d->timecode1 = 0x10203004u;
    std::vector<uint8_t> out(KX_RP215_RAW_BYTES);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rp215Encode(out.data(), 128, fourcc, d.get(), &f));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_rp215Encode)->Arg(0)->Arg(1);

// Decoding a packet that starts `lead` words into the stream (the search is part of the work).
void BM_rp215Decode(benchmark::State &state) {
    const uint32_t fourcc = state.range(0) ? 0x76323130u : 0u;
    const auto lead = static_cast<size_t>(state.range(1)); // a multiple of 6 for "v210"
    const FilmTransferRecord in = film();
    auto d = std::make_unique<DFRAME>();
    std::memset(d.get(), 0, sizeof(DFRAME));
    std::vector<uint8_t> stream(KX_RP215_MAX_RAW_BYTES, 0);
    const size_t offset = fourcc ? lead / 6 * 16 : lead * 4;
    if (fourcc) {
        for (size_t i = 0; i < offset; i += 4) {
            const uint32_t w = 64u << 10 | 512u << 20 | 512u; // blanking: Y 64, chroma 512
            std::memcpy(&stream[i], &w, 4);
        }
    }
    rp215Encode(stream.data() + offset, 128, fourcc, d.get(), &in);
    for (auto _ : state) {
        kxv::rp215::resetBlockCopies(); // decode every block every time
        FilmTransferRecord out{};
        benchmark::DoNotOptimize(rp215Decode(stream.data(), 0, fourcc, d.get(), &out, nullptr, nullptr));
        rp215FreeRecord(&out);
    }
}
BENCHMARK(BM_rp215Decode)->Args({0, 0})->Args({1, 0})->Args({1, 3840});

// A transport buffer of a continuation and nine frames of 200000 value bytes.
void BM_hdcamsrCreate(benchmark::State &state) {
    static const uint8_t key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                    0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00};
    const size_t off = 512, tail = 150000, v = 200000;
    std::vector<uint8_t> buf(off + 436 + tail + 9 * (v + 1480) + 4096, 0x06); // many false key starts
    size_t at = off + 436 + tail;
    for (int i = 0; i < 9; ++i) {
        std::memcpy(&buf[at + 1024], key, 16);
        buf[at + 1040] = 0x83;
        buf[at + 1041] = static_cast<uint8_t>(v >> 16);
        buf[at + 1042] = static_cast<uint8_t>(v >> 8);
        buf[at + 1043] = static_cast<uint8_t>(v);
        at += v + 1480;
    }
    const uint32_t header[] = {0, 20, 64, 0, static_cast<uint32_t>(off), static_cast<uint32_t>(at - off)};
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b) buf[4 * i + b] = static_cast<uint8_t>(header[i + 1] >> (24 - 8 * b));
    HdcamsrParse record;
    for (auto _ : state) {
        HdcamsrParse *r = hdcamsrCreate(buf.data(), static_cast<uint32_t>(buf.size()), &record);
        benchmark::DoNotOptimize(r);
        if (!r || r->frameCount != 10) state.SkipWithError("unexpected parse");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(off + 436 + tail));
}
BENCHMARK(BM_hdcamsrCreate);

void BM_kxIdentifyFrameNumber(benchmark::State &state) {
    const uint32_t w = 1920, h = 1080;
    std::vector<uint32_t> px(size_t{w} * h, 0xFF000000u);
    auto mark = [&](uint32_t x) { px[w + x] = px[w + x + 1] = 0xFFFFFF00u; };
    for (uint32_t x : {26u, 38u, 50u, 62u, 96u, 576u}) mark(x);
    for (auto _ : state) benchmark::DoNotOptimize(kxIdentifyFrameNumber(px.data(), h, w));
}
BENCHMARK(BM_kxIdentifyFrameNumber);

} // namespace
