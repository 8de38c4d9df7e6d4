// Portable build of the fast layout kernels, and the variant choice.
#include "platform/codechost/pixel_kernels_impl.h"
#include "platform/sysutil/sysutil.h"

namespace kxv::pixfmt {

const FastKernels &portableKernels() {
    return kKernels;
}

const FastKernels &currentKernels() {
    return (CPUFeatureFlags() & kCpuAvx2) ? avx2Kernels() : portableKernels();
}

} // namespace kxv::pixfmt
