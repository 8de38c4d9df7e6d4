// Settings data line: change detection, the three messages, the check byte and the output forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kxvideo/host.h"
#include "kxvideo/text.h"
#include "overlay/settings_line.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kCanary = 0x5A;

// Bitwise CRC-8, polynomial 0x2F, most significant bit first, as an independent reference.
uint8_t referenceCrc(const uint8_t *p, size_t n, uint8_t reg = 0xFF) {
    for (size_t i = 0; i < n; ++i) {
        reg ^= p[i];
        for (int k = 0; k < 8; ++k) reg = static_cast<uint8_t>((reg & 0x80) ? (reg << 1) ^ 0x2F : reg << 1);
    }
    return reg;
}

// Bytes written in form 0: four bytes 80 Y 80 Y per bit, most significant bit first.
Bytes decodeForm0(const Bytes &line, size_t count) {
    Bytes out(count, 0);
    for (size_t bit = 0; bit < count * 8; ++bit) {
        const uint8_t *p = line.data() + bit * 4;
        EXPECT_EQ(p[0], 0x80);
        EXPECT_EQ(p[2], 0x80);
        EXPECT_EQ(p[1], p[3]);
        EXPECT_TRUE(p[1] == 0xEB || p[1] == 0x10);
        if (p[1] == 0xEB) out[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
    return out;
}

// Bytes written before the first untouched byte of the line.
size_t writtenLength(const Bytes &line) {
    size_t n = line.size();
    while (n > 0 && line[n - 1] == kCanary) --n;
    return n;
}

struct Traces {
    std::vector<std::string> lines;
};
void captureSink(uint32_t level, const char *line, void *context) {
    if (level == KX_LOG_TRACE) static_cast<Traces *>(context)->lines.emplace_back(line);
}

class SettingsLine : public ::testing::Test {
  protected:
    void SetUp() override {
        kxv::overlay::resetSettingsLineState();
        kxSetLogSink(captureSink, &traces);
    }
    void TearDown() override {
        kxSetLogSink(nullptr, nullptr);
        kxv::overlay::resetSettingsLineState();
    }
    // Calls vefxi3dPrint on a fresh line; returns the line.
    Bytes send(uint32_t flags, int32_t *result = nullptr) {
        Bytes line(4096, kCanary);
        const int32_t r = vefxi3dPrint(&record, flags, &context, line.data());
        if (result) *result = r;
        return line;
    }
    VefxiRecord record{};
    int context = 0;
    Traces traces;
};

constexpr uint32_t kShort = KX_VEFXI_FAMILY_SHORT, kFull = KX_VEFXI_FAMILY_FULL;

TEST_F(SettingsLine, SendsOnlyOnChangeOrWhenForced) {
    record.settings[0] = 1;
    int32_t r = -2;
    EXPECT_EQ(writtenLength(send(kShort, &r)), 192u) << "first call with non-zero settings sends";
    EXPECT_EQ(r, 0);
    EXPECT_EQ(writtenLength(send(kShort, &r)), 0u) << "nothing changed";
    EXPECT_EQ(r, 0);
    EXPECT_EQ(writtenLength(send(kShort | KX_VEFXI_FORCE)), 192u);
    EXPECT_EQ(writtenLength(send(kShort)), 0u);
    // All-zero settings equal the starting state: nothing to send.
    kxv::overlay::resetSettingsLineState();
    record = VefxiRecord{};
    EXPECT_EQ(writtenLength(send(kShort)), 0u);
}

TEST_F(SettingsLine, ChangeTypesPickTheMessage) {
    struct Step {
        const char *what;
        void (*change)(VefxiRecord &);
        uint8_t header;
        size_t bytes;
    };
    const Step steps[] = {
        {"s3", [](VefxiRecord &v) { v.settings[3] = 9; }, 0xA8, 38},
        {"s55", [](VefxiRecord &v) { v.settings[55] = 0x123; }, 0xA9, 9},
        {"s53", [](VefxiRecord &v) { v.settings[53] = 1; }, 0xA9, 9},
        {"flag", [](VefxiRecord &v) { v.flag = 1; }, 0xA8, 38},
        {"s52 and s57",
         [](VefxiRecord &v) {
             v.settings[52] = 4;
             v.settings[57] = 4;
         },
         0xA8, 38},
        // That send stored s0..s52 only: the changed s57 still goes out as an 0xA9 message.
        {"nothing new", [](VefxiRecord &) {}, 0xA9, 9},
    };
    for (const Step &s : steps) {
        s.change(record);
        const Bytes line = send(kFull);
        ASSERT_EQ(writtenLength(line), s.bytes * 32) << s.what;
        EXPECT_EQ(decodeForm0(line, 1)[0], s.header) << s.what;
    }
    EXPECT_EQ(writtenLength(send(kFull)), 0u);
}

TEST_F(SettingsLine, ShortMessageBytes) {
    record.settings[0] = 5;
    record.settings[1] = 3;
    record.settings[2] = 0x10;
    record.settings[3] = 0x2A;
    record.settings[4] = 0x40;
    record.settings[5] = 0x1D;
    record.flag = 1;
    const Bytes line = send(kShort);
    ASSERT_EQ(writtenLength(line), 192u);
    // Worked by hand from the message layout: A8|7, 2F|80, 2A|C0, FF-10, (3<<3|5)<<2, C0.
    EXPECT_EQ(decodeForm0(line, 6), (Bytes{0xAF, 0xAF, 0xEA, 0xEF, 0x74, 0xC0}));
}

TEST_F(SettingsLine, FullMessageFieldsAndCheckByte) {
    int32_t *s = record.settings;
    s[2] = 0x0F; // 255 - s2 = 0xF0
    s[4] = 0x01; // 255 - s4 = 0xFE
    s[5] = 0x23;
    s[6] = 1;
    s[12] = 7; // flags in b7
    s[16] = -1;
    s[17] = 1;
    s[19] = 0x119; // low bytes in b13..b11
    s[20] = 0x22;
    s[21] = 0x33;
    s[33] = -5;   // abs in b20
    s[47] = -300; // abs 300, low byte 0x2C
    s[52] = 0x1FF;
    const Bytes line = send(kFull);
    ASSERT_EQ(writtenLength(line), 1216u);
    const Bytes m = decodeForm0(line, 38);
    EXPECT_EQ(m[0], 0xA8);
    EXPECT_EQ(m[1], 0x23); // (0x23 & 0x1F) | (1 << 5)
    EXPECT_EQ(m[2], 0xFE);
    EXPECT_EQ(m[3], 0x03); // (0xF0 >> 6) & 3, s3 = 0
    EXPECT_EQ(m[4], 0xC0); // 0xF0 << 2 within the byte
    EXPECT_EQ(m[7], 0x11); // [s16] | 16 x [s12]
    EXPECT_EQ(m[8], 0x80);
    EXPECT_EQ(m[9], referenceCrc(m.data(), 9)) << "the tenth byte sent checks the first nine";
    EXPECT_EQ(m[11], 0x33);
    EXPECT_EQ(m[12], 0x22);
    EXPECT_EQ(m[13], 0x19);
    EXPECT_EQ(m[20], 5);
    EXPECT_EQ(m[32], 0x2C);
    EXPECT_EQ(m[37], 0xFF);
}

TEST_F(SettingsLine, ExtendedMessageBytes) {
    // First send stores the main settings; then only s53..s57 change.
    record.settings[6] = 2;
    send(kFull);
    record.settings[53] = 1;
    record.settings[54] = 0xABC;
    record.settings[55] = 0x123;
    record.settings[56] = 0xFED;
    record.settings[57] = 0x456;
    const Bytes line = send(kFull);
    ASSERT_EQ(writtenLength(line), 9u * 32);
    // 12-bit fields packed by hand: s54 bits 7-11 | s6 << 5, s54 << 1 | s55 bit 11, s55 >> 3, ...
    EXPECT_EQ(decodeForm0(line, 9), (Bytes{0xA9, 0x55, 0x78, 0x24, 0x7F, 0xDA, 0x8A, 0xD0, 0x00}));
}

TEST_F(SettingsLine, OtherFamiliesSendTenZeroBytes) {
    for (uint32_t family : {0u, 3u, 15u}) {
        kxv::overlay::resetSettingsLineState();
        record.settings[0] = 1;
        const Bytes line = send(family << 24);
        ASSERT_EQ(writtenLength(line), 320u) << family;
        for (size_t i = 0; i < 320; i += 4) {
            EXPECT_EQ(line[i + 1], 0x10);
            EXPECT_EQ(line[i + 3], 0x10);
        }
    }
}

TEST_F(SettingsLine, EightBytesPerBitForm) {
    record.settings[3] = 1;
    const Bytes line = send(kFull | KX_VEFXI_FORM_BYTES);
    ASSERT_EQ(writtenLength(line), 38u * 64);
    // 0xA8 = 1010 1000
    const uint8_t bits[8] = {1, 0, 1, 0, 1, 0, 0, 0};
    for (int b = 0; b < 8; ++b)
        for (int k = 0; k < 8; ++k) EXPECT_EQ(line[b * 8 + k], bits[b] ? 0xFE : 0x01) << b;
}

TEST_F(SettingsLine, V210FormDrawsTwoPixelsPerBit) {
    record.settings[0] = 1;
    std::vector<uint8_t> line(5120, kCanary);
    ASSERT_EQ(vefxi3dPrint(&record, kShort | KX_VEFXI_FORM_V210, &context, line.data()), 0);
    auto sample = [&](size_t word, int field) {
        uint32_t w;
        std::memcpy(&w, line.data() + word * 4, 4);
        return (w >> (10 * field)) & 0x3FF;
    };
    // Luma of pixel p: group p / 6, positions Y0 w0f1, Y1 w1f0, Y2 w1f2, Y3 w2f1, Y4 w3f0, Y5 w3f2.
    const int lumaWord[6] = {0, 1, 1, 2, 3, 3}, lumaField[6] = {1, 0, 2, 1, 0, 2};
    // Short message of s0 = 1 (everything else 0), worked by hand.
    const Bytes expected = {0xA8, 0x3F, 0xC0, 0xFF, 0x04, 0x40};
    for (size_t bit = 0; bit < 48; ++bit) {
        const bool one = (expected[bit / 8] >> (7 - bit % 8)) & 1;
        for (size_t p : {2 * bit, 2 * bit + 1})
            EXPECT_EQ(sample((p / 6) * 4 + lumaWord[p % 6], lumaField[p % 6]), one ? 940u : 64u) << p;
    }
    for (size_t word = 0; word < 16 * 4; word += 4) {
        EXPECT_EQ(sample(word, 0), 512u);     // Cb0
        EXPECT_EQ(sample(word + 2, 0), 512u); // Cr1
    }
    EXPECT_EQ(line[16 * 16], kCanary) << "96 pixels are 16 groups";
}

TEST_F(SettingsLine, NullPointersFailWithoutEffect) {
    record.settings[0] = 1;
    Bytes line(64, kCanary);
    EXPECT_EQ(vefxi3dPrint(nullptr, kShort, &context, line.data()), -1);
    EXPECT_EQ(vefxi3dPrint(&record, kShort, nullptr, line.data()), -1);
    EXPECT_EQ(vefxi3dPrint(&record, kShort, &context, nullptr), -1);
    EXPECT_EQ(writtenLength(line), 0u);
    EXPECT_TRUE(traces.lines.empty());
    EXPECT_EQ(writtenLength(send(kShort)), 192u) << "the state was not updated by the failed calls";
}

TEST_F(SettingsLine, EveryValidCallLogsTheRecord) {
    record.settings[0] = 1;
    send(kShort);
    send(kShort); // nothing sent, still logged
    ASSERT_EQ(traces.lines.size(), 2u);
    EXPECT_EQ(traces.lines[0], "\nReceived vefxi struct (KXVideo)\n");
}

TEST(SettingsCheckByte, TableAndKnownRegisters) {
    const auto &table = kxv::overlay::crc8Table();
    for (int reg = 0; reg < 256; ++reg)
        for (int byte = 0; byte < 256; ++byte) {
            const uint8_t b = static_cast<uint8_t>(byte);
            ASSERT_EQ(table[reg * 256 + byte], referenceCrc(&b, 1, static_cast<uint8_t>(reg)))
                << reg << "," << byte;
        }
    const uint8_t a8 = 0xA8, a9 = 0xA9;
    EXPECT_EQ(kxv::overlay::crc8(&a8, 1), 0x85);
    EXPECT_EQ(kxv::overlay::crc8(&a9, 1), 0xAA);
}

} // namespace
