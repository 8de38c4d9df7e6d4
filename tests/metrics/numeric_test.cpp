// The exported numeric helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "kxvideo/metrics.h"

namespace {

// Pins the exact results of the small numeric helpers with tables of inputs. Rounding is the base:
// the decimal comparison's results follow from scaling both values by a power of ten and rounding
// them this way, and the matrix comparison applies the same criterion element by element.
TEST(NumericHelpers, RoundTruncatesNegativesAndRoundsPositiveHalvesUp) {
    // Negative values just lose their fraction, so -2.5 gives -2 while 2.5 gives 3. 2147483520 is
    // the largest float below 2^31; values beyond the int range saturate and NaN gives 0, cases
    // where a bare C++ cast would be undefined.
    const struct {
        float in;
        int out;
    } cases[] = {
        {2.5f, 3},       {-2.5f, -2},        {0.49f, 0},
        {0.5f, 1},       {-1.7f, -1},        {1.7f, 2},
        {-0.5f, 0},      {0.0f, 0},          {3.0f, 3},
        {-3.0f, -3},     {1e9f, 1000000000}, {2147483520.0f, 2147483520},
        {3e9f, INT_MAX}, {-3e9f, INT_MIN},   {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto &c : cases) EXPECT_EQ(_round(c.in), c.out) << c.in;
}

TEST(NumericHelpers, MinAndMax) {
    EXPECT_EQ(_min(3, -4), -4);
    EXPECT_EQ(_max(3, -4), 3);
    // The difference of these two overflows an int, so a version built on subtraction would fail
    // here.
    EXPECT_EQ(_min(INT_MIN, INT_MAX), INT_MIN);
    EXPECT_EQ(_max(INT_MIN, INT_MAX), INT_MAX);
    EXPECT_EQ(_max(7, 7), 7);
}

TEST(NumericHelpers, CompareToDecimalPlaces) {
    // The result is 0 or 1, not a sign. For two digits, 1.004 becomes 100.4 and then 100, equal to
    // 1.0, while 1.006 becomes 101. Negative digits compare coarser: at -1, 250 and 249 become
    // 25.0 and 24.9, both 25.
    const struct {
        float a, b;
        int digits;
        int out;
    } cases[] = {
        {1.004f, 1.0f, 2, 0},
        {1.006f, 1.0f, 2, 1},
        {1.0f, 1.006f, 2, 1},
        {0.123456f, 0.123459f, 5, 0},
        {0.123456f, 0.123454f, 5, 1},
        {12.4f, 12.0f, 0, 0},
        {12.6f, 12.0f, 0, 1},
        // Negative values are truncated after scaling: -1.009 and -1.001 both become -100.
        {-1.009f, -1.001f, 2, 0},
        {-1.009f, -0.999f, 2, 1},
        {250.0f, 249.0f, -1, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(_cmp_float(c.a, c.b, c.digits), c.out) << c.a << " " << c.b;
}

TEST(NumericHelpers, MatrixCompareStopsAtTheFirstDifference) {
    const float a[6] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    float b[6] = {1.001f, 2.001f, 3.001f, 4.001f, 5.001f, 6.001f};
    EXPECT_EQ(_matrix_cmp(a, b, 3, 2, 2), 0);
    // 6.01 scales to 601 against 600, so the last element alone decides the result.
    b[5] = 6.01f;
    EXPECT_EQ(_matrix_cmp(a, b, 3, 2, 2), 1);
    EXPECT_EQ(_matrix_cmp(a, b, 5, 1, 2), 0); // the sixth element is outside 5 x 1
    EXPECT_EQ(_matrix_cmp(a, b, 3, 2, 3), 1);
    // Nothing to compare: no element is read.
    EXPECT_EQ(_matrix_cmp(nullptr, nullptr, 0, 5, 2), 0);
    // Each dimension has to be tested by itself: in the next case -2 times -3 is a positive 6, yet
    // nothing may be read.
    EXPECT_EQ(_matrix_cmp(nullptr, nullptr, 5, -1, 2), 0);
    EXPECT_EQ(_matrix_cmp(nullptr, nullptr, -2, -3, 2), 0);
}

} // namespace
