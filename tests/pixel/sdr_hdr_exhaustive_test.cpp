// The full 8-bit conversions over every (Y, Cb, Cr): each triple is the first pixel of one
// pixel pair (the second pixel takes another luma of the same line, so every triple is a
// second pixel once too), compared with the plain reference.
//
// The release build covers all 2^24 triples. Under the sanitizers, which run the library ten
// times slower, every 8th Cb value (and 255) is covered instead.
//
// The widest kernel the processor has runs the whole set; the AVX2 kernel (where AVX-512 is
// there) covers every third Cb value and the baseline kernel every fifth. The v210 conversions,
// under each kernel, over every luma code with each (Cb, Cr) of a grid that spans the whole
// code range, its ends included.
#include <gtest/gtest.h>

#include <vector>

#include "kxvideo/host.h"

#include "hdr_reference.h"
#include "kxvideo/pixel.h"
#include "support/pixel_pictures.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kCbStride = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kCbStride = 8;
#else
constexpr int kCbStride = 1;
#endif
#else
constexpr int kCbStride = 1;
#endif

std::vector<int> cbValues(int stride) {
    std::vector<int> v;
    for (int cb = 0; cb < 256; cb += stride) v.push_back(cb);
    if (v.back() != 255) v.push_back(255);
    return v;
}

using ConvertFn = int32_t (*)(const uint8_t *, int32_t, uint8_t *, int32_t, int32_t, int32_t, float, float);

// The luma paired with luma j in its line (a permutation of 0..255).
int partner(int j) {
    return (j * 167 + 13) & 255;
}

void exhaustive(ConvertFn fn, bool pq, float lw, float lref, int cbStride = kCbStride) {
    // One picture per Cb value: line Cr holds the 256 pairs (j, partner(j), Cb, Cr).
    const int width = 512, height = 256;
    kxvtest::PackedPicture src = kxvtest::makeUyvy(width, height), out = kxvtest::makeUyvy(width, height);
    std::vector<hdrref::Pixel> ref(256 * 256); // [Cr][Y]
    long mismatches = 0;
    for (const int cb : cbValues(cbStride)) {
        for (int cr = 0; cr < 256; ++cr) {
            uint8_t *line = src.line(cr);
            for (int j = 0; j < 256; ++j) {
                line[4 * j] = static_cast<uint8_t>(cb);
                line[4 * j + 1] = static_cast<uint8_t>(j);
                line[4 * j + 2] = static_cast<uint8_t>(cr);
                line[4 * j + 3] = static_cast<uint8_t>(partner(j));
            }
            for (int y = 0; y < 256; ++y)
                ref[cr * 256 + y] = hdrref::full(y, cb, cr, lw, lref, pq, hdrref::k8);
        }
        ASSERT_EQ(fn(src.bytes.data(), src.stride, out.bytes.data(), out.stride, width, height, lw, lref), 1);
        for (int cr = 0; cr < 256; ++cr) {
            const uint8_t *line = out.line(cr);
            for (int j = 0; j < 256; ++j) {
                const hdrref::Pixel &a = ref[cr * 256 + j], &b = ref[cr * 256 + partner(j)];
                const int cbOut = hdrref::chroma(a.cb, b.cb, hdrref::k8),
                          crOut = hdrref::chroma(a.cr, b.cr, hdrref::k8);
                if (line[4 * j] == cbOut && line[4 * j + 1] == a.y && line[4 * j + 2] == crOut &&
                    line[4 * j + 3] == b.y)
                    continue;
                if (++mismatches <= 5)
                    ADD_FAILURE() << "(Y " << j << "/" << partner(j) << ", Cb " << cb << ", Cr " << cr
                                  << "): got " << int(line[4 * j + 1]) << "/" << int(line[4 * j + 3]) << " "
                                  << int(line[4 * j]) << " " << int(line[4 * j + 2]) << ", expected " << a.y
                                  << "/" << b.y << " " << cbOut << " " << crOut;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(SdrToHdrExhaustive, Uyvy8HlgEveryTriple) {
    exhaustive(ConvertUYVY8_SDR709_to_UYVY8_HLG2020, false, 100, 203);
}

TEST(SdrToHdrExhaustive, Uyvy8PqEveryTriple) {
    exhaustive(ConvertUYVY8_SDR709_to_UYVY8_HDR10_PQ2020, true, 100, 203);
}

TEST(SdrToHdrExhaustive, Uyvy8PortableKernelEveryFifthCb) {
    // The baseline kernel (the AVX2 one masked off) over a fifth of the triples.
    kxSetCPUFeatureMask(~uint32_t{KX_CPU_AVX2});
    exhaustive(ConvertUYVY8_SDR709_to_UYVY8_HLG2020, false, 100, 203, 5 * kCbStride);
    exhaustive(ConvertUYVY8_SDR709_to_UYVY8_HDR10_PQ2020, true, 100, 203, 5 * kCbStride);
    kxSetCPUFeatureMask(0xFFFFFFFFu);
}

TEST(SdrToHdrExhaustive, Uyvy8Avx2KernelEveryThirdCb) {
    kxSetCPUFeatureMask(~uint32_t{KX_CPU_AVX512});
    exhaustive(ConvertUYVY8_SDR709_to_UYVY8_HLG2020, false, 100, 203, 3 * kCbStride);
    exhaustive(ConvertUYVY8_SDR709_to_UYVY8_HDR10_PQ2020, true, 100, 203, 3 * kCbStride);
    kxSetCPUFeatureMask(0xFFFFFFFFu);
}

// The luma paired with luma j in a v210 line (a permutation of 0..1023).
int partner10(int j) {
    return (j * 667 + 101) & 1023;
}

void denseV210(ConvertFn fn, bool pq, float lw, float lref) {
    // One line per (Cb, Cr) of the grid, holding the pairs (j, partner10(j), Cb, Cr) for every
    // luma code j; two more pairs fill the last v210 group.
    const int step = 17 * kCbStride;
    std::vector<int> grid;
    for (int c = 0; c < 1024; c += step) grid.push_back(c);
    if (grid.back() != 1023) grid.push_back(1023);
    const int pairs = 1026, width = 2 * pairs, height = static_cast<int>(grid.size() * grid.size());
    kxvtest::PackedPicture src = kxvtest::makeV210(width, height);
    for (int line = 0; line < height; ++line) {
        kxvtest::YccLine l;
        for (int j = 0; j < pairs; ++j) {
            l.y.push_back(static_cast<uint16_t>(j & 1023));
            l.y.push_back(static_cast<uint16_t>(partner10(j & 1023)));
            l.cb.push_back(static_cast<uint16_t>(grid[line / grid.size()]));
            l.cr.push_back(static_cast<uint16_t>(grid[line % grid.size()]));
        }
        kxvtest::writeV210Line(src.line(line), l);
    }
    std::vector<hdrref::Pixel> ref(size_t(height) * 1024); // [line][Y]
    for (int line = 0; line < height; ++line)
        for (int y = 0; y < 1024; ++y)
            ref[size_t(line) * 1024 + y] = hdrref::full(y, grid[line / grid.size()], grid[line % grid.size()],
                                                        lw, lref, pq, hdrref::k10);
    for (uint32_t mask : {0xFFFFFFFFu, ~uint32_t{KX_CPU_AVX512}, ~uint32_t{KX_CPU_AVX2}}) {
        kxSetCPUFeatureMask(mask);
        kxvtest::PackedPicture out = kxvtest::makeV210(width, height);
        const int32_t ok =
            fn(src.bytes.data(), src.stride, out.bytes.data(), out.stride, width, height, lw, lref);
        kxSetCPUFeatureMask(0xFFFFFFFFu);
        ASSERT_EQ(ok, 1);
        long mismatches = 0;
        for (int line = 0; line < height; ++line) {
            const kxvtest::YccLine got = kxvtest::readV210Line(out.line(line), width);
            for (int j = 0; j < pairs; ++j) {
                const hdrref::Pixel &a = ref[size_t(line) * 1024 + (j & 1023)],
                                    &b = ref[size_t(line) * 1024 + partner10(j & 1023)];
                const int cbOut = hdrref::chroma(a.cb, b.cb, hdrref::k10),
                          crOut = hdrref::chroma(a.cr, b.cr, hdrref::k10);
                if (got.y[2 * j] == a.y && got.y[2 * j + 1] == b.y && got.cb[j] == cbOut &&
                    got.cr[j] == crOut)
                    continue;
                if (++mismatches <= 5)
                    ADD_FAILURE() << "mask " << std::hex << mask << std::dec << " (Y " << (j & 1023) << "/"
                                  << partner10(j & 1023) << ", Cb " << grid[line / grid.size()] << ", Cr "
                                  << grid[line % grid.size()] << "): got " << got.y[2 * j] << "/"
                                  << got.y[2 * j + 1] << " " << got.cb[j] << " " << got.cr[j] << ", expected "
                                  << a.y << "/" << b.y << " " << cbOut << " " << crOut;
            }
        }
        EXPECT_EQ(mismatches, 0) << "mask " << std::hex << mask;
    }
}

TEST(SdrToHdrDense, V210HlgEveryLumaOnAChromaGrid) {
    denseV210(ConvertV210_SDR709_to_V210_HLG2020, false, 100, 203);
}

TEST(SdrToHdrDense, V210PqEveryLumaOnAChromaGrid) {
    denseV210(ConvertV210_SDR709_to_V210_HDR10_PQ2020, true, 100, 203);
}

} // namespace
