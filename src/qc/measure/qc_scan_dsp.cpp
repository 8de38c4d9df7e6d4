// The kernel table of the frame scan: the portable entries, with the AVX2 ones in their place at
// step 1 when the processor-feature word has AVX2.
#include "qc/measure/qc_scan_dsp.h"

#include "platform/sysutil/sysutil.h"

namespace kxv::qc {

void qcScanDspInit(QcScanDsp &dsp, uint32_t cpuFlags, uint32_t step) {
    dsp = {
        portable::levels, portable::ordered, portable::previous,  portable::neighbourhood, portable::chroma,
        portable::inner,  portable::ringing, portable::profile,   portable::border,        portable::columns,
        portable::flash,  portable::pattern, portable::basicUyvy, portable::basicV210,     false};
    if (step != 1 || (cpuFlags & kCpuAvx2) == 0) return;
    dsp.levels = avx2::levels;
    dsp.ordered = avx2::ordered;
    dsp.previous = avx2::previous;
    dsp.neighbourhood = avx2::neighbourhood;
    dsp.chroma = avx2::chroma;
    dsp.inner = avx2::inner;
    dsp.ringing = avx2::ringing;
    dsp.profile = avx2::profile;
    dsp.border = avx2::border;
    dsp.columns = avx2::columns;
    dsp.flash = avx2::flash;
    dsp.pattern = avx2::pattern;
    dsp.basicUyvy = avx2::basicUyvy;
    dsp.basicV210 = avx2::basicV210;
    dsp.vector = true;
}

} // namespace kxv::qc
