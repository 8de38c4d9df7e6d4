// Exports of the photosensitivity family. One guard turns any exception into the export's
// documented failure value.
#include <new>

#include "core/guard.h"
#include "kxvideo/pse.h"
#include "platform/textdraw/textdraw.h"
#include "pse/pse_analyser.h"
#include "pse/pse_rules.h"

// Puts a C interface over one analyser per context, with each body run inside the exception guard
// and null contexts answered before the analyser is reached. A context begins in kxPseOpen, takes
// pictures through either push call, and hands out the last frame, ranges and verdict until
// kxPseClose. Both push calls convert their input to a PictureSource and meet in Analyser::push.
// The coding stays beside the analyser because plane input needs its range flag on each push.
struct KXPse {
    kxv::pse::Analyser analyser;
    KXPseCoding coding{};
};

namespace {

// The library's one exception firewall (core/guard.h) around each export's body.
template <typename T, typename F>
T guarded(T failure, F &&body) {
    KXV_GUARD_BEGIN
    return body();
    KXV_GUARD_END(failure)
}

} // namespace

extern "C" KX_API int32_t kxPseRulesPreset(KXPseRules *rules, uint32_t preset) {
    return guarded<int32_t>(-1, [&] { return rules && kxv::pse::presetRules(*rules, preset) ? 0 : -1; });
}

extern "C" KX_API int32_t kxPseRulesSet(KXPseRules *rules, const char *name, double value) {
    return guarded<int32_t>(-1, [&] { return rules && kxv::pse::setRule(*rules, name, value) ? 0 : -1; });
}

extern "C" KX_API int32_t kxPseRulesGet(const KXPseRules *rules, const char *name, double *value) {
    return guarded<int32_t>(-1, [&] {
        // The lookup writes to a local, so the caller's value is left untouched when the name is
        // refused.
        double v = 0;
        if (!rules || !value || !kxv::pse::getRule(*rules, name, v)) return -1;
        *value = v;
        return 0;
    });
}

extern "C" KX_API const char *kxPseRulesName(uint32_t index) {
    return guarded<const char *>(nullptr, [&] { return kxv::pse::ruleName(index); });
}

extern "C" KX_API KXPse *kxPseOpen(const KXPseRules *rules, uint32_t frameRateNum, uint32_t frameRateDen,
                                   const KXPseCoding *coding) {
    return guarded<KXPse *>(nullptr, [&]() -> KXPse * {
        KXPseRules r;
        if (rules)
            r = *rules;
        else
            kxv::pse::presetRules(r, KX_PSE_RULES_ITU);
        // Without a coding the context takes SDR with the BT.709 matrix and zero in the other
        // fields.
        KXPseCoding c{KX_PSE_TRANSFER_SDR, KX_PSE_MATRIX_BT709, 0, 0, 0.0};
        if (coding) c = *coding;
        // Until release the unique_ptr owns the context, so a refused open or an exception frees
        // it. Afterwards the caller owns it and must give it to kxPseClose.
        auto ctx = std::make_unique<KXPse>();
        if (!ctx->analyser.open(r, frameRateNum, frameRateDen, c)) return nullptr;
        ctx->coding = c;
        return ctx.release();
    });
}

extern "C" KX_API int32_t kxPseSetThreads(KXPse *ctx, uint32_t threads) {
    return guarded<int32_t>(-1, [&] {
        if (!ctx) return -1;
        ctx->analyser.setThreads(threads);
        return 0;
    });
}

extern "C" KX_API int32_t kxPsePushSurface(KXPse *ctx, const KXDraw *surface) {
    return guarded<int32_t>(-1, [&] {
        kxv::pse::PictureSource src;
        if (!ctx || !surface || !kxv::pse::sourceFromSurface(surface, src)) return -1;
        return ctx->analyser.push(src) ? 0 : -1;
    });
}

extern "C" KX_API int32_t kxPsePushPlanes(KXPse *ctx, const KXPsePlanes *planes) {
    return guarded<int32_t>(-1, [&] {
        kxv::pse::PictureSource src;
        // The null tests must stay first, as the conversion in the same condition reads both
        // pointers.
        if (!ctx || !planes || planes->reserved != 0 ||
            !kxv::pse::sourceFromPlanes(*planes, ctx->coding.fullRange != 0, src))
            return -1;
        return ctx->analyser.push(src) ? 0 : -1;
    });
}

extern "C" KX_API int32_t kxPseGetFrame(const KXPse *ctx, KXPseFrame *frame) {
    return guarded<int32_t>(-1, [&] { return ctx && frame && ctx->analyser.lastFrame(*frame) ? 0 : -1; });
}

extern "C" KX_API int32_t kxPseNextRange(KXPse *ctx, KXPseRange *range) {
    return guarded<int32_t>(-1, [&] {
        if (!ctx || !range) return -1;
        // Three results: 1 when a range was delivered, 0 when there is none to deliver, -1 for a
        // null argument or an exception.
        return ctx->analyser.next(*range) ? 1 : 0;
    });
}

extern "C" KX_API int32_t kxPseFinish(KXPse *ctx) {
    return guarded<int32_t>(-1, [&] {
        if (!ctx) return -1;
        ctx->analyser.finish();
        return 0;
    });
}

extern "C" KX_API int32_t kxPseOpenSince(const KXPse *ctx, uint64_t *first) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        if (!ctx || !first) return -1;
        return ctx->analyser.openSince(*first) ? 1 : 0;
    });
}

extern "C" KX_API int32_t kxPseVerdict(const KXPse *ctx) {
    return guarded<int32_t>(-1, [&] { return ctx ? ctx->analyser.verdict() : -1; });
}

extern "C" KX_API void kxPseClose(KXPse *ctx) {
    guarded<int>(0, [&] {
        // Deleting null does nothing, so a null context needs no test. The 0 returned below only
        // satisfies guarded and is dropped.
        delete ctx;
        return 0;
    });
}
