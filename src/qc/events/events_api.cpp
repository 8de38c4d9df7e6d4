// The exports of the event layer. Every entry runs inside the one exception guard (core/guard.h),
// which turns an exception (out of memory) into the entry's documented failure value.
#include <cmath>
#include <cstring>
#include <new>

#include "core/guard.h"
#include "kxvideo/qc_events.h"
#include "qc/events/events_context.h"

struct kxqcEvents {
    kxv::qcev::EventContext ctx;
    // den must not be zero; kxqcEventsOpen checks this before it constructs the handle. The rate
    // is passed on twice: as a quotient for durations in seconds and as the exact pair of
    // integers.
    kxqcEvents(bool strict, uint32_t num, uint32_t den)
        : ctx(strict, static_cast<double>(num) / static_cast<double>(den)) {
        ctx.setRate(num, den);
    }
};

namespace {

// Result is named at each call, so that the failure value and what the body returns both convert
// to the return type of the export.
template <typename Result, typename Body>
Result guarded(Result failure, Body body) {
    KXV_GUARD_BEGIN
    return body();
    KXV_GUARD_END(failure)
}

} // namespace

using kxv::qcev::kinds;
using kxv::qcev::limitTable;

extern "C" KX_API int32_t kxqcEventKindInfo(uint32_t kind, const char **key, const char **label,
                                            uint32_t *severity) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (kind >= KXQC_EVENT_KIND_COUNT) return -1;
        // Each output is optional: a null pointer skips that value.
        if (key) *key = kinds()[kind].key;
        if (label) *label = kinds()[kind].label;
        if (severity) *severity = kinds()[kind].severity;
        return 0;
    });
}

extern "C" KX_API int32_t kxqcEventKindByKey(const char *key) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (!key) return -1;
        // The index found is the kind number the other exports take. The comparison is exact, case
        // included.
        for (uint32_t k = 0; k < KXQC_EVENT_KIND_COUNT; ++k)
            if (std::strcmp(kinds()[k].key, key) == 0) return static_cast<int32_t>(k);
        return -1;
    });
}

extern "C" KX_API uint32_t kxqcEventsLimitCount(void) {
    return guarded<uint32_t>(0u, [&]() -> uint32_t { return kxv::qcev::kLimitCount; });
}

extern "C" KX_API int32_t kxqcEventsLimitInfo(uint32_t index, KXQCLIMITINFO *info) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (!info || index >= kxv::qcev::kLimitCount) return -1;
        *info = limitTable()[index];
        return 0;
    });
}

extern "C" KX_API kxqcEvents *kxqcEventsOpen(const char *rules, uint32_t rateNum, uint32_t rateDen) {
    return guarded<kxqcEvents *>(nullptr, [&]() -> kxqcEvents * {
        if (rateNum == 0 || rateDen == 0) return nullptr;
        bool strict = false;
        // Null, an empty string and "broadcast" choose the same rules; a name that is neither of
        // the two known ones is refused, not replaced by the default.
        if (rules && *rules && std::strcmp(rules, "broadcast") != 0) {
            if (std::strcmp(rules, "strict") != 0) return nullptr;
            strict = true;
        }
        return new (std::nothrow) kxqcEvents(strict, rateNum, rateDen);
    });
}

extern "C" KX_API int32_t kxqcEventsSetLimit(kxqcEvents *ctx, const char *name, double value) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        const int32_t id = kxv::qcev::limitByName(name);
        // NaN and infinities are refused because limits go into comparisons and are converted to
        // picture counts. The range is not checked here: a duration of 1e300 seconds is accepted,
        // and frames() takes it as 2^53 pictures.
        if (!ctx || id < 0 || !std::isfinite(value)) return -1;
        ctx->ctx.limits.value[static_cast<size_t>(id)] = value;
        return 0;
    });
}

extern "C" KX_API int32_t kxqcEventsGetLimit(const kxqcEvents *ctx, const char *name, double *value) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        const int32_t id = kxv::qcev::limitByName(name);
        if (!ctx || id < 0 || !value) return -1;
        *value = ctx->ctx.limits.value[static_cast<size_t>(id)];
        return 0;
    });
}

extern "C" KX_API int32_t kxqcEventsLastGamutShare(const kxqcEvents *ctx, double *share) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        // push() sets the share to -1 before it judges a picture, so a negative value means that
        // the latest accepted picture was not measured, for example because it was blank or came
        // without a surface.
        if (!ctx || !share || ctx->ctx.lastGamutShare < 0) return -1;
        *share = ctx->ctx.lastGamutShare;
        return 0;
    });
}

extern "C" KX_API int32_t kxqcEventsLastPseFrame(const kxqcEvents *ctx, KXPseFrame *frame) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (!ctx || !frame) return -1;
        // Filled locally first, so the caller's structure stays untouched when there is nothing to
        // report.
        KXPseFrame f{};
        if (!ctx->ctx.lastPseFrame(f)) return -1;
        *frame = f;
        return 0;
    });
}

extern "C" KX_API int32_t kxqcEventsEnableKind(kxqcEvents *ctx, uint32_t kind, uint32_t enable) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (!ctx || kind >= KXQC_EVENT_KIND_COUNT) return -1;
        // The flag is tested when an event is emitted: events already queued stay, and a run that
        // began while its kind was off can still be reported if the kind is on when the run
        // closes. For stuck pixels the flag also stops the search itself.
        ctx->ctx.enabled[kind] = enable != 0;
        return 0;
    });
}

extern "C" KX_API int32_t kxqcEventsSetThreads(kxqcEvents *ctx, uint32_t threads) {
    if (!ctx) return -1;
    return guarded<int32_t>(-1, [&] {
        // A failed start of threads leaves the context usable: setThreads() stores the requested
        // number before it resizes the pool, so the fallback to 1 puts both back in step. The
        // caller still gets -1.
        try {
            ctx->ctx.setThreads(threads);
        } catch (...) {
            ctx->ctx.setThreads(1);
            return -1;
        }
        return 0;
    });
}

extern "C" KX_API int32_t kxqcEventsPush(kxqcEvents *ctx, const QCRECORD *record, uint64_t frameIndex,
                                         const KXDraw *frame, const KXDraw *previousFrame) {
    if (!ctx || !record) return -1;
    // Either picture may be null, but frameIndex must rise with each push: after 10, another 10 is
    // refused and 12 is accepted. The index is stored before the work starts, so a push that
    // failed with an exception can't be repeated with the same index.
    return guarded<int32_t>(-1, [&] { return ctx->ctx.push(*record, frameIndex, frame, previousFrame); });
}

extern "C" KX_API int32_t kxqcEventsAddFileEvent(kxqcEvents *ctx, uint32_t kind, uint64_t frameIndex,
                                                 const char *detail) {
    if (!ctx || kind >= KXQC_EVENT_KIND_COUNT) return -1;
    return guarded<int32_t>(-1, [&] {
        // Returns 0 even when the kind is disabled and the event is dropped. An event added before
        // kxqcEventsFinish is sorted in with the rest; one added later goes to the end of the
        // queue.
        ctx->ctx.addFileEvent(kind, frameIndex, detail);
        return 0;
    });
}

extern "C" KX_API int32_t kxqcEventsFinish(kxqcEvents *ctx) {
    if (!ctx) return -1;
    return guarded<int32_t>(-1, [&] {
        // A second call changes nothing and also returns 0; pushes after the first are refused.
        ctx->ctx.finish();
        return 0;
    });
}

extern "C" KX_API int32_t kxqcEventsNext(kxqcEvents *ctx, KXQCEVENT *event) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (!ctx || !event) return -1;
        // 0 means that the queue is empty now, not that the stream is done: events may be fetched
        // between pushes, but only those still queued at the finish are put in order of their
        // first frame.
        return ctx->ctx.next(*event) ? 1 : 0;
    });
}

extern "C" KX_API int32_t kxqcEventsClose(kxqcEvents *ctx) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        delete ctx;
        return 0;
    });
}

extern "C" KX_API uint32_t kxqcEventsMemoryFrames(const kxqcEvents *ctx) {
    return guarded<uint32_t>(0u, [&]() -> uint32_t {
        if (!ctx) return 0;
        const uint64_t n = ctx->ctx.memoryFrames();
        // Saturates instead of wrapping, so a huge memory is not reported as a small one.
        return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
    });
}

extern "C" KX_API int32_t kxqcEventsOpenSince(const kxqcEvents *ctx, uint64_t fromFrame,
                                              uint64_t *firstFrame) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        // Three answers: -1 when the question can't be answered, 0 when nothing is open, with
        // firstFrame left unwritten, and 1 with the frame stored.
        if (!ctx || !firstFrame || ctx->ctx.finished() || ctx->ctx.memoryFrames() == 0) return -1;
        uint64_t first = 0;
        if (!ctx->ctx.openSince(fromFrame, first)) return 0;
        *firstFrame = first;
        return 1;
    });
}

extern "C" KX_API int32_t kxqcEventsLastFieldOrder(const kxqcEvents *ctx, KXQCFIELDORDERFRAME *frame) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (!ctx || !frame) return -1;
        KXQCFIELDORDERFRAME f{};
        if (!ctx->ctx.lastFieldOrder(f)) return -1;
        *frame = f;
        return 0;
    });
}

extern "C" KX_API int32_t kxqcEventsPushFieldOrder(kxqcEvents *ctx, const KXQCFIELDORDERFRAME *frame) {
    if (!ctx || !frame) return -1;
    // The context's own result is handed on unchanged, unlike in the exports that return a fixed
    // 0.
    return guarded<int32_t>(-1, [&] { return ctx->ctx.pushFieldOrder(*frame); });
}
