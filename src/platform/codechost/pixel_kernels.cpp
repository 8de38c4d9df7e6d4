// Portable build of the layout kernels, and the kernel table.
#include "platform/codechost/pixel_kernels_impl.h"
#include "platform/sysutil/cpu.h"

namespace kxv::pixfmt {

namespace portable {
const PixelKernelDsp &dsp() {
    return kKernels;
}
} // namespace portable

PixelKernelDsp initPixelKernelDsp(uint32_t cpuFlags) {
    return (cpuFlags & kCpuAvx2) ? avx2::dsp() : portable::dsp();
}

} // namespace kxv::pixfmt
