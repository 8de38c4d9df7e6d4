// AVX2 build of the layout kernels (the same source as the portable build).
#include "platform/codechost/pixel_kernels_impl.h"

namespace kxv::pixfmt {

namespace avx2 {
const PixelKernelDsp &dsp() {
    return kKernels;
}
} // namespace avx2

} // namespace kxv::pixfmt
