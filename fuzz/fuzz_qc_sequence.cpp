// The sequence context over a run of fuzzed pictures (sizes that change inside the run, pictures
// with and without a previous one, fuzzed record patches), and the metadata check on any format
// record and expectation.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "kxvideo/host_surface.h"
#include "kxvideo/qc.h"
#include "kxvideo/qc_metadata.h"
#include "kxvideo/qc_sequence.h"

namespace {

void metadata(kxv::fuzz::Input &in) {
    KQMVIDEO video;
    std::memset(&video, 0, sizeof video);
    video.biWidth = in.take<int32_t>();
    video.biHeight = in.take<int32_t>();
    video.biBitCount = in.take<uint16_t>();
    video.biCompression = in.take<uint32_t>();
    video.codecFourcc = in.take<uint32_t>();
    video.rate = in.take<uint32_t>();
    video.rateScale = in.take<uint32_t>();
    video.colourPrimaries = in.take<uint32_t>();
    video.transferCharacteristics = in.take<uint32_t>();
    video.matrixCoefficients = in.take<uint32_t>();
    const QCMETAEXPECT expected = in.take<QCMETAEXPECT>();
    QCMETARESULT result;
    kxqcCheckVideoMetadata(in.pick(8) ? &video : nullptr, in.pick(8) ? &expected : nullptr, &result);
}

void sequence(kxv::fuzz::Input &in) {
    kxqcThreaded *ctx = kxqcThreadedOpen();
    if (!ctx) return;
    std::vector<uint8_t> previous;
    uint32_t prevW = 0, prevH = 0;
    for (uint32_t frames = 1 + in.pick(6); frames > 0; --frames) {
        const uint32_t w = 1 + in.pick(64), h = 1 + in.pick(48);
        const uint32_t rowBytes = (w + 1) / 2 * 4;
        std::vector<uint8_t> pixels(size_t(rowBytes) * h);
        in.fill(pixels.data(), pixels.size());
        QCRECORD record;
        std::memset(&record, 0, sizeof record);
        uint8_t *bytes = reinterpret_cast<uint8_t *>(&record);
        for (uint32_t n = in.pick(8); n > 0; --n) bytes[in.take<uint16_t>() % sizeof record] = uint8_t(in.byte());
        KXDraw *cur = kxCreateSurface(KX_SURFACE_UYVY, w, h, rowBytes, pixels.data());
        KXDraw *prev = !previous.empty() && in.pick(4)
                           ? kxCreateSurface(KX_SURFACE_UYVY, prevW, prevH, (prevW + 1) / 2 * 4, previous.data())
                           : nullptr;
        kxqcThreadedVideoFrame(ctx, cur, prev, &record, 0, 0);
        kxReleaseSurface(prev);
        kxReleaseSurface(cur);
        previous = std::move(pixels);
        prevW = w;
        prevH = h;
    }
    kxqcThreadedClose(ctx);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kxv::fuzz::Input in(data, size);
    if (in.pick(2))
        metadata(in);
    else
        sequence(in);
    return 0;
}
