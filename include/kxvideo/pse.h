/* KXVideo: photosensitivity analysis of picture sequences (flashes, red flashes, extended
 * flashing and regular patterns) by published rule sets.
 *
 * A streaming context takes the pictures of one stream in display order and turns each into
 * display light, follows every small area of the screen through time, and reports the time
 * ranges that break the rule set. Hosts push frames one by one (as drawing surfaces or as planar
 * Y'CbCr arrays), read the curves of the frame just pushed, collect the ranges as they close,
 * call kxPseFinish at the end of the stream and read the verdict.
 *
 * ---- Sources and the choices made where they differ ----
 *  [BT1702] Recommendation ITU-R BT.1702, Guidance for the reduction of photosensitive epileptic
 *           seizures caused by television, and the UK regulator's guidance note on flashing images
 *           and regular patterns that applies it (Annex 1 of the Section 2 guidance notes).
 *  [WCAG]   W3C WCAG 2.x, success criterion 2.3.1 "Three Flashes or Below Threshold" with the
 *           glossary terms "general flash and red flash thresholds" and "relative luminance".
 *  [HB2002] G. Harding, C. Binnie: the working definition of a saturated-red transition that WCAG
 *           quotes: R / (R + G + B) >= 0.8 in either state and a change of (R - G - B) x 320
 *           (negative values counted as 0) of more than 20, R, G, B linear in 0..1.
 *  [WEH2005] A. Wilkins, J. Emmett, G. Harding, "Characterizing the patterned images that
 *           precipitate seizures and optimizing guidelines to prevent them", Epilepsia 2005:
 *           striped patterns lasting longer than 0.5 s are the ones restricted.
 *  [BT1886] ITU-R BT.1886 reference EOTF: L = a max(V + b, 0)^2.4 with white Lw and black Lb.
 *  [SRGB]   IEC 61966-2-1 sRGB: V <= 0.04045 ? V / 12.92 : ((V + 0.055) / 1.055)^2.4 (WCAG 2.0
 *           printed 0.03928 for the knee; the two differ by nothing visible at 8 or 10 bits).
 *  [BT2100] ITU-R BT.2100: the PQ EOTF (absolute cd/m2) and the HLG reference display (inverse
 *           OETF, then the OOTF with gamma 1.2 + 0.42 log10(Lw / 1000) and black 0).
 *
 *  Rule set KX_PSE_RULES_ITU [BT1702]: a flash is a pair of opposing luminance changes of
 *   20 cd/m2 or more where the darker state is below 160 cd/m2; a transition to or from saturated
 *   red counts irrespective of luminance (red by [HB2002], as BT.1702 gives no figures); flashing
 *   is harmful when the concurrently flashing area is more than one quarter of the screen and there
 *   are more than 3 flashes in any one second. SDR pictures are shown on a BT.1886 display of
 *   200 cd/m2 white and 0 cd/m2 black (the SDR white flash analysis commonly assumes, see J. B.
 *   Jordan, G. C. Vanderheiden, ACM TACCESS 2024; both are settings). Extended flashing: flashing
 *   at 2 to 3 flashes per second over the same area limit that lasts more than 5 seconds fails;
 *   shorter runs are warnings (BT.1702 sets no duration: the 5 s follows the practice of
 *   broadcast flash analysis). Regular patterns: more than five light-dark pairs of stripes in
 *   any orientation, darker bars below 160 cd/m2 and 20 cd/m2 or more from the lighter bars, over
 *   more than 40 % of the screen when stationary or more than 25 % when they change direction,
 *   oscillate, flash or reverse in contrast, held for 0.5 s or longer [WEH2005]; stripes that
 *   flow smoothly across the screen in one direction are exempt (the regulator's guidance note;
 *   drifting patterns are the least provocative).
 *  Rule set KX_PSE_RULES_WCAG [WCAG]: relative luminance through the sRGB curve; a general flash
 *   is a pair of opposing changes of 10 % or more of the maximum relative luminance (1.0) where the
 *   darker state is below 0.80; red flashes by [HB2002]; more than 3 flashes in any one second over
 *   more than 25 % of the screen fails. The 0.006 sr / 10-degree field of WCAG depends on the
 *   viewing distance, which a picture does not carry: the area is taken as a share of the whole
 *   screen, as BT.1702 does. WCAG has no pattern criterion: patterns are not analysed. Extended
 *   flashing is kept as in the ITU set.
 *  Where the texts say "more than" the limit is strict; where they say "or more" it is inclusive.
 *
 * ---- How the analysis works ----
 *  Display light: every pixel is decoded to R'G'B' with the coding's matrix and range, taken
 *   through the transfer curve to display-linear R, G, B (normalised to the display peak: the SDR
 *   white, the PQ peak setting, the HLG nominal peak), and luminance is the matrix's weighting of
 *   linear R, G, B (BT.709 0.2126/0.7152/0.0722, BT.601 0.299/0.587/0.114, BT.2020
 *   0.2627/0.6780/0.0593). Absolute rules scale it to cd/m2 by the display peak; relative rules use
 *   it as it is. PQ light above the display peak (KXPseCoding.peak) is clipped to it, as the
 *   display would show it.
 *  Grid: the screen is cut into cells of ceil(width / 480) x ceil(height / 270) pixels (4 x 4 at
 *   1920 x 1080, at most 480 x 270 cells); each cell holds the mean display light (and mean linear
 *   R, G, B for the red measure) of its pixels, sampled on every other pixel and every other line
 *   where the cell is two pixels or more across or down (960 x 540 samples at 1080p). Areas are
 *   sums of the cells' pixel counts over the picture's pixel count, so a region is measured exactly
 *   but for the one ring of cells its outline cuts: under 0.7 % of a 1080p screen for a centred
 *   region of 30 %.
 *  Transitions: each cell follows its light with a hysteresis of the flash limit: after a rise it
 *   tracks the highest value, and a fall counts as a transition once it has come down by the limit
 *   (the darker state, the new value, below the dark limit); a rise likewise from the lowest value.
 *   A slow fade is one transition, however long it lasts; flicker under the limit is none.
 *   Red transitions follow the red value (R - G - B)+ x 320 the same way, with the [HB2002]
 *   saturation condition on either state.
 *  Flashing area: a cell's transition counts only when more than half of its 3 x 3 neighbourhood
 *   (as far as it lies on the screen) made the same transition at the same frame. Flashing areas
 *   are patches of the screen; texture in motion, which brightens and darkens neighbouring cells
 *   at random, does not add up to one (WCAG exempts fine balanced patterns for the same reason).
 *  Concurrency: the flashing area is the combined area of the flashes that occur concurrently
 *   [BT1702, WCAG]: the cells that make a (coherent) transition at the same frame. Only when they
 *   cover more than the area limit of the screen does the frame hold a flash transition, and only
 *   then do those cells count it. Regions that flash one after another do not add up, however
 *   large they are together; regions that flash in step do.
 *  Frequency: every cell counts its counted transitions of the last second (the frames whose time
 *   is less than one second before the current frame: 25 frames at 25 fps, 30 at 29.97). The
 *   frame's "transitions" is the largest count that more than the area limit of the screen
 *   reaches, so the same area must flash. More than 2 x maxFlashes transitions (3 flashes = 6
 *   transitions) is a flash failure at that frame. A failure range starts at the first frame of
 *   its first failing second with counted transitions and ends at the last such frame while the
 *   count stays over the limit; failures less than a window apart are one range.
 *  Extended flashing: a run of frames whose transitions reach 2 x extendedMinFlashes (4) without
 *   passing the flash limit lasts from the first transition of its first second to its last frame
 *   with transitions; longer than extendedSeconds it is an extended-flashing failure, else a
 *   warning. A run that also passes the flash limit is reported as the flash failure only. The
 *   verdict "pass with warning" therefore means flashing at 2 to 3 per second, over the area limit,
 *   for no longer than extendedSeconds.
 *  Patterns: every row and column of cells is scanned with the same hysteresis (pattern limits);
 *   a run of alternating light/dark edges whose periods stay within 35 % of their mean is a striped
 *   segment of (edges + 1) / 2 pairs; segments of more than patternPairs pairs cover their stripes.
 *   The covered share of the screen is the pattern area. Motion: when the pattern cells changed
 *   from the frame before (by more than a twentieth of the pattern limit on average), the frame
 *   before is matched to this one shifted along the stripes' axis (rows along x, columns along
 *   y) by up to 8 cells either way in quarter cells. A shift that leaves under a quarter of the
 *   pattern limit on average, at most half the unshifted difference, while the opposite shift
 *   does not, is motion in one direction; a change no shift explains that is a quarter of the
 *   limit or more (flashing, a contrast reversal, which matches half a period either way, a change
 *   of form) is irregular, and so is a turn or a jerk (a frame without change between two
 *   shifts). Irregular motion gives the changing limit for patternSeconds; shifts the same way at
 *   two or more consecutive frames, with nothing irregular for patternSeconds, are a smooth flow
 *   and exempt until patternSeconds after the last shift; otherwise the stationary limit holds.
 *   Slow drifts whose change stays under the noise floor are stationary. The first frame of a
 *   pattern (after a cut) has no motion. A run of frames whose pattern area passes its limit fails
 *   when it lasts patternSeconds or longer (frames x frame duration).
 *
 * ---- Threads ----
 *  A context uses up to min(processors, 16) threads of its own for the per-pixel work (see
 *  kxPseSetThreads); a context must not be used by two threads at once. The event layer of
 *  kxvideo/qc_events.h runs its analyser on the calling thread, or with kxqcEventsSetThreads on
 *  half of the threads given there (up to 4), beside its other per-picture work.
 *
 * ---- Memory ----
 *  Besides the per-cell state (about 50 bytes a cell: some 6 MB from 1080 lines), a context
 *  holds lookup tables of about 800 KB: 8-bit Y'CbCr pairs to display light, which serve 8-bit
 *  packed surfaces in fewer look-ups with the same values.
 */
#ifndef KXVIDEO_PSE_H
#define KXVIDEO_PSE_H

#include "kxvideo/host_surface.h"
#include "kxvideo/types.h"

#ifdef __cplusplus
struct KXPse;
#else
typedef struct KXPse KXPse;
#endif

/* Rule-set presets (kxPseRulesPreset). */
#define KX_PSE_RULES_ITU 0u
#define KX_PSE_RULES_WCAG 1u

/* SDR transfer curves (KXPseRules.sdrCurve). */
#define KX_PSE_CURVE_BT1886 0u
#define KX_PSE_CURVE_SRGB 1u

/* Transfer of the pictures (KXPseCoding.transfer). */
#define KX_PSE_TRANSFER_SDR 0u
#define KX_PSE_TRANSFER_PQ 1u
#define KX_PSE_TRANSFER_HLG 2u

/* Matrix of the pictures (KXPseCoding.matrix). */
#define KX_PSE_MATRIX_BT709 0u
#define KX_PSE_MATRIX_BT601 1u
#define KX_PSE_MATRIX_BT2020 2u

/* Range kinds and severities (KXPseRange). */
#define KX_PSE_KIND_LUMINANCE_FLASH 0u
#define KX_PSE_KIND_RED_FLASH 1u
#define KX_PSE_KIND_EXTENDED_FLASHING 2u
#define KX_PSE_KIND_PATTERN 3u
#define KX_PSE_SEVERITY_FAILURE 0u
#define KX_PSE_SEVERITY_WARNING 1u

/* Verdicts (kxPseVerdict). */
#define KX_PSE_PASS 0
#define KX_PSE_PASS_WITH_WARNING 1
#define KX_PSE_FAIL 2

/* Frame flags (KXPseFrame.flags): the frame breaks the rule at that moment. */
#define KX_PSE_FRAME_LUMINANCE_FLASH 0x1u
#define KX_PSE_FRAME_RED_FLASH 0x2u
#define KX_PSE_FRAME_EXTENDED 0x4u /* flashing in the extended band (2 to 3 flashes per second) */
#define KX_PSE_FRAME_PATTERN 0x8u  /* a harmful pattern over its area limit (before the duration) */

/* A rule set: every limit, with the name kxPseRulesSet/Get use (in brackets) and the ITU / WCAG
 * preset values. Fill it with kxPseRulesPreset before changing fields. */
typedef struct KXPseRules {
    uint32_t size;              /* sizeof(KXPseRules); set by kxPseRulesPreset */
    uint32_t sdrCurve;          /* [sdrCurve] KX_PSE_CURVE_BT1886 / KX_PSE_CURVE_SRGB */
    uint32_t relative;          /* [relative] 0: limits in cd/m2 (ITU); 1: relative luminance 0..1 (WCAG) */
    uint32_t patternEnabled;    /* [patternEnabled] 1 / 0 */
    double sdrWhite;            /* [sdrWhite] cd/m2 of SDR peak white on the BT.1886 display: 200 / 200 */
    double sdrBlack;            /* [sdrBlack] cd/m2 of SDR black on the BT.1886 display: 0 / 0 */
    double flashDelta;          /* [flashDelta] smallest luminance change of a transition: 20 / 0.1 */
    double darkLimit;           /* [darkLimit] the darker state must be below this: 160 / 0.8 */
    double areaLimit;           /* [areaLimit] share of the screen the flashing must exceed: 0.25 / 0.25 */
    double maxFlashes;          /* [maxFlashes] flashes allowed in any window: 3 / 3 */
    double windowSeconds;       /* [windowSeconds] the window: 1 / 1 */
    double redDelta;            /* [redDelta] red-value change of a red transition (more than): 20 / 20 */
    double redSaturation;       /* [redSaturation] R / (R + G + B) of saturated red: 0.8 / 0.8 */
    double redScale;            /* [redScale] red value = (R - G - B)+ x redScale: 320 / 320 */
    double extendedMinFlashes;  /* [extendedMinFlashes] flashes per window that start the band: 2 / 2 */
    double extendedSeconds;     /* [extendedSeconds] band flashing longer than this fails: 5 / 5 */
    double patternPairs;        /* [patternPairs] more than this many light-dark pairs: 5 / 5 */
    double patternDelta;        /* [patternDelta] light-dark difference of the stripes: 20 / 0.1 */
    double patternDark;         /* [patternDark] darker stripes below: 160 / 0.8 */
    double patternAreaStatic;   /* [patternAreaStatic] area limit of a stationary pattern: 0.40 / 0.40 */
    double patternAreaChanging; /* [patternAreaChanging] area limit of a pattern that turns, oscillates,
                                   flashes or reverses: 0.25 / 0.25 */
    double patternSeconds;      /* [patternSeconds] a pattern held this long or longer fails: 0.5 / 0.5 */
} KXPseRules;

/* How the pictures are coded. */
typedef struct KXPseCoding {
    uint32_t transfer;  /* KX_PSE_TRANSFER_* */
    uint32_t matrix;    /* KX_PSE_MATRIX_* */
    uint32_t fullRange; /* 0: limited range (Y 16-235, C 16-240 at 8 bits; 64-940/960 at 10);
                           1: full range (0-255, 0-1023) */
    uint32_t reserved;  /* 0 */
    double peak;        /* cd/m2, at most 10000: the HLG nominal peak (0: 1000); the PQ display peak
                           (0: 1000): light above it is clipped, relative rules divide by it;
                           unused for SDR (the rule set's sdrWhite) */
} KXPseCoding;

/* Planar Y'CbCr of one frame. Samples are bytes (bitDepth 8) or 16-bit words holding 10-bit
 * values (bitDepth 10). Strides are in bytes and must hold a whole line of the plane. */
typedef struct KXPsePlanes {
    uint32_t width;
    uint32_t height;
    uint32_t bitDepth;     /* 8 or 10 */
    uint32_t chromaShiftX; /* 0 (4:4:4) or 1 (4:2:2, 4:2:0) */
    uint32_t chromaShiftY; /* 0 or 1 (4:2:0) */
    uint32_t strideY;      /* bytes */
    uint32_t strideC;      /* bytes, Cb and Cr */
    uint32_t reserved;     /* 0 */
    const void *y;
    const void *cb;
    const void *cr;
} KXPsePlanes;

/* The curves of one frame. */
typedef struct KXPseFrame {
    uint64_t frame;          /* index in the stream, from 0 */
    double averageLight;     /* mean display light: cd/m2 (absolute rules) or relative luminance */
    double flashArea;        /* share of the screen with a luminance transition at this frame */
    double redArea;          /* share of the screen with a red transition at this frame */
    double redMeasure;       /* mean red value (R - G - B)+ x redScale over the screen */
    double patternArea;      /* share of the screen covered by harmful stripes (0 when off) */
    uint32_t transitions;    /* luminance transitions in the last second over more than areaLimit */
    uint32_t redTransitions; /* the same for red transitions */
    uint32_t patternPairs;   /* most light-dark pairs of a harmful striped segment (0: none) */
    uint32_t flags;          /* KX_PSE_FRAME_* */
} KXPseFrame;

/* A closed time range that breaks (or warns about) the rule set. */
typedef struct KXPseRange {
    uint32_t kind;     /* KX_PSE_KIND_* */
    uint32_t severity; /* KX_PSE_SEVERITY_* */
    uint64_t first;    /* first frame */
    uint64_t last;     /* last frame */
    double peak;       /* most transitions per second (flash kinds), longest duration in seconds
                          (extended flashing), largest area share (pattern) */
} KXPseRange;

KX_STATIC_ASSERT(sizeof(KXPseRules) == 160, "KXPseRules size");
KX_STATIC_ASSERT(offsetof(KXPseRules, sdrWhite) == 16, "KXPseRules.sdrWhite");
KX_STATIC_ASSERT(offsetof(KXPseRules, patternSeconds) == 152, "KXPseRules.patternSeconds");
KX_STATIC_ASSERT(sizeof(KXPseCoding) == 24, "KXPseCoding size");
KX_STATIC_ASSERT(offsetof(KXPseCoding, peak) == 16, "KXPseCoding.peak");
KX_STATIC_ASSERT(sizeof(KXPsePlanes) == 56, "KXPsePlanes size");
KX_STATIC_ASSERT(offsetof(KXPsePlanes, y) == 32, "KXPsePlanes.y");
KX_STATIC_ASSERT(offsetof(KXPsePlanes, cr) == 48, "KXPsePlanes.cr");
KX_STATIC_ASSERT(sizeof(KXPseFrame) == 64, "KXPseFrame size");
KX_STATIC_ASSERT(offsetof(KXPseFrame, averageLight) == 8, "KXPseFrame.averageLight");
KX_STATIC_ASSERT(offsetof(KXPseFrame, transitions) == 48, "KXPseFrame.transitions");
KX_STATIC_ASSERT(offsetof(KXPseFrame, flags) == 60, "KXPseFrame.flags");
KX_STATIC_ASSERT(sizeof(KXPseRange) == 32, "KXPseRange size");
KX_STATIC_ASSERT(offsetof(KXPseRange, first) == 8, "KXPseRange.first");
KX_STATIC_ASSERT(offsetof(KXPseRange, peak) == 24, "KXPseRange.peak");

KX_EXTERN_C_BEGIN

/* Fills `rules` with a preset (KX_PSE_RULES_ITU or KX_PSE_RULES_WCAG). Returns 0, or -1 for a
 * null pointer or an unknown preset. */
KX_API int32_t kxPseRulesPreset(KXPseRules *rules, uint32_t preset);

/* Sets or reads one limit by its bracketed name above (case-sensitive); flags take 0 or 1 and
 * sdrCurve 0 or 1. Returns 0, or -1 for a null pointer, an unknown name, or a value that is not
 * finite, negative, or outside the field's range (shares in 0..1, a window above 0). */
KX_API int32_t kxPseRulesSet(KXPseRules *rules, const char *name, double value);
KX_API int32_t kxPseRulesGet(const KXPseRules *rules, const char *name, double *value);

/* The name of limit `index` (0, 1, ...), or null past the last: for listing and rule files. */
KX_API const char *kxPseRulesName(uint32_t index);

/* Opens a context for a stream of frameRateNum / frameRateDen frames per second. `rules` null
 * means the ITU preset, `coding` null means SDR BT.709 limited range. Returns null for a zero
 * rate, a window longer than 1200 frames (rate x windowSeconds), a rule set that kxPseRulesSet
 * would refuse (or whose size field is not sizeof(KXPseRules)), an unknown coding, a non-zero
 * reserved field, or no memory. The picture size is taken from the first frame. */
KX_API KXPse *kxPseOpen(const KXPseRules *rules, uint32_t frameRateNum, uint32_t frameRateDen,
                        const KXPseCoding *coding);

/* Limits the threads of the context (0: min(processors the process may run on, 16); 1: the calling thread only).
 * Returns 0, or -1 for a null context. Results do not depend on the number of threads. */
KX_API int32_t kxPseSetThreads(KXPse *ctx, uint32_t threads);

/* Analyses the next frame. Surfaces of layouts 11 (UYVY) and 14 (v210) are read directly, the
 * other layouts of host_surface.h through the surface's 10-bit reader. Returns 0, or -1 for a null
 * argument, a frame whose size differs from the first frame's, a planar description that is
 * inconsistent (bit depth, shifts, a null plane, a stride shorter than a line), a context that
 * was finished, or no memory. A refused frame changes nothing. */
KX_API int32_t kxPsePushSurface(KXPse *ctx, const KXDraw *surface);
KX_API int32_t kxPsePushPlanes(KXPse *ctx, const KXPsePlanes *planes);

/* The curves of the frame pushed last. Returns 0, or -1 for a null argument or no frame yet. */
KX_API int32_t kxPseGetFrame(const KXPse *ctx, KXPseFrame *frame);

/* Takes the oldest closed range not yet taken. Returns 1 with *range written, 0 when there is
 * none (more may close with later frames or at kxPseFinish), -1 for a null argument. Ranges are
 * handed out in the order they close; a flash range closes one window after its last failing
 * frame (so that a failure resuming within that window joins it), the other kinds when their run
 * ends. */
KX_API int32_t kxPseNextRange(KXPse *ctx, KXPseRange *range);

/* Ends the stream: closes every open range (they can then be taken). Further pushes are refused.
 * Returns 0, or -1 for a null context. Calling it twice is harmless. */
KX_API int32_t kxPseFinish(KXPse *ctx);

/* For hosts that cut a stream into segments: 1 and the earliest first frame of a range still open
 * or waiting to close (frames counted as kxPseGetFrame counts them), 0 when none, -1 for a null
 * context or output. */
KX_API int32_t kxPseOpenSince(const KXPse *ctx, uint64_t *first);

/* The verdict over every range closed so far: KX_PSE_FAIL when any failure closed,
 * KX_PSE_PASS_WITH_WARNING when only warnings did, else KX_PSE_PASS; -1 for a null context. */
KX_API int32_t kxPseVerdict(const KXPse *ctx);

/* Releases a context (null is ignored). */
KX_API void kxPseClose(KXPse *ctx);

KX_EXTERN_C_END

#endif /* KXVIDEO_PSE_H */
