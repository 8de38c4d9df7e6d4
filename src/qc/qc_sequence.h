// Sequence quality control: the context behind kxqcThreadedOpen / kxqcThreadedVideoFrame /
// kxqcThreadedClose, with its flash rings, run windows, cadence ring and change-spike ring.
#pragma once

#include <cstdint>

#include "kxvideo/qc.h"
#include "kxvideo/qc_sequence.h"
#include "platform/sysutil/sysutil.h"

namespace kxv::qc {

constexpr uint32_t kQcSequenceMagic = 0xC0DECDDDu;
constexpr uint32_t kQcFlashWindow = 30;   // pictures of the flash and run windows
constexpr uint32_t kQcCadenceWindow = 12; // field-repeat codes and change samples held

// Run and window state of one windowed check.
struct QcRunWindow {
    uint32_t index;  // next ring position
    uint32_t frames; // pictures held, at most 30
    uint32_t count;  // detections held
    uint32_t run;    // consecutive detections ending with the latest picture
    uint8_t ring[kQcFlashWindow];
};

// Cadence and change-spike history, cleared as a whole when a sequence restarts.
struct QcCadenceSpikeState {
    uint32_t cadenceIndex;
    uint32_t cadenceFrames;
    uint32_t singleFieldRepeats; // held codes 1 or 2
    uint32_t frameRepeats;       // held codes 3
    uint32_t cadenceMismatches;  // pictures whose cadence differed from the expected one
    uint8_t cadenceRing[kQcCadenceWindow];
    uint32_t spikeIndex;
    uint32_t spikeSamples;
    uint32_t spikeCount; // spikes since the sequence restarted
    double changeRing[kQcCadenceWindow];
};

// Updates the context and the windowed verdicts of `record` after a successful per-picture
// analysis; `restart` for a picture without a previous one.
void qcSequenceUpdate(kxqcThreaded &ctx, bool restart, QCRECORD &record);

} // namespace kxv::qc

// The sequence context. Its destructor is its only virtual operation; deleting through it frees
// the memory. No worker threads are started: every call runs on the caller's thread.
struct kxqcThreaded {
    kxqcThreaded();
    virtual ~kxqcThreaded();
    kxqcThreaded(const kxqcThreaded &) = delete;
    kxqcThreaded &operator=(const kxqcThreaded &) = delete;

    uint32_t magic;
    uint32_t size;
    uint32_t workerCount; // always 0
    uint32_t flashIndex;
    uint32_t flashFrames;
    uint32_t lumaFlashCount;
    uint32_t redFlashCount;
    uint8_t lumaFlashRing[kxv::qc::kQcFlashWindow];
    uint8_t redFlashRing[kxv::qc::kQcFlashWindow];
    kxv::qc::QcRunWindow frozenWindow, changeWindow, displacementWindow;
    kxv::qc::QcCadenceSpikeState history;
    kxv::KXCriticalSection lock; // created and deleted with the context; no call takes it
};
