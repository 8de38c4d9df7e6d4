// vidSetKQMVideoDefaults: colour codes by line count, boundaries included.
#include <gtest/gtest.h>

#include <cstring>

#include "kxvideo/format.h"

namespace {

struct HeightCase {
    int32_t height;
    uint32_t primaries, matrix, transfer;
    int32_t result;
};

class FormatDefaults : public ::testing::TestWithParam<HeightCase> {};

TEST_P(FormatDefaults, ColourCodesFollowHeight) {
    const HeightCase c = GetParam();
    KQMVIDEO f;
    std::memset(&f, 0, sizeof f);
    f.colourPrimaries = f.matrixCoefficients = f.transferCharacteristics = 77; // must be overwritten
    f.biHeight = c.height;
    EXPECT_EQ(vidSetKQMVideoDefaults(&f), c.result);
    EXPECT_EQ(f.colourPrimaries, c.primaries);
    EXPECT_EQ(f.matrixCoefficients, c.matrix);
    EXPECT_EQ(f.transferCharacteristics, c.transfer);
}

INSTANTIATE_TEST_SUITE_P(
    Heights, FormatDefaults,
    ::testing::Values(HeightCase{-1080, 1, 1, 1, 0}, HeightCase{1080, 1, 1, 1, 0}, HeightCase{576, 5, 5, 1, 0},
                      HeightCase{526, 5, 5, 1, 0}, HeightCase{525, 6, 6, 1, 0}, HeightCase{480, 6, 6, 1, 0},
                      HeightCase{-486, 6, 6, 1, 0}, HeightCase{720, 1, 1, 1, 0}, HeightCase{800, 1, 1, 1, 0},
                      HeightCase{1035, 1, 1, 1, 0}, HeightCase{1125, 1, 1, 1, 0}, HeightCase{1126, 9, 9, 1, 0},
                      HeightCase{2160, 9, 9, 1, 0}, HeightCase{-2160, 9, 9, 1, 0}, HeightCase{577, 0, 0, 0, -1},
                      HeightCase{719, 0, 0, 0, -1}, HeightCase{801, 0, 0, 0, -1}, HeightCase{1034, 0, 0, 0, -1},
                      HeightCase{2161, 0, 0, 0, -1}, HeightCase{479, 0, 0, 0, -1}, HeightCase{0, 0, 0, 0, -1}));

TEST(FormatDefaults, NullRecordIsRefused) { EXPECT_EQ(vidSetKQMVideoDefaults(nullptr), -1); }

} // namespace
