// Codec settings pass-through: each call goes to the plan's transcoder when it has one, else to
// its codec slots; CodecHost's result comes back unchanged.
#include "convert/conversion.h"
#include "core/guard.h"

namespace {

using namespace kxv;

constexpr uint32_t kMetadataBytes = 1000;
constexpr uint32_t kRecordBytes = sizeof(KQMVIDEO);

} // namespace

extern "C" KX_API int32_t vidSetMetadata(VidConversion *plan, const void *metadata) {
    KXV_GUARD_BEGIN
    if (!plan) return -1;
    if (plan->transcoder) {
        uint32_t n = kMetadataBytes;
        xcodeSetMetaData(plan->transcoder, metadata, &n);
        return 0;
    }
    for (CodecHandle *c : plan->codecs)
        if (c) codecSetMetaData(c, metadata);
    return 0;
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t vidGetCodecOption(VidConversion *plan, uint32_t item, uint32_t *value) {
    KXV_GUARD_BEGIN
    if (!plan) return -1;
    if (plan->transcoder) return xcodeGetCodecOption(plan->transcoder, item, value);
    return plan->codecs[1] ? codecGetItem(plan->codecs[1], item, value) : -1;
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t vidSetCodecOption(VidConversion *plan, uint32_t item, uint32_t value) {
    KXV_GUARD_BEGIN
    if (!plan) return -1;
    if (plan->transcoder) return xcodeSetCodecOption(plan->transcoder, item, value);
    int32_t result = -1;
    for (int slot = 0; slot < 2; ++slot)
        if (plan->codecs[slot]) result = codecSetItem(plan->codecs[slot], item, value);
    return result;
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t vidSetHevcAvcc(VidConversion *plan, const KQMVIDEO *source,
                                         const KQMVIDEO *target) {
    KXV_GUARD_BEGIN
    if (!plan) return -1;
    if (plan->transcoder) return xcodesetHevcAvcc(plan->transcoder, source, target);
    return plan->codecs[1] ? codecsetHevcAvcc(plan->codecs[1], source, target) : -1;
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t vidGetPrivateData(VidConversion *plan, void *buffer) {
    KXV_GUARD_BEGIN
    if (!plan || !buffer) return -1;
    uint32_t n = kRecordBytes;
    if (plan->transcoder) return xcodeGetPrivateData(plan->transcoder, buffer, &n);
    return plan->codecs[1] ? codecGetPrivateData(plan->codecs[1], buffer, &n) : -1;
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t vidSetPrivateData(VidConversion *plan, const void *buffer, uint32_t byteCount,
                                            uint32_t slot) {
    KXV_GUARD_BEGIN
    if (!plan || !buffer) return -1;
    uint32_t n = byteCount;
    if (plan->transcoder) return xcodeSetPrivateData(plan->transcoder, buffer, &n);
    if (slot > 1 || !plan->codecs[slot]) return -1;
    return codecSetPrivateData(plan->codecs[slot], buffer, &n);
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t vidSetCodecColorSpace(VidConversion *plan, uint32_t layout) {
    KXV_GUARD_BEGIN
    if (!plan) return -1;
    if (plan->transcoder) return xcodeSetCodecColorSpace(plan->transcoder, layout);
    return plan->codecs[1] ? codecSetColorSpace(plan->codecs[1], layout) : -1;
    KXV_GUARD_END(-1)
}
