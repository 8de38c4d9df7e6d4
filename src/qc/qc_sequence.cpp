#include "qc/qc_sequence.h"

#include "core/guard.h"
#include <algorithm>
#include <cstring>
#include <new>

namespace kxv::qc {

namespace {

constexpr double kSpikeDefaultRatio = 2.5;
constexpr double kSpikeFloor = 0.002; // smallest change that counts as a sample, and smallest mean

// Run and window limits of the three windowed checks.
struct WindowLimits {
    uint32_t run, window;
};
constexpr WindowLimits kFrozenLimits{3, 3}, kChangeLimits{1, 1}, kDisplacementLimits{3, 3};

void resetFlash(kxqcThreaded &ctx, QcFlashCheck &f) {
    ctx.flashIndex = ctx.flashFrames = ctx.lumaFlashCount = ctx.redFlashCount = 0;
    std::memset(ctx.lumaFlashRing, 0, sizeof ctx.lumaFlashRing);
    std::memset(ctx.redFlashRing, 0, sizeof ctx.redFlashRing);
    f.lumaFlashVerdict = f.redFlashVerdict = KX_QC_PASS;
    f.windowFrames = f.lumaFlashCount = f.redFlashCount = 0;
    f.flashRisk = 0.0;
}

void resetWindow(QcRunWindow &w, QcWindowCheck &b, WindowLimits limits) {
    w = QcRunWindow{};
    b.runVerdict = b.windowVerdict = KX_QC_PASS;
    b.runLength = b.windowFrames = b.windowCount = 0;
    b.runScore = b.windowScore = 0.0;
    b.runLimit = limits.run;
    b.windowLimit = limits.window;
}

void resetCadenceSpike(kxqcThreaded &ctx, QCRECORD &r) {
    ctx.history = QcCadenceSpikeState{};
    r.changeSpike.status = KX_QC_PASS;
    r.changeSpike.spikeCount = 0;
    r.changeSpike.windowSamples = 0;
    r.changeSpike.windowMean = r.changeSpike.ratio = r.changeSpike.score = 0.0;
    r.cadence.windowFrames = r.cadence.cadenceCycle = r.cadence.mismatchCount = 0;
    r.cadence.confidence = r.cadence.score = 0.0;
}

double ratioScore(uint32_t n, uint32_t limit) {
    return std::min(static_cast<double>(n) / static_cast<double>(limit), 1.0);
}

void updateFlash(kxqcThreaded &ctx, QcFlashCheck &f) {
    const uint8_t luma = f.lumaFlashStatus == KX_QC_DETECTED, red = f.redFlashStatus == KX_QC_DETECTED;
    const uint32_t i = ctx.flashIndex;
    if (ctx.flashFrames == kQcFlashWindow) {
        ctx.lumaFlashCount -= ctx.lumaFlashRing[i];
        ctx.redFlashCount -= ctx.redFlashRing[i];
    } else {
        ++ctx.flashFrames;
    }
    ctx.lumaFlashRing[i] = luma;
    ctx.redFlashRing[i] = red;
    ctx.lumaFlashCount += luma;
    ctx.redFlashCount += red;
    ctx.flashIndex = (i + 1) % kQcFlashWindow;

    f.windowFrames = ctx.flashFrames;
    f.lumaFlashCount = ctx.lumaFlashCount;
    f.redFlashCount = ctx.redFlashCount;
    f.lumaFlashVerdict = ctx.lumaFlashCount < 3 ? KX_QC_PASS : KX_QC_DETECTED;
    f.redFlashVerdict = ctx.redFlashCount < 3 ? KX_QC_PASS : KX_QC_DETECTED;
    f.flashRisk = std::max(ratioScore(ctx.lumaFlashCount, 3), ratioScore(ctx.redFlashCount, 3));
}

void updateWindow(QcRunWindow &w, QcWindowCheck &b, WindowLimits limits) {
    if (b.disable != 0) {
        resetWindow(w, b, limits);
        return;
    }
    const uint8_t d = b.status == KX_QC_DETECTED;
    if (w.frames == kQcFlashWindow)
        w.count -= w.ring[w.index];
    else
        ++w.frames;
    w.ring[w.index] = d;
    w.count += d;
    w.index = (w.index + 1) % kQcFlashWindow;
    w.run = d ? w.run + 1 : 0;

    b.runLength = w.run;
    b.windowFrames = w.frames;
    b.windowCount = w.count;
    b.runLimit = limits.run;
    b.windowLimit = limits.window;
    b.runVerdict = w.run < limits.run ? KX_QC_PASS : KX_QC_DETECTED;
    b.windowVerdict = w.count < limits.window ? KX_QC_PASS : KX_QC_DETECTED;
    b.runScore = ratioScore(w.run, limits.run);
    b.windowScore = ratioScore(w.count, limits.window);
}

// The field-repeat code of this picture enters the 12-picture cadence ring.
void updateCadenceRing(QcCadenceSpikeState &h, uint32_t code) {
    auto tally = [&h](uint32_t c, int32_t delta) {
        if (c == 1 || c == 2) h.singleFieldRepeats += static_cast<uint32_t>(delta);
        if (c == 3) h.frameRepeats += static_cast<uint32_t>(delta);
    };
    if (h.cadenceFrames == kQcCadenceWindow)
        tally(h.cadenceRing[h.cadenceIndex], -1);
    else
        ++h.cadenceFrames;
    h.cadenceRing[h.cadenceIndex] = static_cast<uint8_t>(code);
    tally(code, 1);
    h.cadenceIndex = (h.cadenceIndex + 1) % kQcCadenceWindow;
}

void decideCadence(QcCadenceSpikeState &h, const QCRECORD &r, QcCadenceCheck &c) {
    uint32_t cadence = KX_QC_CADENCE_NONE, cycle = 0;
    double confidence = 0.0;
    if (h.cadenceFrames >= 4) {
        if (h.frameRepeats >= 2) {
            cadence = KX_QC_CADENCE_REPEATED_FRAMES;
            cycle = 2;
            confidence = std::min(0.5 * h.frameRepeats, 1.0);
        } else if (h.singleFieldRepeats >= 2) {
            cadence = KX_QC_CADENCE_REPEATED_FIELDS;
            cycle = 5;
            confidence = std::min(h.singleFieldRepeats / 3.0, 1.0);
        } else if (h.frameRepeats == 0 && h.singleFieldRepeats == 0) {
            const uint32_t order = r.fieldOrder.fieldOrder;
            cadence = order == KX_QC_FIELD_ORDER_EVEN_FIRST || order == KX_QC_FIELD_ORDER_ODD_FIRST
                          ? KX_QC_CADENCE_INTERLACED
                          : KX_QC_CADENCE_PROGRESSIVE;
            cycle = 2;
            confidence = 0.75;
        }
    }
    if (c.expectedCadence != 0 && cadence != KX_QC_CADENCE_NONE && cadence != c.expectedCadence) {
        ++h.cadenceMismatches;
        cadence = KX_QC_CADENCE_MISMATCH;
        confidence = 1.0;
    }
    c.cadence = cadence;
    c.windowFrames = h.cadenceFrames;
    c.cadenceCycle = cycle;
    c.status = cadence != KX_QC_CADENCE_NONE ? KX_QC_DETECTED : KX_QC_PASS;
    c.confidence = c.score = confidence;
    c.mismatchCount = h.cadenceMismatches;
}

// The mean of the held change samples, summed oldest first. Summing the held samples afresh (12
// additions) makes the mean depend on them alone: a running sum would carry the rounding of every
// sample since the restart, so two runs that hold the same samples (a whole file and a segment of
// it started a little earlier) could disagree in the last bits.
double heldMean(const QcCadenceSpikeState &h) {
    const uint32_t n = h.spikeSamples;
    const uint32_t oldest = (h.spikeIndex + kQcCadenceWindow - n) % kQcCadenceWindow;
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i) sum += h.changeRing[(oldest + i) % kQcCadenceWindow];
    return sum / n;
}

void updateSpike(QcCadenceSpikeState &h, const QCRECORD &r, QcSpikeCheck &s) {
    const double v = s.difference;
    const double limit = s.ratioLimit > 0.0 ? s.ratioLimit : kSpikeDefaultRatio;
    const bool sceneChange = r.sceneChange.status == KX_QC_DETECTED,
               frozen = r.frozenFrame.status == KX_QC_DETECTED;
    double mean = 0.0, ratio = 0.0;
    bool spike = false;
    if (h.spikeSamples > 0) {
        mean = heldMean(h);
        if (h.spikeSamples >= 3 && mean >= kSpikeFloor) {
            ratio = v / mean;
            if (!sceneChange) spike = !frozen && ratio >= limit;
            if (spike) ++h.spikeCount;
        }
    }
    if (!spike && !sceneChange && !frozen && v >= kSpikeFloor) {
        if (h.spikeSamples < kQcCadenceWindow) ++h.spikeSamples;
        h.changeRing[h.spikeIndex] = v;
        h.spikeIndex = (h.spikeIndex + 1) % kQcCadenceWindow;
    }
    s.status = spike ? KX_QC_DETECTED : KX_QC_PASS;
    s.spikeCount = h.spikeCount;
    s.windowMean = mean;
    s.ratio = ratio;
    s.windowSamples = h.spikeSamples;
    s.score = ratio > 0.0 ? std::min(ratio / limit, 1.0) : 0.0;
}

} // namespace

void qcSequenceUpdate(kxqcThreaded &ctx, bool restart, QCRECORD &r) {
    if (restart) {
        resetFlash(ctx, r.flash);
        resetWindow(ctx.frozenWindow, r.frozenFrame, kFrozenLimits);
        resetWindow(ctx.changeWindow, r.sceneChange, kChangeLimits);
        resetWindow(ctx.displacementWindow, r.displacement, kDisplacementLimits);
        resetCadenceSpike(ctx, r);
        return;
    }
    if (r.flash.disable == 0) updateFlash(ctx, r.flash);
    updateWindow(ctx.frozenWindow, r.frozenFrame, kFrozenLimits);
    updateWindow(ctx.changeWindow, r.sceneChange, kChangeLimits);
    updateWindow(ctx.displacementWindow, r.displacement, kDisplacementLimits);

    const bool cadenceOn = r.cadence.disable == 0, spikeOn = r.changeSpike.disable == 0;
    if (!cadenceOn && !spikeOn) return;
    updateCadenceRing(ctx.history, r.cadence.fieldRepeat & 3u);
    if (cadenceOn) decideCadence(ctx.history, r, r.cadence);
    if (spikeOn) updateSpike(ctx.history, r, r.changeSpike);
}

} // namespace kxv::qc

kxqcThreaded::kxqcThreaded()
    : magic(kxv::qc::kQcSequenceMagic), size(sizeof(kxqcThreaded)), workerCount(0), flashIndex(0),
      flashFrames(0), lumaFlashCount(0), redFlashCount(0), lumaFlashRing{}, redFlashRing{}, frozenWindow{},
      changeWindow{}, displacementWindow{}, history{} {
    kxv::kxOSInitializeCriticalSection(&lock);
}

kxqcThreaded::~kxqcThreaded() {
    // No worker was started, so there is nothing to stop.
    kxv::kxOSDeleteCriticalSection(&lock);
}

extern "C" KX_API kxqcThreaded *kxqcThreadedOpen(void) {
    KXV_GUARD_BEGIN
    return new (std::nothrow) kxqcThreaded();
    KXV_GUARD_END(nullptr) // also a failing lock primitive
}

extern "C" KX_API int32_t kxqcThreadedVideoFrame(kxqcThreaded *ctx, const KXDraw *frame,
                                                 const KXDraw *previousFrame, QCRECORD *record,
                                                 uint32_t reserved1, uint32_t reserved2) {
    KXV_GUARD_BEGIN
    if (!ctx || !frame || !record) return -1;
    const int32_t rc = kxqcVideoFrame(frame, previousFrame, record, reserved1, reserved2);
    if (rc != 0) return rc;
    kxv::qc::qcSequenceUpdate(*ctx, previousFrame == nullptr, *record);
    return 0;
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t kxqcThreadedUpdate(kxqcThreaded *ctx, QCRECORD *record, uint32_t restart) {
    KXV_GUARD_BEGIN
    if (!ctx || !record) return -1;
    kxv::qc::qcSequenceUpdate(*ctx, restart != 0, *record);
    return 0;
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t kxqcThreadedClose(kxqcThreaded *ctx) {
    KXV_GUARD_BEGIN
    delete ctx;
    return 0;
    KXV_GUARD_END(-1)
}
