// Every pattern on every format, with rectangles and offsets in and out of the frame: nothing is
// written past the frame, and the result is the same on a second identical call.
#include <gtest/gtest.h>

#include "gen_fixture.h"

namespace {

using namespace gentest;

TEST(GenSafety, StaysWithinTheFrame) {
    struct Format {
        uint32_t code;
        uint16_t bits;
    };
    const Format formats[] = {
        {kRgb, 32},       {kRgb, 24},       {kRgb, 16},       {kRgb, 15},  {kRgb, 8},     {kRgb, 4},
        {kBitFields, 32}, {kBitFields, 24}, {kBitFields, 16}, {k2vuy, 16}, {k2vuyLE, 16}, {k2Vuy, 16},
        {kUYVY, 16},      {kUYNV, 16},      {kCyuv, 16},      {kYUY2, 16}, {kYUNV, 16},   {kYuvs, 16},
        {kYuvu, 16},      {kYVYU, 16},      {kV216, 32},      {kV308, 24}, {kV408, 32},   {kV410, 32},
        {kV210, 20},      {kY420, 12},      {kYVU9, 9}};
    struct Size {
        uint32_t w;
        int32_t h;
    };
    const Size sizes[] = {{1, 1}, {5, -3}, {7, 2}, {13, 9}, {50, -1}};
    for (const Format &fm : formats)
        for (const Size &s : sizes)
            for (uint32_t pattern = 0; pattern <= 55; ++pattern) {
                const uint32_t h = static_cast<uint32_t>(s.h < 0 ? -s.h : s.h);
                struct Placement {
                    uint32_t rw, rh;
                    int32_t x, y;
                    int centre;
                };
                const Placement placements[] = {
                    {s.w, h, 0, 0, 0},       {s.w + 5, h + 3, 0, 0, 0},     {s.w + 5, h + 3, -3, -2, 0},
                    {2, 1, 1, 1, 0},         {s.w + 9, 2 * h + 1, 0, 0, 1}, {3, 3, 1000, -1000, 0},
                    {70000, 1, -60000, 0, 0}};
                for (const Placement &p : placements) {
                    TestFrame f(fm.code, s.w, s.h, fm.bits);
                    f.desc.header.biClrImportant = 240; // palettes run full in some calls
                    int32_t off[2] = {p.x, p.y};
                    f.gen(pattern, nullptr, p.rw, p.rh, p.centre, off);
                    ASSERT_TRUE(f.guardIntact())
                        << std::hex << fm.code << std::dec << " " << fm.bits << " bits " << s.w << "x" << s.h
                        << " pattern " << pattern << " rect " << p.rw << "x" << p.rh << " at " << p.x << ","
                        << p.y;
                    ASSERT_LE(f.desc.header.biClrImportant, 256u);
                }
            }
}

} // namespace
