/* KXVideo: quality control of single pictures.
 *
 * kxqcVideoFrame analyses one uncompressed picture, optionally against the picture before it, and
 * writes levels, colour, artefact, change, flash, field-order and cadence measures and verdicts
 * into a caller-owned QCRECORD.
 *
 * The record, in short:
 *   - Every check group starts with a uint8 `disable` byte (non-zero: the check is off and its
 *     result fields keep the values the reset of each call gives them). The group's other fields
 *     follow as one nested structure, so they start at the structure's own alignment; only in
 *     `lumaLegalRange` do the fields follow the disable byte directly.
 *   - Configuration fields (samplingPercent, roi*, pqCoded, the two expected codes) are only read.
 *   - Thresholds: a value of 0 or less selects the default; the value used is written back at the
 *     start of every call. Defaults are listed beside each threshold below.
 *   - A `status` is 0 not evaluated, 1 pass, 2 detected. Measures are code values divided by the
 *     format's largest code (255 for 8-bit, 1023 for 10-bit); scores lie in 0..1.
 *   - An all-zero record means: every check on, whole picture, every row and column, defaults.
 *
 * Natural alignment, little-endian, 2312 bytes; the offsets are checked below for C and C++.
 */
#ifndef KXVIDEO_QC_H
#define KXVIDEO_QC_H

#include "kxvideo/host_surface.h"
#include "kxvideo/types.h"

/* Status of a check (every `status` and `...Status` field, and the sequence verdicts). */
#define KX_QC_NOT_EVALUATED 0u
#define KX_QC_PASS 1u
#define KX_QC_DETECTED 2u

/* QcFieldOrderCheck.mismatch against the expected field order. */
#define KX_QC_MATCH 1u
#define KX_QC_MISMATCH 2u

/* Field order (QcFieldOrderCheck.fieldOrder and .expectedFieldOrder). */
#define KX_QC_FIELD_ORDER_UNDECIDED 0u
#define KX_QC_FIELD_ORDER_PROGRESSIVE 1u
#define KX_QC_FIELD_ORDER_EVEN_FIRST 2u /* even-row lines lead: top field first */
#define KX_QC_FIELD_ORDER_ODD_FIRST 3u  /* odd-row lines lead: bottom field first */

/* Cadence (QcCadenceCheck.cadence and .expectedCadence). */
#define KX_QC_CADENCE_NONE 0u
#define KX_QC_CADENCE_PROGRESSIVE 1u     /* no repeats, progressive or undecided field order */
#define KX_QC_CADENCE_INTERLACED 2u      /* no repeats, interlaced field order */
#define KX_QC_CADENCE_REPEATED_FIELDS 3u
#define KX_QC_CADENCE_MISMATCH 4u        /* differs from expectedCadence */
#define KX_QC_CADENCE_REPEATED_FRAMES 5u

/* Statistics of one component over the analysed pixels (chroma: even columns only). */
typedef struct QcChannelStats {
    uint8_t disable;
    KX_EXTENSION struct {
        double fullScale;      /* 1.0 */
        double aboveTolerance; /* fraction above the upper tolerance (Y 0.968504 M, Cb/Cr 0.988189 M) */
        double max;            /* largest sample / M */
        double aboveHigh;      /* fraction above 0.9 M */
        double mean;           /* mean sample / M */
        double belowLow;       /* fraction below 0.1 M */
        double belowTolerance; /* fraction below the lower tolerance (0.019685 M) */
        double min;            /* smallest sample / M */
    };
} QcChannelStats;

/* Change of one component against the previous picture. */
typedef struct QcChangeStat {
    uint8_t disable;
    KX_EXTENSION struct {
        double meanAbsDiff; /* mean |value - previous value| / M */
        double fullScale;   /* 1.0 */
    };
} QcChangeStat;

/* A per-picture decision with its 30-picture history (the history is kept by the sequence
 * interface; single-picture calls leave it at 0). */
typedef struct QcWindowCheck {
    uint8_t disable;
    KX_EXTENSION struct {
        uint32_t status;
        uint32_t runVerdict;    /* 2 when runLength >= runLimit */
        uint32_t windowVerdict; /* 2 when windowCount >= windowLimit */
        uint32_t runLength;
        uint32_t windowFrames;
        uint32_t windowCount;
        uint32_t runLimit;
        uint32_t windowLimit;
        double value;     /* the measure of this picture */
        double threshold; /* setting */
        double score;
        double runScore;
        double windowScore;
    };
} QcWindowCheck;

/* An event count turned into a verdict. */
typedef struct QcCountCheck {
    uint8_t disable;
    KX_EXTENSION struct {
        uint32_t status;
        uint32_t count;   /* events */
        double ratio;     /* events per opportunity */
        double value;     /* quantity compared with the threshold */
        double threshold; /* setting */
        double score;
    };
} QcCountCheck;

/* Photosensitive flashes and large high-contrast patterns. */
typedef struct QcFlashCheck {
    uint8_t disable;
    KX_EXTENSION struct {
        uint32_t lumaFlashStatus;  /* 2 when lumaFlashArea > flashAreaLimit */
        uint32_t redFlashStatus;   /* 2 when redFlashArea > flashAreaLimit */
        uint32_t lumaFlashVerdict; /* sequence interface */
        uint32_t redFlashVerdict;  /* sequence interface */
        uint32_t patternStatus;    /* 2 when patternArea >= patternAreaLimit */
        uint32_t windowFrames;     /* sequence interface */
        uint32_t lumaFlashCount;   /* sequence interface */
        uint32_t redFlashCount;    /* sequence interface */
        double lumaFlashArea;      /* fraction of sampled positions with a luminance flash */
        double redFlashArea;       /* fraction with a red flash transition */
        double patternArea;        /* fraction with a strong local contrast */
        double maxLumaStep;        /* largest luminance step of a flash position / M */
        double flashStep;          /* setting, default 0.1 (fraction of M) */
        double flashAreaLimit;     /* setting, default 0.25 */
        double patternAreaLimit;   /* setting, default 0.6 */
        double flashScore;
        double patternScore;
        double flashRisk; /* sequence interface */
    };
} QcFlashCheck;

/* Field order: 0 undecided, 1 progressive, 2 even-row lines lead (top field first), 3 odd-row lines
 * lead. */
typedef struct QcFieldOrderCheck {
    uint8_t disable;
    KX_EXTENSION struct {
        uint32_t status; /* 2 when a decision was made, else 1 */
        uint32_t fieldOrder;
        uint32_t expectedFieldOrder; /* setting, 0 = none; only read */
        uint32_t mismatch;           /* 0, or 1 equal / 2 different from expectedFieldOrder */
        double evenLeadScore;
        double oddLeadScore;
        double progressiveScore;
        double confidence; /* score of the decision taken */
        double threshold;  /* setting, default 0.2 */
    };
} QcFieldOrderCheck;

/* Cadence: 0 none, 1 no repeats (progressive or undecided), 2 no repeats (interlaced),
 * 3 repeated fields, 4 differs from expectedCadence, 5 repeated frames. */
typedef struct QcCadenceCheck {
    uint8_t disable;
    KX_EXTENSION struct {
        uint32_t status;
        uint32_t cadence;
        uint32_t expectedCadence; /* setting, 0 = none; only read */
        uint32_t windowFrames;
        uint32_t cadenceCycle;
        uint32_t mismatchCount;
        uint32_t fieldRepeat; /* bit 0: even-row lines unchanged, bit 1: odd-row lines unchanged */
        double difference;    /* lumaChange.meanAbsDiff */
        double confidence;
        double staticLimit; /* limit used for fieldRepeat */
        double score;
    };
} QcCadenceCheck;

/* Change far above its recent average (windowed by the sequence interface). */
typedef struct QcSpikeCheck {
    uint8_t disable;
    KX_EXTENSION struct {
        uint32_t status;
        uint32_t spikeCount;
        uint32_t windowSamples;
        double difference; /* this picture's change */
        double windowMean;
        double ratio;
        double ratioLimit; /* setting, default 2.5 */
        double score;
    };
} QcSpikeCheck;

typedef struct QcHueStat {
    uint8_t disable;
    KX_EXTENSION struct {
        double meanHue; /* mean chroma angle, degrees 0..360 */
    };
} QcHueStat;

/* R, G, B in normalised units (0..1 inside the RGB cube; values outside are gamut excursions). */
typedef struct QcRgbChannels {
    uint8_t disable;
    KX_EXTENSION struct {
        double redMax, redMin, redMean;
        double greenMax, greenMin, greenMean;
        double blueMax, blueMin, blueMean;
    };
} QcRgbChannels;

typedef struct QcRgbAll {
    uint8_t disable;
    KX_EXTENSION struct {
        double max, min, mean; /* over R, G and B pooled */
    };
} QcRgbAll;

typedef struct QcChangePercent {
    uint8_t disable;
    KX_EXTENSION struct {
        double value; /* lumaChange.meanAbsDiff x 100 */
    };
} QcChangePercent;

typedef struct QcRepeatedLines {
    uint8_t disable;
    KX_EXTENSION struct {
        double count; /* analysed rows identical to the row above */
    };
} QcRepeatedLines;

typedef struct QcRangeViolations {
    uint8_t disable;
    KX_EXTENSION struct {
        double percent; /* percent of analysed pixels with Y, Cb or Cr outside its tolerance */
    };
} QcRangeViolations;

/* PQ display luminance (cd/m2), measured only when pqCoded is non-zero. */
typedef struct QcLightLevel {
    uint8_t disable;
    KX_EXTENSION struct {
        uint64_t brightPixels; /* pixels above near-black */
        double luminanceSum;   /* over those pixels */
        double meanLuminance;  /* over those pixels */
        double maxLuminance;   /* over all analysed pixels */
    };
} QcLightLevel;

/* Mean squared difference (changeMse) or PSNR in dB (changePsnr, 100.0 for no difference). */
typedef struct QcChangeError {
    uint8_t disable;
    KX_EXTENSION struct {
        double peak; /* 1.0 */
        double luma, cb, cr;
    };
} QcChangeError;

typedef struct QcPixelCount {
    uint8_t disable;
    KX_EXTENSION struct {
        uint32_t count;
    };
} QcPixelCount;

/* Border rows and columns that are at least 98 % near-black. */
typedef struct QcBorders {
    uint8_t disable;
    KX_EXTENSION struct {
        uint32_t top, left, bottom, right;
    };
} QcBorders;

/* Black or white picture: fraction of analysed pixels at or below near-black (at or above
 * near-white). Threshold default 0.98. */
typedef struct QcLevelFrame {
    uint8_t disable;
    KX_EXTENSION struct {
        uint32_t status;
        double ratio;
        double threshold; /* setting */
        double score;
    };
} QcLevelFrame;

/* Result of the colour-bar recogniser. */
typedef struct QcBarsResult {
    uint32_t status; /* 2 when colour bars were recognised */
    uint32_t barInfo[4];
    double confidence;
    double fitError; /* 1.0 after the reset */
} QcBarsResult;

typedef struct QcColourBars {
    uint8_t disable;
    KX_EXTENSION union {
        QcBarsResult result;
        KX_EXTENSION struct {
            uint32_t status;
            uint32_t barInfo[4];
            double confidence;
            double fitError;
        };
    };
} QcColourBars;

/* Picture area inside the black borders. */
typedef struct QcActiveArea {
    uint8_t disable;
    KX_EXTENSION struct {
        uint32_t status; /* 2 when any border was found */
        uint32_t left, top, width, height;
        uint32_t topBorder, leftBorder, bottomBorder, rightBorder;
        double score; /* 1.0 when any border was found */
    };
} QcActiveArea;

typedef struct QcDetail {
    uint8_t disable;
    KX_EXTENSION struct {
        double score;
        double edgeFraction;
        double meanGradient;
    };
} QcDetail;

typedef struct QcSharpness {
    uint8_t disable;
    KX_EXTENSION struct {
        double softness;
        double meanGradient;
        double blockScore; /* coding-block score */
        double stability;  /* 1 - displacement.score */
        double verticalGradient;
        uint32_t alternateLineRepeats;
    };
} QcSharpness;

typedef struct QcBlockinessLevel {
    uint8_t disable;
    KX_EXTENSION struct {
        double score;
        double fullScale; /* 1.0 */
    };
} QcBlockinessLevel;

/* Luma outside black..white level (the fields follow the disable byte directly). */
typedef struct QcLegalRange {
    uint8_t disable;
    uint32_t status;
    double score;
} QcLegalRange;

typedef struct QCRECORD {
    QcChannelStats luma;
    QcChannelStats cb;
    QcChannelStats cr;
    QcChangeStat lumaChange;
    QcChangeStat cbChange;
    QcChangeStat crChange;
    QcChannelStats saturation; /* sqrt((Cb - c)^2 + (Cr - c)^2), c = M / 2 */
    QcHueStat hue;
    QcRgbChannels rgb;
    QcRgbAll rgbAll;
    QcChangePercent changePercent;
    QcRepeatedLines repeatedLines;
    QcRangeViolations rangeViolations;
    QcLightLevel lightLevel;
    uint32_t rowsAnalysed; /* rows the pixel scan visited */
    uint32_t pixelsPerRow; /* pixels it visited in its first row */
    QcChangeError changeMse;
    QcChangeError changePsnr;
    uint32_t samplingPercent; /* 0 or >= 100: every row and column; 1..99: step 100 / value */
    uint32_t roiLeft;         /* first column; 0 when not below the width */
    uint32_t roiRight;        /* column after the last; the width unless above roiLeft and <= width */
    uint32_t roiTop;          /* first row; 0 when not below the height */
    uint32_t roiBottom;       /* row after the last; the height unless above roiTop and <= height */
    uint32_t pqCoded;         /* non-zero: luma is SMPTE ST 2084 coded; enables lightLevel */
    QcPixelCount stuckPixelCount;
    QcBorders borders;
    QcLevelFrame blackFrame;
    QcLevelFrame whiteFrame;
    QcColourBars colourBars;
    QcActiveArea activeArea;
    QcDetail detail;
    QcWindowCheck frozenFrame; /* threshold default 0.002 */
    QcWindowCheck sceneChange; /* threshold default 10.0 (percent) */
    QcSharpness sharpness;
    QcWindowCheck displacement; /* threshold default 0.35 */
    QcBlockinessLevel blockinessLevel;
    QcLegalRange lumaLegalRange;
    QcFlashCheck flash;
    QcCountCheck lineDropouts;      /* default 0.005 per row */
    QcCountCheck rowSpikes;         /* default 0.005 per row */
    QcCountCheck stuckPixels;       /* default 0.00001 per pixel */
    QcCountCheck darkSpots;         /* default 0.00005 per pixel */
    QcCountCheck blockiness;        /* default 0.08 */
    QcCountCheck repeatedLineCheck; /* default 0.01 per row */
    QcCountCheck combing;           /* default 0.02 per sample */
    QcCountCheck stuckBlocks;       /* default 0.03 */
    QcCountCheck noise;             /* default 0.2 */
    QcCountCheck columnBanding;     /* default 0.08 */
    QcCountCheck ringing;           /* default 0.18 per strong edge */
    QcCountCheck lumaImpulses;      /* default 0.0002 per pixel */
    QcCountCheck chromaImpulses;    /* default 0.0002 per chroma sample */
    QcCountCheck lumaLineErrors;    /* default 0.001 per row */
    QcCountCheck chromaLineErrors;  /* default 0.001 per row */
    QcFieldOrderCheck fieldOrder;
    QcCadenceCheck cadence;
    QcSpikeCheck changeSpike;
} QCRECORD;

KX_STATIC_ASSERT(sizeof(QcChannelStats) == 72, "QcChannelStats size");
KX_STATIC_ASSERT(offsetof(QcChannelStats, fullScale) == 8, "QcChannelStats.fullScale");
KX_STATIC_ASSERT(offsetof(QcChannelStats, min) == 64, "QcChannelStats.min");
KX_STATIC_ASSERT(sizeof(QcChangeStat) == 24, "QcChangeStat size");
KX_STATIC_ASSERT(sizeof(QcWindowCheck) == 80, "QcWindowCheck size");
KX_STATIC_ASSERT(offsetof(QcWindowCheck, status) == 8, "QcWindowCheck.status");
KX_STATIC_ASSERT(offsetof(QcWindowCheck, value) == 40, "QcWindowCheck.value");
KX_STATIC_ASSERT(offsetof(QcWindowCheck, windowScore) == 72, "QcWindowCheck.windowScore");
KX_STATIC_ASSERT(sizeof(QcCountCheck) == 48, "QcCountCheck size");
KX_STATIC_ASSERT(offsetof(QcCountCheck, status) == 8, "QcCountCheck.status");
KX_STATIC_ASSERT(offsetof(QcCountCheck, ratio) == 16, "QcCountCheck.ratio");
KX_STATIC_ASSERT(offsetof(QcCountCheck, score) == 40, "QcCountCheck.score");
KX_STATIC_ASSERT(sizeof(QcFlashCheck) == 120, "QcFlashCheck size");
KX_STATIC_ASSERT(offsetof(QcFlashCheck, lumaFlashArea) == 40, "QcFlashCheck.lumaFlashArea");
KX_STATIC_ASSERT(offsetof(QcFlashCheck, flashRisk) == 112, "QcFlashCheck.flashRisk");
KX_STATIC_ASSERT(sizeof(QcFieldOrderCheck) == 64, "QcFieldOrderCheck size");
KX_STATIC_ASSERT(offsetof(QcFieldOrderCheck, evenLeadScore) == 24, "QcFieldOrderCheck.evenLeadScore");
KX_STATIC_ASSERT(sizeof(QcCadenceCheck) == 72, "QcCadenceCheck size");
KX_STATIC_ASSERT(offsetof(QcCadenceCheck, fieldRepeat) == 32, "QcCadenceCheck.fieldRepeat");
KX_STATIC_ASSERT(offsetof(QcCadenceCheck, difference) == 40, "QcCadenceCheck.difference");
KX_STATIC_ASSERT(sizeof(QcSpikeCheck) == 64, "QcSpikeCheck size");
KX_STATIC_ASSERT(offsetof(QcSpikeCheck, difference) == 24, "QcSpikeCheck.difference");
KX_STATIC_ASSERT(offsetof(QcLightLevel, brightPixels) == 8, "QcLightLevel.brightPixels");
KX_STATIC_ASSERT(offsetof(QcPixelCount, count) == 4, "QcPixelCount.count");
KX_STATIC_ASSERT(offsetof(QcBorders, top) == 4, "QcBorders.top");
KX_STATIC_ASSERT(sizeof(QcBorders) == 20, "QcBorders size");
KX_STATIC_ASSERT(offsetof(QcLevelFrame, status) == 8, "QcLevelFrame.status");
KX_STATIC_ASSERT(offsetof(QcColourBars, status) == 8, "QcColourBars.status");
KX_STATIC_ASSERT(offsetof(QcColourBars, confidence) == 32, "QcColourBars.confidence");
KX_STATIC_ASSERT(offsetof(QcColourBars, fitError) == 40, "QcColourBars.fitError");
KX_STATIC_ASSERT(offsetof(QcActiveArea, score) == 48, "QcActiveArea.score");
KX_STATIC_ASSERT(offsetof(QcSharpness, alternateLineRepeats) == 48, "QcSharpness.alternateLineRepeats");
KX_STATIC_ASSERT(sizeof(QcSharpness) == 56, "QcSharpness size");
KX_STATIC_ASSERT(offsetof(QcLegalRange, status) == 4, "QcLegalRange.status");
KX_STATIC_ASSERT(offsetof(QcLegalRange, score) == 8, "QcLegalRange.score");

KX_STATIC_ASSERT(sizeof(QCRECORD) == 2312, "QCRECORD size");
KX_STATIC_ASSERT(offsetof(QCRECORD, cb) == 72, "QCRECORD.cb");
KX_STATIC_ASSERT(offsetof(QCRECORD, lumaChange) == 216, "QCRECORD.lumaChange");
KX_STATIC_ASSERT(offsetof(QCRECORD, saturation) == 288, "QCRECORD.saturation");
KX_STATIC_ASSERT(offsetof(QCRECORD, hue) == 360, "QCRECORD.hue");
KX_STATIC_ASSERT(offsetof(QCRECORD, rgb) == 376, "QCRECORD.rgb");
KX_STATIC_ASSERT(offsetof(QCRECORD, rgbAll) == 456, "QCRECORD.rgbAll");
KX_STATIC_ASSERT(offsetof(QCRECORD, changePercent) == 488, "QCRECORD.changePercent");
KX_STATIC_ASSERT(offsetof(QCRECORD, repeatedLines) == 504, "QCRECORD.repeatedLines");
KX_STATIC_ASSERT(offsetof(QCRECORD, rangeViolations) == 520, "QCRECORD.rangeViolations");
KX_STATIC_ASSERT(offsetof(QCRECORD, lightLevel) == 536, "QCRECORD.lightLevel");
KX_STATIC_ASSERT(offsetof(QCRECORD, rowsAnalysed) == 576, "QCRECORD.rowsAnalysed");
KX_STATIC_ASSERT(offsetof(QCRECORD, pixelsPerRow) == 580, "QCRECORD.pixelsPerRow");
KX_STATIC_ASSERT(offsetof(QCRECORD, changeMse) == 584, "QCRECORD.changeMse");
KX_STATIC_ASSERT(offsetof(QCRECORD, changePsnr) == 624, "QCRECORD.changePsnr");
KX_STATIC_ASSERT(offsetof(QCRECORD, samplingPercent) == 664, "QCRECORD.samplingPercent");
KX_STATIC_ASSERT(offsetof(QCRECORD, roiLeft) == 668, "QCRECORD.roiLeft");
KX_STATIC_ASSERT(offsetof(QCRECORD, roiBottom) == 680, "QCRECORD.roiBottom");
KX_STATIC_ASSERT(offsetof(QCRECORD, pqCoded) == 684, "QCRECORD.pqCoded");
KX_STATIC_ASSERT(offsetof(QCRECORD, stuckPixelCount) == 688, "QCRECORD.stuckPixelCount");
KX_STATIC_ASSERT(offsetof(QCRECORD, borders) == 696, "QCRECORD.borders");
KX_STATIC_ASSERT(offsetof(QCRECORD, blackFrame) == 720, "QCRECORD.blackFrame");
KX_STATIC_ASSERT(offsetof(QCRECORD, whiteFrame) == 760, "QCRECORD.whiteFrame");
KX_STATIC_ASSERT(offsetof(QCRECORD, colourBars) == 800, "QCRECORD.colourBars");
KX_STATIC_ASSERT(offsetof(QCRECORD, activeArea) == 848, "QCRECORD.activeArea");
KX_STATIC_ASSERT(offsetof(QCRECORD, detail) == 904, "QCRECORD.detail");
KX_STATIC_ASSERT(offsetof(QCRECORD, frozenFrame) == 936, "QCRECORD.frozenFrame");
KX_STATIC_ASSERT(offsetof(QCRECORD, sceneChange) == 1016, "QCRECORD.sceneChange");
KX_STATIC_ASSERT(offsetof(QCRECORD, sharpness) == 1096, "QCRECORD.sharpness");
KX_STATIC_ASSERT(offsetof(QCRECORD, displacement) == 1152, "QCRECORD.displacement");
KX_STATIC_ASSERT(offsetof(QCRECORD, blockinessLevel) == 1232, "QCRECORD.blockinessLevel");
KX_STATIC_ASSERT(offsetof(QCRECORD, lumaLegalRange) == 1256, "QCRECORD.lumaLegalRange");
KX_STATIC_ASSERT(offsetof(QCRECORD, flash) == 1272, "QCRECORD.flash");
KX_STATIC_ASSERT(offsetof(QCRECORD, lineDropouts) == 1392, "QCRECORD.lineDropouts");
KX_STATIC_ASSERT(offsetof(QCRECORD, rowSpikes) == 1440, "QCRECORD.rowSpikes");
KX_STATIC_ASSERT(offsetof(QCRECORD, stuckPixels) == 1488, "QCRECORD.stuckPixels");
KX_STATIC_ASSERT(offsetof(QCRECORD, darkSpots) == 1536, "QCRECORD.darkSpots");
KX_STATIC_ASSERT(offsetof(QCRECORD, blockiness) == 1584, "QCRECORD.blockiness");
KX_STATIC_ASSERT(offsetof(QCRECORD, repeatedLineCheck) == 1632, "QCRECORD.repeatedLineCheck");
KX_STATIC_ASSERT(offsetof(QCRECORD, combing) == 1680, "QCRECORD.combing");
KX_STATIC_ASSERT(offsetof(QCRECORD, stuckBlocks) == 1728, "QCRECORD.stuckBlocks");
KX_STATIC_ASSERT(offsetof(QCRECORD, noise) == 1776, "QCRECORD.noise");
KX_STATIC_ASSERT(offsetof(QCRECORD, columnBanding) == 1824, "QCRECORD.columnBanding");
KX_STATIC_ASSERT(offsetof(QCRECORD, ringing) == 1872, "QCRECORD.ringing");
KX_STATIC_ASSERT(offsetof(QCRECORD, lumaImpulses) == 1920, "QCRECORD.lumaImpulses");
KX_STATIC_ASSERT(offsetof(QCRECORD, chromaImpulses) == 1968, "QCRECORD.chromaImpulses");
KX_STATIC_ASSERT(offsetof(QCRECORD, lumaLineErrors) == 2016, "QCRECORD.lumaLineErrors");
KX_STATIC_ASSERT(offsetof(QCRECORD, chromaLineErrors) == 2064, "QCRECORD.chromaLineErrors");
KX_STATIC_ASSERT(offsetof(QCRECORD, fieldOrder) == 2112, "QCRECORD.fieldOrder");
KX_STATIC_ASSERT(offsetof(QCRECORD, cadence) == 2176, "QCRECORD.cadence");
KX_STATIC_ASSERT(offsetof(QCRECORD, changeSpike) == 2248, "QCRECORD.changeSpike");

/* The settings of the record in one list, for the library and its tools: the 25 thresholds as
 * X(name, path, default, unit, help), `path` the field of QCRECORD and `default` the value a field
 * of 0 or less (or NaN) selects; and the 48 check groups as X(name, help), each the QCRECORD
 * member of that name, whose first byte is its `disable` switch. */
#define KX_QC_THRESHOLDS(X)                                                                                  \
    X(blackFrame, blackFrame.threshold, 0.98, "share",                                                       \
      "near-black share of the pixels from which a picture is black")                                        \
    X(whiteFrame, whiteFrame.threshold, 0.98, "share",                                                       \
      "near-white share of the pixels from which a picture is white")                                        \
    X(frozenFrame, frozenFrame.threshold, 0.002, "fraction of M",                                            \
      "mean luma change at or below which a picture is frozen")                                              \
    X(sceneChange, sceneChange.threshold, 10.0, "percent of M",                                              \
      "mean luma change from which a picture is a scene change")                                             \
    X(displacement, displacement.threshold, 0.35, "score",                                                   \
      "change that motion does not explain, from which a picture is displaced")                              \
    X(flashStep, flash.flashStep, 0.1, "fraction of M", "luma step of a flash")                              \
    X(flashAreaLimit, flash.flashAreaLimit, 0.25, "share",                                                   \
      "flashing share of the picture above which a flash is detected")                                       \
    X(patternAreaLimit, flash.patternAreaLimit, 0.6, "share",                                                \
      "strong-contrast share from which a pattern is detected")                                              \
    X(lineDropouts, lineDropouts.threshold, 0.005, "per row",                                                \
      "dark or bright lines that break from their neighbours")                                               \
    X(rowSpikes, rowSpikes.threshold, 0.005, "per row", "lines whose mean stands off the neighbours' mean")  \
    X(columnBanding, columnBanding.threshold, 0.08, "score", "vertical banding of the column profile")       \
    X(ringing, ringing.threshold, 0.18, "per strong edge", "strong edges followed by oscillation")           \
    X(stuckPixels, stuckPixels.threshold, 0.00001, "per pixel",                                              \
      "still black or white pixels in a contrasting neighbourhood")                                          \
    X(darkSpots, darkSpots.threshold, 0.00005, "per pixel", "still pixels darker than their neighbourhood")  \
    X(noise, noise.threshold, 0.2, "score", "fine texture and colour edges on flat areas")                   \
    X(blockiness, blockiness.threshold, 0.08, "score", "coding-block edges on the 8 and 16 pixel grids")     \
    X(repeatedLineCheck, repeatedLineCheck.threshold, 0.01, "per row", "lines equal to the line above")      \
    X(combing, combing.threshold, 0.02, "per sample", "interlace combing")                                   \
    X(stuckBlocks, stuckBlocks.threshold, 0.03, "score",                                                     \
      "unchanged textured blocks next to blocks that change")                                                \
    X(lumaImpulses, lumaImpulses.threshold, 0.0002, "per pixel", "isolated luma impulses")                   \
    X(chromaImpulses, chromaImpulses.threshold, 0.0002, "per chroma sample", "isolated colour spots")        \
    X(lumaLineErrors, lumaLineErrors.threshold, 0.001, "per row",                                            \
      "luma lines that stand off their neighbours")                                                          \
    X(chromaLineErrors, chromaLineErrors.threshold, 0.001, "per row",                                        \
      "chroma lines that stand off their neighbours")                                                        \
    X(fieldOrder, fieldOrder.threshold, 0.2, "score",                                                        \
      "lead of one field from which the field order is decided")                                             \
    X(changeSpike, changeSpike.ratioLimit, 2.5, "ratio",                                                     \
      "change against the recent mean from which it is a spike")

#define KX_QC_GROUPS(X)                                                                                      \
    X(luma, "luma statistics")                                                                               \
    X(cb, "Cb statistics")                                                                                   \
    X(cr, "Cr statistics")                                                                                   \
    X(lumaChange, "luma change from the previous picture")                                                   \
    X(cbChange, "Cb change from the previous picture")                                                       \
    X(crChange, "Cr change from the previous picture")                                                       \
    X(saturation, "saturation statistics")                                                                   \
    X(hue, "mean hue")                                                                                       \
    X(rgb, "R', G', B' statistics")                                                                          \
    X(rgbAll, "pooled R', G', B' statistics")                                                                \
    X(changePercent, "change in percent")                                                                    \
    X(repeatedLines, "count of lines equal to the line above")                                               \
    X(rangeViolations, "share of samples outside the code tolerances")                                       \
    X(lightLevel, "display light of PQ-coded luma")                                                          \
    X(changeMse, "mean squared change")                                                                      \
    X(changePsnr, "change as PSNR")                                                                          \
    X(stuckPixelCount, "count of stuck pixels")                                                              \
    X(borders, "black border rows and columns")                                                              \
    X(blackFrame, "black picture")                                                                           \
    X(whiteFrame, "white picture")                                                                           \
    X(colourBars, "colour bars")                                                                             \
    X(activeArea, "active area inside the borders")                                                          \
    X(detail, "edge share and mean gradient")                                                                \
    X(frozenFrame, "frozen picture")                                                                         \
    X(sceneChange, "scene change")                                                                           \
    X(sharpness, "softness, stability and coding-block score")                                               \
    X(displacement, "displacement not explained by motion")                                                  \
    X(blockinessLevel, "coding-block score")                                                                 \
    X(lumaLegalRange, "luma outside black..white")                                                           \
    X(flash, "photosensitive flashes and patterns")                                                          \
    X(lineDropouts, "line dropouts")                                                                         \
    X(rowSpikes, "row spikes")                                                                               \
    X(stuckPixels, "stuck pixels")                                                                           \
    X(darkSpots, "dark spots")                                                                               \
    X(blockiness, "blockiness")                                                                              \
    X(repeatedLineCheck, "repeated lines")                                                                   \
    X(combing, "interlace combing")                                                                          \
    X(stuckBlocks, "stuck blocks")                                                                           \
    X(noise, "noise")                                                                                        \
    X(columnBanding, "column banding")                                                                       \
    X(ringing, "ringing")                                                                                    \
    X(lumaImpulses, "luma impulses")                                                                         \
    X(chromaImpulses, "colour spots")                                                                        \
    X(lumaLineErrors, "luma line errors")                                                                    \
    X(chromaLineErrors, "chroma line errors")                                                                \
    X(fieldOrder, "field order")                                                                             \
    X(cadence, "cadence")                                                                                    \
    X(changeSpike, "change spikes")

KX_EXTERN_C_BEGIN

/* Analyses `frame` (a surface from kxCreateSurface), against `previousFrame` when it is not null,
 * and fills `record`. Layout 14 (v210) is measured with 10-bit levels, every other layout with
 * 8-bit levels; layouts 11 and 14 are read directly and large pictures are split over the
 * library's worker threads. Without a previous picture every check that compares with it keeps
 * its reset values. `reserved1` and `reserved2` are not used (pass 0).
 *
 * Returns 0 when the analysis ran. Returns -1 without touching the record for a null frame or
 * record, or a previousFrame whose layout, width or height differs from frame's; returns -1 after
 * the reset for a picture of zero width or height, and -1 when memory runs out or a worker thread
 * cannot be started (the record then holds partial results). Safe to call from several threads
 * at once with different records. */
KX_API int32_t kxqcVideoFrame(const KXDraw *frame, const KXDraw *previousFrame, QCRECORD *record,
                              uint32_t reserved1, uint32_t reserved2);

KX_EXTERN_C_END

/* The sequence interface (windows over successive pictures) and the format metadata check. */
#include "kxvideo/qc_metadata.h"
#include "kxvideo/qc_sequence.h"

#endif /* KXVIDEO_QC_H */
