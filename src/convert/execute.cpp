// vidConvert: runs a plan on one frame, through the direct transcoder or through the decoder,
// scale and encoder stages with working frames from FrameHeap.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "convert/conversion.h"
#include "core/log.h"
#include "platform/frameheap/frameheap.h"
#include "platform/scalelib/scalelib.h"
#include "platform/sysutil/sysutil.h"
#include "core/guard.h"

namespace kxv::convert {
namespace {

constexpr uint32_t kFcc2vuy = 0x32767579;
constexpr uint32_t kSourceResetMask = 0x0F000000;

int32_t heapOp(uint32_t op, uint32_t size, DFRAME **frames, int line) {
    return DFrameMemTrace(op, size, kFrameRecordBytes, frames, kHeapTag, line);
}

bool swapBuffers(DFRAME *a, DFRAME *b) {
    DFRAME *pair[2] = {a, b};
    return heapOp(kFrameSwap, 0, pair, __LINE__) == 0;
}

bool freeFrame(DFRAME *f) {
    return heapOp(kFrameFree, 0, &f, __LINE__) == 0;
}

void copyMetadata(DFRAME *dst, const DFRAME *src) {
    std::memcpy(reinterpret_cast<uint8_t *>(dst) + KX_DFRAME_METADATA_OFFSET,
                reinterpret_cast<const uint8_t *>(src) + KX_DFRAME_METADATA_OFFSET, KX_DFRAME_METADATA_BYTES);
}

// Clears [offset, offset + bytes) of a frame's buffer, limited by its capacity.
void clearBytes(DFRAME *f, uint64_t offset, uint64_t bytes) {
    if (!f->data || offset >= f->capacity) return;
    std::memset(f->data + offset, 0, size_t(std::min<uint64_t>(bytes, f->capacity - offset)));
}

// Copies bytes into a frame's buffer at `offset`, limited by its capacity.
void putBytes(DFRAME *f, uint64_t offset, const uint8_t *src, uint64_t bytes) {
    if (!f->data || offset >= f->capacity) return;
    std::memcpy(f->data + offset, src, size_t(std::min<uint64_t>(bytes, f->capacity - offset)));
}

void setPictureSize(DFRAME *f, uint64_t bytes) {
    f->dataSize = uint32_t(std::min<uint64_t>(bytes, f->capacity));
}

// The two working frames of one call. A role may be absent (the stage mix has no such frame),
// present, or missing (it should exist but FrameHeap did not deliver it). Frames this call
// obtained from FrameHeap are freed when the call ends.
struct WorkFrames {
    DFRAME *mid = nullptr, *scaled = nullptr;
    bool midAbsent = false, scaledAbsent = false;
    bool midOwned = false, scaledOwned = false;

    bool midReal() const { return !midAbsent && mid; }
    bool scaledReal() const { return !scaledAbsent && scaled; }
    bool missing() const { return (!midAbsent && !mid) || (!scaledAbsent && !scaled); }

    void release(const char *midMessage, const char *scaledMessage) {
        if (scaledOwned && scaled && scaled != mid && !freeFrame(scaled)) logCaution(scaledMessage);
        if (midOwned && mid && !freeFrame(mid)) logCaution(midMessage);
        mid = scaled = nullptr;
        midAbsent = scaledAbsent = midOwned = scaledOwned = false;
    }
    ~WorkFrames() { release("Unable to free uncompressed", "Unable to free scale"); }
};

struct AllocMessages {
    const char *frameHeap; // FrameHeap reported failure (physical-frame heap asked)
    const char *localHeap; // the same for the local heap
    const char *noFrame;   // success reported without a frame
};

DFRAME *newFrame(bool physical, uint32_t bytes, const AllocMessages &m) {
    DFRAME *f = nullptr;
    if (heapOp(physical ? kFrameAllocPhysical : kFrameAllocLocal, bytes, &f, __LINE__) != 0) {
        logWarning(physical ? m.frameHeap : m.localHeap);
        return nullptr;
    }
    if (!f) logWarning(m.noFrame);
    return f;
}

// Moves `frame`'s buffer into a fresh working frame; `frame` gets the fresh, empty buffer.
DFRAME *takeOver(DFRAME *frame, bool physical, uint32_t bytes, const char *failure) {
    DFRAME *f = nullptr;
    if (heapOp(physical ? kFrameAllocPhysical : kFrameAllocLocal, bytes, &f, __LINE__) != 0 || !f) {
        logWarning(failure);
        return nullptr;
    }
    if (!swapBuffers(f, frame)) {
        logWarning(failure);
        freeFrame(f);
        return nullptr;
    }
    return f;
}

void setupStages(const VidConversion &p, DFRAME *in, DFRAME *out, WorkFrames &w) {
    const bool D = p.codecs[0], S = p.scaleStage == 1, E = p.codecs[1];
    const bool same = in == out;
    if (in->dataSize == 0 && !D) { // drain the encoder with the empty input
        w.midAbsent = w.scaledAbsent = true;
        return;
    }
    const uint32_t M = std::max({p.bufferSize, in->capacity, out->capacity});
    DFRAME *probe = in;
    const bool physical = heapOp(kFrameIsPhysical, 0, &probe, __LINE__) != 0;

    if (!D && !S && !E) {
        w.mid = in;
        w.scaled = out;
        if (!same && !swapBuffers(in, out)) {
            logWarning("Copy: Unable to swap uncompressed frame with input frame");
            const size_t n = std::min<size_t>(in->dataSize, out->capacity);
            if (n && in->data && out->data) std::memcpy(out->data, in->data, n);
            out->dataSize = uint32_t(n);
        }
    } else if (!D && !S && E) {
        w.midAbsent = true;
        w.scaled = in;
        if (same) {
            w.scaled = takeOver(out, physical, M, "Comp: Unable to swap uncompressed frame with input frame");
            w.scaledOwned = true;
        }
    } else if (!D && S && !E) {
        w.mid = in;
        w.scaled = out;
        if (same) {
            w.mid = takeOver(in, physical, M, "Scale: Unable to swap uncompressed frame with input frame");
            w.midOwned = true;
        }
    } else if (!D && S && E) {
        w.mid = in;
        w.scaled =
            newFrame(physical, M,
                     {"FrameHeap: Unable to allocate uncompressed frame for video scale/comp",
                      "LocalHeap: Unable to allocate uncompressed frame for video scale/comp",
                      "Scale/Comp: Unable to allocate uncompressed frame for video transcode == NULL"});
        w.scaledOwned = true;
    } else if (D && !S && !E) {
        w.scaledAbsent = true;
        w.mid = out;
        if (same) {
            w.mid = newFrame(physical, M,
                             {"FrameHeap: Unable to allocate uncompressed frame for video dcmp",
                              "LocalHeap: Unable to allocate uncompressed frame for video dcmp",
                              "Dcmp: Unable to allocate uncompressed frame for video transcode == NULL"});
            w.midOwned = true;
        }
    } else if (D && S && !E) {
        w.mid = newFrame(physical, M,
                         {"FrameHeap: Unable to allocate uncompressed frame for video dcmp/scale",
                          "LocalHeap: Unable to allocate uncompressed frame for video dcmp/scale",
                          "Dcmp/Scale: Unable to allocate uncompressed frame for video transcode == NULL"});
        w.midOwned = true;
        w.scaled = out;
    } else if (D && !S && E) {
        w.mid = newFrame(physical, M,
                         {"FrameHeap: Unable to allocate uncompressed frame for video comp/dcmp",
                          "LocalHeap: Unable to allocate uncompressed frame for video comp/dcmp",
                          "Comp/Dcmp: Unable to allocate uncompressed frame for video transcode == NULL"});
        w.midOwned = true;
        w.scaled = w.mid;
        w.scaledOwned = true;
    } else {
        w.mid = newFrame(
            physical, M,
            {"FrameHeap: Unable to allocate uncompressed frame for video transcode",
             "LocalHeap: Unable to allocate uncompressed frame for video transcode",
             physical ? "FrameHeap: Unable to allocate uncompressed frame for video transcode == NULL"
                      : "LocalHeap: Unable to allocate uncompressed frame for video transcode == NULL"});
        w.midOwned = true;
        if (!w.mid) return;
        const uint32_t big = std::max<uint32_t>(
            M, uint32_t(std::min<uint64_t>(
                   uint64_t(absHeight(p.target.biHeight)) * uint32_t(p.target.biWidth) * 4, 0xFFFFFFFFu)));
        w.scaled =
            newFrame(physical, big,
                     {"FrameHeap: Unable to allocate scale frame for video transcode",
                      "LocalHeap: Unable to allocate scale frame for video transcode",
                      physical ? "FrameHeap: Unable to allocate scale frame for video transcode == NULL"
                               : "LocalHeap: Unable to allocate scale frame for video transcode == NULL"});
        w.scaledOwned = true;
    }
}

// ---- transcoder path -----------------------------------------------------------------------

int32_t runTranscoder(VidConversion &p, DFRAME *in, DFRAME *out, uint32_t value) {
    XcodeHandle *x = p.transcoder;
    const bool resend = (p.source.formatFlags & kSourceResetMask) != 0;
    try {
        int32_t r = xcodeConvert(x, &in, &out, value);
        if (r == 0) return 0;
        if (!in || !out) {
            if (resend) {
                uint32_t n = p.source.biSize;
                xcodeSetPrivateData(x, &p.source, &n);
            }
            logStatus("xcode-translation error frame deleted");
            return r;
        }
        logStatus("xcode-translation failure");
        if (resend) {
            ErrOut("xcodeSetPrivateData %s %d", kTraceModule, __LINE__);
            uint32_t n = p.source.biSize;
            xcodeSetPrivateData(x, &p.source, &n);
            ErrOut("xcodeConvert %s %d", kTraceModule, __LINE__);
            r = xcodeConvert(x, &in, &out, value);
            if (r == 0) {
                logError("Private data reset xcode now working!");
                return 0;
            }
        }
        return r;
    } catch (const std::exception &) {
        ErrOut("xcode-translation exception %s %d", kTraceModule, __LINE__);
    } catch (...) {
        ErrOut("Error: xcode-translation exception ");
        logWarning("trans:Bad Translate");
    }
    return -1;
}

// ---- scale stage ---------------------------------------------------------------------------

// Copies `lines` lines of `lineBytes` from src (pitch srcPitch) into dst at line `top`, byte
// `left`, pitch dstPitch; everything limited by both buffers.
void placeLines(DFRAME *dst, size_t dstPitch, uint64_t top, uint64_t left, const DFRAME *src, size_t srcPitch,
                uint32_t lines, size_t lineBytes) {
    if (!src->data || !dst->data) return;
    for (uint32_t y = 0; y < lines; ++y) {
        const uint64_t from = uint64_t(y) * srcPitch;
        if (from + lineBytes > src->capacity) break;
        const uint64_t to = (top + y) * dstPitch + left;
        if (to + lineBytes > dst->capacity) break;
        std::memcpy(dst->data + to, src->data + from, lineBytes);
    }
}

bool scaleFrame(VidConversion &p, DFRAME *mid, DFRAME *scaled) {
    const KQMVIDEO &I = p.intermediate, &T = p.target;
    const uint32_t iw = uint32_t(I.biWidth), ih = absHeight(I.biHeight);
    const uint32_t tw = uint32_t(T.biWidth), th = absHeight(T.biHeight);
    const uint64_t targetBytes = uint64_t(th) * tw * 4;
    if (p.decodedLayout == kFcc2vuy) return kxscale_resizeYuvFast(mid, scaled, &I, &T) == 0;
    if (I.biCompression != 0) {
        const bool ok = kxscale_resizeYuvFast(mid, scaled, &I, &T) == 0;
        if (ok) copyMetadata(scaled, mid);
        return ok;
    }
    const float fx = float(tw) / float(iw), fy = float(th) / float(ih);
    const size_t iPitch = size_t(iw) * 4, tPitch = size_t(tw) * 4;

    if (tw == 1920 && th == 1080 && iw == 1440) {
        const uint32_t lines =
            uint32_t(std::min<uint64_t>({1080, mid->capacity / (1440 * 4), scaled->capacity / (1920 * 4)}));
        kxExpand_Width_RGB32(scaled->data, mid->data, lines, 1920, 1440);
        setPictureSize(scaled, targetBytes);
        return true;
    }
    if (fx > 1 && fy == 1) { // pillar box
        clearBytes(scaled, 0, scaled->capacity);
        if (uint64_t(T.stride) * th <= scaled->capacity)
            placeLines(scaled, T.stride, 0, uint64_t((tw - iw) / 2) * 4, mid, iPitch, ih, iPitch);
        setPictureSize(scaled, targetBytes);
        return true;
    }
    if (fy > 1 && fx == 1) { // letter box
        const uint32_t d = th - ih, h = d / 2;
        const uint32_t top = (ih == 480 && th == 512) ? 26 : (d > 32 ? h : 2 * h);
        clearBytes(scaled, 0, uint64_t(top) * tPitch);
        putBytes(scaled, uint64_t(top) * tPitch, mid->data,
                 std::min<uint64_t>(mid->dataSize, uint64_t(ih) * iPitch));
        // Everything below the picture is cleared (the bottom h lines, and an odd line left over).
        clearBytes(scaled, uint64_t(top + ih) * tPitch, uint64_t(th - top - ih) * tPitch);
        setPictureSize(scaled, targetBytes);
        return true;
    }
    if (iw == 640 && ih == 480 && tw == 1920 && th >= 480) {
        clearBytes(scaled, 0, scaled->capacity);
        placeLines(scaled, tPitch, (th - 480) / 2, uint64_t(1920 - 640) / 2 * 4, mid, iPitch, 480, iPitch);
        setPictureSize(scaled, targetBytes);
        return true;
    }
    if (fx <= 1 || fy <= 1) {
        if (kxscale_resizeRgb(mid, scaled, &I, &T) != 0) return false;
        copyMetadata(scaled, mid);
        return true;
    }
    if (kxscale_resizeRgb(mid, scaled, &I, &T) != 0) {
        clearBytes(scaled, 0, scaled->capacity);
        placeLines(scaled, tPitch, (th - ih) / 2, uint64_t((tw - iw) / 2) * 4, mid, iPitch, ih, iPitch);
        setPictureSize(scaled, targetBytes);
    }
    return true;
}

// Clears the lines a slightly taller target has beyond the source picture.
void padFrame(const VidConversion &p, DFRAME *t) {
    const KQMVIDEO &S = p.source, &T = p.target;
    const uint64_t sw = uint32_t(S.biWidth), sh = absHeight(S.biHeight), th = absHeight(T.biHeight);
    if (th > sh) clearBytes(t, sw * sh * 4, (th - sh) * sw * 4);
    setPictureSize(t, th * uint32_t(T.biWidth) * 4);
}

// ---- the chain -----------------------------------------------------------------------------

int32_t runStages(VidConversion &p, DFRAME *in, DFRAME *out, uint32_t value) {
    const bool S = p.scaleStage == 1;
    CodecHandle *decoder = p.codecs[0], *encoder = p.codecs[1];
    // Whether the caller's input carries a picture; the setup may move the input's buffer into a
    // working frame, after which the input record itself looks empty.
    const bool inputData = in->dataSize != 0;
    WorkFrames w;
    setupStages(p, in, out, w);
    if (w.missing() && inputData) {
        w.release("Unable to free uncompressed frame", "Unable to free scale frame");
        std::this_thread::sleep_for(std::chrono::milliseconds(125));
        setupStages(p, in, out, w);
    }
    if (w.missing()) return -1;

    if (w.midReal() && w.mid != in) copyMetadata(w.mid, in);
    if (w.scaledReal() && w.scaled != in && w.scaled != w.mid) copyMetadata(w.scaled, in);

    if (decoder) {
        bool run = true;
        if (in->dataSize == 0) {
            if (p.decoderPending == 0) {
                run = false;
            } else if (--p.decoderPending == 0) {
                in->frameFlags |= KX_FRAME_END_OF_STREAM;
            }
        } else if (p.decoderPending != 0) {
            in->frameFlags &= ~KX_FRAME_END_OF_STREAM;
        }
        if (!run && !encoder) {
            out->dataSize = 0; // nothing left inside the decoder
            return 0;
        }
        if (run) {
            if (codecConvert(decoder, in, w.mid, &value) != 0) {
                logWarning("trans:Bad Decompress 1");
                return -1;
            }
            if (in->dataSize == 0 && w.mid->dataSize == 0 && codecConvert(decoder, in, w.mid, &value) != 0)
                logWarning("trans:Bad Decompress 2");
            if (w.mid->dataSize == 0) { // the decoder holds the frame
                out->dataSize = 0;
                ++p.decoderPending;
                return 0;
            }
            if (!S && !encoder && in == out && w.mid != out) {
                if (!swapBuffers(out, w.mid)) {
                    logWarning("Scale: Unable to swap uncompressed frame with output frame");
                    return -1;
                }
            }
        }
    }

    if (S && w.midReal() && w.mid->dataSize != 0) {
        if (!scaleFrame(p, w.mid, w.scaled)) return -1;
    } else if (p.padLines == 1 && inputData) {
        padFrame(p, w.scaledReal() ? w.scaled : out);
    }

    if (encoder) {
        DFRAME *src = w.scaledReal() ? w.scaled : in;
        if (w.scaledReal()) w.scaled->frameFlags = in->frameFlags;
        if (!inputData && p.encoderPending) --p.encoderPending;
        if (codecConvert(encoder, src, out, &value) != 0) {
            logWarning("trans:Bad Compress");
            if (w.scaledReal() && w.scaled != in) {
                if (!swapBuffers(out, w.scaled)) logCaution("Swap fail after convert");
                if (w.scaledOwned) {
                    if (!freeFrame(w.scaled)) logCaution("Failed to free from convert");
                    if (w.mid == w.scaled) w.mid = nullptr;
                    w.scaled = nullptr;
                }
            }
            return -1;
        }
        if (out->dataSize == 0) {
            out->frameIndex = p.decoderPending + p.encoderPending;
            ++p.encoderPending;
        } else {
            out->frameIndex += p.decoderPending;
        }
    }
    return 0;
}

int32_t convertFrame(VidConversion *p, DFRAME *in, DFRAME *out, uint32_t value) {
    if (!in || !out) return p ? int32_t(p->bufferSize) : 0;
    const bool stages = p && (p->transcoder || p->codecs[0] || p->codecs[1] || p->codecs[2] ||
                              p->scaleStage == 1 || p->padLines == 1);
    if (!stages) {
        if (in == out) return 0;
        if (!swapBuffers(in, out)) {
            logWarning("VideoUtil swap memory failed in<->out");
            return -1;
        }
        return 0;
    }
    if (p->transcoder) return runTranscoder(*p, in, out, value);
    return runStages(*p, in, out, value);
}

} // namespace
} // namespace kxv::convert

extern "C" KX_API int32_t vidConvert(VidConversion *plan, DFRAME *in, DFRAME *out, uint32_t value) {
    KXV_GUARD_BEGIN
    return kxv::convert::convertFrame(plan, in, out, value);
    KXV_GUARD_END(-1)
}
