/* KXVideo: test-signal generator. */
#ifndef KXVIDEO_GEN_H
#define KXVIDEO_GEN_H

#include "kxvideo/types.h"

#endif /* KXVIDEO_GEN_H */
