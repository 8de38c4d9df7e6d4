/* KXVideo: timecode and picture metadata carried in the picture or the transport.
 *
 * Timecodes are in the caller's form and timecode-format words are as documented in
 * kxvideo/host_timecode.h. */
#ifndef KXVIDEO_ANCILLARY_H
#define KXVIDEO_ANCILLARY_H

#include "kxvideo/host_timecode.h"
#include "kxvideo/types.h"

KX_EXTERN_C_BEGIN

/* ---- vertical-interval timecode (VITC) -------------------------------------------------------
 *
 * Layouts of the line:
 *   2  8-bit 4:2:2, bytes Cb Y Cr Y (2 bytes per pixel); only Y bytes are written and read
 *   3  three 8-bit components per pixel (black 16, white 192 in every byte)
 *   4, 5  four 8-bit components per pixel (black 8, white 248 in every byte)
 *   6  "v210", six pixels in 16 bytes; Y is written (64 / 768) and the chroma fields of every
 *      word written become 512
 *
 * The line image is 27 black samples then the 90 bits of the word (8 samples for even bits,
 * 7 for odd ones): 702 samples from the start of the line; later samples keep their values. */
#define KX_VITC_SAMPLES 702u

/* Writes the VITC word of `timecode` and `userBits` into the line at `line` and into the lines
 * 1, 3 and 4 below it. Lines are pixels x bytes-per-pixel apart ("v210": pixels rounded up to
 * a whole group of six, x 16 / 6). The drop-frame bit is set for tcFormat 4. Returns 1 when
 * written; 0 (nothing written) for a null line, a layout other than 2 to 6, fewer than 702
 * pixels or a timecode that is not valid for tcFormat. */
KX_API int32_t vitcEncode(uint8_t *line, uint32_t layout, uint32_t pixels, uint32_t timecode,
                          uint32_t userBits, uint32_t tcFormat);

/* Reads a VITC word from the `pixels` pixels of one line (for "v210", the 32-bit words holding
 * them) and stores its timecode (caller's form of *tcFormat) and user bits. Returns 1 for a
 * word with good sync bits and CRC, else 0. The user bits and the timecode are stored whenever
 * a word was read, even when its sync or CRC is wrong; the timecode is left unchanged when the
 * word's time is not valid for *tcFormat. Null pointers return 0. */
KX_API int32_t vitcDecode(const uint8_t *line, uint32_t layout, uint32_t pixels, uint32_t *timecodeOut,
                          uint32_t *userBitsOut, const uint32_t *tcFormat);

/* ---- film-transfer metadata packet (SMPTE RP 215) ------------------------------------------ */

/* The caller's film-transfer record, 920 bytes. The encoder reads the strings (null: absent);
 * the decoder replaces the strings it decodes with new ones, freeing the old ones, so a record
 * handed to rp215Decode must hold only null pointers or strings from an earlier decode.
 * rp215FreeRecord frees them. Of number1 to number3 only the low 8 bits travel, of number5 the
 * low 24. rateA, rateB, rateC are timecode-format words (0xFFFFFFFF: unset; rateA and rateB
 * also 0xFFFFFFFE), used to count frames of a wall-clock time. */
typedef struct FilmTransferRecord {
    char *label1;
    char *label2;
    char *label14;
    char *label5;
    char *label4;
    char *label6;
    char *label7;
    char *label3;
    char *label8;
    char *label9;
    char *label10;
    char *label11;
    char *label12;
    char *digitString;
    char *label13;
    uint32_t number1;
    uint32_t number2;
    uint32_t number3;
    uint32_t number4;
    uint32_t number5;
    uint32_t rateA;
    uint32_t rateB;
    uint32_t rateC;
    uint32_t number6;
    uint8_t reserved[764];
} FilmTransferRecord;

KX_STATIC_ASSERT(sizeof(FilmTransferRecord) == 920, "FilmTransferRecord size");
KX_STATIC_ASSERT(offsetof(FilmTransferRecord, label13) == 112, "FilmTransferRecord.label13");
KX_STATIC_ASSERT(offsetof(FilmTransferRecord, number1) == 120, "FilmTransferRecord.number1");
KX_STATIC_ASSERT(offsetof(FilmTransferRecord, rateA) == 140, "FilmTransferRecord.rateA");
KX_STATIC_ASSERT(offsetof(FilmTransferRecord, number6) == 152, "FilmTransferRecord.number6");

/* Word counts of one packet as written. */
#define KX_RP215_RAW_BYTES 888u  /* 222 big-endian 32-bit words, the word in bits 12 to 21 */
#define KX_RP215_V210_BYTES 600u /* 150 "v210" words: 37 groups of six Y samples, then 0x000 0x3FF 0x3FF */

/* Builds the packet of `frame` (timecodes, user bits, frame index, film words unless
 * KX_METADATA_NO_FILM_WORDS) and `film`, and writes it to `out`: "v210" layout for fourcc
 * "v210" (0x76323130 or 0x30313276), raw words for any other code. Returns 1, or 0 for a null
 * pointer or when a timecode is not valid for tcFormat (logged as a WARNING). */
KX_API int32_t rp215Encode(void *out, uint32_t tcFormat, uint32_t fourcc, const DFRAME *frame,
                           const FilmTransferRecord *film);

/* rp215Decode reads at most this many words from `in`, and usually far fewer: `in` must hold
 * them (zeros past the caller's data are fine). In bytes: raw 32768; "v210" 21848 (whole
 * groups: 21856); 8-bit 4:2:2 16386. */
#define KX_RP215_MAX_WORDS 8192u
#define KX_RP215_MAX_RAW_BYTES 32768u
#define KX_RP215_MAX_V210_BYTES 21856u
#define KX_RP215_MAX_YUV8_BYTES 16386u

/* Searches the word stream at `in` for the packet and decodes it into `frame` and `film`.
 * Readers by fourcc: "v210" (both byte orders) and "gbrg" read the Y samples of a "v210"
 * stream; "2vuy" (both byte orders) and "UYVY" read the Y bytes of a Cb Y Cr Y stream from the
 * second pixel on; any other code reads raw words. `reserved` is not used (pass 0).
 *
 * A copy of the packet (a 16-byte signature, the six header bytes and 468 bytes) goes to
 * rawOut when rawOut and rawSize are given and *rawSize (its capacity) is at least 512;
 * *rawSize then receives the end of the last block decoded. Packets with DID 0x44, SDID 0x04
 * are collected into rawOut, never past its capacity nor 4096 bytes; once 4096 bytes are held
 * the call returns 1 with *rawSize 4096. On other returns *rawSize receives the bytes of rawOut
 * in use (0 when the copy went to an internal buffer, and after an error).
 *
 * Returns 1 when the label blocks 16, 32 and 48 (or 17, 33 and 49) were found, else 0; errors
 * inside (an invalid timecode, no memory) are logged as a WARNING and return 0. Blocks 32 and
 * 48 are decoded only when they differ from the last ones decoded in the process, so a record
 * keeps them from packet to packet. */
KX_API int32_t rp215Decode(const void *in, uint32_t reserved, uint32_t fourcc, DFRAME *frame,
                           FilmTransferRecord *film, uint8_t *rawOut, uint32_t *rawSize);

/* Frees every string of the record (as rp215Decode allocates them) and sets the pointers to
 * null. A null record is ignored. */
KX_API void rp215FreeRecord(FilmTransferRecord *film);

/* ---- HDCAM-SR transport reader --------------------------------------------------------------
 *
 * A parse record indexes one transport buffer without copying it: its pointers point into the
 * caller's buffer and are valid only while the buffer is. */

typedef struct HdcamsrSlot {
    const uint8_t *data;    /* buffer + item offset */
    uint32_t type;          /* entry type, 32 to 47 */
    uint32_t paramA;        /* entry parameter A */
    const uint8_t *payload; /* data + 4 */
    uint32_t length;        /* low 24 bits of the length word */
    uint8_t lengthTop;      /* high 8 bits of the length word */
} HdcamsrSlot;

typedef struct HdcamsrFrameRef {
    const uint8_t *header;     /* 1024-byte frame header, or null (continuation) */
    const uint8_t *key;        /* 16-byte key, or null when not in this buffer */
    const uint8_t *value;      /* first value byte in this buffer */
    const uint8_t *valueLimit; /* value + 981996 for a keyed frame; value for a continuation */
    int32_t size;              /* value bytes in this buffer */
    uint32_t kind;             /* KX_HDCAMSR_* below */
} HdcamsrFrameRef;

#define KX_HDCAMSR_INCOMPLETE 1u   /* continues past this buffer, or last of 3+ and shorter */
#define KX_HDCAMSR_CONTINUATION 2u /* tail of a frame begun in the previous buffer */
#define KX_HDCAMSR_COMPLETE 3u

typedef struct HdcamsrParse {
    uint8_t valid;         /* 1 once a buffer was parsed */
    const uint8_t *buffer; /* start of the parsed buffer */
    uint32_t layout;       /* always 24 */
    HdcamsrSlot slots[16]; /* index = entry type - 32 */
    uint32_t systemType;   /* the system entry (type 0) */
    uint32_t systemParamA;
    const uint8_t *systemData;
    uint32_t systemLength;
    uint32_t frameCount; /* 0 to 10 */
    HdcamsrFrameRef frames[10];
} HdcamsrParse;

typedef struct HdcamsrSdti {
    HdcamsrParse a;
    HdcamsrParse b;
    uint8_t aFilled;
    uint8_t bFilled;
    uint32_t advanceCount; /* set by the caller; above 10 moves record b into record a */
} HdcamsrSdti;

KX_STATIC_ASSERT(sizeof(HdcamsrSlot) == 32, "HdcamsrSlot size");
KX_STATIC_ASSERT(offsetof(HdcamsrSlot, payload) == 16, "HdcamsrSlot.payload");
KX_STATIC_ASSERT(offsetof(HdcamsrSlot, lengthTop) == 28, "HdcamsrSlot.lengthTop");
KX_STATIC_ASSERT(sizeof(HdcamsrFrameRef) == 40, "HdcamsrFrameRef size");
KX_STATIC_ASSERT(offsetof(HdcamsrFrameRef, size) == 32, "HdcamsrFrameRef.size");
KX_STATIC_ASSERT(offsetof(HdcamsrFrameRef, kind) == 36, "HdcamsrFrameRef.kind");
KX_STATIC_ASSERT(offsetof(HdcamsrParse, buffer) == 8, "HdcamsrParse.buffer");
KX_STATIC_ASSERT(offsetof(HdcamsrParse, layout) == 16, "HdcamsrParse.layout");
KX_STATIC_ASSERT(offsetof(HdcamsrParse, slots) == 24, "HdcamsrParse.slots");
KX_STATIC_ASSERT(offsetof(HdcamsrParse, systemType) == 536, "HdcamsrParse.systemType");
KX_STATIC_ASSERT(offsetof(HdcamsrParse, systemData) == 544, "HdcamsrParse.systemData");
KX_STATIC_ASSERT(offsetof(HdcamsrParse, frameCount) == 556, "HdcamsrParse.frameCount");
KX_STATIC_ASSERT(offsetof(HdcamsrParse, frames) == 560, "HdcamsrParse.frames");
KX_STATIC_ASSERT(sizeof(HdcamsrParse) == 960, "HdcamsrParse size");
KX_STATIC_ASSERT(offsetof(HdcamsrSdti, b) == 960, "HdcamsrSdti.b");
KX_STATIC_ASSERT(offsetof(HdcamsrSdti, aFilled) == 1920, "HdcamsrSdti.aFilled");
KX_STATIC_ASSERT(offsetof(HdcamsrSdti, advanceCount) == 1924, "HdcamsrSdti.advanceCount");
KX_STATIC_ASSERT(sizeof(HdcamsrSdti) == 1928, "HdcamsrSdti size");

/* Parses the transport buffer (directory length L at position 0, 1 to 511; then 16-byte
 * entries: type, parameter A, offset, length, big-endian) into `record`, or into a new record
 * when `record` is null (free it with hdcamsrDelete). Nothing outside the `size` bytes is read:
 * entries, slots and frames that would lie outside are not recorded. Returns the record, or
 * null for a null buffer, a size below 4, L of 0 or above 511 (record untouched), L below 20
 * (a given record is zeroed) or no memory. */
KX_API HdcamsrParse *hdcamsrCreate(const uint8_t *buffer, uint32_t size, HdcamsrParse *record);

/* Frees a record allocated by hdcamsrCreate; returns 0. */
KX_API int32_t hdcamsrDelete(HdcamsrParse *record);

/* A new zeroed pair object, or null. */
KX_API HdcamsrSdti *hdcamsrSDTICreate(void);

/* Frees a pair object: 0, or -1 for null. */
KX_API int32_t hdcamsrSDTIRelease(HdcamsrSdti *pair);

/* Parses a buffer (when not null) into record a while a is not filled, else into record b.
 * When advanceCount is above 10, record b then moves into record a. Returns -1 for a null pair,
 * 1 while record a holds nothing, else 0. */
KX_API int32_t hdcamsrGetNextFrame(HdcamsrSdti *pair, const uint8_t *buffer, uint32_t size);

/* ---- burnt-in frame number ------------------------------------------------------------------
 *
 * Reads the 11-bit frame number burnt into the top rows of a picture of 32-bit B G R A pixels
 * (rows of `width` pixels, no padding): a yellow start mark, a sync track of alternating
 * yellow and dark cells and eleven data cells (yellow 1, most significant first), all scaled
 * with the width (1920 and more expected). Returns 0 to 2047, or -1 when no start mark is
 * found, the sync track is broken, the picture is narrower than its cells or shorter than its
 * cell rows, or pixels is null. */
KX_API int32_t kxIdentifyFrameNumber(const uint32_t *pixels, uint32_t height, uint32_t width);

KX_EXTERN_C_END

#endif /* KXVIDEO_ANCILLARY_H */
