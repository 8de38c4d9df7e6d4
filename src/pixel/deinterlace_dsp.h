// The kernel table of the deinterlacing filter. An entry filters the interior samples
// [begin, end) of one rebuilt line: every sample at least 12 samples from both ends of the line
// (three neighbour steps of 4), so no edge or width tests are needed; in the 4:2:2 order `begin`
// is even (the vector entries take odd lanes as luma). The portable entries are
// the complete filter; a vector entry does whole blocks and hands the samples left over to the
// portable entry, so each entry alone gives the portable line.
//
// initDeinterlaceDsp fills the table from the processor-feature word at the top of every call,
// so a changed mask takes effect at once. The vector entries live in x86/*_sse2.cpp and
// x86/*_avx2.cpp, built with their own code generation; this header holds only records and
// declarations, so that no inline function is compiled for AVX2 and shared with other units.
#pragma once

#include <cstdint>

#include "pixel/deinterlace_filter.h"

namespace kxv::pixel {

using DeinterlaceRow8 = void (*)(uint8_t *dst, const FilterRows<uint8_t> &rows, SampleOrder order, int begin,
                                 int end);
using DeinterlaceRow16 = void (*)(uint16_t *dst, const FilterRows<uint16_t> &rows, SampleOrder order,
                                  int begin, int end);

struct DeinterlaceDsp {
    DeinterlaceRow8 interior8;   // 32-bit pixels and 8-bit 4:2:2
    DeinterlaceRow16 interior16; // unpacked v210
};

// SSE2 (the x86-64 baseline) entries, AVX2 ones in their place when `cpuFlags` has AVX2.
DeinterlaceDsp initDeinterlaceDsp(uint32_t cpuFlags);

// The plain per-sample entries (the complete filter).
namespace portable {
void interior8(uint8_t *dst, const FilterRows<uint8_t> &rows, SampleOrder order, int begin, int end);
void interior16(uint16_t *dst, const FilterRows<uint16_t> &rows, SampleOrder order, int begin, int end);
DeinterlaceDsp dsp();
} // namespace portable

// 8 samples per step.
namespace sse2 {
void interior8(uint8_t *dst, const FilterRows<uint8_t> &rows, SampleOrder order, int begin, int end);
void interior16(uint16_t *dst, const FilterRows<uint16_t> &rows, SampleOrder order, int begin, int end);
} // namespace sse2

// 16 samples per step.
namespace avx2 {
void interior8(uint8_t *dst, const FilterRows<uint8_t> &rows, SampleOrder order, int begin, int end);
void interior16(uint16_t *dst, const FilterRows<uint16_t> &rows, SampleOrder order, int begin, int end);
} // namespace avx2

} // namespace kxv::pixel
