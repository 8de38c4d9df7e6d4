#include "io/analysis_frame.h"
#include "io/cpus.h"
#include "io/ordered_work.h"
#include "io/v210_rows.h"

#include <algorithm>
#include <bit>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <thread>
#include <vector>

namespace kxtool {

namespace {

// Gives `out` the shape of a frame, keeping its buffer when the size is right.
void shape(Frame &out, PixelFormat format, uint32_t width, uint32_t height, uint64_t index) {
    const size_t bytes = frameBytes(format, width, height);
    if (out.data.size() != bytes) out.data.assign(bytes, 0);
    out.view = nullptr;
    out.format = format;
    out.width = width;
    out.height = height;
    out.stride = formatInfo(format).planar ? 0 : packedStride(format, width);
    out.index = index;
}

// Runs fn(first, end) over bands of the rows [0, h) on up to eight threads: packing a 1080-line
// frame takes a few milliseconds on one core, time in which the library's workers would wait.
// Each band writes its own rows only, so the result does not depend on the split.
template <class Fn>
void inBands(uint32_t h, Fn fn) {
    constexpr uint32_t kMinRows = 64;
    if (onFrameWorker()) return fn(0u, h); // the other frames keep the other cores busy
    const uint32_t bands =
        std::clamp<uint32_t>(std::min(processorCount(), h / kMinRows), 1, 8); // the processors it may use
    if (bands == 1) return fn(0u, h);
    std::vector<std::thread> threads;
    threads.reserve(bands - 1);
    auto bounds = [&](uint32_t i) { return static_cast<uint32_t>(static_cast<uint64_t>(i) * h / bands); };
    try {
        for (uint32_t i = 1; i < bands; ++i) threads.emplace_back(fn, bounds(i), bounds(i + 1));
    } catch (...) {
        // No thread to spare: the rows not handed out are packed here.
        const uint32_t started = static_cast<uint32_t>(threads.size()) + 1;
        fn(bounds(started), h);
        for (std::thread &t : threads) t.join();
        return fn(0u, bounds(1));
    }
    fn(0u, bounds(1));
    for (std::thread &t : threads) t.join();
}

// Planar 8-bit 4:2:2 or 4:2:0 to Cb Y Cr Y; a last odd pixel pairs with itself.
void packUyvy(const Frame &in, bool chromaRowsHalved, Frame &out) {
    shape(out, PixelFormat::UYVY, in.width, in.height, in.index);
    const uint32_t w = in.width, h = in.height, cw = (w + 1) / 2;
    const uint8_t *Y = in.bytes();
    const uint8_t *Cb = Y + static_cast<size_t>(w) * h;
    const uint8_t *Cr = Cb + static_cast<size_t>(cw) * (chromaRowsHalved ? (h + 1) / 2 : h);
    inBands(h, [&](uint32_t first, uint32_t end) {
        for (uint32_t y = first; y < end; ++y) {
            const uint8_t *yr = Y + static_cast<size_t>(y) * w;
            const size_t c = static_cast<size_t>(chromaRowsHalved ? y / 2 : y) * cw;
            const uint8_t *cb = Cb + c, *cr = Cr + c;
            uint8_t *q = out.row(y);
            const uint32_t pairs = w / 2; // whole pairs: no clamp in the loop
            uint32_t i = 0;
#ifdef __SSE2__
            // Sixteen pairs at a time: Cb Cr interleaved, then interleaved with the luma bytes.
            for (; i + 16 <= pairs; i += 16, q += 64) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cb + i));
                const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cr + i));
                const __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(yr + 2 * i));
                const __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(yr + 2 * i + 16));
                const __m128i c0 = _mm_unpacklo_epi8(b, r), c1 = _mm_unpackhi_epi8(b, r);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(q), _mm_unpacklo_epi8(c0, l0));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(q + 16), _mm_unpackhi_epi8(c0, l0));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(q + 32), _mm_unpacklo_epi8(c1, l1));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(q + 48), _mm_unpackhi_epi8(c1, l1));
            }
#endif
            for (; i < pairs; ++i, q += 4) {
                q[0] = cb[i];
                q[1] = yr[2 * i];
                q[2] = cr[i];
                q[3] = yr[2 * i + 1];
            }
            if (pairs < cw) {
                q[0] = cb[pairs];
                q[1] = yr[w - 1];
                q[2] = cr[pairs];
                q[3] = yr[w - 1];
            }
        }
    });
}

// Planar 10-bit 4:2:2 or 4:2:0 to v210; pixels past the width repeat the last one.
void packV210(const Frame &in, bool chromaRowsHalved, Frame &out) {
    shape(out, PixelFormat::V210, in.width, in.height, in.index);
    const uint32_t w = in.width, h = in.height, cw = (w + 1) / 2;
    const uint8_t *Y = in.bytes();
    const uint8_t *Cb = Y + 2 * static_cast<size_t>(w) * h;
    const uint8_t *Cr = Cb + 2 * static_cast<size_t>(cw) * (chromaRowsHalved ? (h + 1) / 2 : h);
    inBands(h, [&](uint32_t first, uint32_t end) {
        for (uint32_t y = first; y < end; ++y) {
            const size_t c = 2 * static_cast<size_t>(chromaRowsHalved ? y / 2 : y) * cw;
            packV210Row(Y + 2 * static_cast<size_t>(y) * w, Cb + c, Cr + c, w, out.row(y));
        }
    });
}

// Cb Y Cr Y to planar 8-bit 4:2:2, or 4:2:0 with each chroma row the mean of its two lines
// (rounded half up; a last odd line stands alone).
void unpackUyvy(const Frame &in, bool chromaRowsHalved, PixelFormat to, Frame &out) {
    shape(out, to, in.width, in.height, in.index);
    const uint32_t w = in.width, h = in.height, cw = (w + 1) / 2;
    const uint32_t ch = chromaRowsHalved ? (h + 1) / 2 : h;
    uint8_t *Y = out.data.data();
    uint8_t *Cb = Y + static_cast<size_t>(w) * h;
    uint8_t *Cr = Cb + static_cast<size_t>(cw) * ch;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t *q = in.row(y);
        uint8_t *yr = Y + static_cast<size_t>(y) * w;
        size_t i = 0;
        uint8_t *cbr = nullptr, *crr = nullptr; // 4:2:2: the row's chroma, split off with the luma
        if (!chromaRowsHalved) {
            cbr = Cb + static_cast<size_t>(y) * cw;
            crr = Cr + static_cast<size_t>(y) * cw;
        }
#ifdef __SSE2__
        // Eight pairs at a time: luma is the high byte of each 16-bit word, chroma the low.
        const __m128i low = _mm_set1_epi16(0xFF);
        for (; i + 8 <= w / 2; i += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 4 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 4 * i + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(yr + 2 * i),
                             _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
            if (!cbr) continue;
            const __m128i c = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)); // Cb Cr ...
            _mm_storel_epi64(reinterpret_cast<__m128i *>(cbr + i),
                             _mm_packus_epi16(_mm_and_si128(c, low), _mm_setzero_si128()));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(crr + i),
                             _mm_packus_epi16(_mm_srli_epi16(c, 8), _mm_setzero_si128()));
        }
#endif
        for (; i < w / 2; ++i) {
            yr[2 * i] = q[4 * i + 1];
            yr[2 * i + 1] = q[4 * i + 3];
            if (cbr) {
                cbr[i] = q[4 * i];
                crr[i] = q[4 * i + 2];
            }
        }
        if (w & 1) {
            yr[w - 1] = q[i * 4 + 1];
            if (cbr) {
                cbr[i] = q[4 * i];
                crr[i] = q[4 * i + 2];
            }
        }
    }
    if (!chromaRowsHalved) return;
    for (uint32_t c = 0; c < ch; ++c) {
        const uint8_t *a = in.row(2 * c);
        const uint8_t *b = in.row(std::min(2 * c + 1, h - 1));
        uint8_t *cbr = Cb + static_cast<size_t>(c) * cw, *crr = Cr + static_cast<size_t>(c) * cw;
        for (uint32_t i = 0; i < cw; ++i) {
            cbr[i] = static_cast<uint8_t>((a[4 * i] + b[4 * i] + 1) / 2);
            crr[i] = static_cast<uint8_t>((a[4 * i + 2] + b[4 * i + 2] + 1) / 2);
        }
    }
}

// v210 to planar 10-bit 4:2:2 or 4:2:0, as unpackUyvy.
void unpackV210(const Frame &in, bool chromaRowsHalved, PixelFormat to, Frame &out) {
    shape(out, to, in.width, in.height, in.index);
    const uint32_t w = in.width, h = in.height, cw = (w + 1) / 2;
    const uint32_t ch = chromaRowsHalved ? (h + 1) / 2 : h;
    uint8_t *Y = out.data.data();
    uint8_t *Cb = Y + 2 * static_cast<size_t>(w) * h;
    uint8_t *Cr = Cb + 2 * static_cast<size_t>(cw) * ch;
    auto luma = [&](uint32_t y) { return Y + 2 * static_cast<size_t>(y) * w; };
    // Bands of chroma rows: a 4:2:0 band holds both lines of each of its chroma rows.
    inBands(ch, [&](uint32_t first, uint32_t end) {
        for (uint32_t c = first; c < end; ++c) {
            const size_t cr = 2 * static_cast<size_t>(c) * cw;
            if (!chromaRowsHalved) {
                unpackV210Row(in.row(c), w, luma(c), Cb + cr, Cr + cr);
                continue;
            }
            const uint32_t y0 = 2 * c, y1 = std::min(y0 + 1, h - 1); // a last odd line stands alone
            unpackV210RowPair(in.row(y0), in.row(y1), w, luma(y0), luma(y1), Cb + cr, Cr + cr);
        }
    });
}

} // namespace

Frame toAnalysisFrame(const Frame &in) {
    Frame out;
    toAnalysisFrame(in, out);
    return out;
}

void toAnalysisFrame(const Frame &in, Frame &out) {
    const PixelFormat to = analysisFormat(in);
    if (in.format == to) {
        copyFrame(in, out);
        return;
    }
    if (in.width > 0 && in.height > 0) {
        switch (in.format) {
        case PixelFormat::YUV422P:
            return packUyvy(in, false, out);
        case PixelFormat::YUV420P:
            return packUyvy(in, true, out);
        case PixelFormat::YUV422P10:
            return packV210(in, false, out);
        case PixelFormat::YUV420P10:
            return packV210(in, true, out);
        default:
            break;
        }
    }
    out = convertFrame(in, to);
}

void fromAnalysisFrame(const Frame &in, PixelFormat to, Frame &out) {
    if (in.format == to) {
        copyFrame(in, out);
        return;
    }
    if (in.width > 0 && in.height > 0) {
        if (in.format == PixelFormat::UYVY && (to == PixelFormat::YUV422P || to == PixelFormat::YUV420P))
            return unpackUyvy(in, to == PixelFormat::YUV420P, to, out);
        if (in.format == PixelFormat::V210 && (to == PixelFormat::YUV422P10 || to == PixelFormat::YUV420P10))
            return unpackV210(in, to == PixelFormat::YUV420P10, to, out);
    }
    out = convertFrame(in, to);
}

} // namespace kxtool
