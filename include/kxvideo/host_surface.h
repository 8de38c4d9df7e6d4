#ifndef KXVIDEO_HOST_SURFACE_H
#define KXVIDEO_HOST_SURFACE_H

#include "kxvideo/types.h"

#endif /* KXVIDEO_HOST_SURFACE_H */
