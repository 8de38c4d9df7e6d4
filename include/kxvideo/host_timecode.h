#ifndef KXVIDEO_HOST_TIMECODE_H
#define KXVIDEO_HOST_TIMECODE_H

#include "kxvideo/types.h"

#endif /* KXVIDEO_HOST_TIMECODE_H */
