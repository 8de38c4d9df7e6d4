/* KXVideo: quality control of picture sequences.
 *
 * A sequence context keeps the history that rules over successive pictures need: flashes over the
 * last 30 pictures, runs and 30-picture windows of frozen pictures, scene changes and
 * displacements, the pattern of repeated fields and frames over the last 12 pictures, and the
 * recent average of the picture-to-picture change (spikes). Each call runs kxqcVideoFrame on the
 * picture and then writes these windowed verdicts into the same QCRECORD:
 *   flash:        windowFrames, lumaFlashCount, redFlashCount, lumaFlashVerdict, redFlashVerdict
 *                 (2 for 3 or more flash pictures in the window), flashRisk
 *   frozenFrame, sceneChange, displacement: runLength, runVerdict, windowFrames, windowCount,
 *                 windowVerdict, runLimit, windowLimit, runScore, windowScore (limits 3 and 3, 1 and
 *                 1, 3 and 3)
 *   cadence:      cadence (1 progressive, 2 interlaced, 3 repeated fields, 4 differs from
 *                 expectedCadence, 5 repeated frames), cadenceCycle, windowFrames, confidence,
 *                 mismatchCount
 *   changeSpike:  status (2 = the change is ratioLimit times its recent mean or more), spikeCount,
 *                 windowSamples, windowMean, ratio, score
 *
 * Usage: open one context per stream, pass every picture in display order with the picture
 * before it (null for the first picture: a null previous picture restarts all history), reuse
 * the same record for the whole stream, close the context at the end. A context must not be used
 * by two threads at once; different contexts are independent.
 */
#ifndef KXVIDEO_QC_SEQUENCE_H
#define KXVIDEO_QC_SEQUENCE_H

#include "kxvideo/qc.h"

#ifdef __cplusplus
struct kxqcThreaded;
#else
typedef struct kxqcThreaded kxqcThreaded;
#endif

KX_EXTERN_C_BEGIN

/* A new sequence context with empty history; null when memory runs out. */
KX_API struct kxqcThreaded *kxqcThreadedOpen(void);

/* Analyses `frame` against `previousFrame` (null: first picture of a sequence, all history is
 * restarted) with kxqcVideoFrame, then updates the windows of `ctx` and the windowed verdicts of
 * `record`. Returns -1 for a null ctx, frame or record; a non-zero result of kxqcVideoFrame is
 * returned as it is and leaves the history untouched; 0 otherwise. `reserved1` and `reserved2`
 * are passed to kxqcVideoFrame (pass 0). */
KX_API int32_t kxqcThreadedVideoFrame(struct kxqcThreaded *ctx, const KXDraw *frame,
                                      const KXDraw *previousFrame, QCRECORD *record, uint32_t reserved1,
                                      uint32_t reserved2);

/* The second half of kxqcThreadedVideoFrame on its own: updates the windows of `ctx` with a record
 * that kxqcVideoFrame filled for the next picture (`restart` non-zero for the first picture of a
 * sequence, which kxqcVideoFrame analysed without a previous picture: all history is restarted),
 * and writes the windowed verdicts into it. A caller can so analyse several pictures at once on
 * threads of its own and pass their records here one by one in display order, with the same
 * results as kxqcThreadedVideoFrame on each picture in turn. Returns -1 for a null ctx or record,
 * 0 otherwise. */
KX_API int32_t kxqcThreadedUpdate(struct kxqcThreaded *ctx, QCRECORD *record, uint32_t restart);

/* Releases a context (null is ignored). Returns 0. */
KX_API int32_t kxqcThreadedClose(struct kxqcThreaded *ctx);

KX_EXTERN_C_END

#endif /* KXVIDEO_QC_SEQUENCE_H */
