// Processor features, masked by the host, that choose the vector kernels.
#pragma once

#include <cstdint>

namespace kxv {

constexpr uint32_t kCpuSse3 = 1u << 15;
constexpr uint32_t kCpuSse41 = 1u << 19;
constexpr uint32_t kCpuSsse3 = 1u << 20;
constexpr uint32_t kCpuSse42 = 1u << 21;
constexpr uint32_t kCpuAvx = 1u << 22;
constexpr uint32_t kCpuAvx2 = 1u << 23;
constexpr uint32_t kCpuAvx512 = 1u << 24; // F, BW, DQ and VL, with the ZMM state saved

// The detected feature word ANDed with the host's mask; read on every call.
uint32_t CPUFeatureFlags();
uint32_t detectedCPUFeatures();
void setCPUFeatureMask(uint32_t mask);

} // namespace kxv
