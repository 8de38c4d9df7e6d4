// Sample planes for the metric tests: seeded random content, textures, and a reference pair
// (a picture and a degraded copy of it), all with a stride that can leave a gap after each row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kxvtest {

template <typename Sample>
struct Plane {
    uint32_t width = 0, height = 0, stride = 0;
    std::vector<Sample> samples; // stride x height (at least one sample)

    Sample &at(uint32_t x, uint32_t y) { return samples[static_cast<size_t>(y) * stride + x]; }
    Sample at(uint32_t x, uint32_t y) const { return samples[static_cast<size_t>(y) * stride + x]; }
    const Sample *data() const { return samples.data(); }
};
using Plane8 = Plane<uint8_t>;
using Plane16 = Plane<uint16_t>;

// A plane with every sample (gap included) set to `fill`.
template <typename Sample>
Plane<Sample> flatPlane(uint32_t width, uint32_t height, uint32_t stride, Sample fill);

// Uniformly random samples in [lo, hi]; the gap after each row holds other random values so that
// a kernel reading it changes the result.
template <typename Sample>
Plane<Sample> randomPlane(uint32_t width, uint32_t height, uint32_t stride, uint32_t seed, uint32_t lo,
                          uint32_t hi);

// A smooth picture-like texture (gradients and ripples) with some noise, values in [0, peak].
template <typename Sample>
Plane<Sample> texturePlane(uint32_t width, uint32_t height, uint32_t stride, uint32_t seed, uint32_t peak);

// `ref` with random changes of up to +-amplitude on each sample, clamped to [0, peak].
template <typename Sample>
Plane<Sample> degraded(const Plane<Sample> &ref, uint32_t seed, int amplitude, uint32_t peak);

} // namespace kxvtest
