/* KXVideo: objective quality metrics. */
#ifndef KXVIDEO_METRICS_H
#define KXVIDEO_METRICS_H

#include "kxvideo/types.h"

#endif /* KXVIDEO_METRICS_H */
