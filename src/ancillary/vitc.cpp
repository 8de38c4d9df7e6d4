// VITC writer and reader over the five line layouts.
#include "ancillary/vitc.h"

#include "ancillary/v210.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "kxvideo/ancillary.h"
#include "platform/timecodelib/timecodelib.h"
#include "core/guard.h"

namespace kxv::vitc {
namespace {

// Fields of the word: first bit and width, least significant bit first.
struct Field {
    int first;
    int width;
};
constexpr Field kFrameUnits{2, 4}, kFrameTens{12, 2}, kSecondUnits{22, 4}, kSecondTens{32, 3};
constexpr Field kMinuteUnits{42, 4}, kMinuteTens{52, 3}, kHourUnits{62, 4}, kHourTens{72, 2};
constexpr int kUserGroupFirst[8] = {6, 16, 26, 36, 46, 56, 66, 76};
constexpr int kDropFrameBit = 14;
constexpr int kCrcFirst = 82;

void put(Word &w, Field f, uint32_t v) {
    for (int i = 0; i < f.width; ++i) setBit(w, f.first + i, static_cast<int>(v >> i));
}
uint32_t get(const Word &w, Field f) {
    uint32_t v = 0;
    for (int i = 0; i < f.width; ++i) v |= static_cast<uint32_t>(bit(w, f.first + i)) << i;
    return v;
}

// ---- line layouts ----

size_t linePitch(uint32_t layout, uint32_t pixels) {
    switch (layout) {
    case 2:
        return size_t{pixels} * 2;
    case 3:
        return size_t{pixels} * 3;
    case 4:
    case 5:
        return size_t{pixels} * 4;
    default:
        return (size_t{pixels} + 5) / 6 * 16; // whole groups, so every line starts on a word
    }
}

// Writers and readers of one sample, one instance per layout (4 and 5 share theirs).
template <uint32_t L>
void writeSample(uint8_t *line, uint32_t k, bool white) {
    if constexpr (L == 2) {
        line[2 * size_t{k} + 1] = white ? 192 : 16;
    } else if constexpr (L == 3) {
        std::memset(line + 3 * size_t{k}, white ? 192 : 16, 3);
    } else if constexpr (L == 4) {
        std::memset(line + 4 * size_t{k}, white ? 248 : 8, 4);
    } else {
        // Y of the pixel, and 512 in the chroma fields of its word. Words 1 and 3 of a group
        // hold two Y samples around one chroma field, words 0 and 2 one Y between two chroma.
        const V210Place at = v210YPlace(k);
        uint8_t *p = line + at.byteOffset;
        const bool twoLuma = at.shift != 10;
        const uint32_t chroma = twoLuma ? 512u << 10 : (512u | 512u << 20);
        const uint32_t keep = twoLuma ? (0x3FFu << (20 - at.shift)) | 0xC0000000u : 0xC0000000u;
        storeLE32(p, (loadLE32(p) & keep) | chroma | (white ? 768u : 64u) << at.shift);
    }
}

// True when sample k reads as dark: the Y byte, the mean of the first three bytes rounded
// down, or the 10-bit Y.
template <uint32_t L>
bool darkSample(const uint8_t *line, uint32_t k) {
    if constexpr (L == 2) {
        return line[2 * size_t{k} + 1] < 96;
    } else if constexpr (L == 3 || L == 4) {
        const uint8_t *p = line + L * size_t{k};
        return (p[0] + p[1] + p[2]) / 3 < 96;
    } else {
        const V210Place at = v210YPlace(k);
        return ((loadLE32(line + at.byteOffset) >> at.shift) & 0x3FF) < 384;
    }
}

// Calls f with the layout as a compile-time constant (5 is written and read as 4).
template <typename F>
auto withLayout(uint32_t layout, F &&f) {
    switch (layout) {
    case 2:
        return f(std::integral_constant<uint32_t, 2>{});
    case 3:
        return f(std::integral_constant<uint32_t, 3>{});
    case 4:
    case 5:
        return f(std::integral_constant<uint32_t, 4>{});
    default:
        return f(std::integral_constant<uint32_t, 6>{});
    }
}

constexpr int kMaxRuns = 100;

// Run lengths of dark and light from pixel 0, at most kMaxRuns. A light run that reaches the
// end of the line ends there; the trailing dark run is not recorded (the word starts out zero).
template <uint32_t L>
int runLengths(const uint8_t *line, uint32_t pixels, uint32_t *runs) {
    int count = 0;
    bool dark = darkSample<L>(line, 0);
    uint32_t lastChange = 0;
    for (uint32_t k = 1; k < pixels && count < kMaxRuns; ++k) {
        const bool d = darkSample<L>(line, k);
        if (d == dark) continue;
        runs[count++] = k - lastChange;
        lastChange = k;
        dark = d;
    }
    if (!dark && count < kMaxRuns && count > 0) runs[count++] = pixels - lastChange;
    return count;
}

// The line image: 27 black samples, then bit n over 8 samples (even n) or 7 (odd n), into the
// four lines. True when the level changed at least once.
template <uint32_t L>
bool render(uint8_t *line, size_t pitch, const Word &word) {
    uint8_t *const lines[4] = {line, line + pitch, line + 3 * pitch, line + 4 * pitch};
    bool changed = false, previous = false;
    uint32_t k = 0;
    auto emit = [&](bool white, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i, ++k)
            for (uint8_t *l : lines) writeSample<L>(l, k, white);
        changed |= white != previous;
        previous = white;
    };
    emit(false, kLeadSamples);
    for (int n = 0; n < kWordBits; ++n) emit(bit(word, n) != 0, (n & 1) ? 7 : 8);
    return changed;
}

} // namespace

uint8_t crc(const Word &w) {
    unsigned c = 0;
    for (int n = 0; n < kCrcFirst; ++n) c = (c >> 1) | (((static_cast<unsigned>(bit(w, n)) ^ c) & 1u) << 7);
    return static_cast<uint8_t>(c);
}

Word buildWord(const std::array<uint8_t, 4> &bcd, uint32_t userBits, bool dropFrame) {
    Word w{};
    for (int k = 0; k <= 8; ++k) setBit(w, 10 * k, 1); // sync pairs 1, 0
    put(w, kFrameUnits, bcd[0] & 0x0F);
    put(w, kFrameTens, bcd[0] >> 4);
    put(w, kSecondUnits, bcd[1] & 0x0F);
    put(w, kSecondTens, bcd[1] >> 4);
    put(w, kMinuteUnits, bcd[2] & 0x0F);
    put(w, kMinuteTens, bcd[2] >> 4);
    put(w, kHourUnits, bcd[3] & 0x0F);
    put(w, kHourTens, bcd[3] >> 4);
    for (int g = 0; g < 8; ++g) put(w, {kUserGroupFirst[g], 4}, userBits >> (4 * g));
    setBit(w, kDropFrameBit, dropFrame ? 1 : 0);
    put(w, {kCrcFirst, 8}, crc(w));
    return w;
}

Fields parseWord(const Word &w) {
    const uint32_t frames = get(w, kFrameUnits) + 10 * get(w, kFrameTens);
    const uint32_t seconds = get(w, kSecondUnits) + 10 * get(w, kSecondTens);
    const uint32_t minutes = get(w, kMinuteUnits) + 10 * get(w, kMinuteTens);
    const uint32_t hours = get(w, kHourUnits) + 10 * get(w, kHourTens);
    uint32_t user = 0;
    for (int g = 0; g < 8; ++g) user |= get(w, {kUserGroupFirst[g], 4}) << (4 * g);
    return {hours << 24 | minutes << 16 | seconds << 8 | frames, user};
}

Status readLine(const uint8_t *line, uint32_t layout, uint32_t pixels, Word &word) {
    word = Word{};
    if (layout < 2 || layout > 6) return Status::BadLayout;
    if (pixels == 0) return Status::TooFewRuns;
    uint32_t runs[kMaxRuns];
    const int runCount = withLayout(layout, [&](auto l) { return runLengths<l()>(line, pixels, runs); });
    if (runCount < 2) return Status::TooFewRuns;
    const uint32_t cell = runs[1]; // the first light run is the first sync bit
    if (cell < 4) return Status::NarrowCell;
    int bits = 0;
    for (int i = 1; i < runCount && bits < 128; ++i) {
        const uint32_t n = (runs[i] + 1) / (cell - 1);
        for (uint32_t b = 0; b < n && bits < 128; ++b, ++bits) setBit(word, bits, i & 1);
    }
    if (bits < 8) return Status::TooFewBits;
    for (int k = 0; k <= 8; ++k)
        if (bit(word, 10 * k) != 1 || bit(word, 10 * k + 1) != 0) return Status::BadSync;
    if (get(word, {kCrcFirst, 8}) != crc(word)) return Status::BadCrc;
    return Status::Ok;
}

} // namespace kxv::vitc

using namespace kxv;

extern "C" KX_API int32_t vitcEncode(uint8_t *line, uint32_t layout, uint32_t pixels, uint32_t timecode,
                                     uint32_t userBits, uint32_t tcFormat) {
    KXV_GUARD_BEGIN
    if (!line || layout < 2 || layout > 6 || pixels < vitc::kLineSamples) return 0;
    std::array<uint8_t, 4> bcd;
    try {
        bcd = tcToBcd(timecode, tcCodecWord(tcFormat, KX_TC_CODEC | KX_TC_VITC | KX_TC_BCD));
    } catch (const TimecodeError &) {
        return 0;
    }
    const vitc::Word word = vitc::buildWord(bcd, userBits, tcFormat == KX_TC_29_97_DF);
    const size_t pitch = vitc::linePitch(layout, pixels);
    const bool changed =
        vitc::withLayout(layout, [&](auto l) { return vitc::render<l()>(line, pitch, word); });
    return changed ? 1 : 0;
    KXV_GUARD_END(0)
}

extern "C" KX_API int32_t vitcDecode(const uint8_t *line, uint32_t layout, uint32_t pixels,
                                     uint32_t *timecodeOut, uint32_t *userBitsOut, const uint32_t *tcFormat) {
    KXV_GUARD_BEGIN
    if (!line || !timecodeOut || !userBitsOut || !tcFormat) return 0;
    vitc::Word word;
    const vitc::Status status = vitc::readLine(line, layout, pixels, word);
    if (status == vitc::Status::BadLayout || status == vitc::Status::TooFewRuns ||
        status == vitc::Status::NarrowCell || status == vitc::Status::TooFewBits)
        return 0;
    const vitc::Fields f = vitc::parseWord(word);
    *userBitsOut = f.userBits;
    try {
        *timecodeOut =
            tcFromPacked(f.packedTime, tcCodecWord(*tcFormat, KX_TC_CODEC | KX_TC_VITC | KX_TC_BINARY));
    } catch (const TimecodeError &) {
        return 0;
    }
    return status == vitc::Status::Ok ? 1 : 0;
    KXV_GUARD_END(0)
}
