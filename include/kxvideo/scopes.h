/* KXVideo: waveform and vector scopes. */
#ifndef KXVIDEO_SCOPES_H
#define KXVIDEO_SCOPES_H

#include "kxvideo/types.h"

#endif /* KXVIDEO_SCOPES_H */
