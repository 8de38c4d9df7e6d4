/* KXVideo: SDR to HDR conversion and deinterlacing. */
#ifndef KXVIDEO_PIXEL_H
#define KXVIDEO_PIXEL_H

#include "kxvideo/types.h"

#endif /* KXVIDEO_PIXEL_H */
