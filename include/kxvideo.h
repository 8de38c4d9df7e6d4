/* KXVideo: video utility library for broadcast and post-production software.
 * Umbrella header: includes every export family. */
#ifndef KXVIDEO_H
#define KXVIDEO_H

#include "kxvideo/types.h"
#include "kxvideo/host.h"
#include "kxvideo/format.h"
#include "kxvideo/convert.h"
#include "kxvideo/pixel.h"
#include "kxvideo/qc.h"
#include "kxvideo/qc_events.h"
#include "kxvideo/metrics.h"
#include "kxvideo/metrics_std.h"
#include "kxvideo/gen.h"
#include "kxvideo/text.h"
#include "kxvideo/scopes.h"
#include "kxvideo/ancillary.h"
#include "kxvideo/pse.h"

#endif /* KXVIDEO_H */
