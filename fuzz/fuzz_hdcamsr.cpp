// hdcamsrCreate and hdcamsrGetNextFrame on arbitrary transport buffers; every pointer the
// parse records hold must lie in the buffer it came from.
//
// Input: [0..1] length of the first buffer, [2] advance count, then the first buffer and the
// second. KXV_FUZZ_WRITE_SEEDS=<dir> writes a seed corpus of transport buffers and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kxvideo/ancillary.h"
#include "seed_corpus.h"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "parse record points outside its buffer: %s\n", what);
        std::abort();
    }
}

bool within(const uint8_t *p, const uint8_t *buf, size_t size) {
    return p >= buf && p <= buf + size;
}

void checkRecord(const HdcamsrParse &r, const uint8_t *buf, size_t size) {
    if (!r.valid) return;
    check(r.buffer == buf, "buffer");
    for (const HdcamsrSlot &s : r.slots) {
        if (!s.data) continue;
        check(within(s.data, buf, size) && within(s.data + s.length, buf, size), "slot");
        check(within(s.payload, buf, size), "slot payload");
    }
    if (r.systemData)
        check(within(r.systemData, buf, size) && within(r.systemData + r.systemLength, buf, size), "system");
    check(r.frameCount <= 10, "frame count");
    for (uint32_t i = 0; i < r.frameCount; ++i) {
        const HdcamsrFrameRef &f = r.frames[i];
        check(f.size >= 0, "frame size");
        check(within(f.value, buf, size) && within(f.value + f.size, buf, size), "frame value");
        if (f.header)
            check(within(f.header, buf, size) && within(f.header + 1044, buf, size), "frame header");
        if (f.key) check(within(f.key + 16, buf, size), "frame key");
        check(f.kind >= 1 && f.kind <= 3, "frame kind");
    }
}

struct Builder {
    std::vector<uint8_t> b;
    explicit Builder(size_t n) : b(n, 0) {}
    void be32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    void entry(int i, uint32_t type, uint32_t a, uint32_t off, uint32_t len) {
        be32(4 + 16 * i, type);
        be32(8 + 16 * i, a);
        be32(12 + 16 * i, off);
        be32(16 + 16 * i, len);
    }
    size_t frame(size_t at, uint32_t v) {
        static const uint8_t key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                        0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00};
        std::memcpy(&b[at + 1024], key, 16);
        b[at + 1040] = 0x83;
        b[at + 1041] = static_cast<uint8_t>(v >> 16);
        b[at + 1042] = static_cast<uint8_t>(v >> 8);
        b[at + 1043] = static_cast<uint8_t>(v);
        return at + v + 1480;
    }
};

void writeSeeds(const char *dir) {
    // A buffer with slots, a system entry and a picture item of a continuation and two frames;
    // and a second buffer continuing it.
    Builder a(6000);
    a.be32(0, 4 + 16 * 4);
    a.entry(0, 32, 1, 80, 0x01000010u);
    a.entry(1, 0, 2, 96, 16);
    a.entry(2, 47, 3, 112, 8);
    const size_t first = 200 + 436 + 100;
    size_t at = a.frame(first, 200);
    at = a.frame(at, 200);
    a.entry(3, 64, 0, 200, static_cast<uint32_t>(at - 200));
    Builder b(3000);
    b.be32(0, 20);
    b.entry(0, 64, 1, 64, 2900);
    b.frame(64, 2000);
    for (int seed = 0; seed < 2; ++seed) {
        std::vector<uint8_t> input = {static_cast<uint8_t>(a.b.size() >> 8), static_cast<uint8_t>(a.b.size()),
                                      static_cast<uint8_t>(seed ? 11 : 0)};
        input.insert(input.end(), a.b.begin(), a.b.end());
        input.insert(input.end(), b.b.begin(), b.b.end());
        kxv::fuzz::writeSeedFile(std::string(dir) + "/seed" + std::to_string(seed), input);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kxv::fuzz::writeSeedsWhenAsked(writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const size_t split = std::min<size_t>(static_cast<size_t>(data[0]) << 8 | data[1], size - 3);
    // Each buffer in an allocation of exactly its size.
    std::vector<uint8_t> first(data + 3, data + 3 + split), second(data + 3 + split, data + size);

    HdcamsrParse *r = hdcamsrCreate(first.data(), static_cast<uint32_t>(first.size()), nullptr);
    if (r) {
        checkRecord(*r, first.data(), first.size());
        hdcamsrDelete(r);
    }
    HdcamsrParse given;
    if (hdcamsrCreate(second.data(), static_cast<uint32_t>(second.size()), &given))
        checkRecord(given, second.data(), second.size());

    HdcamsrSdti *pair = hdcamsrSDTICreate();
    if (!pair) return 0;
    pair->advanceCount = data[2];
    hdcamsrGetNextFrame(pair, first.data(), static_cast<uint32_t>(first.size()));
    checkRecord(pair->a, first.data(), first.size());
    hdcamsrGetNextFrame(pair, second.data(), static_cast<uint32_t>(second.size()));
    hdcamsrGetNextFrame(pair, nullptr, 0);
    hdcamsrSDTIRelease(pair);
    return 0;
}
