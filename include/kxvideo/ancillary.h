/* KXVideo: timecode and picture metadata. */
#ifndef KXVIDEO_ANCILLARY_H
#define KXVIDEO_ANCILLARY_H

#include "kxvideo/types.h"

#endif /* KXVIDEO_ANCILLARY_H */
