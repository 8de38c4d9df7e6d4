/* KXVideo: shared records and conventions of the public interface.
 *
 * Every export is a plain C function. Status results are 0 on success and -1 (all bits set)
 * on a bad argument, an unknown format or a failure; count results are byte counts (0 when
 * nothing was done); boolean results are 0 or 1; handle results are pointers (null: none).
 * No exception ever leaves an export: out of memory and every other internal error give the
 * export's failure value. A pointer-and-stride argument whose stride is shorter than one line of
 * its format is refused before anything is read or written.
 */
#ifndef KXVIDEO_TYPES_H
#define KXVIDEO_TYPES_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define KX_API __declspec(dllexport)
#elif defined(__GNUC__)
#define KX_API __attribute__((visibility("default")))
#else
#define KX_API
#endif

#ifdef __cplusplus
#define KX_EXTERN_C_BEGIN extern "C" {
#define KX_EXTERN_C_END }
#else
#define KX_EXTERN_C_BEGIN
#define KX_EXTERN_C_END
#endif

#if defined(__GNUC__)
#define KX_EXTENSION __extension__
#else
#define KX_EXTENSION
#endif

/* A four-character code from its characters as written (most significant byte first):
 * KX_FOURCC('v','2','1','0') is 0x76323130. */
#define KX_FOURCC(a, b, c, d)                                                                          \
    ((uint32_t)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) |                       \
                ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))

/* Log level words (top two bits) handed to the log sink. Developer traces carry KX_LOG_TRACE. */
#define KX_LOG_STATUS 0x00000000u
#define KX_LOG_CAUTION 0x40000000u
#define KX_LOG_WARNING 0x80000000u
#define KX_LOG_ERROR 0xC0000000u
#define KX_LOG_TRACE 0x00000001u

/* hdrValid bits of DFRAME. */
#define KX_HDR_TRANSFER 0x0002u
#define KX_HDR_PRIMARY_RED 0x0020u
#define KX_HDR_PRIMARY_GREEN 0x0040u
#define KX_HDR_PRIMARY_BLUE 0x0080u
#define KX_HDR_WHITE_POINT 0x0100u
#define KX_HDR_MAX_LUMINANCE 0x0400u
#define KX_HDR_MIN_LUMINANCE 0x0800u
#define KX_HDR_MAX_CLL 0x1000u
#define KX_HDR_MAX_FALL 0x2000u

/* frameFlags bit: end of stream, a codec is to release the frames it holds. */
#define KX_FRAME_END_OF_STREAM 0x4u
/* metadataFlags bit: the frame carries no film words. */
#define KX_METADATA_NO_FILM_WORDS 0x8000u

/* Video-format record, 1428 bytes. The first eleven fields are a Windows bitmap information
 * header. Fields named reservedN belong to the host and are copied unchanged. */
typedef struct KQMVIDEO {
    uint32_t biSize;          /* 40, or 40 + bytes of privateData that are valid */
    int32_t biWidth;          /* pixels per line */
    int32_t biHeight;         /* lines; negative: top line first */
    uint16_t biPlanes;        /* 1 */
    uint16_t biBitCount;      /* bits per pixel of the layout */
    uint32_t biCompression;   /* four-character code of the layout or stream; 0 RGB, 3 RGB with masks */
    uint32_t biSizeImage;     /* bytes of one frame; 0 or 0xFFFFFFFF: unknown */
    uint32_t biXPelsPerMeter; /* not used by the library */
    uint32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
    uint8_t privateData[1024]; /* codec private data, biSize - 40 bytes valid */
    uint32_t auxFourcc;        /* second code; the library only clears it */
    uint32_t codecFourcc;      /* code of the compressed stream carried in this format */
    uint8_t reserved0[12];
    uint32_t rateScale;     /* frame-rate denominator */
    uint32_t rate;          /* frame-rate numerator */
    uint32_t encoderItem33; /* encoder item 33 when non-zero */
    uint8_t reserved1[4];
    uint32_t encoderItem21; /* encoder item 21 (1 when zero) */
    uint32_t maxFrameSize;  /* bytes the largest frame may need; 0 or 0xFFFFFFFF: unknown */
    uint32_t compRate;      /* encoder data rate, used when 1 to 10000 */
    uint32_t compRateSize;  /* encoder rate size */
    uint8_t reserved2[16];
    uint32_t gopLength;     /* group-of-pictures length; 0: default */
    uint32_t encoderItem34; /* encoder item 34 when non-zero */
    uint8_t reserved3[256];
    uint32_t stride;      /* bytes per line of the uncompressed layout */
    uint32_t formatFlags; /* bit 0x100 clear: codec field mode 2; set: 0 */
    uint8_t reserved4[8];
    uint32_t colourPrimaries;         /* ITU-T H.273: 1 BT.709, 5 BT.470 BG, 6 SMPTE 170M, 9 BT.2020 */
    uint32_t transferCharacteristics; /* 1 BT.709, 16 PQ, 18 HLG */
    uint32_t matrixCoefficients;      /* 1 BT.709, 5 BT.470 BG, 6 SMPTE 170M, 9 BT.2020 NCL */
    uint8_t reserved5[4];
} KQMVIDEO;

#pragma pack(push, 4)
/* Frame record, 8480 bytes, 4-byte packing. */
typedef struct DFRAME {
    uint8_t reserved0[28];
    uint32_t metadataFlags; /* KX_METADATA_NO_FILM_WORDS */
    uint8_t reserved1[4];
    uint32_t frameIndex; /* position of the frame in its stream */
    uint32_t timecode2;  /* second timecode, caller's timecode form */
    uint32_t userBits2;
    uint32_t timecode1; /* first timecode */
    uint32_t userBits1;
    uint8_t reserved2[16];
    uint32_t sourceFlags; /* set by the film-transfer decoder */
    uint8_t reserved3[8180];
    uint32_t hdrTransfer; /* H.273 transfer of the HDR signal: 16 PQ, 18 HLG */
    uint32_t matrixCoefficients;
    uint32_t transferCharacteristics;
    uint32_t colourPrimaries;
    /* Mastering-display primaries (red x, red y, green x, green y, blue x, blue y); the first
     * 12 bytes double as the film-transfer words, so a frame carries one or the other. */
    KX_EXTENSION union {
        double displayPrimaries[6];
        KX_EXTENSION struct {
            uint64_t filmWord;
            uint32_t filmWordExtra;
        };
    };
    double whitePoint[2];
    uint8_t reserved4[4];
    double maxDisplayLuminance; /* cd/m2 */
    double minDisplayLuminance;
    double maxContentLightLevel;      /* MaxCLL */
    double maxFrameAverageLightLevel; /* MaxFALL */
    uint32_t hdrValid;                /* KX_HDR_* bits */
    uint8_t reserved5[52];
    uint8_t *data;     /* pixel buffer */
    uint32_t capacity; /* bytes allocated at data */
    uint32_t dataSize; /* bytes of valid data; 0: no picture */
    uint8_t reserved6[8];
    uint32_t frameFlags; /* KX_FRAME_END_OF_STREAM */
    uint8_t reserved7[24];
} DFRAME;
#pragma pack(pop)

/* Offsets fixed by the interface; checked for C and C++ callers alike. */
#ifdef __cplusplus
#define KX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define KX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

KX_STATIC_ASSERT(sizeof(void *) == 8, "KXVideo is a 64-bit interface");
KX_STATIC_ASSERT(sizeof(KQMVIDEO) == 1428, "KQMVIDEO size");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, privateData) == 40, "KQMVIDEO.privateData");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, auxFourcc) == 1064, "KQMVIDEO.auxFourcc");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, codecFourcc) == 1068, "KQMVIDEO.codecFourcc");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, rateScale) == 1084, "KQMVIDEO.rateScale");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, rate) == 1088, "KQMVIDEO.rate");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, encoderItem33) == 1092, "KQMVIDEO.encoderItem33");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, encoderItem21) == 1100, "KQMVIDEO.encoderItem21");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, maxFrameSize) == 1104, "KQMVIDEO.maxFrameSize");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, compRate) == 1108, "KQMVIDEO.compRate");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, compRateSize) == 1112, "KQMVIDEO.compRateSize");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, gopLength) == 1132, "KQMVIDEO.gopLength");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, encoderItem34) == 1136, "KQMVIDEO.encoderItem34");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, stride) == 1396, "KQMVIDEO.stride");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, formatFlags) == 1400, "KQMVIDEO.formatFlags");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, colourPrimaries) == 1412, "KQMVIDEO.colourPrimaries");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, transferCharacteristics) == 1416, "KQMVIDEO.transferCharacteristics");
KX_STATIC_ASSERT(offsetof(KQMVIDEO, matrixCoefficients) == 1420, "KQMVIDEO.matrixCoefficients");

KX_STATIC_ASSERT(sizeof(DFRAME) == 8480, "DFRAME size");
KX_STATIC_ASSERT(offsetof(DFRAME, metadataFlags) == 28, "DFRAME.metadataFlags");
KX_STATIC_ASSERT(offsetof(DFRAME, frameIndex) == 36, "DFRAME.frameIndex");
KX_STATIC_ASSERT(offsetof(DFRAME, timecode2) == 40, "DFRAME.timecode2");
KX_STATIC_ASSERT(offsetof(DFRAME, userBits2) == 44, "DFRAME.userBits2");
KX_STATIC_ASSERT(offsetof(DFRAME, timecode1) == 48, "DFRAME.timecode1");
KX_STATIC_ASSERT(offsetof(DFRAME, userBits1) == 52, "DFRAME.userBits1");
KX_STATIC_ASSERT(offsetof(DFRAME, sourceFlags) == 72, "DFRAME.sourceFlags");
KX_STATIC_ASSERT(offsetof(DFRAME, hdrTransfer) == 8256, "DFRAME.hdrTransfer");
KX_STATIC_ASSERT(offsetof(DFRAME, matrixCoefficients) == 8260, "DFRAME.matrixCoefficients");
KX_STATIC_ASSERT(offsetof(DFRAME, transferCharacteristics) == 8264, "DFRAME.transferCharacteristics");
KX_STATIC_ASSERT(offsetof(DFRAME, colourPrimaries) == 8268, "DFRAME.colourPrimaries");
KX_STATIC_ASSERT(offsetof(DFRAME, displayPrimaries) == 8272, "DFRAME.displayPrimaries");
KX_STATIC_ASSERT(offsetof(DFRAME, filmWord) == 8272, "DFRAME.filmWord");
KX_STATIC_ASSERT(offsetof(DFRAME, filmWordExtra) == 8280, "DFRAME.filmWordExtra");
KX_STATIC_ASSERT(offsetof(DFRAME, whitePoint) == 8320, "DFRAME.whitePoint");
KX_STATIC_ASSERT(offsetof(DFRAME, maxDisplayLuminance) == 8340, "DFRAME.maxDisplayLuminance");
KX_STATIC_ASSERT(offsetof(DFRAME, minDisplayLuminance) == 8348, "DFRAME.minDisplayLuminance");
KX_STATIC_ASSERT(offsetof(DFRAME, maxContentLightLevel) == 8356, "DFRAME.maxContentLightLevel");
KX_STATIC_ASSERT(offsetof(DFRAME, maxFrameAverageLightLevel) == 8364, "DFRAME.maxFrameAverageLightLevel");
KX_STATIC_ASSERT(offsetof(DFRAME, hdrValid) == 8372, "DFRAME.hdrValid");
KX_STATIC_ASSERT(offsetof(DFRAME, data) == 8428, "DFRAME.data");
KX_STATIC_ASSERT(offsetof(DFRAME, capacity) == 8436, "DFRAME.capacity");
KX_STATIC_ASSERT(offsetof(DFRAME, dataSize) == 8440, "DFRAME.dataSize");
KX_STATIC_ASSERT(offsetof(DFRAME, frameFlags) == 8452, "DFRAME.frameFlags");

/* The block of per-frame metadata that conversions copy from frame to frame: 8376 bytes
 * from frameIndex on, ending 16 bytes before data. */
#define KX_DFRAME_METADATA_OFFSET 36u
#define KX_DFRAME_METADATA_BYTES 8376u

#endif /* KXVIDEO_TYPES_H */
