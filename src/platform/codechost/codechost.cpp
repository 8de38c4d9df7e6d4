// Codec registry and the calls on open codecs and transcoders.
#include "platform/codechost/codechost.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>
#include "core/guard.h"

namespace kxv {

struct CodecHandle {
    KXCodecOps ops;
    void *codec;
};

struct XcodeHandle {
    KXTranscoderOps ops;
    void *transcoder;
};

namespace {

struct CodecEntry {
    int32_t id;
    uint32_t direction;
    uint32_t fourcc;
    KXCodecOps ops;
    void *context;
};

struct XcodeEntry {
    int32_t id;
    uint32_t source;
    uint32_t target;
    KXTranscoderOps ops;
    void *context;
};

struct Registry {
    std::mutex mutex;
    // Host entries are searched newest first, then the built-in ones.
    std::vector<CodecEntry> hostCodecs, builtinCodecs;
    std::vector<XcodeEntry> hostXcodes, builtinXcodes;
    int32_t nextId = 1;
};

std::atomic<uint32_t> gOpenCount{0};

Registry &store() {
    static Registry &r = *new Registry; // lives for the whole process: codecs may close late
    return r;
}

// The built-in codecs are installed before the first lookup or host registration.
void ensureBuiltins() {
    static std::once_flag once;
    std::call_once(once, [] { registerBuiltinCodecs(); });
}

bool matches(uint32_t registered, uint32_t code) {
    return registered == KX_CODEC_ANY_FOURCC || registered == code;
}

// The entries that may serve a request, in the order they are to be asked.
std::vector<CodecEntry> codecCandidates(uint32_t direction, uint32_t fourcc) {
    ensureBuiltins();
    Registry &r = store();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<CodecEntry> out;
    for (auto it = r.hostCodecs.rbegin(); it != r.hostCodecs.rend(); ++it)
        if (it->direction == direction && matches(it->fourcc, fourcc)) out.push_back(*it);
    for (const auto &e : r.builtinCodecs)
        if (e.direction == direction && matches(e.fourcc, fourcc)) out.push_back(e);
    return out;
}

std::vector<XcodeEntry> xcodeCandidates(const KQMVIDEO *source, const KQMVIDEO *target) {
    ensureBuiltins();
    Registry &r = store();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<XcodeEntry> out;
    auto consider = [&](const XcodeEntry &e) {
        if (matches(e.source, source->biCompression) && matches(e.target, target->biCompression))
            out.push_back(e);
    };
    for (auto it = r.hostXcodes.rbegin(); it != r.hostXcodes.rend(); ++it) consider(*it);
    for (const auto &e : r.builtinXcodes) consider(e);
    return out;
}

// The transcoder entry that serves the pair, with its mode; false when none does.
bool findXcode(const KQMVIDEO *source, const KQMVIDEO *target, XcodeEntry &found, uint32_t &mode) {
    for (const auto &e : xcodeCandidates(source, target)) {
        uint32_t m = 0;
        if (!e.ops.check || e.ops.check(e.context, source, target, &m)) {
            found = e;
            mode = m;
            return true;
        }
    }
    return false;
}

} // namespace

int32_t registerCodec(uint32_t direction, uint32_t fourcc, const KXCodecOps *ops, void *context,
                      bool builtin) {
    if ((direction != kCodecDecoder && direction != kCodecEncoder) || !ops ||
        ops->structSize != sizeof(KXCodecOps) || !ops->open || !ops->convert || !ops->close)
        return -1;
    if (!builtin) ensureBuiltins();
    Registry &r = store();
    std::lock_guard<std::mutex> lock(r.mutex);
    const int32_t id = r.nextId++;
    (builtin ? r.builtinCodecs : r.hostCodecs).push_back({id, direction, fourcc, *ops, context});
    return id;
}

int32_t registerTranscoder(uint32_t sourceFourcc, uint32_t targetFourcc, const KXTranscoderOps *ops,
                           void *context, bool builtin) {
    if (!ops || ops->structSize != sizeof(KXTranscoderOps) || !ops->open || !ops->convert || !ops->close)
        return -1;
    if (!builtin) ensureBuiltins();
    Registry &r = store();
    std::lock_guard<std::mutex> lock(r.mutex);
    const int32_t id = r.nextId++;
    (builtin ? r.builtinXcodes : r.hostXcodes).push_back({id, sourceFourcc, targetFourcc, *ops, context});
    return id;
}

int32_t unregisterCodec(int32_t id) {
    ensureBuiltins();
    Registry &r = store();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.hostCodecs.begin(); it != r.hostCodecs.end(); ++it)
        if (it->id == id) {
            r.hostCodecs.erase(it);
            return 0;
        }
    for (auto it = r.hostXcodes.begin(); it != r.hostXcodes.end(); ++it)
        if (it->id == id) {
            r.hostXcodes.erase(it);
            return 0;
        }
    return -1;
}

uint32_t openCodecCount() {
    return gOpenCount.load();
}

// ---- transcoders ---------------------------------------------------------------------------

int32_t xcodeCheck(const KQMVIDEO *source, const KQMVIDEO *target, uint32_t *mode) {
    if (!source || !target) return 0;
    XcodeEntry e;
    uint32_t m = 0;
    if (!findXcode(source, target, e, m)) return 0;
    if (mode) *mode = m;
    return 1;
}

XcodeHandle *xcodeOpenFlags(const KQMVIDEO *source, const KQMVIDEO *target, uint32_t flags) {
    if (!source || !target) return nullptr;
    XcodeEntry e;
    uint32_t m = 0;
    if (!findXcode(source, target, e, m)) return nullptr;
    void *t = e.ops.open(e.context, source, target, flags);
    if (!t) return nullptr;
    auto *h = new (std::nothrow) XcodeHandle{e.ops, t};
    if (!h) { // the transcoder opened must not be left open
        e.ops.close(t);
        return nullptr;
    }
    ++gOpenCount;
    return h;
}

int32_t xcodeConvert(XcodeHandle *x, DFRAME **in, DFRAME **out, uint32_t value) {
    if (!x) return -1;
    return x->ops.convert(x->transcoder, in, out, value);
}

int32_t xcodeSetPrivateData(XcodeHandle *x, const void *data, uint32_t *byteCount) {
    if (!x) return -1;
    return x->ops.setPrivateData ? x->ops.setPrivateData(x->transcoder, data, byteCount) : 0;
}

int32_t xcodeGetPrivateData(XcodeHandle *x, void *data, uint32_t *byteCount) {
    if (!x || !x->ops.getPrivateData) return -1;
    return x->ops.getPrivateData(x->transcoder, data, byteCount);
}

int32_t xcodeSetCodecOption(XcodeHandle *x, uint32_t item, uint32_t value) {
    if (!x) return -1;
    return x->ops.setCodecOption ? x->ops.setCodecOption(x->transcoder, item, value) : 0;
}

int32_t xcodeGetCodecOption(XcodeHandle *x, uint32_t item, uint32_t *value) {
    if (!x || !x->ops.getCodecOption) return -1;
    return x->ops.getCodecOption(x->transcoder, item, value);
}

int32_t xcodesetHevcAvcc(XcodeHandle *x, const KQMVIDEO *source, const KQMVIDEO *target) {
    if (!x) return -1;
    return x->ops.setHevcAvcc ? x->ops.setHevcAvcc(x->transcoder, source, target) : 0;
}

int32_t xcodeSetMetaData(XcodeHandle *x, const void *block, uint32_t *byteCount) {
    if (!x) return -1;
    return x->ops.setMetaData ? x->ops.setMetaData(x->transcoder, block, byteCount) : 0;
}

int32_t xcodeSetCodecColorSpace(XcodeHandle *x, uint32_t layout) {
    if (!x) return -1;
    return x->ops.setColorSpace ? x->ops.setColorSpace(x->transcoder, layout) : 0;
}

void xcodeClose(XcodeHandle *x) {
    if (!x) return;
    x->ops.close(x->transcoder);
    delete x;
    --gOpenCount;
}

// ---- codecs --------------------------------------------------------------------------------

CodecHandle *kxcodecOpen(uint32_t direction, uint32_t fourcc, uint32_t formatFlags, uint32_t) {
    const uint32_t dir = direction & 0xFF;
    for (const auto &e : codecCandidates(dir, fourcc)) {
        void *c = e.ops.open(e.context, dir, fourcc, formatFlags);
        if (!c) continue;
        auto *h = new (std::nothrow) CodecHandle{e.ops, c};
        if (!h) { // the codec opened must not be left open
            e.ops.close(c);
            return nullptr;
        }
        ++gOpenCount;
        return h;
    }
    return nullptr;
}

int32_t codecSetItem(CodecHandle *c, uint32_t item, uint32_t value) {
    if (!c) return -1;
    return c->ops.setItem ? c->ops.setItem(c->codec, item, value) : 0;
}

int32_t codecGetItem(CodecHandle *c, uint32_t item, uint32_t *value) {
    if (!c || !c->ops.getItem) return -1;
    return c->ops.getItem(c->codec, item, value);
}

int32_t codecSetPrivateData(CodecHandle *c, const void *data, uint32_t *byteCount) {
    if (!c) return -1;
    return c->ops.setPrivateData ? c->ops.setPrivateData(c->codec, data, byteCount) : 0;
}

int32_t codecGetPrivateData(CodecHandle *c, void *data, uint32_t *byteCount) {
    if (!c || !c->ops.getPrivateData) return -1;
    return c->ops.getPrivateData(c->codec, data, byteCount);
}

int32_t codecSetColorSpace(CodecHandle *c, uint32_t layout) {
    if (!c) return -1;
    return c->ops.setColorSpace ? c->ops.setColorSpace(c->codec, layout) : 0;
}

int32_t codecSetFlags(CodecHandle *c, uint32_t flags) {
    if (!c) return -1;
    return c->ops.setFlags ? c->ops.setFlags(c->codec, flags) : 0;
}

int32_t codecsetHevcAvcc(CodecHandle *c, const KQMVIDEO *source, const KQMVIDEO *target) {
    if (!c) return -1;
    return c->ops.setHevcAvcc ? c->ops.setHevcAvcc(c->codec, source, target) : 0;
}

int32_t codecSetMetaData(CodecHandle *c, const void *block) {
    if (!c) return -1;
    return c->ops.setMetaData ? c->ops.setMetaData(c->codec, block) : 0;
}

int32_t codecConvert(CodecHandle *c, DFRAME *in, DFRAME *out, uint32_t *value) {
    if (!c || !in || !out) return -1;
    return c->ops.convert(c->codec, in, out, value);
}

void kxcodecClose(CodecHandle *c) {
    if (!c) return;
    c->ops.close(c->codec);
    delete c;
    --gOpenCount;
}

int vidIsOurRGB(const KQMVIDEO *format) {
    return format && format->biCompression == 0 && format->biBitCount == 32 ? 1 : 0;
}

} // namespace kxv

extern "C" KX_API int32_t kxRegisterCodec(uint32_t direction, uint32_t fourcc, const KXCodecOps *ops,
                                          void *context) {
    KXV_GUARD_BEGIN
    return kxv::registerCodec(direction, fourcc, ops, context, false);
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t kxRegisterTranscoder(uint32_t sourceFourcc, uint32_t targetFourcc,
                                               const KXTranscoderOps *ops, void *context) {
    KXV_GUARD_BEGIN
    return kxv::registerTranscoder(sourceFourcc, targetFourcc, ops, context, false);
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t kxUnregisterCodec(int32_t registrationId) {
    KXV_GUARD_BEGIN
    return kxv::unregisterCodec(registrationId);
    KXV_GUARD_END(-1)
}
