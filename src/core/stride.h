// The stride rule of the C interface: a pointer-and-stride argument must describe rows that do
// not overlap, so a stride whose magnitude is shorter than one line of the format is refused
// before anything is read or written.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace kxv {

// True when |stride| (in the units of lineUnits) covers one line.
inline bool strideCoversLine(int64_t stride, uint64_t lineUnits) {
    return static_cast<uint64_t>(stride < 0 ? -stride : stride) >= lineUnits;
}

} // namespace kxv
