// The kernel table of the SDR-to-HDR conversion.
#include "pixel/sdr_hdr.h"
#include "platform/sysutil/cpu.h"

namespace kxv::pixel {

HdrDsp initHdrDsp(uint32_t cpuFlags) {
    if ((cpuFlags & (kCpuAvx2 | kCpuAvx512)) == (kCpuAvx2 | kCpuAvx512))
        return {avx512::approximateChunk, convertLumaOnlyTable, avx512::approximatePairs10};
    if (cpuFlags & kCpuAvx2) return {avx2::approximateChunk, convertLumaOnlyTable, avx2::approximatePairs10};
    return {sse2::approximateChunk, convertLumaOnly, nullptr};
}

} // namespace kxv::pixel
