// HDCAM-SR transport reader: directory, slots, system entry, picture frames, truncated and
// lying directories, and the pair object.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kxvideo/ancillary.h"

namespace {

constexpr uint8_t kKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                              0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00};

// A transport buffer under construction; multi-byte numbers are big-endian.
struct Transport {
    std::vector<uint8_t> buf;
    explicit Transport(size_t size) : buf(size, 0x11) {}
    void be32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) buf.at(at + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    void directory(uint32_t length) { be32(0, length); }
    void entry(int i, uint32_t type, uint32_t paramA, uint32_t offset, uint32_t length) {
        be32(4 + 16 * i, type);
        be32(8 + 16 * i, paramA);
        be32(12 + 16 * i, offset);
        be32(16 + 16 * i, length);
    }
    // A frame whose header starts at `at`: header, key, long-form length of V, value, 436
    // bytes. Returns where the next frame's header starts.
    size_t frame(size_t at, uint32_t v) {
        std::memcpy(&buf.at(at + 1024), kKey, 16);
        buf.at(at + 1040) = 0x83;
        buf.at(at + 1041) = static_cast<uint8_t>(v >> 16);
        buf.at(at + 1042) = static_cast<uint8_t>(v >> 8);
        buf.at(at + 1043) = static_cast<uint8_t>(v);
        return at + v + 1480;
    }
    const uint8_t *at(size_t offset) const { return buf.data() + offset; }
    uint32_t size() const { return static_cast<uint32_t>(buf.size()); }
};

struct Parsed {
    HdcamsrParse *p;
    explicit Parsed(const Transport &t) : p(hdcamsrCreate(t.buf.data(), t.size(), nullptr)) {}
    ~Parsed() { hdcamsrDelete(p); }
};

void expectFrame(const HdcamsrFrameRef &f, const Transport &t, size_t header, int32_t size, uint32_t kind) {
    EXPECT_EQ(f.header, t.at(header));
    EXPECT_EQ(f.key, t.at(header + 1024));
    EXPECT_EQ(f.value, t.at(header + 1044));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(f.valueLimit),
              reinterpret_cast<uintptr_t>(t.at(header + 1044)) + 981996);
    EXPECT_EQ(f.size, size);
    EXPECT_EQ(f.kind, kind);
}

TEST(Hdcamsr, DirectoryOfFifteenEntriesFillsSlots) {
    Transport t(1024);
    t.directory(256); // (256 - 4) / 16 = 15 entries
    for (int i = 0; i < 15; ++i) t.entry(i, 32 + i, 100 + i, 300 + 16 * i, 0x80000000u | (8 + i));
    Parsed r(t);
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.p->valid, 1);
    EXPECT_EQ(r.p->buffer, t.at(0));
    EXPECT_EQ(r.p->layout, 24u);
    for (int i = 0; i < 15; ++i) {
        const HdcamsrSlot &s = r.p->slots[i];
        EXPECT_EQ(s.data, t.at(300 + 16 * i)) << i;
        EXPECT_EQ(s.payload, t.at(304 + 16 * i)) << i;
        EXPECT_EQ(s.type, 32u + i);
        EXPECT_EQ(s.paramA, 100u + i);
        EXPECT_EQ(s.length, 8u + i);
        EXPECT_EQ(s.lengthTop, 0x80);
    }
    EXPECT_EQ(r.p->slots[15].data, nullptr);
    EXPECT_EQ(r.p->frameCount, 0u);
}

TEST(Hdcamsr, SlotsSystemEntryAndIgnoredTypes) {
    Transport t(1024);
    t.directory(4 + 16 * 6);
    t.entry(0, 40, 1, 200, 0x05000010u);
    t.entry(1, 40, 2, 300, 0x06000020u); // same type again: overwrites
    t.entry(2, 0, 7, 400, 64);
    t.entry(3, 1, 0, 500, 8); // other types are ignored
    t.entry(4, 48, 0, 500, 8);
    t.entry(5, 65, 0, 500, 8);
    Parsed r(t);
    ASSERT_NE(r.p, nullptr);
    const HdcamsrSlot &s = r.p->slots[8];
    EXPECT_EQ(s.data, t.at(300));
    EXPECT_EQ(s.paramA, 2u);
    EXPECT_EQ(s.length, 0x20u);
    EXPECT_EQ(s.lengthTop, 6);
    EXPECT_EQ(r.p->systemType, 0u);
    EXPECT_EQ(r.p->systemParamA, 7u);
    EXPECT_EQ(r.p->systemData, t.at(400));
    EXPECT_EQ(r.p->systemLength, 64u);
    for (int i = 0; i < 16; ++i)
        if (i != 8) {
            EXPECT_EQ(r.p->slots[i].data, nullptr) << i;
        }
    EXPECT_EQ(r.p->frameCount, 0u);
}

TEST(Hdcamsr, DirectoryLengthLimits) {
    Transport t(256);
    HdcamsrParse record;
    for (uint32_t length : {0u, 512u, 0xFFFFFFFFu}) {
        t.directory(length);
        std::memset(&record, 0xAB, sizeof record);
        EXPECT_EQ(hdcamsrCreate(t.buf.data(), t.size(), &record), nullptr) << length;
        EXPECT_EQ(hdcamsrCreate(t.buf.data(), t.size(), nullptr), nullptr) << length;
        const std::vector<uint8_t> untouched(sizeof record, 0xAB);
        EXPECT_EQ(std::memcmp(&record, untouched.data(), sizeof record), 0) << "record untouched, " << length;
    }
    t.directory(19); // no whole entry
    std::memset(&record, 0xAB, sizeof record);
    EXPECT_EQ(hdcamsrCreate(t.buf.data(), t.size(), &record), nullptr);
    const std::vector<uint8_t> zero(sizeof record, 0);
    EXPECT_EQ(std::memcmp(&record, zero.data(), offsetof(HdcamsrParse, buffer)), 0);
    EXPECT_EQ(record.buffer, t.at(0));
    EXPECT_EQ(record.layout, 24u);
    EXPECT_EQ(record.valid, 0);
    EXPECT_EQ(record.frameCount, 0u);
    EXPECT_EQ(hdcamsrCreate(t.buf.data(), t.size(), nullptr), nullptr);
    t.directory(20); // one entry
    t.entry(0, 33, 0, 100, 4);
    EXPECT_EQ(hdcamsrCreate(t.buf.data(), t.size(), &record), &record);
    EXPECT_EQ(record.slots[1].data, t.at(100));
    EXPECT_EQ(hdcamsrCreate(nullptr, 100, &record), nullptr);
    EXPECT_EQ(hdcamsrCreate(t.buf.data(), 3, &record), nullptr);
}

// A picture item whose first key lies 1460 bytes after its start: the continuation of the
// previous buffer's frame is empty and the first frame's header is 436 bytes in.
TEST(Hdcamsr, ContinuationBeforeTheFirstKey) {
    Transport t(8192);
    const size_t off = 512;
    const size_t second = t.frame(off + 436, 100);
    const size_t end = t.frame(second, 100);
    t.directory(20);
    t.entry(0, 64, 0, off, static_cast<uint32_t>(end - off));
    Parsed r(t);
    ASSERT_NE(r.p, nullptr);
    ASSERT_EQ(r.p->frameCount, 3u);
    const HdcamsrFrameRef &c = r.p->frames[0];
    EXPECT_EQ(c.header, nullptr);
    EXPECT_EQ(c.key, nullptr);
    EXPECT_EQ(c.value, t.at(off));
    EXPECT_EQ(c.valueLimit, t.at(off));
    EXPECT_EQ(c.size, 0);
    EXPECT_EQ(c.kind, KX_HDCAMSR_CONTINUATION);
    expectFrame(r.p->frames[1], t, off + 436, 100, KX_HDCAMSR_COMPLETE);
    expectFrame(r.p->frames[2], t, second, 100, KX_HDCAMSR_COMPLETE);
}

TEST(Hdcamsr, ContinuationSizeAndMissingKey) {
    Transport t(8192);
    const size_t off = 300, header = off + 436 + 540; // 540 value bytes of the previous frame
    t.frame(header, 10);
    t.directory(20);
    t.entry(0, 64, 0, off, 4000);
    Parsed r(t);
    ASSERT_EQ(r.p->frameCount, 2u);
    EXPECT_EQ(r.p->frames[0].size, 540);
    EXPECT_EQ(r.p->frames[0].kind, KX_HDCAMSR_CONTINUATION);
    expectFrame(r.p->frames[1], t, header, 10, KX_HDCAMSR_COMPLETE);
    // No key at all: an empty continuation and no frames.
    Transport u(8192);
    u.directory(20);
    u.entry(0, 64, 0, off, 4000);
    Parsed s(u);
    ASSERT_EQ(s.p->frameCount, 1u);
    EXPECT_EQ(s.p->frames[0].size, 0);
    EXPECT_EQ(s.p->frames[0].kind, KX_HDCAMSR_CONTINUATION);
}

TEST(Hdcamsr, FramesOfAPictureItem) {
    // Length field 83 00 01 00: V = 256, the next header 1736 bytes on.
    {
        Transport t(8192);
        const size_t first = 100;
        const size_t second = t.frame(first, 256);
        EXPECT_EQ(second - first, 1736u);
        const size_t end = t.frame(second, 256);
        EXPECT_EQ((std::vector<uint8_t>(t.buf.begin() + first + 1040, t.buf.begin() + first + 1044)),
                  (std::vector<uint8_t>{0x83, 0x00, 0x01, 0x00}));
        t.directory(20);
        t.entry(0, 64, 1, first, static_cast<uint32_t>(end - first));
        Parsed r(t);
        ASSERT_EQ(r.p->frameCount, 2u);
        expectFrame(r.p->frames[0], t, first, 256, KX_HDCAMSR_COMPLETE);
        expectFrame(r.p->frames[1], t, second, 256, KX_HDCAMSR_COMPLETE);
    }
    // Sizes 500, 500, 200: the last of three or more, shorter than the one before, is incomplete.
    {
        Transport t(16384);
        size_t at = 64;
        const size_t start = at;
        for (uint32_t v : {500u, 500u, 200u}) at = t.frame(at, v);
        t.directory(20);
        t.entry(0, 64, 1, start, static_cast<uint32_t>(at - start));
        Parsed r(t);
        ASSERT_EQ(r.p->frameCount, 3u);
        EXPECT_EQ(r.p->frames[1].kind, KX_HDCAMSR_COMPLETE);
        EXPECT_EQ(r.p->frames[2].size, 200);
        EXPECT_EQ(r.p->frames[2].kind, KX_HDCAMSR_INCOMPLETE);
    }
    // Eleven keyed frames: ten are recorded.
    {
        Transport t(32768);
        size_t at = 64;
        for (int i = 0; i < 11; ++i) at = t.frame(at, 40);
        t.directory(20);
        t.entry(0, 64, 1, 64, static_cast<uint32_t>(at - 64));
        Parsed r(t);
        EXPECT_EQ(r.p->frameCount, 10u);
    }
    // A frame that does not end in its item continues in the next buffer: its size runs to the
    // end of the buffer.
    {
        Transport t(4096);
        t.frame(64, 3000);
        t.directory(20);
        t.entry(0, 64, 1, 64, 4096 - 64);
        Parsed r(t);
        ASSERT_EQ(r.p->frameCount, 1u);
        expectFrame(r.p->frames[0], t, 64, 4096 - (64 + 1044), KX_HDCAMSR_INCOMPLETE);
    }
}

// Buffers whose directory promises more than they hold: nothing outside is read (the
// sanitizer build checks) and nothing outside is recorded.
TEST(Hdcamsr, TruncatedAndLyingDirectories) {
    {
        Transport t(100); // entries 0 to 5 fit, 6 to 14 do not
        t.directory(256);
        for (int i = 0; i < 6; ++i) t.entry(i, 32 + i, 0, 0, 4);
        Parsed r(t);
        ASSERT_NE(r.p, nullptr);
        for (int i = 0; i < 6; ++i) EXPECT_NE(r.p->slots[i].data, nullptr) << i;
        for (int i = 6; i < 16; ++i) EXPECT_EQ(r.p->slots[i].data, nullptr) << i;
    }
    {
        Transport t(2000);
        t.directory(4 + 16 * 5);
        t.entry(0, 32, 0, 5000, 4);           // offset outside
        t.entry(1, 33, 0, 1990, 20);          // runs past the end
        t.entry(2, 34, 0, 1996, 0xFF000004u); // ends exactly at the end: kept
        t.entry(3, 0, 0, 1000, 1001);         // system entry past the end
        t.entry(4, 64, 1, 0xFFFFFF00u, 0xFFFFFFFFu);
        Parsed r(t);
        ASSERT_NE(r.p, nullptr);
        EXPECT_EQ(r.p->slots[0].data, nullptr);
        EXPECT_EQ(r.p->slots[1].data, nullptr);
        EXPECT_EQ(r.p->slots[2].data, t.at(1996));
        EXPECT_EQ(r.p->slots[2].lengthTop, 0xFF);
        EXPECT_EQ(r.p->systemData, nullptr);
        EXPECT_EQ(r.p->frameCount, 0u);
    }
    {
        // A key search over an item that claims to run far past the buffer, with a key cut
        // by the end of the buffer, and a frame whose length runs past the end.
        Transport t(6000);
        t.frame(100, 0xFFFFFF);
        std::memcpy(&t.buf[6000 - 8], kKey, 8);
        t.directory(36);
        t.entry(0, 64, 1, 100, 0xFFFFFFFFu);
        t.entry(1, 64, 0, 3000, 0xFFFFFFFFu);
        Parsed r(t);
        ASSERT_EQ(r.p->frameCount, 2u);
        expectFrame(r.p->frames[0], t, 100, 6000 - (100 + 1044), KX_HDCAMSR_INCOMPLETE);
        EXPECT_EQ(r.p->frames[1].kind, KX_HDCAMSR_CONTINUATION);
        EXPECT_EQ(r.p->frames[1].value, t.at(3000));
    }
    {
        // A frame header that would start before the buffer: the key sits in the first 1024
        // bytes of the item.
        Transport t(3000);
        std::memcpy(&t.buf[200], kKey, 16);
        t.directory(20);
        t.entry(0, 64, 0, 100, 2800);
        Parsed r(t);
        ASSERT_EQ(r.p->frameCount, 1u);
        EXPECT_EQ(r.p->frames[0].size, 0);
    }
}

TEST(Hdcamsr, PairObjectFollowsTwoBuffers) {
    EXPECT_EQ(hdcamsrGetNextFrame(nullptr, nullptr, 0), -1);
    EXPECT_EQ(hdcamsrSDTIRelease(nullptr), -1);
    HdcamsrSdti *pair = hdcamsrSDTICreate();
    ASSERT_NE(pair, nullptr);
    const std::vector<uint8_t> zero(sizeof *pair, 0);
    EXPECT_EQ(std::memcmp(pair, zero.data(), sizeof *pair), 0);
    EXPECT_EQ(hdcamsrGetNextFrame(pair, nullptr, 0), 1) << "nothing in record a yet";

    Transport first(4096), second(4096);
    first.directory(20);
    first.entry(0, 32, 1, 100, 8);
    second.directory(20);
    second.entry(0, 33, 2, 200, 8);
    EXPECT_EQ(hdcamsrGetNextFrame(pair, first.buf.data(), first.size()), 0);
    EXPECT_EQ(pair->aFilled, 1);
    EXPECT_EQ(pair->a.slots[0].data, first.at(100));
    EXPECT_EQ(hdcamsrGetNextFrame(pair, nullptr, 0), 0);
    EXPECT_EQ(hdcamsrGetNextFrame(pair, second.buf.data(), second.size()), 0);
    EXPECT_EQ(pair->bFilled, 1);
    EXPECT_EQ(pair->b.slots[1].data, second.at(200));
    EXPECT_EQ(pair->a.slots[0].data, first.at(100)) << "no advance while the count is 10 or less";
    pair->advanceCount = 11;
    EXPECT_EQ(hdcamsrGetNextFrame(pair, nullptr, 0), 0);
    EXPECT_EQ(pair->a.slots[1].data, second.at(200));
    EXPECT_EQ(pair->a.buffer, second.at(0));
    EXPECT_EQ(pair->bFilled, 0);
    const std::vector<uint8_t> zeroRecord(sizeof pair->b, 0);
    EXPECT_EQ(std::memcmp(&pair->b, zeroRecord.data(), sizeof pair->b), 0);
    EXPECT_EQ(hdcamsrSDTIRelease(pair), 0);
}

} // namespace
