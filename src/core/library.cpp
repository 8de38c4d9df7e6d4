// Loader entry and version.
#include "kxvideo/host.h"

extern "C" KX_API int32_t DllMain(void *, uint32_t, void *) { return 1; }

extern "C" KX_API const char *kxGetVersion(void) { return KXV_VERSION_STRING; }
