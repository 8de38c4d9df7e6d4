// Loader entry and version.
#include "kxvideo/host.h"
#include "core/guard.h"

extern "C" KX_API int32_t DllMain(void *, uint32_t, void *) {
    KXV_GUARD_BEGIN
    return 1;
    KXV_GUARD_END(1)
}

extern "C" KX_API const char *kxGetVersion(void) {
    KXV_GUARD_BEGIN
    return KXV_VERSION_STRING;
    KXV_GUARD_END(KXV_VERSION_STRING)
}
