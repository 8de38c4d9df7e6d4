#include "platform/formatutil/formatutil.h"

#include "kxvideo/host_timecode.h"
#include "platform/timecodelib/timecodelib.h"
#include "core/guard.h"

namespace kxv {

uint32_t tcMsPerFrame(uint32_t format) {
    const TimecodeRate *r = tcRate(format);
    if (!r) return 0;
    // 1000 * den / num, rounded up.
    const uint64_t scaled = 1000ull * r->rateDen;
    return static_cast<uint32_t>((scaled + r->rateNum - 1) / r->rateNum);
}

} // namespace kxv

extern "C" KX_API uint32_t vidTCMsPerFrame(uint32_t tcFormat) {
    KXV_GUARD_BEGIN
    return kxv::tcMsPerFrame(tcFormat);
    KXV_GUARD_END(0)
}
