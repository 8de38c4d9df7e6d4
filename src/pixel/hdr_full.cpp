// Full SDR-to-HDR conversion (BT.709 to BT.2020 with HLG or PQ) of 8-bit 4:2:2 and v210 lines:
// reading and writing the lines, the formula pixel pair by pixel pair, and the driver that
// answers repeated pairs from a memo and runs the fast path (hdr_fast.cpp) for the others.
#include <cstring>
#include <vector>

#include "pixel/hdr_lines.h"
#include "pixel/v210.h"

namespace kxv::pixel {

void readLine(const uint8_t *src, HdrLayout layout, int width, LineCodes &c) {
    if (layout == HdrLayout::Uyvy8) {
        for (ptrdiff_t j = 0; j < width / 2; ++j) {
            c.cb[j] = src[4 * j];
            c.y[2 * j] = src[4 * j + 1];
            c.cr[j] = src[4 * j + 2];
            c.y[2 * j + 1] = src[4 * j + 3];
        }
        return;
    }
    uint16_t f[12];
    for (ptrdiff_t g = 0; g < width / kV210GroupPixels; ++g) {
        unpackV210Group(src + g * kV210GroupBytes, f);
        for (int k = 0; k < 3; ++k) {
            c.cb[3 * g + k] = f[4 * k];
            c.y[6 * g + 2 * k] = f[4 * k + 1];
            c.cr[3 * g + k] = f[4 * k + 2];
            c.y[6 * g + 2 * k + 1] = f[4 * k + 3];
        }
    }
}

void writeLine(uint8_t *dst, HdrLayout layout, int width, const LineCodes &c) {
    if (layout == HdrLayout::Uyvy8) {
        for (ptrdiff_t j = 0; j < width / 2; ++j) {
            dst[4 * j] = static_cast<uint8_t>(c.cb[j]);
            dst[4 * j + 1] = static_cast<uint8_t>(c.y[2 * j]);
            dst[4 * j + 2] = static_cast<uint8_t>(c.cr[j]);
            dst[4 * j + 3] = static_cast<uint8_t>(c.y[2 * j + 1]);
        }
        return;
    }
    uint16_t f[12];
    for (ptrdiff_t g = 0; g < width / kV210GroupPixels; ++g) {
        for (int k = 0; k < 3; ++k) {
            f[4 * k] = c.cb[3 * g + k];
            f[4 * k + 1] = c.y[6 * g + 2 * k];
            f[4 * k + 2] = c.cr[3 * g + k];
            f[4 * k + 3] = c.y[6 * g + 2 * k + 1];
        }
        packV210Group(dst + g * kV210GroupBytes, f);
    }
}

NormTables::NormTables(const SampleRange &range, int codes) : luma(codes), chroma(codes) {
    for (int i = 0; i < codes; ++i) {
        luma[i] = normLuma(i, range);
        chroma[i] = normChroma(i, range);
    }
}

void convertLineExact(LineCodes &c, int width, const HdrParams &params, const SampleRange &range,
                      const NormTables &norm) {
    for (ptrdiff_t j = 0; j < width / 2; ++j) {
        const float cb = norm.chroma[c.cb[j]], cr = norm.chroma[c.cr[j]];
        const PixelHdr a = convertPixel(norm.luma[c.y[2 * j]], cb, cr, params, range);
        const PixelHdr b = convertPixel(norm.luma[c.y[2 * j + 1]], cb, cr, params, range);
        c.y[2 * j] = static_cast<uint16_t>(a.lumaCode);
        c.y[2 * j + 1] = static_cast<uint16_t>(b.lumaCode);
        c.cb[j] = static_cast<uint16_t>(pairChromaCode(a.cb, b.cb, range));
        c.cr[j] = static_cast<uint16_t>(pairChromaCode(a.cr, b.cr, range));
    }
}

bool fastPathUsable(const HdrParams &p) {
    // Luminances from 0.01 to 100000 cd/m2 keep every intermediate a normal float, which the
    // fast path's error bounds assume; anything else goes through the formula.
    const auto sane = [](float v) { return v >= 0.01f && v <= 100000.0f; };
    return sane(p.sdrWhite) && sane(p.hdrRef);
}

namespace {

// Results of recent pixel pairs, keyed by the pair's four input codes, which alone decide the
// pair's four output codes. Camera pictures repeat most pairs many times (flat and smooth
// areas), so a repeated pair costs one lookup; the others go through the fast path in a batch
// per line. Direct-mapped on a multiplicative hash; every entry holds a true result from the
// start (that of the all-zero pair), so a lookup needs no valid flag.
template <class Word>
class PairMemo {
  public:
    PairMemo(int64_t pairs, Word zeroResult) {
        // About 8 pairs an entry, and at most 512 KiB, so that the memo stays in a core's cache
        // (2^16 entries at 8 bits, 2^15 at 10).
        const int maxBits = sizeof(Word) == 4 ? 16 : 15;
        int bits = 10;
        while (bits < maxBits && (int64_t{1} << (bits + 3)) < pairs) ++bits;
        shift_ = 8 * static_cast<int>(sizeof(Word)) - bits;
        entries_.assign(size_t{1} << bits, Entry{0, zeroResult});
    }
    bool find(Word key, Word &value) const {
        const Entry &e = entries_[slot(key)];
        value = e.value;
        return e.key == key;
    }
    void put(Word key, Word value) { entries_[slot(key)] = {key, value}; }
    // Starts loading the entry of a key looked up soon: the table is larger than the first-level
    // cache, and a line's lookups are known in advance.
    void prefetch(Word key) const { __builtin_prefetch(&entries_[slot(key)]); }

  private:
    struct Entry {
        Word key, value;
    };
    size_t slot(Word key) const {
        const Word golden = sizeof(Word) == 4 ? Word(0x9E3779B1u) : Word(0x9E3779B97F4A7C15ull);
        return static_cast<size_t>(static_cast<Word>(key * golden) >> shift_);
    }
    int shift_;
    std::vector<Entry> entries_;
};

// How far ahead of its lookup a pair's memo entry is fetched.
constexpr int kPrefetchPairs = 16;

// The fast path with the pair memo. Each line is read whole before it is written, as the
// plain path does, so overlapping pictures give the same result.
//
// 8-bit: a pair is the four bytes Cb Y0 Cr Y1, its key and its result as one word.
void convertMemo8(const HdrPicture &pic, FastConverter &fast) {
    const int pairs = pic.width / 2;
    const uint32_t zeroKey = 0; // every code 0
    uint32_t zeroResult;
    fast.convertPairs(&zeroKey, &zeroResult, 1);
    PairMemo<uint32_t> memo(int64_t{pairs} * pic.height, zeroResult);
    std::vector<int> missAt(pairs + 1);
    std::vector<uint32_t> missKey(pairs + 1), missValue(pairs + 1);
    const size_t lineBytes = size_t(4) * pairs;
    std::vector<uint8_t> copy(lineBytes);
    for (int yy = 0; yy < pic.height; ++yy) {
        const uint8_t *in = pic.src + yy * pic.srcStride;
        uint8_t *out = pic.dst + yy * pic.dstStride;
        // Each pair is read before it is written, so the same line in place is safe; a line
        // that overlaps its output otherwise is read whole first.
        const auto at = [](const uint8_t *p) { return reinterpret_cast<uintptr_t>(p); };
        if (in != out && at(in) < at(out) + lineBytes && at(out) < at(in) + lineBytes) {
            std::memcpy(copy.data(), in, lineBytes);
            in = copy.data();
        }
        int misses = 0;
        // Without branches on the outcome, so that the lookups of many pairs overlap: every
        // pair's entry is written out, and a miss is listed (and overwritten below).
        for (int j = 0; j < pairs; ++j) {
            if (j + kPrefetchPairs < pairs) memo.prefetch(loadLE32(in + 4 * size_t(j + kPrefetchPairs)));
            const uint32_t key = loadLE32(in + 4 * size_t(j));
            uint32_t value;
            const bool hit = memo.find(key, value);
            storeLE32(out + 4 * size_t(j), value);
            missAt[misses] = j;
            missKey[misses] = key;
            misses += hit ? 0 : 1;
        }
        if (misses == 0) continue;
        fast.convertPairs(missKey.data(), missValue.data(), misses);
        for (int m = 0; m < misses; ++m) {
            storeLE32(out + 4 * size_t(missAt[m]), missValue[m]);
            memo.put(missKey[m], missValue[m]);
        }
    }
}

// v210: a group of four words holds three pairs; their keys (Cb, Y0, Cr, Y1 at 10 bits each)
// are cut straight from the words, and the results are packed straight back, so no line of
// separate codes is built. The keys of a line are all taken before its first word is written,
// so a line converted in place or into an overlapping line reads its own input.
void groupKeys(const uint8_t *group, uint64_t *keys) {
    const uint64_t w0 = loadLE32(group), w1 = loadLE32(group + 4), w2 = loadLE32(group + 8),
                   w3 = loadLE32(group + 12);
    keys[0] = (w0 & 0x3FFFFFFF) | (w1 & 0x3FF) << 30;
    keys[1] = (w1 >> 10 & 0xFFFFF) | (w2 & 0xFFFFF) << 20;
    keys[2] = (w2 >> 20 & 0x3FF) | (w3 & 0x3FF) << 10 | (w3 >> 10 & 0xFFFFF) << 20;
}
void packGroup(uint8_t *group, const uint64_t *v) {
    storeLE32(group, static_cast<uint32_t>(v[0] & 0x3FFFFFFF));
    storeLE32(group + 4, static_cast<uint32_t>(v[0] >> 30 | (v[1] & 0xFFFFF) << 10));
    storeLE32(group + 8, static_cast<uint32_t>(v[1] >> 20 | (v[2] & 0x3FF) << 20));
    storeLE32(group + 12, static_cast<uint32_t>((v[2] >> 10 & 0x3FF) | (v[2] >> 20) << 10));
}

void convertMemo10(const HdrPicture &pic, FastConverter &fast) {
    const int pairs = pic.width / 2, groups = pic.width / kV210GroupPixels;
    const uint64_t zeroKey = 0; // every code 0
    uint64_t zeroResult;
    fast.convertPairs(&zeroKey, &zeroResult, 1);
    PairMemo<uint64_t> memo(int64_t{pairs} * pic.height, zeroResult);
    std::vector<int> missAt(pairs + 1);
    std::vector<uint64_t> keys(pairs), values(pairs), missKey(pairs + 1), missValue(pairs + 1);
    for (int yy = 0; yy < pic.height; ++yy) {
        const uint8_t *in = pic.src + yy * pic.srcStride;
        for (int g = 0; g < groups; ++g) groupKeys(in + g * kV210GroupBytes, &keys[3 * size_t(g)]);
        int misses = 0;
        // As in the 8-bit loop: without branches on the outcome.
        for (int j = 0; j < pairs; ++j) {
            if (j + kPrefetchPairs < pairs) memo.prefetch(keys[j + kPrefetchPairs]);
            const bool hit = memo.find(keys[j], values[j]);
            missAt[misses] = j;
            misses += hit ? 0 : 1;
        }
        if (misses > 0) {
            for (int m = 0; m < misses; ++m) missKey[m] = keys[missAt[m]];
            fast.convertPairs(missKey.data(), missValue.data(), misses);
            for (int m = 0; m < misses; ++m) {
                values[missAt[m]] = missValue[m];
                memo.put(missKey[m], missValue[m]);
            }
        }
        uint8_t *out = pic.dst + yy * pic.dstStride;
        for (int g = 0; g < groups; ++g) packGroup(out + g * kV210GroupBytes, &values[3 * size_t(g)]);
    }
}

} // namespace

void convertFullExact(const HdrPicture &pic, HdrLayout layout, const HdrParams &params) {
    const SampleRange &range = rangeOf(layout);
    const NormTables norm(range, layout == HdrLayout::V210 ? 1024 : 256);
    LineCodes line(pic.width);
    for (int yy = 0; yy < pic.height; ++yy) {
        readLine(pic.src + yy * pic.srcStride, layout, pic.width, line);
        convertLineExact(line, pic.width, params, range, norm);
        writeLine(pic.dst + yy * pic.dstStride, layout, pic.width, line);
    }
}

void convertFull(const HdrPicture &pic, HdrLayout layout, const HdrParams &params, const HdrDsp &dsp) {
    if (!fastPathUsable(params)) {
        convertFullExact(pic, layout, params);
        return;
    }
    const NormTables norm(rangeOf(layout), layout == HdrLayout::V210 ? 1024 : 256);
    FastConverter fast(layout, params, norm, dsp);
    if (layout == HdrLayout::V210)
        convertMemo10(pic, fast);
    else
        convertMemo8(pic, fast);
}

} // namespace kxv::pixel
