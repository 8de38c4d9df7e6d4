// Separable resampler: a horizontal pass into 16-bit rows (6 fractional bits), kept in a ring of
// as many rows as the vertical filter has taps, then a vertical pass into 8-bit samples. The
// B G R A passes use SSE2 (part of every x86-64 processor); a scalar form of the same integer
// arithmetic serves single planes and pictures narrower than the filter.
#include "platform/scalelib/scalelib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <vector>

namespace kxv {
namespace scale {
namespace {

constexpr int kWeightBits = 14;
constexpr int32_t kOne = 1 << kWeightBits;

struct Filter {
    uint32_t taps = 0;
    std::vector<uint32_t> first; // first source sample of each output sample
    std::vector<int16_t> weight; // taps per output sample, summing to kOne
};

// Weights of output sample i over the source axis, as exact fractions turned into doubles.
void rawWeights(uint32_t in, uint32_t out, uint32_t i, std::vector<std::pair<uint32_t, double>> &w) {
    w.clear();
    if (in == out) {
        w.push_back({i, 1.0});
    } else if (in > out) {
        // Area: output i covers [i*in, (i+1)*in) and source j covers [j*out, (j+1)*out), in
        // units of 1/out of a source sample.
        const uint64_t lo = uint64_t(i) * in, hi = uint64_t(i + 1) * in;
        for (uint64_t j = lo / out; j * out < hi && j < in; ++j) {
            const uint64_t a = std::max(lo, j * out), b = std::min(hi, (j + 1) * out);
            if (b > a) w.push_back({uint32_t(j), double(b - a) / double(in)});
        }
    } else {
        // Bilinear with centres aligned: s = (i + 0.5) * in / out - 0.5 = num / den.
        const int64_t num = int64_t(2 * uint64_t(i) + 1) * in - out, den = 2 * int64_t(out);
        int64_t j0 = 0;
        double f = 0;
        if (num > 0) {
            j0 = num / den;
            f = double(num % den) / double(den);
        }
        if (j0 >= int64_t(in) - 1) {
            j0 = in - 1;
            f = 0;
        }
        w.push_back({uint32_t(j0), 1.0 - f});
        if (f > 0) w.push_back({uint32_t(j0 + 1), f});
    }
}

// `tapMultiple` pads the tap count (the B G R A pass reads source pixels in pairs).
Filter makeFilter(uint32_t in, uint32_t out, uint32_t tapMultiple) {
    Filter f;
    std::vector<std::vector<std::pair<uint32_t, double>>> all(out);
    for (uint32_t i = 0; i < out; ++i) {
        rawWeights(in, out, i, all[i]);
        f.taps = std::max<uint32_t>(f.taps, uint32_t(all[i].size()));
    }
    f.taps = (f.taps + tapMultiple - 1) / tapMultiple * tapMultiple;
    f.first.assign(out, 0);
    f.weight.assign(size_t(out) * f.taps, 0);
    for (uint32_t i = 0; i < out; ++i) {
        const auto &w = all[i];
        uint32_t first = w.front().first;
        if (in >= f.taps && first + f.taps > in) first = in - f.taps; // stay inside the line
        f.first[i] = first;
        int32_t sum = 0;
        size_t largest = 0;
        int16_t *q = &f.weight[size_t(i) * f.taps];
        for (size_t k = 0; k < w.size(); ++k) {
            const int32_t v = int32_t(std::lround(w[k].second * kOne));
            q[w[k].first - first] = int16_t(v);
            sum += v;
            if (v > q[w[largest].first - first]) largest = k;
        }
        q[w[largest].first - first] = int16_t(q[w[largest].first - first] + (kOne - sum));
    }
    return f;
}

// ---- horizontal pass -----------------------------------------------------------------------

void hpassScalar(const uint8_t *src, uint32_t srcWidth, int16_t *dst, uint32_t dstWidth, int channels,
                 const Filter &f) {
    for (uint32_t x = 0; x < dstWidth; ++x) {
        const int16_t *w = &f.weight[size_t(x) * f.taps];
        for (int c = 0; c < channels; ++c) {
            int32_t acc = 0;
            for (uint32_t k = 0; k < f.taps && f.first[x] + k < srcWidth; ++k)
                acc += w[k] * src[size_t(f.first[x] + k) * channels + c];
            dst[size_t(x) * channels + c] = int16_t((acc + 128) >> 8);
        }
    }
}

// B G R A, two source pixels per multiply-add: the pixels' 16-bit channels are interleaved
// (B0 B1 G0 G1 R0 R1 A0 A1) and multiplied by (w0 w1) pairs.
void hpassBgraSse2(const uint8_t *src, int16_t *dst, uint32_t dstWidth, const Filter &f,
                   const std::vector<int32_t> &pairs) {
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(128);
    const uint32_t npairs = f.taps / 2;
    for (uint32_t x = 0; x < dstWidth; ++x) {
        const uint8_t *p = src + size_t(f.first[x]) * 4;
        const int32_t *w = &pairs[size_t(x) * npairs];
        __m128i acc = zero;
        for (uint32_t k = 0; k < npairs; ++k) {
            const __m128i px =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 8 * k)), zero);
            const __m128i il = _mm_unpacklo_epi16(px, _mm_srli_si128(px, 8));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(il, _mm_set1_epi32(w[k])));
        }
        acc = _mm_srai_epi32(_mm_add_epi32(acc, round), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + size_t(x) * 4), _mm_packs_epi32(acc, acc));
    }
}

// ---- vertical pass -------------------------------------------------------------------------

void vpass(const int16_t *const *rows, const int16_t *w, uint32_t taps, uint8_t *dst, size_t count) {
    const __m128i round = _mm_set1_epi32(1 << 19);
    size_t e = 0;
    for (; e + 8 <= count; e += 8) {
        __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
        for (uint32_t k = 0; k < taps; k += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k] + e));
            const bool pair = k + 1 < taps;
            const __m128i b = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k + 1] + e)) : a;
            const int32_t wp =
                int32_t(uint16_t(w[k])) | int32_t(uint32_t(uint16_t(pair ? w[k + 1] : 0)) << 16);
            const __m128i wv = _mm_set1_epi32(wp);
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), wv));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), wv));
        }
        lo = _mm_srai_epi32(_mm_add_epi32(lo, round), 20);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, round), 20);
        const __m128i s16 = _mm_packs_epi32(lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + e), _mm_packus_epi16(s16, s16));
    }
    for (; e < count; ++e) {
        int32_t acc = 0;
        for (uint32_t k = 0; k < taps; ++k) acc += w[k] * rows[k][e];
        dst[e] = uint8_t(std::clamp((acc + (1 << 19)) >> 20, 0, 255));
    }
}

} // namespace

void resize8(const uint8_t *src, size_t srcStride, uint32_t sw, uint32_t sh, uint8_t *dst, size_t dstStride,
             uint32_t dw, uint32_t dh, int channels) {
    if (!src || !dst || !sw || !sh || !dw || !dh) return;
    const bool simd = channels == 4 && sw >= 2;
    const Filter fx = makeFilter(sw, dw, simd ? 2 : 1);
    const Filter fy = makeFilter(sh, dh, 1);
    const bool simdRows = simd && sw >= fx.taps;
    std::vector<int32_t> pairs;
    if (simdRows) {
        const uint32_t np = fx.taps / 2;
        pairs.resize(size_t(dw) * np);
        for (uint32_t x = 0; x < dw; ++x)
            for (uint32_t k = 0; k < np; ++k) {
                const int16_t *w = &fx.weight[size_t(x) * fx.taps + 2 * k];
                pairs[size_t(x) * np + k] = int32_t(uint16_t(w[0])) | int32_t(uint32_t(uint16_t(w[1])) << 16);
            }
    }
    const size_t rowValues = size_t(dw) * channels;
    std::vector<int16_t> ring(rowValues * fy.taps);
    std::vector<const int16_t *> rows(fy.taps);
    uint32_t next = 0; // next source line to pass horizontally
    for (uint32_t y = 0; y < dh; ++y) {
        const uint32_t first = fy.first[y];
        next = std::max(next, first);
        for (; next < first + fy.taps && next < sh; ++next) {
            int16_t *slot = &ring[(next % fy.taps) * rowValues];
            const uint8_t *line = src + size_t(next) * srcStride;
            if (simdRows)
                hpassBgraSse2(line, slot, dw, fx, pairs);
            else
                hpassScalar(line, sw, slot, dw, channels, fx);
        }
        uint32_t taps = 0;
        for (; taps < fy.taps && first + taps < sh; ++taps)
            rows[taps] = &ring[((first + taps) % fy.taps) * rowValues];
        vpass(rows.data(), &fy.weight[size_t(y) * fy.taps], taps, dst + size_t(y) * dstStride, rowValues);
    }
}

} // namespace scale

namespace {

uint32_t absHeight(int32_t h) {
    return h < 0 ? 0u - static_cast<uint32_t>(h) : static_cast<uint32_t>(h);
}

size_t capacityOf(const DFRAME *f) {
    return f->capacity;
}

// Geometry of a format: a stride of 0 means packed lines; a stride shorter than one line would
// make lines overlap and is refused like any other short stride.
bool picture(const KQMVIDEO *f, size_t bytesPerPixel, uint32_t &w, uint32_t &h, size_t &stride,
             size_t &need) {
    if (f->biWidth <= 0 || f->biHeight == 0) return false;
    w = static_cast<uint32_t>(f->biWidth);
    h = absHeight(f->biHeight);
    const size_t lineBytes = size_t(w) * bytesPerPixel;
    if (f->stride != 0 && f->stride < lineBytes) return false;
    stride = f->stride != 0 ? f->stride : lineBytes;
    need = stride * (h - 1) + size_t(w) * bytesPerPixel;
    return true;
}

} // namespace

int32_t kxscale_resizeRgb(DFRAME *src, DFRAME *dst, const KQMVIDEO *sf, const KQMVIDEO *df) {
    if (!src || !dst || !sf || !df || !src->data || !dst->data) return -1;
    uint32_t sw, sh, dw, dh;
    size_t ss, ds, sneed, dneed;
    if (!picture(sf, 4, sw, sh, ss, sneed) || !picture(df, 4, dw, dh, ds, dneed)) return -1;
    if (sneed > capacityOf(src) || dneed > capacityOf(dst)) return -1;
    scale::resize8(src->data, ss, sw, sh, dst->data, ds, dw, dh, 4);
    dst->dataSize = static_cast<uint32_t>(std::min<size_t>(ds * dh, dst->capacity));
    return 0;
}

int32_t kxscale_resizeYuvFast(DFRAME *src, DFRAME *dst, const KQMVIDEO *sf, const KQMVIDEO *df) {
    if (!src || !dst || !sf || !df || !src->data || !dst->data) return -1;
    uint32_t sw, sh, dw, dh;
    size_t ss, ds, sneed, dneed;
    if (!picture(sf, 2, sw, sh, ss, sneed) || !picture(df, 2, dw, dh, ds, dneed)) return -1;
    if (sneed > capacityOf(src) || dneed > capacityOf(dst)) return -1;
    const uint32_t sp = sw / 2 ? sw / 2 : 1, dp = dw / 2 ? dw / 2 : 1; // chroma samples per line
    std::vector<uint8_t> y(size_t(sw) * sh), cb(size_t(sp) * sh), cr(size_t(sp) * sh);
    for (uint32_t r = 0; r < sh; ++r) {
        const uint8_t *line = src->data + r * ss;
        for (uint32_t x = 0; x < sw; ++x) y[size_t(r) * sw + x] = line[2 * size_t(x) + 1];
        for (uint32_t i = 0; i < sp; ++i) {
            cb[size_t(r) * sp + i] = line[4 * size_t(i)];
            cr[size_t(r) * sp + i] = line[4 * size_t(i) + 2];
        }
    }
    std::vector<uint8_t> oy(size_t(dw) * dh), ocb(size_t(dp) * dh), ocr(size_t(dp) * dh);
    scale::resize8(y.data(), sw, sw, sh, oy.data(), dw, dw, dh, 1);
    scale::resize8(cb.data(), sp, sp, sh, ocb.data(), dp, dp, dh, 1);
    scale::resize8(cr.data(), sp, sp, sh, ocr.data(), dp, dp, dh, 1);
    for (uint32_t r = 0; r < dh; ++r) {
        uint8_t *line = dst->data + r * ds;
        for (uint32_t x = 0; x < dw; ++x) line[2 * size_t(x) + 1] = oy[size_t(r) * dw + x];
        for (uint32_t x = 0; x < dw; x += 2) {
            const uint32_t i = std::min(x / 2, dp - 1);
            line[2 * size_t(x)] = ocb[size_t(r) * dp + i];
            if (x + 1 < dw) line[2 * size_t(x) + 2] = ocr[size_t(r) * dp + i];
        }
    }
    dst->dataSize = static_cast<uint32_t>(std::min<size_t>(ds * dh, dst->capacity));
    return 0;
}

int32_t kxExpand_Width_RGB32(uint8_t *dst, const uint8_t *src, uint32_t lines, uint32_t dstWidth,
                             uint32_t srcWidth) {
    if (!dst || !src || !lines || !dstWidth || !srcWidth) return -1;
    scale::resize8(src, size_t(srcWidth) * 4, srcWidth, lines, dst, size_t(dstWidth) * 4, dstWidth, lines, 4);
    return 0;
}

} // namespace kxv
