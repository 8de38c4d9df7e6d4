/* KXVideo: quality control. */
#ifndef KXVIDEO_QC_H
#define KXVIDEO_QC_H

#include "kxvideo/types.h"

#endif /* KXVIDEO_QC_H */
