#include "support/metrics_planes.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace kxvtest {

template <typename Sample>
Plane<Sample> flatPlane(uint32_t width, uint32_t height, uint32_t stride, Sample fill) {
    Plane<Sample> p;
    p.width = width;
    p.height = height;
    p.stride = stride;
    p.samples.assign(std::max<size_t>(1, static_cast<size_t>(stride) * height), fill);
    return p;
}

template <typename Sample>
Plane<Sample> randomPlane(uint32_t width, uint32_t height, uint32_t stride, uint32_t seed, uint32_t lo,
                          uint32_t hi) {
    Plane<Sample> p = flatPlane<Sample>(width, height, stride, 0);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> dist(lo, hi);
    for (auto &s : p.samples) s = static_cast<Sample>(dist(rng));
    return p;
}

template <typename Sample>
Plane<Sample> texturePlane(uint32_t width, uint32_t height, uint32_t stride, uint32_t seed, uint32_t peak) {
    Plane<Sample> p = flatPlane<Sample>(width, height, stride, 0);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.04);
    const double fx = 0.05 + (seed % 7) * 0.01, fy = 0.03 + (seed % 5) * 0.013;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < stride; ++x) {
            const double v = 0.5 + 0.25 * std::sin(x * fx + y * fy) + 0.15 * std::cos(x * 0.011 - y * 0.021) +
                             0.1 * (static_cast<double>(x) / std::max(1u, width) - 0.5) + noise(rng);
            p.at(x, y) = static_cast<Sample>(std::clamp(std::lround(v * peak), 0L, static_cast<long>(peak)));
        }
    return p;
}

template <typename Sample>
Plane<Sample> degraded(const Plane<Sample> &ref, uint32_t seed, int amplitude, uint32_t peak) {
    Plane<Sample> p = ref;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(-amplitude, amplitude);
    for (auto &s : p.samples)
        s = static_cast<Sample>(std::clamp<long>(static_cast<long>(s) + dist(rng), 0, peak));
    return p;
}

template Plane<uint8_t> flatPlane(uint32_t, uint32_t, uint32_t, uint8_t);
template Plane<uint16_t> flatPlane(uint32_t, uint32_t, uint32_t, uint16_t);
template Plane<uint8_t> randomPlane(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
template Plane<uint16_t> randomPlane(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
template Plane<uint8_t> texturePlane(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
template Plane<uint16_t> texturePlane(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
template Plane<uint8_t> degraded(const Plane<uint8_t> &, uint32_t, int, uint32_t);
template Plane<uint16_t> degraded(const Plane<uint16_t> &, uint32_t, int, uint32_t);

} // namespace kxvtest
