/*
 * Supplies two tables of callbacks, one for a codec and one for a transcoder, whose behaviour is
 * driven by script objects that a test sets up. The context given at registration reaches open as
 * a CodecScript or TranscoderScript; later callbacks get back the handle that open returned,
 * append a Call to the script, then act as its fields say. A codec handle is a small heap object
 * pointing at its script, while a transcoder handle is the script itself, so a script must outlive
 * the handles opened on it.
 */
#include "convert_fixtures.h"

namespace kxtest {
namespace {

// Created by each successful open and deleted by close. Several instances may point at one script,
// and they then share its counters, held frames and call list.
struct Instance {
    CodecScript *script;
    uint32_t direction;
    uint32_t code;
};

// Copies no more than the frame's capacity and sets dataSize to the copied length, so an oversized
// scripted output is cut short without an error.
void emit(const std::vector<uint8_t> &bytes, DFRAME *out) {
    const size_t n = std::min<size_t>(bytes.size(), out->capacity);
    if (n) std::memcpy(out->data, bytes.data(), n);
    out->dataSize = uint32_t(n);
}

// The call is logged before refuseOpen is tested: a refused open shows up in calls but leaves
// opens unchanged, so opens can be compared with closes.
void *open(void *context, uint32_t direction, uint32_t fourcc, uint32_t formatFlags) {
    auto *s = static_cast<CodecScript *>(context);
    s->calls.push_back({"open", direction, formatFlags});
    if (s->refuseOpen) return nullptr;
    ++s->opens;
    return new Instance{s, direction, fourcc};
}

void close(void *codec) {
    auto *i = static_cast<Instance *>(codec);
    i->script->calls.push_back({"close"});
    ++i->script->closes;
    delete i;
}

// Works as a first-in, first-out queue. With hold 2, inputs A, B, C give empty, empty, A; calls
// with dataSize 0 then drain B and C.
int32_t convert(void *codec, DFRAME *in, DFRAME *out, uint32_t *) {
    CodecScript &s = *static_cast<Instance *>(codec)->script;
    s.calls.push_back({"convert", in->dataSize, in->frameFlags});
    s.convertFlags.push_back(in->frameFlags);
    // Failing calls use up an index too. They return before the input is queued and before out is
    // written.
    const int index = s.converts++;
    if (s.failAll || index == s.failOnConvert) return -1;
    if (in->dataSize) {
        const size_t n = s.outputBytes ? s.outputBytes : in->dataSize;
        std::vector<uint8_t> bytes(n);
        // The addition wraps at 8 bits: 254 with outputByte 3 becomes 1. The modulo repeats a
        // short input when outputBytes asks for more.
        for (size_t k = 0; k < n; ++k) bytes[k] = uint8_t(in->data[k % in->dataSize] + s.outputByte);
        s.held.push_back(std::move(bytes));
        if (s.held.size() > s.hold) {
            emit(s.held.front(), out);
            s.held.pop_front();
        } else {
            out->dataSize = 0;
        }
        return 0;
    }
    // Draining: one held frame per call; the last one only at the end of the stream.
    if (s.held.size() > 1 ||
        (s.held.size() == 1 && s.releaseLastAtEnd && (in->frameFlags & KX_FRAME_END_OF_STREAM))) {
        emit(s.held.front(), out);
        s.held.pop_front();
    } else {
        out->dataSize = 0;
    }
    return 0;
}

// The result differs from that of the neighbouring callbacks, 105 for item 5 against 7 from
// getItem or 11 from setPrivate, so a caller's return value shows which one answered.
int32_t setItem(void *codec, uint32_t item, uint32_t value) {
    static_cast<Instance *>(codec)->script->calls.push_back({"item", item, value});
    return int32_t(100 + item);
}

int32_t getItem(void *codec, uint32_t item, uint32_t *value) {
    static_cast<Instance *>(codec)->script->calls.push_back({"getitem", item});
    if (value) *value = 1000 + item;
    return 7;
}

int32_t setPrivate(void *codec, const void *data, uint32_t *bytes) {
    CodecScript &s = *static_cast<Instance *>(codec)->script;
    s.calls.push_back({"private", bytes ? *bytes : 0});
    s.lastPrivateBytes = bytes ? *bytes : 0;
    // Cleared first so that a short block is followed by zeros, not by bytes of an earlier call. A
    // longer block is cut to the struct, while lastPrivateBytes keeps the stated length.
    std::memset(&s.lastPrivate, 0, sizeof s.lastPrivate);
    if (data && bytes) std::memcpy(&s.lastPrivate, data, std::min<size_t>(*bytes, sizeof s.lastPrivate));
    return 11;
}

int32_t getPrivate(void *codec, void *data, uint32_t *bytes) {
    static_cast<Instance *>(codec)->script->calls.push_back({"getprivate", bytes ? *bytes : 0});
    // Fills the full length the caller states, so data must have room for *bytes.
    if (data && bytes) std::memset(data, 0xAB, *bytes);
    return 12;
}

int32_t colour(void *codec, uint32_t layout) {
    static_cast<Instance *>(codec)->script->calls.push_back({"colour", layout});
    return 13;
}

int32_t flags(void *codec, uint32_t f) {
    static_cast<Instance *>(codec)->script->calls.push_back({"flags", f});
    return 0;
}

int32_t avcc(void *codec, const KQMVIDEO *, const KQMVIDEO *) {
    static_cast<Instance *>(codec)->script->calls.push_back({"avcc"});
    return 14;
}

int32_t meta(void *codec, const void *) {
    static_cast<Instance *>(codec)->script->calls.push_back({"meta"});
    return 15;
}

// Initialised by position, so the order must match the members of KXCodecOps. colour and flags
// share a signature: exchanging them would still compile.
const KXCodecOps kOps = {sizeof(KXCodecOps), open,       close,  convert, setItem, getItem,
                         setPrivate,         getPrivate, colour, flags,   avcc,    meta};

// ---- transcoder ----------------------------------------------------------------------------

int32_t xCheck(void *context, const KQMVIDEO *, const KQMVIDEO *, uint32_t *mode) {
    *mode = static_cast<TranscoderScript *>(context)->mode;
    return 1;
}

void *xOpen(void *context, const KQMVIDEO *, const KQMVIDEO *, uint32_t f) {
    auto *s = static_cast<TranscoderScript *>(context);
    s->calls.push_back({"open", f});
    s->lastFlags = f;
    if (s->refuseOpen) return nullptr;
    ++s->opens;
    return s;
}

void xClose(void *x) {
    auto *s = static_cast<TranscoderScript *>(x);
    s->calls.push_back({"close"});
    ++s->closes;
}

int32_t xConvert(void *x, DFRAME **in, DFRAME **out, uint32_t value) {
    auto *s = static_cast<TranscoderScript *>(x);
    s->calls.push_back({"convert", value});
    const int index = s->converts++;
    // Throwing wins over dropInputOnCall and results for the same call; the index is already
    // counted, so a later call moves on to the next one.
    if (index == s->throwOnCall) {
        if (s->throwStd) throw std::runtime_error("transcoder failure");
        throw 42;
    }
    const int32_t r = size_t(index) < s->results.size() ? s->results[size_t(index)] : 0;
    // A dropped input is always paired with a failure: a scripted non-zero result is kept,
    // otherwise -5 is returned.
    if (index == s->dropInputOnCall) {
        *in = nullptr;
        return r ? r : -5;
    }
    if (r == 0) {
        const size_t n = std::min((*in)->dataSize, (*out)->capacity);
        // The copy is skipped for in-place conversion because memcpy must not be given overlapping
        // ranges; dataSize is still limited to the capacity.
        if (*in != *out && n) std::memcpy((*out)->data, (*in)->data, n);
        (*out)->dataSize = uint32_t(n);
    }
    return r;
}

int32_t xSetPrivate(void *x, const void *, uint32_t *bytes) {
    static_cast<TranscoderScript *>(x)->calls.push_back({"private", bytes ? *bytes : 0});
    return 21;
}
int32_t xGetPrivate(void *x, void *, uint32_t *bytes) {
    static_cast<TranscoderScript *>(x)->calls.push_back({"getprivate", bytes ? *bytes : 0});
    return 22;
}
int32_t xSetOption(void *x, uint32_t item, uint32_t value) {
    static_cast<TranscoderScript *>(x)->calls.push_back({"option", item, value});
    return 23;
}
int32_t xGetOption(void *x, uint32_t item, uint32_t *) {
    static_cast<TranscoderScript *>(x)->calls.push_back({"getoption", item});
    return 24;
}
int32_t xAvcc(void *x, const KQMVIDEO *, const KQMVIDEO *) {
    static_cast<TranscoderScript *>(x)->calls.push_back({"avcc"});
    return 25;
}
int32_t xMeta(void *x, const void *, uint32_t *bytes) {
    static_cast<TranscoderScript *>(x)->calls.push_back({"meta", bytes ? *bytes : 0});
    return 26;
}
int32_t xColour(void *x, uint32_t layout) {
    static_cast<TranscoderScript *>(x)->calls.push_back({"colour", layout});
    return 27;
}

const KXTranscoderOps kXOps = {sizeof(KXTranscoderOps),
                               xCheck,
                               xOpen,
                               xClose,
                               xConvert,
                               xSetPrivate,
                               xGetPrivate,
                               xSetOption,
                               xGetOption,
                               xAvcc,
                               xMeta,
                               xColour};

} // namespace

const KXCodecOps &scriptedCodecOps() {
    return kOps;
}
const KXTranscoderOps &scriptedTranscoderOps() {
    return kXOps;
}

} // namespace kxtest
