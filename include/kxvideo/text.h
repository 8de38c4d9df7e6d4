/* KXVideo: text overlay and settings data line. */
#ifndef KXVIDEO_TEXT_H
#define KXVIDEO_TEXT_H

#include "kxvideo/types.h"

#endif /* KXVIDEO_TEXT_H */
