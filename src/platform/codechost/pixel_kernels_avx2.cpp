// AVX2 build of the fast layout kernels (the same source as the portable build).
#include "platform/codechost/pixel_kernels_impl.h"

namespace kxv::pixfmt {

const FastKernels &avx2Kernels() {
    return kKernels;
}

} // namespace kxv::pixfmt
