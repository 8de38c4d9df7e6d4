/* KXVideo host services: timecode form and translation.
 *
 * The caller's timecode form
 *   A timecode is the 32-bit BCD word 0xHHMMSSFF: hours in the top byte, then minutes, seconds
 *   and frames in the low byte, each byte two BCD digits (10:59:30:24 is 0x10593024). Labels are
 *   not checked against the drop-frame rule; a valid timecode has BCD digits 0 to 9, hours
 *   below 24, minutes and seconds below 60 and frames below the frame count of its format.
 *
 * The timecode-format word
 *   Its low byte names the rate; the frame count is the number of timecode frames per second
 *   (formats above 30 frames per second count frame pairs, as a VITC word must):
 *
 *     value  rate                                     frames  drop-frame  ms per frame
 *       0    unspecified (counted like 29.97)           30       no          34
 *       1    24 fps                                     24       no          42
 *       2    30 fps                                     30       no          34
 *       4    29.97 fps                                  30       yes         34
 *       8    29.97 fps                                  30       no          34
 *      16    23.976 fps                                 24       no          42
 *      32    59.94 fps, frame pairs                     30       no          34
 *      64    60 fps, frame pairs                        30       no          34
 *     128    25 fps                                     25       no          40
 *     132    50 fps, frame pairs                        25       no          40
 *      69    time of day from a wall clock              30       no          34
 *
 *   Any other low byte is unknown: translations fail and vidTCMsPerFrame returns 0. VITC sets
 *   its drop-frame flag for format 4 only. The library's codecs OR these bits into the word
 *   they hand over; a caller passes only the rate value:
 *
 *     0x00000200  KX_TC_BCD      the packed side is four BCD bytes: frames, seconds, minutes, hours
 *     0x00000400  KX_TC_BINARY   the packed side is 0xHHMMSSFF of plain numbers (units + 10 x tens)
 *     0x00001000  KX_TC_VITC     the call comes from the VITC codec
 *     0x00020000  KX_TC_RP215    the call comes from the film-transfer packet codec
 *     0x00100000  KX_TC_CODEC    the call comes from one of the library's codecs
 *
 *   KX_TC_BCD and KX_TC_BINARY choose the representation; setting both fails (the codecs drop
 *   them from the caller's word before adding their own). The three origin
 *   bits name the caller and do not change the result. The codecs use 0x101200 (VITC encoder,
 *   BCD out), 0x101400 (VITC decoder, plain numbers in), 0x120200 (film-transfer packet, BCD
 *   both ways) and 0x400 (wall-clock block, plain numbers in).
 *
 * Translations
 *   Translation 7 turns the caller's timecode into BCD bytes frames, seconds, minutes, hours
 *   (kxTimecodeToBCD). Translation 6 turns a packed time into the caller's form
 *   (kxTimecodeFromPacked). Both fail on an unknown format, a BCD digit above 9, a time out of
 *   range or frames at or beyond the frame count. Translation 7 followed by translation 6 with
 *   KX_TC_BCD gives back the timecode for every valid timecode of every format, and so do
 *   vitcEncode/vitcDecode and rp215Encode/rp215Decode. */
#ifndef KXVIDEO_HOST_TIMECODE_H
#define KXVIDEO_HOST_TIMECODE_H

#include "kxvideo/types.h"

#define KX_TC_UNSPECIFIED 0u
#define KX_TC_24 1u
#define KX_TC_30 2u
#define KX_TC_29_97_DF 4u
#define KX_TC_29_97 8u
#define KX_TC_23_976 16u
#define KX_TC_59_94_PAIRS 32u
#define KX_TC_60_PAIRS 64u
#define KX_TC_25 128u
#define KX_TC_50_PAIRS 132u
#define KX_TC_WALL_CLOCK 69u

#define KX_TC_BCD 0x00000200u
#define KX_TC_BINARY 0x00000400u
#define KX_TC_VITC 0x00001000u
#define KX_TC_RP215 0x00020000u
#define KX_TC_CODEC 0x00100000u

KX_EXTERN_C_BEGIN

/* Translation 7: writes the BCD bytes frames, seconds, minutes, hours of `timecode` to
 * bcdOut[0..3]. Returns 0, or -1 (bcdOut untouched) for a null bcdOut or an invalid timecode. */
KX_API int32_t kxTimecodeToBCD(uint32_t timecode, uint32_t tcFormat, uint8_t *bcdOut);

/* Translation 6: converts `packed` to the caller's form. With KX_TC_BCD in tcFormat `packed`
 * holds the BCD bytes frames, seconds, minutes, hours from its least significant byte up (the
 * little-endian reading of translation 7's bytes); otherwise it is 0xHHMMSSFF of plain numbers.
 * Returns 0, or -1 (*timecodeOut untouched) for a null pointer or an invalid time. */
KX_API int32_t kxTimecodeFromPacked(uint32_t packed, uint32_t tcFormat, uint32_t *timecodeOut);

/* Timecode frames per second of a format (the table above), 0 for an unknown format. */
KX_API uint32_t kxTimecodeFrameCount(uint32_t tcFormat);

/* Duration of one timecode frame of a format in whole milliseconds, rounded up, so that any
 * millisecond count below 1000 divided by it is a valid frame number. 0 for an unknown format. */
KX_API uint32_t vidTCMsPerFrame(uint32_t tcFormat);

KX_EXTERN_C_END

#endif /* KXVIDEO_HOST_TIMECODE_H */
