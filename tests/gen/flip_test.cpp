#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/colorconv/flip.h"

namespace {

// Rows are numbered by their first byte; the flip must reverse them and keep each row whole.
std::vector<uint8_t> numberedRows(uint32_t rows, size_t rowBytes) {
    std::vector<uint8_t> buf(rows * rowBytes);
    for (uint32_t r = 0; r < rows; ++r)
        for (size_t i = 0; i < rowBytes; ++i) buf[r * rowBytes + i] = static_cast<uint8_t>(r * 16 + i % 16);
    return buf;
}

void expectReversed(const std::vector<uint8_t> &out, uint32_t rows, size_t rowBytes) {
    for (uint32_t r = 0; r < rows; ++r)
        for (size_t i = 0; i < rowBytes; ++i)
            ASSERT_EQ(out[r * rowBytes + i], static_cast<uint8_t>((rows - 1 - r) * 16 + i % 16))
                << "row " << r;
}

TEST(FlipVert, ReversesRowsInPlaceAndIntoAnotherBuffer) {
    struct Case {
        uint32_t rows;
        size_t rowBytes;
    };
    // Odd and even row counts; a row longer than the in-place bounce buffer.
    for (const Case c : {Case{1, 8}, Case{2, 3}, Case{5, 12}, Case{6, 4}, Case{3, 10000}}) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows of " << c.rowBytes);
        auto inPlace = numberedRows(c.rows, c.rowBytes);
        ASSERT_EQ(kxv::ccnvt_flip_vert(inPlace.data(), inPlace.data(), 1, c.rows, c.rowBytes), 0);
        expectReversed(inPlace, c.rows, c.rowBytes);

        const auto src = numberedRows(c.rows, c.rowBytes);
        std::vector<uint8_t> dst(src.size());
        ASSERT_EQ(kxv::ccnvt_flip_vert(src.data(), dst.data(), 1, c.rows, c.rowBytes), 0);
        expectReversed(dst, c.rows, c.rowBytes);
    }
}

TEST(FlipVert, RejectsNullBuffers) {
    uint8_t b[4] = {};
    EXPECT_EQ(kxv::ccnvt_flip_vert(nullptr, b, 1, 1, 4), -1);
    EXPECT_EQ(kxv::ccnvt_flip_vert(b, nullptr, 1, 1, 4), -1);
}

} // namespace
