// System services the library calls, one header per concern; this header includes them all for
// the files that use several. Include the one you need in new code.
#pragma once

#include "kxvideo/types.h"
#include "platform/sysutil/config.h"
#include "platform/sysutil/cpu.h"
#include "platform/sysutil/fourcc_classes.h"
#include "platform/sysutil/logging.h"
#include "platform/sysutil/memory.h"
#include "platform/sysutil/os.h"
