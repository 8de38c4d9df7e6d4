/* KXVideo host services: the small set of calls through which a host application sets up the
 * library's surroundings (log sink, configuration values, processor-feature mask) and asks for
 * its version. Each service is safe to call from any thread. */
#ifndef KXVIDEO_HOST_H
#define KXVIDEO_HOST_H

#include "kxvideo/types.h"

KX_EXTERN_C_BEGIN

/* Receives every log line of the library. `level` is one of KX_LOG_STATUS, KX_LOG_CAUTION,
 * KX_LOG_WARNING, KX_LOG_ERROR (the top two bits) or KX_LOG_TRACE for developer traces.
 * `line` is the fully formatted text, for example "WARNING(kxVideo): message\n"; traces are
 * handed over as formatted, without a prefix. The sink may be called from any thread. */
typedef void (*KXLogSink)(uint32_t level, const char *line, void *context);

/* Installs the log sink; null restores the default sink, which writes to standard error. */
KX_API void kxSetLogSink(KXLogSink sink, void *context);

/* Stores a configuration value that the library reads in place of its default. Values set here
 * take precedence over the INI file named by the environment variable KXVIDEO_CONFIG, whose
 * sections and names are the same ("[KQM\Internal0]" then "DefCompRateSize=100"; decimal or
 * 0x-prefixed hexadecimal). Returns 0, or -1 for a null or empty section or name.
 * "[KXVideo] Threads" caps the threads a call may use (0, the default: every processor the
 * process may run on); set it to 1 in each process when several processes share the machine,
 * one analysis each. The worker pool keeps the size it had at its first use. */
KX_API int32_t kxSetConfigDword(const char *section, const char *name, uint32_t value);

/* Processor features. The feature word has these bits (others are 0):
 *   bit 15 (0x00008000) SSE3        bit 19 (0x00080000) SSE4.1
 *   bit 20 (0x00100000) SSSE3       bit 21 (0x00200000) SSE4.2
 *   bit 22 (0x00400000) AVX usable  bit 23 (0x00800000) AVX2 and FMA usable (OS saves YMM state)
 *   bit 24 (0x01000000) AVX-512 F, BW, DQ and VL usable (OS saves ZMM state); kernels use it only
 *                       together with bit 23
 * The word the library uses is the detected set ANDed with a mask: kxSetCPUFeatureMask sets the
 * mask (0xFFFFFFFF, the default, keeps everything); the environment variable KXVIDEO_CPU_MASK
 * (decimal or 0x hexadecimal), read once at first use, gives the initial mask. Clearing bit 23
 * forces the SSE3 or portable variants of every kernel. */
#define KX_CPU_SSE3 0x00008000u
#define KX_CPU_SSE41 0x00080000u
#define KX_CPU_SSSE3 0x00100000u
#define KX_CPU_SSE42 0x00200000u
#define KX_CPU_AVX 0x00400000u
#define KX_CPU_AVX2 0x00800000u
#define KX_CPU_AVX512 0x01000000u
KX_API void kxSetCPUFeatureMask(uint32_t mask);
/* The feature word after the mask, as every kernel choice reads it. */
KX_API uint32_t kxGetCPUFeatureFlags(void);

/* Library version, "major.minor.patch". */
KX_API const char *kxGetVersion(void);

/* Loader entry kept for hosts that call it: does nothing and returns 1 for every reason. */
KX_API int32_t DllMain(void *module, uint32_t reason, void *reserved);

KX_EXTERN_C_END

/* Services added by the subsystems that need them. */
#include "kxvideo/host_surface.h"
#include "kxvideo/host_frames.h"
#include "kxvideo/host_codec.h"
#include "kxvideo/host_timecode.h"

#endif /* KXVIDEO_HOST_H */
