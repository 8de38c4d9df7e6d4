#ifndef KXVIDEO_HOST_FRAMES_H
#define KXVIDEO_HOST_FRAMES_H

#include "kxvideo/types.h"

#endif /* KXVIDEO_HOST_FRAMES_H */
