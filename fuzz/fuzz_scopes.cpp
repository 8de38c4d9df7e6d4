// The waveform, vectorscope and histogram on fuzzed frames of every format the scopes take (and
// others, which must be refused), with any line range. Both frames are exactly the documented
// rows long.
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "kxvideo/scopes.h"

namespace {

const uint32_t kFormats[] = {0, 0x32567579, 0x32767579, 0x55595659, 0x76323130, 0x59565955, 1};

size_t frameBytes(uint32_t format, uint32_t w, uint32_t h) {
    switch (format) {
    case 0:
        return size_t(4) * w * h;
    case 0x76323130:
        return size_t(16) * w / 6 * h;
    default:
        return size_t(2) * w * h;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kxv::fuzz::Input in(data, size);
    const uint32_t sf = in.pickFrom(kFormats), df = in.pickFrom(kFormats);
    const bool big = in.pick(8) == 0;
    const uint32_t w = in.take<uint16_t>() % (big ? 1920 : 200), h = in.take<uint16_t>() % (big ? 1080 : 120);
    uint32_t first = in.take<uint32_t>(), last = in.take<uint32_t>();
    if (in.pick(2)) first %= h + 2, last = in.pick(2) ? KX_SCOPE_ALL_LINES : last % (h + 2);
    std::vector<uint8_t> src(frameBytes(sf, w, h) + (w == 0 || h == 0)), dst(frameBytes(df, w, h) + (w == 0 || h == 0));
    in.fill(src.data(), src.size());
    switch (in.pick(4)) {
    case 0:
        vidtestWaveForm(src.data(), dst.data(), sf, df, w, h, 0, first, last);
        break;
    case 1:
        vidtestVectorScope(src.data(), dst.data(), sf, df, w, h, 0, first, last);
        break;
    case 2:
        vidtestHistogramEx(src.data(), dst.data(), sf, df, w, h, 0, first, last);
        break;
    default:
        vidtestHistogram(src.data(), dst.data(), sf, df);
        break;
    }
    return 0;
}
