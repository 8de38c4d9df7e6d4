// Deinterlacing exports: the filter against the plane reference (deinterlace_reference.h), the
// field methods against their definitions, and the history of method 8.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "deinterlace_reference.h"
#include "kxvideo/host.h"
#include "kxvideo/pixel.h"
#include "pixel/deinterlace.h"
#include "pixel/deinterlace_dsp.h"
#include "platform/colorconv/fields.h"
#include "platform/sysutil/sysutil.h"
#include "support/pixel_pictures.h"

namespace {

using deintref::Plane;
using kxvtest::PackedPicture;

struct CpuMask {
    explicit CpuMask(uint32_t mask) { kxSetCPUFeatureMask(mask); }
    ~CpuMask() { kxSetCPUFeatureMask(0xFFFFFFFFu); }
};
const uint32_t kMasks[] = {0xFFFFFFFFu, ~KX_CPU_AVX2};

enum class Layout { Bgra, Uyvy, V210 };

using FilterFn = int32_t (*)(uint8_t *, int32_t, const uint8_t *, int32_t, const uint8_t *, const uint8_t *,
                             int32_t, int32_t, int32_t, int32_t, int32_t);

FilterFn filterOf(Layout l) {
    return l == Layout::Bgra   ? kxDeInterlaceY_BGRA32
           : l == Layout::Uyvy ? kxDeInterlaceY_UYVY
                               : kxDeInterlaceY_v210;
}

PackedPicture makePicture(Layout l, int width, int height, int padding = 0, uint8_t fill = 0) {
    switch (l) {
    case Layout::Bgra:
        return kxvtest::makeBgra(width, height, padding, fill);
    case Layout::Uyvy:
        return kxvtest::makeUyvy(width, height, padding, fill);
    default:
        return kxvtest::makeV210(width, height, padding, fill);
    }
}

// ---- pictures as planes -------------------------------------------------------------------

// Channel planes of a picture: four byte channels, or Y, Cb, Cr of 4:2:2 (chroma planes have
// (width + 1) / 2 samples per line).
std::vector<Plane> planesOf(Layout l, const PackedPicture &p) {
    const int w = p.width, h = p.height, cw = (w + 1) / 2;
    std::vector<Plane> planes;
    if (l == Layout::Bgra) {
        for (int ch = 0; ch < 4; ++ch) {
            planes.push_back(deintref::makePlane(w, h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) planes[ch].at(x, y) = p.line(y)[4 * x + ch];
        }
        return planes;
    }
    planes = {deintref::makePlane(w, h), deintref::makePlane(cw, h), deintref::makePlane(cw, h)};
    for (int y = 0; y < h; ++y) {
        std::vector<int> s; // samples in Cb Y0 Cr Y1 order
        if (l == Layout::Uyvy) {
            for (int i = 0; i < 4 * cw; ++i) s.push_back(p.line(y)[i]);
        } else {
            const kxvtest::YccLine line = kxvtest::readV210Line(p.line(y), (w + 5) / 6 * 6);
            for (int j = 0; j < cw; ++j)
                s.insert(s.end(), {line.cb[j], line.y[2 * j], line.cr[j], line.y[2 * j + 1]});
        }
        for (int j = 0; j < cw; ++j) {
            planes[1].at(j, y) = s[4 * j];
            planes[2].at(j, y) = s[4 * j + 2];
        }
        for (int x = 0; x < w; ++x) planes[0].at(x, y) = s[4 * (x / 2) + 1 + 2 * (x & 1)];
    }
    return planes;
}

std::vector<Plane> referenceFilter(Layout l, const PackedPicture &p, const PackedPicture &c,
                                   const PackedPicture &n, int mode, int parity, int tff) {
    const auto pp = planesOf(l, p), cp = planesOf(l, c), np = planesOf(l, n);
    std::vector<Plane> out;
    for (size_t i = 0; i < cp.size(); ++i)
        out.push_back(deintref::filter(pp[i], cp[i], np[i], mode, parity, tff));
    return out;
}

// A picture with an edge sloping to the right and moving right by `motion` pixels per frame,
// the second field half a frame later; each channel has its own levels.
PackedPicture movingEdge(Layout l, int width, int height, int frame, int motion = 3) {
    PackedPicture p = makePicture(l, width, height);
    const int maxCode = l == Layout::V210 ? 1023 : 255;
    const auto level = [&](int x, int y, int channel) {
        const int edge = 4 + frame * motion + (y & 1) * motion / 2 + y / 3;
        const int hi = maxCode * (200 + 10 * channel) / 255, lo = maxCode * (30 + 15 * channel) / 255;
        return x < edge ? hi : lo;
    };
    for (int y = 0; y < height; ++y) {
        if (l == Layout::Bgra) {
            for (int x = 0; x < width; ++x)
                for (int ch = 0; ch < 4; ++ch) p.line(y)[4 * x + ch] = static_cast<uint8_t>(level(x, y, ch));
            continue;
        }
        kxvtest::YccLine line;
        const int full = l == Layout::V210 ? (width + 5) / 6 * 6 : (width + 1) / 2 * 2;
        for (int x = 0; x < full; ++x) line.y.push_back(static_cast<uint16_t>(level(x, y, 0)));
        for (int j = 0; j < full / 2; ++j) {
            line.cb.push_back(static_cast<uint16_t>(level(2 * j, y, 1)));
            line.cr.push_back(static_cast<uint16_t>(level(2 * j, y, 2)));
        }
        l == Layout::V210 ? kxvtest::writeV210Line(p.line(y), line) : kxvtest::writeUyvyLine(p.line(y), line);
    }
    return p;
}

PackedPicture randomPicture(Layout l, int width, int height, uint32_t seed) {
    PackedPicture p = makePicture(l, width, height);
    if (l != Layout::V210) {
        kxvtest::fillRandom(p.bytes, seed);
        return p;
    }
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        kxvtest::YccLine line;
        const int full = (width + 5) / 6 * 6;
        for (int x = 0; x < full; ++x) line.y.push_back(static_cast<uint16_t>(rng() % 1024));
        for (int j = 0; j < full / 2; ++j) {
            line.cb.push_back(static_cast<uint16_t>(rng() % 1024));
            line.cr.push_back(static_cast<uint16_t>(rng() % 1024));
        }
        kxvtest::writeV210Line(p.line(y), line);
    }
    return p;
}

void expectMatchesReference(Layout l, const PackedPicture &p, const PackedPicture &c, const PackedPicture &n,
                            int mode, int parity, int tff, const char *what) {
    PackedPicture out = makePicture(l, c.width, c.height, 0, 0x77);
    ASSERT_EQ(filterOf(l)(out.bytes.data(), out.stride, c.bytes.data(), c.stride, p.bytes.data(),
                          n.bytes.data(), c.width, c.height, mode, parity, tff),
              0);
    const auto expected = referenceFilter(l, p, c, n, mode, parity, tff);
    const auto got = planesOf(l, out);
    for (size_t i = 0; i < expected.size(); ++i) {
        int mismatches = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < expected[i].width; ++x)
                if (got[i].at(x, y) != expected[i].at(x, y) && ++mismatches <= 3)
                    ADD_FAILURE() << what << ": plane " << i << " (" << x << ", " << y << ") got "
                                  << got[i].at(x, y) << " expected " << expected[i].at(x, y) << " mode "
                                  << mode << " parity " << parity << " tff " << tff;
        EXPECT_EQ(mismatches, 0) << what << " plane " << i;
    }
}

// ---- the filter ----------------------------------------------------------------------------

TEST(DeInterlaceFilter, FollowsTheStepsOnAMovingEdge) {
    for (Layout l : {Layout::Bgra, Layout::Uyvy, Layout::V210}) {
        const int width = 30, height = 12;
        const PackedPicture p = movingEdge(l, width, height, 0), c = movingEdge(l, width, height, 1),
                            n = movingEdge(l, width, height, 2);
        for (uint32_t mask : kMasks) {
            const CpuMask m(mask);
            for (int mode : {0, 2})
                for (int parity : {0, 1})
                    for (int tff : {0, 1})
                        expectMatchesReference(l, p, c, n, mode, parity, tff, "moving edge");
        }
    }
}

TEST(DeInterlaceFilter, EveryKernelFollowsTheStepsOnRandomPictures) {
    // Wide enough for the vector kernels' interior, with partial last blocks; each kernel table
    // (AVX2 where the processor has it, SSE2, plain) through the picture driver.
    struct Case {
        Layout layout;
        int width;
        kxv::pixel::DeinterlaceLayout internal;
    };
    const Case cases[] = {{Layout::Bgra, 75, kxv::pixel::DeinterlaceLayout::Bgra32},
                          {Layout::Uyvy, 150, kxv::pixel::DeinterlaceLayout::Uyvy8},
                          {Layout::V210, 162, kxv::pixel::DeinterlaceLayout::V210}};
    std::vector<kxv::pixel::DeinterlaceDsp> kernels = {kxv::pixel::initDeinterlaceDsp(0),
                                                       kxv::pixel::portable::dsp()};
    if (kxv::detectedCPUFeatures() & kxv::kCpuAvx2)
        kernels.push_back(kxv::pixel::initDeinterlaceDsp(kxv::kCpuAvx2));
    for (const Case &k : cases) {
        const PackedPicture p = randomPicture(k.layout, k.width, 9, 1),
                            c = randomPicture(k.layout, k.width, 9, 2),
                            n = randomPicture(k.layout, k.width, 9, 3);
        for (size_t kernel = 0; kernel < kernels.size(); ++kernel)
            for (int mode : {0, 2})
                for (int parity : {0, 1})
                    for (int tff : {0, 1}) {
                        PackedPicture out = makePicture(k.layout, k.width, 9);
                        const kxv::pixel::DeinterlaceJob job{out.bytes.data(),
                                                             out.stride,
                                                             c.bytes.data(),
                                                             p.bytes.data(),
                                                             n.bytes.data(),
                                                             c.stride,
                                                             k.width,
                                                             9,
                                                             mode,
                                                             parity,
                                                             tff};
                        kxv::pixel::deinterlacePicture(job, k.internal, kernels[kernel]);
                        const auto expected = referenceFilter(k.layout, p, c, n, mode, parity, tff);
                        const auto got = planesOf(k.layout, out);
                        for (size_t i = 0; i < expected.size(); ++i)
                            EXPECT_EQ(got[i].v, expected[i].v)
                                << "kernel " << kernel << " plane " << i << " mode " << mode << " parity "
                                << parity << " tff " << tff;
                    }
    }
}

// Each vector entry against the portable one on random lines, for every interior span of up to
// 80 samples from an even or odd start (even only in the 4:2:2 order): the same samples, and
// nothing written outside the span.
template <typename S>
void expectEntryMatchesPortable(void (*entry)(S *, const kxv::pixel::FilterRows<S> &, kxv::pixel::SampleOrder,
                                              int, int),
                                void (*plain)(S *, const kxv::pixel::FilterRows<S> &, kxv::pixel::SampleOrder,
                                              int, int),
                                const char *name, uint32_t maxCode) {
    using kxv::pixel::SampleOrder;
    constexpr int kMargin = 12, kSpan = 80, kSamples = 2 * kMargin + kSpan + 2;
    std::mt19937 rng(31);
    std::vector<std::vector<S>> lines(12, std::vector<S>(kSamples));
    for (auto &l : lines)
        for (S &v : l) v = static_cast<S>(rng() % (maxCode + 1));
    // Still samples among the random ones (the temporal limit is then zero), so that both the
    // direction search and the limit decide.
    for (int i = 0; i < kSamples; i += 7) {
        lines[2][i] = lines[4][i] = lines[0][i];
        lines[3][i] = lines[5][i] = lines[1][i];
        lines[7][i] = lines[6][i];
    }
    for (const SampleOrder order : {SampleOrder::Pixel32, SampleOrder::Ycc422}) {
        for (const bool spatialCheck : {false, true}) {
            const kxv::pixel::FilterRows<S> rows{
                lines[0].data(),  lines[1].data(),  lines[2].data(), lines[3].data(), lines[4].data(),
                lines[5].data(),  lines[6].data(),  lines[7].data(), lines[8].data(), lines[9].data(),
                lines[10].data(), lines[11].data(), spatialCheck};
            for (const int begin : {kMargin, kMargin + (order == SampleOrder::Ycc422 ? 2 : 1)}) {
                for (int end = begin; end <= begin + kSpan && end <= kSamples - kMargin; ++end) {
                    std::vector<S> want(kSamples, S(0x5A)), got(kSamples, S(0x5A));
                    plain(want.data(), rows, order, begin, end);
                    entry(got.data(), rows, order, begin, end);
                    const auto diff = std::mismatch(want.begin(), want.end(), got.begin());
                    ASSERT_TRUE(diff.first == want.end())
                        << name << " order " << int(order) << " check " << spatialCheck << " span " << begin
                        << ".." << end << ": first difference at sample " << (diff.first - want.begin());
                }
            }
        }
    }
}

TEST(DeInterlaceFilter, EveryVectorEntryMatchesThePortableOneAtEverySpan) {
    namespace px = kxv::pixel;
    std::vector<std::pair<const char *, px::DeinterlaceDsp>> tables = {{"sse2", px::initDeinterlaceDsp(0)}};
    if (kxv::detectedCPUFeatures() & kxv::kCpuAvx2)
        tables.push_back({"avx2", px::initDeinterlaceDsp(kxv::kCpuAvx2)});
    for (const auto &[name, dsp] : tables) {
        expectEntryMatchesPortable<uint8_t>(dsp.interior8, px::portable::interior8, name, 255);
        expectEntryMatchesPortable<uint16_t>(dsp.interior16, px::portable::interior16, name, 1023);
    }
}

TEST(DeInterlaceFilter, StillPictureKeepsCopiedLinesExactly) {
    for (Layout l : {Layout::Bgra, Layout::Uyvy, Layout::V210}) {
        PackedPicture still = movingEdge(l, 48, 10, 1);
        if (l == Layout::V210) still.bytes[3] |= 0xC0; // bits 30-31 of a kept line's word survive the copy
        for (int parity : {0, 1}) {
            PackedPicture out = makePicture(l, 48, 10);
            // Null previous and next pictures stand for the current one.
            ASSERT_EQ(filterOf(l)(out.bytes.data(), out.stride, still.bytes.data(), still.stride, nullptr,
                                  nullptr, 48, 10, 0, parity, 1),
                      0);
            for (int y = parity; y < 10; y += 2)
                EXPECT_EQ(0, std::memcmp(out.line(y), still.line(y), still.stride)) << "kept line " << y;
            const auto expected = referenceFilter(l, still, still, still, 0, parity, 1);
            const auto got = planesOf(l, out);
            for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i].v, expected[i].v) << "plane " << i;
        }
    }
}

TEST(DeInterlaceFilter, SamplesBeyondTheWidthComeFromTheCurrentPicture) {
    // UYVY of 13 pixels: the last pair's second luma is padding; v210 of 10 pixels: the last
    // group's pixels 10 and 11 (and their chroma) are padding.
    for (Layout l : {Layout::Uyvy, Layout::V210}) {
        const int width = l == Layout::Uyvy ? 13 : 10;
        const PackedPicture p = randomPicture(l, width, 8, 4), c = randomPicture(l, width, 8, 5),
                            n = randomPicture(l, width, 8, 6);
        for (uint32_t mask : kMasks) {
            const CpuMask m(mask);
            expectMatchesReference(l, p, c, n, 0, 0, 1, "partial");
            PackedPicture out = makePicture(l, width, 8);
            filterOf(l)(out.bytes.data(), out.stride, c.bytes.data(), c.stride, p.bytes.data(),
                        n.bytes.data(), width, 8, 0, 0, 1);
            for (int y = 1; y < 8; y += 2) {
                if (l == Layout::Uyvy) {
                    EXPECT_EQ(out.line(y)[27], c.line(y)[27]) << "line " << y;
                    continue;
                }
                const auto a = kxvtest::readV210Line(out.line(y), 12),
                           b = kxvtest::readV210Line(c.line(y), 12);
                EXPECT_EQ(a.y[10], b.y[10]);
                EXPECT_EQ(a.y[11], b.y[11]);
                EXPECT_EQ(a.cb[5], b.cb[5]);
                EXPECT_EQ(a.cr[5], b.cr[5]);
                for (int w = 0; w < 8; ++w) EXPECT_EQ(kxvtest::readLE32(out.line(y) + 4 * w) >> 30, 0u);
            }
        }
    }
}

TEST(DeInterlaceFilter, TinyPicturesStayInsideAndKeepAStillPicture) {
    for (Layout l : {Layout::Bgra, Layout::Uyvy, Layout::V210}) {
        for (int height : {1, 2}) {
            for (int width : {1, 2, 5, 7}) {
                const PackedPicture still = randomPicture(l, width, height, 9);
                for (int parity : {0, 1}) {
                    PackedPicture out = makePicture(l, width, height);
                    filterOf(l)(out.bytes.data(), out.stride, still.bytes.data(), still.stride, nullptr,
                                nullptr, width, height, 0, parity, 0);
                    EXPECT_EQ(planesOf(l, out)[0].v, planesOf(l, still)[0].v) << width << "x" << height;
                }
            }
        }
    }
}

TEST(DeInterlaceFilter, RefusedArgumentsWriteNothing) {
    const PackedPicture c = randomPicture(Layout::Bgra, 16, 6, 1);
    PackedPicture out = makePicture(Layout::Bgra, 16, 6, 0, 0x3C);
    const std::vector<uint8_t> before = out.bytes;
    struct Case {
        bool nullDst, nullCur;
        int width, height, dstStride, srcStride;
    };
    const Case cases[] = {{true, false, 16, 6, 64, 64},   {false, true, 16, 6, 64, 64},
                          {false, false, 0, 6, 64, 64},   {false, false, 16, 0, 64, 64},
                          {false, false, 16, -6, 64, 64}, {false, false, 16, 6, 60, 64},
                          {false, false, 16, 6, 64, 60}};
    for (const Case &k : cases) {
        EXPECT_EQ(kxDeInterlaceY_BGRA32(k.nullDst ? nullptr : out.bytes.data(), k.dstStride,
                                        k.nullCur ? nullptr : c.bytes.data(), k.srcStride, nullptr, nullptr,
                                        k.width, k.height, 0, 0, 1),
                  0);
        EXPECT_EQ(out.bytes, before) << k.width << "x" << k.height << " strides " << k.dstStride << "/"
                                     << k.srcStride;
    }
}

TEST(DeInterlaceFilter, InPlaceReadsTheOriginalPicture) {
    for (Layout l : {Layout::Bgra, Layout::Uyvy, Layout::V210}) {
        const PackedPicture p = movingEdge(l, 36, 10, 0), c = movingEdge(l, 36, 10, 1),
                            n = movingEdge(l, 36, 10, 2);
        PackedPicture out = makePicture(l, 36, 10);
        filterOf(l)(out.bytes.data(), out.stride, c.bytes.data(), c.stride, p.bytes.data(), n.bytes.data(),
                    36, 10, 0, 1, 1);
        PackedPicture inPlace = c;
        filterOf(l)(inPlace.bytes.data(), inPlace.stride, inPlace.bytes.data(), inPlace.stride,
                    p.bytes.data(), n.bytes.data(), 36, 10, 0, 1, 1);
        EXPECT_EQ(inPlace.bytes, out.bytes);
    }
}

// ---- kxDeInterlace -------------------------------------------------------------------------

TEST(DeInterlace, MethodsWithoutAnActionLeaveTheDestinationAlone) {
    const PackedPicture src = randomPicture(Layout::Bgra, 8, 6, 1);
    for (int method : {1, 7, 9, 100, -1}) {
        PackedPicture dst = makePicture(Layout::Bgra, 8, 6, 0, 0xA5);
        EXPECT_EQ(kxDeInterlace(dst.bytes.data(), dst.stride, src.bytes.data(), src.stride, 8, 6, 1, method),
                  0);
        EXPECT_EQ(dst.bytes, std::vector<uint8_t>(dst.bytes.size(), 0xA5)) << "method " << method;
    }
}

// The field operations, line by line (lines of one constant value per byte position).
std::vector<uint8_t> expectedField(int operation, const PackedPicture &src) {
    const int h = src.height, bytes = src.width * 4;
    std::vector<uint8_t> out(static_cast<size_t>(bytes) * h);
    const auto at = [&](int y, int i) { return static_cast<int>(src.line(y)[i]); };
    for (int y = 0; y < h; ++y) {
        for (int i = 0; i < bytes; ++i) {
            int v = 0;
            if (operation == 1) v = at((y & 1) ? y - 1 : y, i);
            if (operation == 4) v = at((y & 1) ? y : (y + 1 < h ? y + 1 : y - 1), i);
            if (operation == 2) {
                const int above = y > 0 ? y - 1 : 1, below = y + 1 < h ? y + 1 : y - 1;
                v = (at(above, i) + 2 * at(y, i) + at(below, i) + 2) / 4;
            }
            out[static_cast<size_t>(y) * bytes + i] = static_cast<uint8_t>(v);
        }
    }
    return out;
}

TEST(DeInterlace, FieldMethodsApplyTheirFieldOperation) {
    struct Case {
        int method, option, operation;
    };
    const Case cases[] = {{0, 0, 1}, {2, 0, 1}, {3, 5, 1}, {6, 0, 1}, {4, 0, 2},
                          {5, 1, 4}, {5, 2, 4}, {5, 0, 1}, {5, 3, 1}};
    for (int height : {7, 8}) {
        const PackedPicture src = randomPicture(Layout::Bgra, 5, height, 12);
        for (const Case &k : cases) {
            PackedPicture dst = makePicture(Layout::Bgra, 5, height);
            EXPECT_EQ(kxDeInterlace(dst.bytes.data(), dst.stride, src.bytes.data(), src.stride, 5, height,
                                    k.option, k.method),
                      0);
            EXPECT_EQ(dst.bytes, expectedField(k.operation, src))
                << "method " << k.method << " option " << k.option;
        }
    }
}

TEST(DeInterlace, FieldMethodsReadTheSourceWithItsOwnStride) {
    // Source lines 12 bytes longer than destination lines: each source line is still found.
    const PackedPicture tight = randomPicture(Layout::Bgra, 6, 5, 13);
    PackedPicture wide = makePicture(Layout::Bgra, 6, 5, 12, 0xFF);
    for (int y = 0; y < 5; ++y) std::memcpy(wide.line(y), tight.line(y), 24);
    for (int method : {0, 4, 5}) {
        PackedPicture dst = makePicture(Layout::Bgra, 6, 5);
        kxDeInterlace(dst.bytes.data(), dst.stride, wide.bytes.data(), wide.stride, 6, 5, 1, method);
        EXPECT_EQ(dst.bytes, expectedField(method == 0   ? 1
                                           : method == 4 ? 2
                                                         : 4,
                                           tight))
            << "method " << method;
    }
}

TEST(ColorConvFields, InPlaceAndRefusedArguments) {
    for (int operation : {1, 2, 4}) {
        const PackedPicture src = randomPicture(Layout::Bgra, 4, 9, 14);
        PackedPicture frame = src;
        EXPECT_EQ(kxv::ccnvt_change_field_rgb(frame.bytes.data(), operation, 4, 9, frame.stride,
                                              frame.bytes.data(), 0),
                  0);
        EXPECT_EQ(frame.bytes, expectedField(operation, src)) << "operation " << operation;
    }
    PackedPicture dst = makePicture(Layout::Bgra, 4, 4, 0, 0x11);
    const PackedPicture src = randomPicture(Layout::Bgra, 4, 4, 15);
    const std::vector<uint8_t> before = dst.bytes;
    EXPECT_EQ(kxv::ccnvt_change_field_rgb(dst.bytes.data(), 3, 4, 4, 16, src.bytes.data(), 0), -1);
    EXPECT_EQ(kxv::ccnvt_change_field_rgb(dst.bytes.data(), 1, 4, 4, 12, src.bytes.data(), 0), -1);
    EXPECT_EQ(kxv::ccnvt_change_field_rgb(dst.bytes.data(), 1, 0, 4, 16, src.bytes.data(), 0), -1);
    EXPECT_EQ(kxv::ccnvt_change_field_rgb(dst.bytes.data(), 1, 4, 4, 16, nullptr, 0), -1);
    EXPECT_EQ(dst.bytes, before);
}

// ---- method 8 ------------------------------------------------------------------------------

PackedPicture filtered(const PackedPicture &p, const PackedPicture &c, const PackedPicture &n,
                       int fieldFlags) {
    PackedPicture out = makePicture(Layout::Bgra, c.width, c.height);
    kxDeInterlaceY_BGRA32(out.bytes.data(), out.stride, c.bytes.data(), c.stride, p.bytes.data(),
                          n.bytes.data(), c.width, c.height, 0, fieldFlags, fieldFlags);
    return out;
}

PackedPicture method8(const PackedPicture &src) {
    PackedPicture out = makePicture(Layout::Bgra, src.width, src.height);
    kxDeInterlace(out.bytes.data(), out.stride, src.bytes.data(), src.stride, src.width, src.height, 0, 8);
    return out;
}

TEST(DeInterlaceHistory, OutputLagsOneFrameAndRestartsWhenTheGeometryChanges) {
    std::vector<PackedPicture> f;
    for (int i = 0; i < 4; ++i) f.push_back(movingEdge(Layout::Bgra, 24, 10, i));
    // The first call (a new height) filters the picture against itself.
    EXPECT_EQ(method8(f[0]).bytes, filtered(f[0], f[0], f[0], 0).bytes);
    EXPECT_EQ(method8(f[1]).bytes, filtered(f[0], f[0], f[1], 0).bytes);
    EXPECT_EQ(method8(f[2]).bytes, filtered(f[0], f[1], f[2], 0).bytes);
    EXPECT_EQ(method8(f[3]).bytes, filtered(f[1], f[2], f[3], 0).bytes);
    // A new height restarts from the new picture.
    const PackedPicture shorter = movingEdge(Layout::Bgra, 24, 8, 5);
    EXPECT_EQ(method8(shorter).bytes, filtered(shorter, shorter, shorter, 0).bytes);
    // So does a new source stride.
    PackedPicture padded = makePicture(Layout::Bgra, 24, 8, 16);
    for (int y = 0; y < 8; ++y) std::memcpy(padded.line(y), shorter.line(y), 96);
    const PackedPicture next = movingEdge(Layout::Bgra, 24, 8, 6);
    method8(next);
    const PackedPicture restarted = method8(padded);
    EXPECT_EQ(restarted.bytes, filtered(shorter, shorter, shorter, 0).bytes);
}

TEST(DeInterlaceHistory, PicturesTallerThan625LinesUseParityAndTopFieldFirst) {
    const PackedPicture a = movingEdge(Layout::Bgra, 8, 626, 0), b = movingEdge(Layout::Bgra, 8, 626, 1);
    method8(a);
    EXPECT_EQ(method8(b).bytes, filtered(a, a, b, 1).bytes);
}

TEST(DeInterlaceHistory, InPlaceCallsSeeTheSourcePicture) {
    const PackedPicture a = movingEdge(Layout::Bgra, 20, 11, 0), b = movingEdge(Layout::Bgra, 20, 11, 1);
    PackedPicture frame = a;
    kxDeInterlace(frame.bytes.data(), frame.stride, frame.bytes.data(), frame.stride, 20, 11, 0, 8);
    EXPECT_EQ(frame.bytes, filtered(a, a, a, 0).bytes);
    frame = b;
    kxDeInterlace(frame.bytes.data(), frame.stride, frame.bytes.data(), frame.stride, 20, 11, 0, 8);
    EXPECT_EQ(frame.bytes, filtered(a, a, b, 0).bytes);
}

TEST(DeInterlaceHistory, TwoStreamsAtOnceStayInsideTheirPictures) {
    // Alternating geometries restart the history on every call; the lock keeps the buffers
    // whole while that happens on two threads.
    const auto stream = [](int height) {
        const PackedPicture src = movingEdge(Layout::Bgra, 32, height, 1);
        for (int i = 0; i < 200; ++i) method8(src);
    };
    std::thread t1(stream, 12), t2(stream, 18);
    t1.join();
    t2.join();
    SUCCEED();
}

} // namespace
