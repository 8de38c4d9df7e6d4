// HDR metadata presets, update and comparison.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "kxvideo/format.h"

namespace {

std::unique_ptr<DFRAME> zeroFrame() {
    auto f = std::make_unique<DFRAME>();
    std::memset(f.get(), 0, sizeof(DFRAME));
    return f;
}

uint64_t bitsOf(double v) { return std::bit_cast<uint64_t>(v); }

// The doubles of DFRAME are only 4-byte aligned: compare copies, never references to them.
double value(double v) { return v; }

TEST(HdrPresets, Preset1OnZeroedFrame) {
    auto f = zeroFrame();
    f->frameIndex = 42;
    EXPECT_EQ(vidSetPDFRAMEHDRDefault(1, f.get(), nullptr), 0);
    EXPECT_EQ(f->hdrTransfer, 16u);
    EXPECT_EQ(f->transferCharacteristics, 16u);
    EXPECT_EQ(f->colourPrimaries, 9u);
    EXPECT_EQ(f->matrixCoefficients, 9u);
    EXPECT_EQ(value(f->displayPrimaries[0]), 0.708);
    EXPECT_EQ(value(f->displayPrimaries[1]), 0.292);
    EXPECT_EQ(f->hdrValid, 0x3DE2u);
    EXPECT_EQ(value(f->maxDisplayLuminance), 1000.0);
    EXPECT_EQ(value(f->minDisplayLuminance), 0.0001);
    EXPECT_EQ(value(f->maxContentLightLevel), 1000.0);
    EXPECT_EQ(value(f->maxFrameAverageLightLevel), 50.0);
    EXPECT_EQ(f->frameIndex, 42u);
    // The white point is the nearest double of 0.3127, whose bits are fixed.
    EXPECT_EQ(bitsOf(f->whitePoint[0]), 0x3FD40346DC5D6388ull);
}

struct PresetCase {
    uint32_t preset;
    uint32_t transfer;
    double red[2], green[2], blue[2], white[2];
    bool setsCodes;
};

class HdrPresetTable : public ::testing::TestWithParam<PresetCase> {};

TEST_P(HdrPresetTable, ChromaticitiesAreExact) {
    const PresetCase c = GetParam();
    auto f = zeroFrame();
    vidSetPDFRAMEHDRDefault(c.preset, f.get(), nullptr);
    EXPECT_EQ(f->hdrTransfer, c.transfer);
    EXPECT_EQ(f->transferCharacteristics, c.transfer);
    EXPECT_EQ(f->colourPrimaries, c.setsCodes ? 9u : 0u);
    const double expected[6] = {c.red[0], c.red[1], c.green[0], c.green[1], c.blue[0], c.blue[1]};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bitsOf(f->displayPrimaries[i]), bitsOf(expected[i])) << i;
    EXPECT_EQ(value(f->whitePoint[0]), c.white[0]);
    EXPECT_EQ(value(f->whitePoint[1]), c.white[1]);
    EXPECT_EQ(f->hdrValid, 0x3DE2u);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, HdrPresetTable,
    ::testing::Values(
        PresetCase{0, 16, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}, true},
        PresetCase{2, 16, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {0.3127, 0.3290}, true},
        PresetCase{3, 16, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {0.314, 0.351}, true},
        PresetCase{20, 18, {0.74, 0.27}, {0.17, 1.14}, {0.08, -0.10}, {0.3127, 0.3290}, false},
        PresetCase{21, 18, {0.698448, 0.193026}, {0.329555, 1.024597}, {0.108443, -0.034679}, {0.3127, 0.3290}, false},
        PresetCase{22, 18, {0.73, 0.28}, {0.165, 0.84}, {0.10, -0.03}, {0.3127, 0.3290}, false},
        PresetCase{23, 18, {0.780308, 0.304253}, {0.121595, 1.493994}, {0.095612, -0.084589}, {0.3127, 0.3290}, false},
        PresetCase{24, 18, {0.73, 0.28}, {0.14, 0.855}, {0.10, -0.02}, {0.3127, 0.3290}, false},
        PresetCase{25, 18, {0.766, 0.275}, {0.225, 0.80}, {0.089, -0.087}, {0.3127, 0.3290}, false},
        PresetCase{26, 18, {0.7347, 0.2653}, {0.0, 1.0}, {0.0001, -0.077}, {0.3127, 0.3290}, false},
        PresetCase{27, 18, {0.713, 0.293}, {0.165, 0.830}, {0.128, 0.044}, {0.3127, 0.3290}, false}));

TEST(HdrPresets, Preset10KeepsChromaticities) {
    auto f = zeroFrame();
    vidSetPDFRAMEHDRDefault(1, f.get(), nullptr);
    vidSetPDFRAMEHDRDefault(10, f.get(), nullptr);
    EXPECT_EQ(f->hdrTransfer, 18u);
    EXPECT_EQ(f->transferCharacteristics, 18u);
    EXPECT_EQ(f->hdrValid, 0x2u);
    EXPECT_EQ(value(f->displayPrimaries[0]), 0.708);
    EXPECT_EQ(value(f->maxDisplayLuminance), 1000.0);
}

TEST(HdrPresets, UnknownPresetOnlyCopiesCodesAndTransfer) {
    for (uint32_t preset : {4u, 5u, 9u, 11u, 19u, 28u, 1000u}) {
        auto f = zeroFrame();
        f->hdrTransfer = 18;
        f->hdrValid = 0x1234;
        KQMVIDEO fmt;
        std::memset(&fmt, 0, sizeof fmt);
        fmt.colourPrimaries = 1;
        fmt.transferCharacteristics = 1;
        fmt.matrixCoefficients = 6;
        EXPECT_EQ(vidSetPDFRAMEHDRDefault(preset, f.get(), &fmt), 0);
        EXPECT_EQ(f->colourPrimaries, 1u) << preset;
        EXPECT_EQ(f->matrixCoefficients, 6u) << preset;
        EXPECT_EQ(f->transferCharacteristics, 18u) << preset; // ends as hdrTransfer
        EXPECT_EQ(f->hdrValid, 0x1234u) << preset;
    }
}

TEST(HdrUpdate, NothingValidChangesNothing) {
    auto src = zeroFrame(), dst = zeroFrame();
    vidSetPDFRAMEHDRDefault(1, src.get(), nullptr);
    src->hdrValid = 0;
    EXPECT_EQ(vidUpdateHDR(src.get(), dst.get()), 0);
    EXPECT_EQ(dst->hdrTransfer, 0u);
    EXPECT_EQ(value(dst->displayPrimaries[0]), 0.0);
}

TEST(HdrUpdate, CopiesOnceThenReportsNoChange) {
    auto src = zeroFrame(), dst = zeroFrame();
    vidSetPDFRAMEHDRDefault(2, src.get(), nullptr);
    EXPECT_EQ(vidUpdateHDR(src.get(), dst.get()), 1);
    EXPECT_EQ(vidUpdateHDR(src.get(), dst.get()), 0);
    EXPECT_EQ(dst->hdrTransfer, 16u);
    EXPECT_EQ(value(dst->displayPrimaries[2]), 0.265);
    EXPECT_EQ(value(dst->whitePoint[1]), 0.3290);
    EXPECT_EQ(value(dst->maxDisplayLuminance), 1000.0);
    // Not touched: validity mask, light levels, colour codes.
    EXPECT_EQ(dst->hdrValid, 0u);
    EXPECT_EQ(value(dst->maxContentLightLevel), 0.0);
    EXPECT_EQ(dst->colourPrimaries, 0u);
}

TEST(HdrUpdate, OnlyFlaggedItemsAreCopied) {
    auto src = zeroFrame(), dst = zeroFrame();
    vidSetPDFRAMEHDRDefault(0, src.get(), nullptr);
    src->hdrValid = KX_HDR_WHITE_POINT;
    EXPECT_EQ(vidUpdateHDR(src.get(), dst.get()), 1);
    EXPECT_EQ(value(dst->whitePoint[0]), 0.3127);
    EXPECT_EQ(value(dst->displayPrimaries[0]), 0.0);
    EXPECT_EQ(dst->hdrTransfer, 0u);
    EXPECT_EQ(value(dst->maxDisplayLuminance), 0.0);
}

TEST(HdrUpdate, UnorderedValuesCountAsEqual) {
    auto src = zeroFrame(), dst = zeroFrame();
    src->hdrValid = KX_HDR_MAX_LUMINANCE;
    src->maxDisplayLuminance = std::numeric_limits<double>::quiet_NaN();
    dst->maxDisplayLuminance = 400.0;
    EXPECT_EQ(vidUpdateHDR(src.get(), dst.get()), 0);
    EXPECT_EQ(value(dst->maxDisplayLuminance), 400.0);
}

TEST(HdrCompare, EmptyReferenceMaskMatchesAnything) {
    auto ref = zeroFrame(), other = zeroFrame();
    vidSetPDFRAMEHDRDefault(3, other.get(), nullptr);
    EXPECT_EQ(vidCompareHDR(ref.get(), other.get()), 1);
}

TEST(HdrCompare, DifferencesInFlaggedItems) {
    auto ref = zeroFrame();
    vidSetPDFRAMEHDRDefault(1, ref.get(), nullptr);
    auto same = zeroFrame();
    vidSetPDFRAMEHDRDefault(1, same.get(), nullptr);
    EXPECT_EQ(vidCompareHDR(ref.get(), same.get()), 1);

    auto blue = zeroFrame();
    vidSetPDFRAMEHDRDefault(1, blue.get(), nullptr);
    blue->displayPrimaries[4] = 0.132;
    EXPECT_EQ(vidCompareHDR(ref.get(), blue.get()), 0);

    // The other frame must flag primaries, white point and luminances when the reference does.
    auto unflagged = zeroFrame();
    vidSetPDFRAMEHDRDefault(1, unflagged.get(), nullptr);
    unflagged->hdrValid = KX_HDR_TRANSFER | KX_HDR_WHITE_POINT | KX_HDR_MAX_LUMINANCE;
    EXPECT_EQ(vidCompareHDR(ref.get(), unflagged.get()), 0);

    // The transfer is compared without consulting the other frame's mask.
    auto transferOnly = zeroFrame();
    transferOnly->hdrTransfer = 16;
    auto refTransfer = zeroFrame();
    refTransfer->hdrTransfer = 16;
    refTransfer->hdrValid = KX_HDR_TRANSFER;
    EXPECT_EQ(vidCompareHDR(refTransfer.get(), transferOnly.get()), 1);
    transferOnly->hdrTransfer = 18;
    EXPECT_EQ(vidCompareHDR(refTransfer.get(), transferOnly.get()), 0);
}

TEST(HdrCompare, NotSymmetric) {
    auto full = zeroFrame(), bare = zeroFrame();
    vidSetPDFRAMEHDRDefault(1, full.get(), nullptr);
    EXPECT_EQ(vidCompareHDR(bare.get(), full.get()), 1);
    EXPECT_EQ(vidCompareHDR(full.get(), bare.get()), 0);
}

} // namespace
