// Lines of the SDR-to-HDR conversion as sample codes: luma per pixel, chroma per pair.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pixel/hdr_math.h"
#include "pixel/sdr_hdr.h"

namespace kxv::pixel {

struct LineCodes {
    std::vector<uint16_t> y, cb, cr;
    explicit LineCodes(int width) : y(width), cb(width / 2), cr(width / 2) {}
};

void readLine(const uint8_t *src, HdrLayout layout, int width, LineCodes &codes);
void writeLine(uint8_t *dst, HdrLayout layout, int width, const LineCodes &codes);

// Normalised value of every code of a layout.
struct NormTables {
    std::vector<float> luma, chroma;
    NormTables(const SampleRange &range, int codes);
};

// The formula for every pixel pair of a line, in place.
void convertLineExact(LineCodes &codes, int width, const HdrParams &params, const SampleRange &range,
                      const NormTables &norm);

// The fast path for pixel pairs given as words of their four codes, Cb Y0 Cr Y1 at 8 bits each
// (8-bit layout) or 10 bits each (v210); results in the same layout, the same as
// convertLineExact gives. `fastPathUsable` must hold for the parameters.
class FastConverter {
  public:
    FastConverter(HdrLayout layout, const HdrParams &params, const NormTables &norm, const HdrDsp &dsp);
    ~FastConverter();
    FastConverter(const FastConverter &) = delete;
    FastConverter &operator=(const FastConverter &) = delete;
    // Both keep the formula results they compute for later pairs.
    void convertPairs(const uint32_t *keys, uint32_t *values, int count); // 8-bit layout
    void convertPairs(const uint64_t *keys, uint64_t *values, int count); // v210
    struct State; // also read by the pair driver in hdr_fast.cpp

  private:
    std::unique_ptr<State> state_;
};

} // namespace kxv::pixel
