#ifndef KXVIDEO_HOST_CODEC_H
#define KXVIDEO_HOST_CODEC_H

#include "kxvideo/types.h"

#endif /* KXVIDEO_HOST_CODEC_H */
