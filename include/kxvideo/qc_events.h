/* KXVideo: quality-control events of a stream.
 *
 * The per-picture record (kxqcVideoFrame, kxqcThreadedVideoFrame) measures; this family judges.
 * An event context takes each frame's QCRECORD in display order, optionally with the frame's
 * surface and the previous frame's surface as evidence, and turns them into events: a kind, a
 * first and last frame, a severity, the measured value against the limit it broke, where in the
 * picture it lies, and a short detail text. Hosts get the same events as `kxvideo qc`.
 *
 * Usage: kxqcEventsOpen(rule set, frame rate) -> set limits by name (optional) -> for every frame
 * kxqcEventsPush, then drain kxqcEventsNext -> kxqcEventsFinish at the end of the stream, drain
 * kxqcEventsNext again -> kxqcEventsClose. Events come out as they close: a run is reported once
 * it has ended (or at finish), so an event's frames never change after it was read. Events read
 * after finish are ordered by first frame, then kind. One context per stream and thread; contexts
 * are independent.
 *
 * Rule sets:
 *   "broadcast" (default; null or "" select it): the rules below. Durations are seconds of the
 *               stream's frame rate, so 25, 29.97, 50 and 23.976 fps streams are judged alike.
 *   "strict":   every status of the record that reports a finding becomes an event, frame runs
 *               joined (frozen from the record's 3-picture run verdict, flash from its 30-picture
 *               window verdict); no duration, area or evidence rules. Limits are not used.
 *
 * Broadcast rules, with the limit names of kxqcEventsSetLimit (defaults and their sources are in
 * the limit table, kxqcEventsLimitInfo):
 *   black, white   blackFrame.ratio (whiteFrame.ratio) >= black.pictureRatio for at least
 *                  black.minSeconds (ffmpeg blackdetect: 0.98 and 2.0 s; ours 0.98 and 1.0 s).
 *   frozen         a change from the previous picture (lumaChange.meanAbsDiff) of at most
 *                  frozen.maxChange for frozen.minSeconds (ffmpeg freezedetect: -60 dB and 2 s); one
 *                  refreshed picture inside does not end it; black, white and bar pictures are not
 *                  frozen.
 *   bars           only a recognised bar template (amplitude identified, confidence >=
 *                  bars.minConfidence, fitError <= bars.maxFitError) on a static picture (change <=
 *                  bars.maxChange), held for bars.minSeconds. The coarse bar score alone never makes
 *                  an event.
 *   scene          a cut: the picture's change is at least scene.minChange and scene.ratio times
 *                  the largest change of the two pictures before and the one after it (one picture
 *                  of look-ahead), so steady camera motion and repeated-frame cadences never cut;
 *                  with evidence the luma histograms must also differ by scene.minHistogram. A cut
 *                  into fast motion (the picture after it changes almost as much) is one where, with
 *                  evidence, the histogram distance is scene.ratio times that of the neighbours,
 *                  the change scene.ratio times those before and scene.afterRatio times the next. Not at
 *                  the end of a black, white, bars or frozen stretch, nor where borders appear or go
 *                  (their share of the height plus the width changes by scene.bordersChange).
 *   flash          from the record: pictures whose flash area exceeds flash.areaLimit are
 *                  transitions, signed by the change of mean luma; a flash is a pair of opposing
 *                  transitions (a single rise is not a flash), and more than flash.maxPerSecond
 *                  flashes in any one-second window fail (ITU-R BT.1702, Ofcom's guidance). The event
 *                  spans the transitions of the failing windows.
 *   range          luma outside the record's tolerance (luma.aboveTolerance + belowTolerance, about
 *                  5..246 of 8-bit as EBU R 103 tolerates) over more than range.areaLimit (1 %) of
 *                  the picture for range.minSeconds (0: any picture).
 *   gamut          R, G or B outside gamut.low .. gamut.high (-5 % .. 105 %) over more than
 *                  gamut.areaLimit (1 %) of the picture (EBU R 103), counted on a grid of every 4th
 *                  pixel of the surface, only where the record's RGB extremes leave the range. Needs
 *                  evidence; where: the bounding box.
 *   stuck          one position isolated near black or white, unchanged since the previous picture,
 *                  followed for stuck.minSeconds while the picture around it changes on
 *                  stuck.changingShare (a tenth, at least 3) of those frames (gaps up to
 *                  stuck.gapSeconds). A candidate lies within
 *                  stuck.nearLevel of video black or white, differs from each of its 8 neighbours by
 *                  stuck.peak and from the mean of the ring of its 5 x 5 surroundings by
 *                  stuck.contrast (15 % of full scale, the record's scan contrast), and changed by at
 *                  most stuck.still since the previous picture (levels in codes of 10-bit, 1023 full
 *                  scale, for every source depth); the surroundings change by stuck.aroundChange. Never
 *                  on combed frames,
 *                  clipped highlights (bright neighbours), the two lines and columns of each picture
 *                  edge, or inside black borders. Every picture is searched (at most 64 positions a
 *                  picture; more is noise): the record counts only pixels at the very code limits,
 *                  and a compressed stuck pixel may stay below them. Positions are followed on every
 *                  picture after; one that lies unchanged on surroundings of its own level (hidden,
 *                  up to stuck.hiddenSeconds, 10 s) keeps its track when it shows again, without those pictures counting
 *                  towards stuck.minSeconds; where it never shows again the event ends with the
 *                  last picture that showed it. A candidate did not change since the previous
 *                  picture, so the event begins one picture before its first candidate; pixels
 *                  stuck one after the other (not overlapping in time) are separate events. Needs
 *                  evidence; where: up to 8 positions.
 *   dropout        a streak of 1 or 2 lines over dropout.minWidth of the width or more that differs
 *                  from the lines above and below (the same way) by dropout.minStep, more than they
 *                  differ from each other, and that was not there in the previous picture. Never on
 *                  combed pictures. Where the streak crosses a background of its own level it is
 *                  invisible, and those samples neither break nor lengthen it. Without evidence: the
 *                  record's full-width line dropouts. where: the lines and their columns.
 *   blocky         blockiness.value >= blocky.limit on blocky.minSeconds of pictures that are not
 *                  combed (gaps up to blocky.gapSeconds, 0.25 s, joined): heavy blocking only. With evidence the same
 *                  score measured inside the black borders, without the 8 x 8 block edges where one
 *                  side is a flat area wider than a block and the other is not flat or lies
 *                  blocky.outlineStep (10 % of full scale) from it (the outline of border bars, of a
 *                  flat patch or a graphic on the grid), must reach the limit too. A flat block spans
 *                  at most blocky.flatRange; two flat blocks side by side whose means differ by at most
 *                  blocky.flatStep are a flat area wider than a block (10-bit codes).
 *   combing        combing.ratio >= combing.limit, or (with evidence) a picture whose field evidence
 *                  (below) is clear, as are fieldorder.clearAgree (80 %) of the clear pictures of the
 *                  last fieldorder.evidenceSeconds (0.5 s), and at least fieldorder.clearFrames (3) of
 *                  the last fieldorder.clearSeconds (1 s) are clear (a clear picture: |evidence| >=
 *                  fieldorder.evidence; still content gives none), for combing.minSeconds (gaps up to
 *                  combing.gapSeconds, 0.5 s), unless the record
 *                  expects an interlaced order or cadence, or a pulldown cadence is being seen.
 *   borders        black borders of at least borders.minFraction of the height or width held for
 *                  borders.minSeconds (not on black, white or bar pictures). where: the active area.
 *   pattern        the record's pattern status for pattern.minSeconds.
 *   fieldorder     decided field orders that differ from the stream's usual order (or from the
 *                  expected one; progressive-looking pictures of an interlaced stream do not) for
 *                  fieldorder.minSeconds (gaps up to fieldorder.gapSeconds); judged at finish. With evidence and no expected order,
 *                  pictures the record leaves progressive or undecided (slow motion), and those of
 *                  a pulldown cadence, take the order of the field evidence: log(difference of the
 *                  top field from the previous bottom field / of the bottom field from the previous
 *                  top field); fields one field period apart differ less than fields three apart,
 *                  so beyond -fieldorder.evidence is top field first, beyond +fieldorder.evidence
 *                  bottom field first. A clear picture whose clear neighbours on one side (half of
 *                  fieldorder.evidenceSeconds) lean its way (fieldorder.clearAgree) keeps its own
 *                  order, so a change of order is placed at its picture; otherwise the mean over
 *                  fieldorder.evidenceSeconds decides, and where that stays below the limit, the
 *                  clear pictures of the surrounding fieldorder.clearSeconds vote (at least
 *                  fieldorder.clearFrames, fieldorder.clearAgree of them one way).
 *                  A stream whose decided pictures are a quarter or more interlaced has the
 *                  commoner interlaced order as usual.
 *   cadence        over the last cadence.periods (3) periods of 3:2 pulldown, 15 pictures (a count
 *                  of pictures: the pulldown pattern is the same at every rate): repeated fields on two
 *                  phases of the 5-picture period, on cadence.repeatShare (0.8: 5 of their 6) of their
 *                  pictures and on no other picture, or (from two thirds of the window on) repeated
 *                  frames on a quarter to three quarters of them, in a stream
 *                  without an expected cadence, or the record's "differs from the expected cadence",
 *                  for cadence.minSeconds (gaps up to cadence.gapSeconds). With evidence a repeated field must show the repeat's
 *                  signature: the other field of the picture changed since the previous picture at
 *                  least cadence.repeatRatio (4) times as much, and by cadence.repeatMargin (8) codes
 *                  of 10-bit more (slow motion changes both
 *                  fields alike). The event runs from the first to the last repeat that showed the
 *                  pattern.
 *   metadata, decode-error, truncated: file-level events added by the host (kxqcEventsAddFileEvent).
 *
 * Defaults of the limits of the pixel tests and of the cadence and field evidence, with sources
 * (10-bit codes: luma at 10-bit scale, 1023 full scale, whatever the source depth):
 *   stuck.hiddenSeconds     10 s   calibrated on the accuracy corpus
 *   stuck.contrast         153     15 % of full scale, the record's stuck-pixel scan contrast
 *   stuck.peak              61     6 %, calibrated on the accuracy corpus
 *   stuck.nearLevel         70     about 7 %, calibrated on the accuracy corpus
 *   stuck.still             31     3 %, calibrated on the accuracy corpus
 *   blocky.flatRange        40     4 %, calibrated on the accuracy corpus
 *   blocky.flatStep         16     1.5 %, calibrated on the accuracy corpus
 *   blocky.outlineStep     100     10 %, calibrated on the accuracy corpus
 *   fieldorder.clearFrames   3     pictures (a count of observations), calibrated on the corpus
 *   fieldorder.clearAgree  0.8     calibrated on the accuracy corpus
 *   cadence.repeatRatio      4     calibrated on the accuracy corpus
 *   cadence.repeatMargin     8     calibrated on the accuracy corpus
 *   cadence.periods          3     periods of 5 pictures: 3:2 pulldown repeats a field on 2
 *                                  pictures of every 5 (24 film frames to 30 video frames)
 *   cadence.repeatShare    0.8     5 of 6 pictures, calibrated on the accuracy corpus
 * and of the windows, gaps and shares (calibrated on the accuracy corpus): scene.bordersChange
 * 0.02, stuck.changingShare 0.1, blocky.gapSeconds 0.25 s, combing.gapSeconds 0.5 s,
 * fieldorder.gapSeconds 0.5 s, fieldorder.evidenceSeconds 0.5 s, fieldorder.clearSeconds 1 s,
 * cadence.gapSeconds 0.5 s.
 *
 * Severity: 2 failure for black, white, frozen, flash, dropout, stuck, decode-error and
 * truncated; 1 warning for every other kind.
 */
#ifndef KXVIDEO_QC_EVENTS_H
#define KXVIDEO_QC_EVENTS_H

#include "kxvideo/host_surface.h"
#include "kxvideo/pse.h"
#include "kxvideo/qc.h"
#include "kxvideo/types.h"

/* Event kinds. The key of each kind (kxqcEventKindInfo) is the one name used everywhere. */
#define KXQC_EVENT_BARS 0u          /* "bars" colour bars */
#define KXQC_EVENT_BLACK 1u         /* "black" */
#define KXQC_EVENT_WHITE 2u         /* "white" */
#define KXQC_EVENT_FROZEN 3u        /* "frozen" */
#define KXQC_EVENT_SCENE 4u         /* "scene" scene change */
#define KXQC_EVENT_FLASH 5u         /* "flash" flash risk */
#define KXQC_EVENT_PATTERN 6u       /* "pattern" */
#define KXQC_EVENT_DROPOUT 7u       /* "dropout" line dropout */
#define KXQC_EVENT_STUCK 8u         /* "stuck" stuck pixels */
#define KXQC_EVENT_BLOCKY 9u        /* "blocky" blockiness */
#define KXQC_EVENT_COMBING 10u      /* "combing" interlace combing */
#define KXQC_EVENT_FIELDORDER 11u   /* "fieldorder" field order */
#define KXQC_EVENT_CADENCE 12u      /* "cadence" */
#define KXQC_EVENT_RANGE 13u        /* "range" out-of-range luma levels */
#define KXQC_EVENT_BORDERS 14u      /* "borders" */
#define KXQC_EVENT_GAMUT 15u        /* "gamut" RGB gamut */
#define KXQC_EVENT_METADATA 16u     /* "metadata" file metadata differs from the expected */
#define KXQC_EVENT_DECODE_ERROR 17u /* "decode-error" */
#define KXQC_EVENT_TRUNCATED 18u    /* "truncated" truncated input */
#define KXQC_EVENT_KIND_COUNT 19u

#define KXQC_SEVERITY_WARNING 1u
#define KXQC_SEVERITY_FAILURE 2u

/* What `where` of an event holds. */
#define KXQC_WHERE_NONE 0u   /* the whole picture, or not a place (file events, cadence) */
#define KXQC_WHERE_REGION 1u /* left, top, width, height: a rectangle */
#define KXQC_WHERE_LINES 2u  /* top, height: lines; left, width: the columns they span */
#define KXQC_WHERE_POINTS 3u /* pointCount positions in points (the region is their bounding box) */

#define KXQC_EVENT_MAX_POINTS 8u
#define KXQC_EVENT_DETAIL_BYTES 128u

typedef struct KXQCPOINT {
    uint32_t x, y;
} KXQCPOINT;

/* One event. 8-byte aligned, 264 bytes; offsets are checked below. */
typedef struct KXQCEVENT {
    uint32_t kind;                  /* KXQC_EVENT_* */
    uint32_t severity;              /* KXQC_SEVERITY_* */
    uint64_t firstFrame, lastFrame; /* inclusive; file events: both the frame given */
    double value;                   /* the measure that broke the limit (its largest over the event) */
    double limit;                   /* the limit it broke; 0 where the kind has none */
    uint32_t whereType;             /* KXQC_WHERE_* */
    uint32_t pointCount;
    uint32_t left, top, width, height;
    KXQCPOINT points[KXQC_EVENT_MAX_POINTS];
    char detail[KXQC_EVENT_DETAIL_BYTES]; /* UTF-8, always terminated */
} KXQCEVENT;

/* One named limit of the broadcast rules. */
typedef struct KXQCLIMITINFO {
    const char *name; /* "black.minSeconds" */
    double defaultValue;
    const char *unit;   /* "s", "fraction", "ratio", "per second", "10-bit codes", "pictures" ... */
    const char *help;   /* one line */
    const char *source; /* where the default comes from */
} KXQCLIMITINFO;

/* The field-order inputs of one frame, as the broadcast rules keep them for the judgement at
 * finish (kxqcEventsLastFieldOrder, kxqcEventsPushFieldOrder). 32 bytes. */
typedef struct KXQCFIELDORDERFRAME {
    uint64_t frame;
    uint32_t order;         /* the record's decided order: 0 undecided, 1 progressive, 2 tff, 3 bff */
    uint32_t mismatch;      /* 1: the record found it differs from the expected order */
    uint32_t pulldown;      /* 1: a pulldown cadence was being seen */
    uint32_t expectedOrder; /* the record's expected order */
    double evidence;        /* the frame's field evidence; NaN where not measured */
} KXQCFIELDORDERFRAME;

KX_STATIC_ASSERT(sizeof(KXQCPOINT) == 8, "KXQCPOINT size");
KX_STATIC_ASSERT(offsetof(KXQCFIELDORDERFRAME, order) == 8, "KXQCFIELDORDERFRAME.order");
KX_STATIC_ASSERT(offsetof(KXQCFIELDORDERFRAME, evidence) == 24, "KXQCFIELDORDERFRAME.evidence");
KX_STATIC_ASSERT(sizeof(KXQCFIELDORDERFRAME) == 32, "KXQCFIELDORDERFRAME size");
KX_STATIC_ASSERT(offsetof(KXQCEVENT, severity) == 4, "KXQCEVENT.severity");
KX_STATIC_ASSERT(offsetof(KXQCEVENT, firstFrame) == 8, "KXQCEVENT.firstFrame");
KX_STATIC_ASSERT(offsetof(KXQCEVENT, lastFrame) == 16, "KXQCEVENT.lastFrame");
KX_STATIC_ASSERT(offsetof(KXQCEVENT, value) == 24, "KXQCEVENT.value");
KX_STATIC_ASSERT(offsetof(KXQCEVENT, limit) == 32, "KXQCEVENT.limit");
KX_STATIC_ASSERT(offsetof(KXQCEVENT, whereType) == 40, "KXQCEVENT.whereType");
KX_STATIC_ASSERT(offsetof(KXQCEVENT, pointCount) == 44, "KXQCEVENT.pointCount");
KX_STATIC_ASSERT(offsetof(KXQCEVENT, left) == 48, "KXQCEVENT.left");
KX_STATIC_ASSERT(offsetof(KXQCEVENT, height) == 60, "KXQCEVENT.height");
KX_STATIC_ASSERT(offsetof(KXQCEVENT, points) == 64, "KXQCEVENT.points");
KX_STATIC_ASSERT(offsetof(KXQCEVENT, detail) == 128, "KXQCEVENT.detail");
KX_STATIC_ASSERT(sizeof(KXQCEVENT) == 256, "KXQCEVENT size");
KX_STATIC_ASSERT(offsetof(KXQCLIMITINFO, defaultValue) == sizeof(void *), "KXQCLIMITINFO.defaultValue");

#ifdef __cplusplus
struct kxqcEvents;
#else
typedef struct kxqcEvents kxqcEvents;
#endif

KX_EXTERN_C_BEGIN

/* Key ("black"), terminal label ("black") and default severity of a kind. Returns 0, or -1 for a
 * kind not below KXQC_EVENT_KIND_COUNT (outputs untouched). Null outputs are skipped. */
KX_API int32_t kxqcEventKindInfo(uint32_t kind, const char **key, const char **label, uint32_t *severity);
/* The kind of a key; -1 for an unknown key or null. */
KX_API int32_t kxqcEventKindByKey(const char *key);

/* The limits of the broadcast rules: count, and the entry at `index` (-1 past the end). */
KX_API uint32_t kxqcEventsLimitCount(void);
KX_API int32_t kxqcEventsLimitInfo(uint32_t index, KXQCLIMITINFO *info);

/* A context for a stream of rateNum / rateDen frames per second with rule set `rules` ("broadcast",
 * "strict"; null or "" for "broadcast"). Null for an unknown rule set, a zero rate term, or when
 * memory runs out. */
KX_API struct kxqcEvents *kxqcEventsOpen(const char *rules, uint32_t rateNum, uint32_t rateDen);

/* Sets or reads a limit by name. Set: 0, or -1 for a null context or name, an unknown name, or a
 * value that is not finite (the limit is kept). Get: 0 and the value, -1 otherwise. */
KX_API int32_t kxqcEventsSetLimit(struct kxqcEvents *ctx, const char *name, double value);
KX_API int32_t kxqcEventsGetLimit(const struct kxqcEvents *ctx, const char *name, double *value);

/* Switches a kind off (enable 0) or on; events of a kind that is off are never made. 0, or -1
 * for a null context or an unknown kind. */
KX_API int32_t kxqcEventsEnableKind(struct kxqcEvents *ctx, uint32_t kind, uint32_t enable);

/* Threads a push of the broadcast rules may use: the photosensitivity analyser and the pixel
 * searches of a picture (stuck pixels, gamut area, line streaks, field evidence, the cut
 * histogram, the block score) run side by side on threads the context owns, and every one has
 * finished before kxqcEventsPush returns. 1 (the default) runs everything on the calling thread;
 * 0 takes the processors the process may run on (its affinity mask, capped by the library's
 * Threads setting). The events, their order and the measures of kxqcEventsLastGamutShare and
 * kxqcEventsLastPseFrame do not depend on it. The strict rules read no pixels and use none.
 * Returns 0, or -1 for a null context or when the threads cannot be started (the context then
 * runs on the calling thread). */
KX_API int32_t kxqcEventsSetThreads(struct kxqcEvents *ctx, uint32_t threads);

/* Adds frame `frameIndex` (display order, increasing; a frame index that does not increase is
 * refused) with its record as kxqcThreadedVideoFrame left it. `frame` and `previousFrame` are the
 * surfaces the record was measured on, or null: without them the rules that need pixels (stuck,
 * gamut, partial-width dropouts, the photosensitivity analyser) fall back to the record or stay
 * silent. Returns 0, or -1 for a null context or record, a push after finish, a frame index that
 * does not increase, or when memory runs out (the frame is then not counted). */
KX_API int32_t kxqcEventsPush(struct kxqcEvents *ctx, const QCRECORD *record, uint64_t frameIndex,
                              const KXDraw *frame, const KXDraw *previousFrame);

/* Adds a file-level event (KXQC_EVENT_METADATA, _DECODE_ERROR, _TRUNCATED or any other kind)
 * with its detail text (null: none; longer texts are cut at a character boundary). frameIndex is
 * where it happened (truncated: the last frame read). Returns 0, or -1 for a null context or an
 * unknown kind. */
KX_API int32_t kxqcEventsAddFileEvent(struct kxqcEvents *ctx, uint32_t kind, uint64_t frameIndex,
                                      const char *detail);

/* The share of the last pushed picture whose R, G or B lies outside gamut.low .. gamut.high, as
 * the broadcast gamut rule counted it (every 4th pixel; 0 where the record's RGB extremes stay
 * inside those bounds), for hosts that plot it per frame. Returns 0 and the share, or -1 for a null
 * context or output, and where that picture was not measured: before the first push, with the
 * strict rules, without its surface, with the record's RGB check off, or on a black, white or bar
 * picture. */
KX_API int32_t kxqcEventsLastGamutShare(const struct kxqcEvents *ctx, double *share);
/* The photosensitivity analyser's curves of the last pushed picture (kxvideo/pse.h: mean light,
 * flash and red areas, transitions of the last second), for hosts that plot them per frame. The
 * analyser behind the flash events runs with the broadcast rules on pictures pushed with their
 * surface, by the ITU-R BT.1702 rule set. Returns 0 and the curves, or -1 for a null context or
 * output and where the analyser did not take that picture. */
KX_API int32_t kxqcEventsLastPseFrame(const struct kxqcEvents *ctx, KXPseFrame *frame);

/* Ends the stream: every open run is closed and judged. Later pushes are refused. 0, or -1 for a
 * null context. */
KX_API int32_t kxqcEventsFinish(struct kxqcEvents *ctx);

/* Takes the next finished event: 1 and the event written, 0 when none is waiting, -1 for a null
 * context or event. */
KX_API int32_t kxqcEventsNext(struct kxqcEvents *ctx, KXQCEVENT *event);

/* Streams cut into segments, each analysed by its own context from a warm-up before it and
 * joined afterwards (kxvideo qc --segment):
 *
 * kxqcEventsMemoryFrames: frames of history the rules hold, at the context's rate and limits: the
 * longest window (one second of flashes, 12 cadence pictures) or stuck-pixel duration, plus the
 * longest gap a run bridges, plus one. A context that starts this many frames (plus the record's
 * own warm-up) before a segment is in the state of a whole-stream context at the segment's first
 * frame, save for runs that began before the warm-up (their events begin before the segment) and
 * the photosensitivity analyser's per-cell extremes. 0 for the strict rules (they judge the
 * records alone: judge the joined records instead) and a null context.
 *
 * kxqcEventsOpenSince: 1 and the earliest first frame at or after fromFrame that an event still
 * to come may have (open runs, stuck-pixel tracks, flash windows, the analyser's active stretch,
 * the last picture that waits for its successor as a cut candidate); 0 when none; -1 for a null
 * context or output, the strict rules or after finish. A segment's context, with fromFrame the
 * segment's first frame, goes on past the segment's end until this lies at or after that end (or
 * is 0): then every event beginning in the segment has come out.
 *
 * kxqcEventsLastFieldOrder: the field-order inputs of the last pushed picture (0), -1 before the
 * first push, for the strict rules or a null output. kxqcEventsPushFieldOrder: adds one frame's
 * inputs without a record, for a context that judges only the field order of joined segments (0;
 * -1 for a null context or input, the strict rules, after finish, or a frame that does not increase). */
KX_API uint32_t kxqcEventsMemoryFrames(const struct kxqcEvents *ctx);
KX_API int32_t kxqcEventsOpenSince(const struct kxqcEvents *ctx, uint64_t fromFrame, uint64_t *firstFrame);
KX_API int32_t kxqcEventsLastFieldOrder(const struct kxqcEvents *ctx, KXQCFIELDORDERFRAME *frame);
KX_API int32_t kxqcEventsPushFieldOrder(struct kxqcEvents *ctx, const KXQCFIELDORDERFRAME *frame);

/* Releases a context (null is ignored). Returns 0. */
KX_API int32_t kxqcEventsClose(struct kxqcEvents *ctx);

KX_EXTERN_C_END

#endif /* KXVIDEO_QC_EVENTS_H */
