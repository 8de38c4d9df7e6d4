// Film-transfer packet: CRC, packet layout in both word formats, round trips, the readers,
// the search, the label-block copies, the wall-clock block and DID 0x44 collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ancillary/rp215.h"
#include "kxvideo/ancillary.h"
#include "kxvideo/host.h"

namespace {

// kV210 and kV210LE are the same four characters in opposite byte orders (76 32 31 30 against 30
// 31 32 76). Both must select the v210 layout, whichever way round the caller holds the code.
constexpr uint32_t kV210 = 0x76323130u, kV210LE = 0x30313276u, kGbrg = 0x67627267u;
// kRaw matches none of the video codes above. The tests pass it to get the raw form, where each
// 10-bit word sits in its own 32-bit big-endian cell.
constexpr uint32_t k2vuy = 0x32767579u, kUyvyLE = 0x59565955u, kRaw = 0x12345678u;

// CRC of the bytes as one polynomial, most significant bit first, divided bit by bit.
uint16_t crcBitwise(const uint8_t *b, size_t n) {
    // The register starts at zero and no zero bits are appended after the message, so the result
    // is the remainder of the message itself. One or two bytes therefore come back unchanged: 0x12
    // 0x34 gives 0x1234, and reduction starts with the third byte.
    uint32_t reg = 0;
    for (size_t i = 0; i < n; ++i)
        for (int k = 7; k >= 0; --k) {
            // The top bit has to be saved before the shift, because masking to 16 bits drops it.
            // That dropped bit stands for x^16, which the XOR with 0x1021 replaces by its
            // remainder.
            const uint32_t top = reg >> 15 & 1;
            reg = ((reg << 1) | (b[i] >> k & 1)) & 0xFFFF;
            if (top) reg ^= 0x1021;
        }
    return static_cast<uint16_t>(reg);
}

// ---- word streams built by the tests ----

std::vector<uint8_t> rawBytes(const std::vector<uint32_t> &words) {
    // The buffer has the full size the decoder may search, and its zero tail reads as zero words
    // after the last word given.
    std::vector<uint8_t> out(KX_RP215_MAX_RAW_BYTES, 0);
    // ASSERT macros need a function that returns void, so an overlong input is reported here
    // without stopping. The loop then carries its own bound to stay inside the buffer.
    EXPECT_LE(words.size(), KX_RP215_MAX_WORDS);
    for (size_t i = 0; i < words.size() && i < KX_RP215_MAX_WORDS; ++i) {
        // The word lands in bits 12 to 21 and is stored most significant byte first. For example
        // 0x3FF becomes 0x003FF000, or bytes 00 3F F0 00.
        const uint32_t v = words[i] << 12;
        out[4 * i] = static_cast<uint8_t>(v >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(v >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(v >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(v);
    }
    return out;
}

// Words as the Y samples of a "v210" stream, chroma 512.
std::vector<uint8_t> v210Bytes(const std::vector<uint32_t> &words) {
    std::vector<uint8_t> out(KX_RP215_MAX_V210_BYTES, 0);
    EXPECT_LE(words.size(), KX_RP215_MAX_WORDS);
    std::vector<uint32_t> y(words);
    y.resize(std::min<size_t>(y.size(), KX_RP215_MAX_WORDS));
    // Packing works on whole groups of six samples, so the count is rounded up and filled with
    // zeros: 225 words become 228, or 38 groups. Without this the last group would read past the
    // vector.
    y.resize((y.size() + 5) / 6 * 6, 0);
    for (size_t g = 0; g * 6 < y.size(); ++g) {
        const uint32_t *s = &y[6 * g];
        // Six Y samples share four 32-bit words with six chroma samples. Y takes the middle field
        // of words 0 and 2, and the two outer fields of words 1 and 3. v210Words holds the same
        // positions as tables, so the two must change together.
        const uint32_t w[4] = {512u | s[0] << 10 | 512u << 20, s[1] | 512u << 10 | s[2] << 20,
                               512u | s[3] << 10 | 512u << 20, s[4] | 512u << 10 | s[5] << 20};
        std::memcpy(&out[16 * g], w, 16);
    }
    return out;
}

// The Y samples of a "v210" stream.
std::vector<uint32_t> v210Words(const uint8_t *bytes, size_t count) {
    static constexpr int word[6] = {0, 1, 1, 2, 3, 3}, shift[6] = {10, 0, 20, 10, 0, 20};
    std::vector<uint32_t> y(count);
    for (size_t k = 0; k < count; ++k) {
        uint32_t w;
        // Sample k is found from its group and its place in the group. For k = 7 that is group 1,
        // place 1: byte 16 + 4 = 20, shift 0.
        std::memcpy(&w, bytes + k / 6 * 16 + 4 * word[k % 6], 4);
        y[k] = (w >> shift[k % 6]) & 0x3FF;
    }
    return y;
}

// Words as the Y bytes of an 8-bit Cb Y Cr Y stream from the second pixel on.
std::vector<uint8_t> yuv8Bytes(const std::vector<uint32_t> &words) {
    // Bytes not overwritten stay 0x80: the chroma, and the first pixel's Y at byte 1. Word 0 goes
    // to byte 3, word 1 to byte 5, and each word loses its upper two bits, so 0x3FF is stored as
    // 0xFF.
    std::vector<uint8_t> out(KX_RP215_MAX_YUV8_BYTES, 0x80);
    EXPECT_LE(words.size(), KX_RP215_MAX_WORDS);
    for (size_t i = 0; i < words.size() && i < KX_RP215_MAX_WORDS; ++i)
        out[3 + 2 * i] = static_cast<uint8_t>(words[i]);
    return out;
}

// An ancillary packet: flag, DID, SDID, data count, data words, checksum.
void appendPacket(std::vector<uint32_t> &words, uint32_t did, uint32_t sdid,
                  const std::vector<uint32_t> &udw) {
    // The sum covers DID, SDID, data count and data words but not the three flag words. The words
    // carry no parity bits here, and callers keep the data below 256 words so that the count fits
    // in one byte.
    uint32_t sum = did + sdid + static_cast<uint32_t>(udw.size());
    words.insert(words.end(), {0x000, 0x3FF, 0x3FF, did, sdid, static_cast<uint32_t>(udw.size())});
    for (uint32_t w : udw) {
        words.push_back(w);
        sum += w;
    }
    words.push_back(sum & 0xFF);
}

// ---- records ----

struct Film {
    FilmTransferRecord r{};
    // All ones marks a rate as not set. The zero left by value initialisation would be a rate
    // value of its own, so the three fields are filled in explicitly.
    Film() { r.rateA = r.rateB = r.rateC = 0xFFFFFFFFu; }
    ~Film() { rp215FreeRecord(&r); }
};

// Building a std::string from a null pointer is undefined. A label that was not decoded therefore
// turns into visible text and the comparison fails with a readable message.
std::string str(const char *s) {
    return s ? std::string(s) : std::string("<null>");
}

// A film record to encode, with string literals (never handed to the decoder).
FilmTransferRecord sampleFilm() {
    FilmTransferRecord f{};
    f.label1 = const_cast<char *>("LABEL-ONE-IS-TWENTY-CHARS-LONG"); // cut at 20
    f.label2 = const_cast<char *>("second label");
    f.label14 = const_cast<char *>("label fourteen, thirty chars!!");
    f.label5 = const_cast<char *>("L5");
    f.label4 = const_cast<char *>("L4L4L4L4");
    f.label6 = const_cast<char *>("L6xyz"); // cut at 4
    f.label7 = const_cast<char *>("seven");
    f.label3 = const_cast<char *>("three");
    f.label8 = const_cast<char *>("eight");
    f.label9 = const_cast<char *>("nine");
    f.label10 = const_cast<char *>("ten");
    f.label11 = const_cast<char *>("eleven");
    f.label12 = const_cast<char *>("twelve");
    f.digitString = const_cast<char *>("1234");
    f.label13 = const_cast<char *>("L13");
    // Several numbers are wider than their place in the packet, so that truncation shows: number1
    // keeps 0x34 of 0x1234, number3 keeps 0x78 of 0x178, and number5 keeps 0xCDEF12 of 0xABCDEF12.
    f.number1 = 0x1234;
    f.number2 = 0x56;
    f.number3 = 0x178;
    f.number4 = 0xDEADBEEFu;
    f.number5 = 0xABCDEF12u;
    f.number6 = 0x01020304u;
    return f;
}

DFRAME sampleFrame(uint32_t tc1, uint32_t tc2) {
    DFRAME d;
    std::memset(&d, 0, sizeof d);
    d.timecode1 = tc1;
    d.timecode2 = tc2;
    d.userBits1 = 0x11223344u;
    d.userBits2 = 0x55667788u;
    d.frameIndex = 0x0A0B0C0Du;
    // Each byte of these patterns differs from its neighbours, so a swapped byte order or a
    // shifted copy changes the result. The packet carries the low 32 bits of filmWord and the low
    // 24 bits of filmWordExtra.
    d.filmWord = 0x99AABBCCDDEEFF00ull;
    d.filmWordExtra = 0x12ABCDEFu;
    return d;
}

// Captures the log lines of the library.
struct LogCapture {
    // Each line is copied into a string, so it can be compared after the library call has
    // returned.
    std::vector<std::string> lines;
    LogCapture() {
        // The sink receives the address of this object as its context, so the object must stay
        // where it is until the destructor unregisters it. The destructor clears the sink instead
        // of restoring an earlier one, so captures cannot be nested.
        kxSetLogSink([](uint32_t, const char *line,
                        void *me) { static_cast<LogCapture *>(me)->lines.push_back(line); },
                     this);
    }
    ~LogCapture() { kxSetLogSink(nullptr, nullptr); }
};

class Rp215 : public ::testing::Test {
  protected:
    // The library remembers the last blocks 32 and 48 between calls and skips them when they
    // repeat. Without this reset, a test decoding the same sample record as an earlier one would
    // find its labels null.
    void SetUp() override { kxv::rp215::resetBlockCopies(); }

    // The packet bytes of an encoded raw stream (the low 8 bits of its 222 words).
    static std::vector<uint32_t> packetWords(uint32_t format, const DFRAME &d, const FilmTransferRecord &f) {
        std::vector<uint8_t> out(KX_RP215_RAW_BYTES);
        EXPECT_EQ(rp215Encode(out.data(), format, kRaw, &d, &f), 1);
        // 222 words are the 6 header words, 215 data words and the checksum.
        std::vector<uint32_t> w(222);
        for (size_t i = 0; i < 222; ++i) {
            const uint32_t v = uint32_t{out[4 * i]} << 24 | uint32_t{out[4 * i + 1]} << 16 |
                               uint32_t{out[4 * i + 2]} << 8 | out[4 * i + 3];
            // The mask is the complement of 0x3FF << 12, so a stray bit outside the word's field
            // is reported before the shift below discards it.
            EXPECT_EQ(v & 0xFFC00FFFu, 0u) << "word in bits 12 to 21 only";
            // The full word is kept, so the flag stays 0x000 0x3FF 0x3FF and the result can be
            // passed straight to rawBytes, v210Bytes or yuv8Bytes to make a stream that can be
            // decoded.
            w[i] = v >> 12;
        }
        return w;
    }
};

TEST_F(Rp215, CrcMatchesBitwiseDivision) {
    // Entry 1 of the table is the remainder of x^16, which is the polynomial without its top term.
    EXPECT_EQ(kxv::rp215::crc16Table()[1], 0x1021);
    std::vector<uint8_t> bytes(213);
    uint32_t seed = 12345;
    for (int round = 0; round < 20; ++round) {
        // A fixed seed makes each run test the same bytes. They come from bits 16 to 23 of the
        // generator state, because the low bits of such a generator repeat after short periods.
        for (uint8_t &b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        // The lengths include 1 and 2, where no reduction happens yet, and 213, the number of data
        // bytes the CRC covers in a packet.
        for (size_t n : {size_t{1}, size_t{2}, size_t{17}, size_t{213}})
            EXPECT_EQ(kxv::rp215::crc16(bytes.data(), n), crcBitwise(bytes.data(), n)) << n;
    }
}

// Checks the encoder against fixed offsets. The three blocks follow each other without gaps: 16 at
// data word 0 with 2 + 44 words, 32 at 46 with 2 + 67, and 48 at 115 with 2 + 96. That ends at
// 213, where the two CRC bytes complete the 215 words.
TEST_F(Rp215, RawPacketLayout) {
    const FilmTransferRecord f = sampleFilm();
    const DFRAME d = sampleFrame(0x01020304u, 0x23595924u);
    const std::vector<uint32_t> w = packetWords(128, d, f);
    EXPECT_EQ(w[0], 0x000u);
    EXPECT_EQ(w[1], 0x3FFu);
    EXPECT_EQ(w[2], 0x3FFu);
    EXPECT_EQ(w[3], 0x51u);
    EXPECT_EQ(w[4], 0x01u);
    EXPECT_EQ(w[5], 215u);
    std::vector<uint8_t> udw(215);
    for (size_t i = 0; i < 215; ++i) udw[i] = static_cast<uint8_t>(w[6 + i]);
    // Block tags and lengths, timecode BCD bytes frames first, user bits as in memory.
    EXPECT_EQ(udw[0], 16);
    EXPECT_EQ(udw[1], 44);
    EXPECT_EQ((std::vector<uint8_t>(udw.begin() + 2, udw.begin() + 10)),
              (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ((std::vector<uint8_t>(udw.begin() + 10, udw.begin() + 14)),
              (std::vector<uint8_t>{0x24, 0x59, 0x59, 0x23}));
    // These are single bytes: number2, then the low byte of number3, and at 37 the low byte of
    // number1.
    EXPECT_EQ(udw[19], 0x56);
    EXPECT_EQ(udw[20], 0x78);
    EXPECT_EQ(udw[37], 0x34);
    // The frame index goes out most significant byte first, unlike the timecodes and user bits
    // before it, which start with the lowest byte.
    EXPECT_EQ((std::vector<uint8_t>(udw.begin() + 38, udw.begin() + 46)),
              (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D, 3, 4, 3, 24}));
    EXPECT_EQ(udw[46], 32);
    EXPECT_EQ(udw[47], 67);
    // number4 is stored lowest byte first in four bytes. number5 follows in three, so its top byte
    // 0xAB is lost.
    EXPECT_EQ((std::vector<uint8_t>(udw.begin() + 48, udw.begin() + 55)),
              (std::vector<uint8_t>{0xEF, 0xBE, 0xAD, 0xDE, 0x12, 0xEF, 0xCD}));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&udw[103]), 4), "L6xy");
    EXPECT_EQ(udw[115], 48);
    EXPECT_EQ(udw[116], 96);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&udw[125]), 20), "LABEL-ONE-IS-TWENTY-");
    for (size_t i = 203; i < 213; ++i) EXPECT_EQ(udw[i], 0) << i;
    // The CRC covers data words 0 to 212 and is stored high byte first, the reverse of the numbers
    // above.
    const uint16_t crc = crcBitwise(udw.data(), 213);
    EXPECT_EQ(udw[213], crc >> 8);
    EXPECT_EQ(udw[214], crc & 0xFF);
    // The checksum includes the two CRC bytes, so it can be computed only after they are in place.
    uint32_t sum = 0x51 + 0x01 + 215;
    for (uint8_t b : udw) sum += b;
    EXPECT_EQ(w[221], sum & 0xFF);
}

TEST_F(Rp215, RateCodesOfTheFormats) {
    struct Case {
        uint32_t format;
        uint8_t code, companion;
    };
    // The code does not follow from one bit of the format. 132 (128 + 4) keeps the code of 128,
    // while 69 (64 + 4 + 1) gets the same 7 as formats 0, 2 and 4 instead of the 8 of format 64.
    const Case cases[] = {{1, 2, 4},   {8, 4, 3}, {16, 4, 3}, {32, 9, 1}, {64, 8, 1}, {128, 3, 4},
                          {132, 3, 4}, {0, 7, 1}, {2, 7, 1},  {4, 7, 1},  {69, 7, 1}};
    const FilmTransferRecord f{};
    const DFRAME d = sampleFrame(0, 0);
    for (const Case &c : cases) {
        const std::vector<uint32_t> w = packetWords(c.format, d, f);
        // The 6 skips the header words, so 42 to 44 are data word positions. The code stands there
        // twice with its companion between.
        EXPECT_EQ(w[6 + 42], c.code) << c.format;
        EXPECT_EQ(w[6 + 43], c.companion) << c.format;
        EXPECT_EQ(w[6 + 44], c.code) << c.format;
    }
}

TEST_F(Rp215, FilmWordsOverwriteALongDigitStringUnlessAbsent) {
    FilmTransferRecord f{};
    // The 16 characters start at data word 21 and would reach 36, but 15 are stored. 'P' is
    // dropped, which is why word 36 is expected to be zero below.
    f.digitString = const_cast<char *>("ABCDEFGHIJKLMNOP");
    DFRAME d = sampleFrame(0, 0);
    d.filmWord = 0x0102030405060708ull;
    d.filmWordExtra = 0x00A1B2C3u;
    std::vector<uint32_t> w = packetWords(4, d, f);
    // UDW 21..24 "ABCD", 25..28 the film word's low 32 bits, 29 the empty label13 (absent: the
    // string spill stays), 33..35 the extra word.
    std::string s;
    for (int i = 21; i < 25; ++i) s += static_cast<char>(w[6 + i]);
    EXPECT_EQ(s, "ABCD");
    // The film word goes over "EFGH", most significant byte first. The upper half of the 64-bit
    // value, 01 02 03 04, does not appear.
    EXPECT_EQ((std::vector<uint32_t>(w.begin() + 6 + 25, w.begin() + 6 + 29)),
              (std::vector<uint32_t>{5, 6, 7, 8}));
    EXPECT_EQ(w[6 + 29], static_cast<uint32_t>('I'));
    EXPECT_EQ((std::vector<uint32_t>(w.begin() + 6 + 33, w.begin() + 6 + 36)),
              (std::vector<uint32_t>{0xA1, 0xB2, 0xC3}));
    EXPECT_EQ(w[6 + 36], 0u);
    // With this flag set, neither film word is written, so the digit string shows through unbroken
    // over words 21 to 35.
    d.metadataFlags = KX_METADATA_NO_FILM_WORDS;
    w = packetWords(4, d, f);
    s.clear();
    for (int i = 21; i < 36; ++i) s += static_cast<char>(w[6 + i]);
    EXPECT_EQ(s, "ABCDEFGHIJKLMNO");
}

TEST_F(Rp215, V210PacketLayout) {
    const FilmTransferRecord f = sampleFilm();
    const DFRAME d = sampleFrame(0x10203004u, 0x00000000u);
    // The 64 extra bytes hold a marker, so a write past the stated size shows up as a changed
    // byte.
    std::vector<uint8_t> out(KX_RP215_V210_BYTES + 64, 0xEE);
    ASSERT_EQ(rp215Encode(out.data(), 8, kV210, &d, &f), 1);
    for (size_t i = KX_RP215_V210_BYTES; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xEE) << "written past 600 bytes";
    const std::vector<uint32_t> raw = packetWords(8, d, f);
    // 600 bytes are 37 groups of 16 plus 8 more bytes. The groups hold the 222 packet words and
    // the last 8 bytes hold three further Y samples, which the encoder fills with another flag.
    const std::vector<uint32_t> y = v210Words(out.data(), 225);
    EXPECT_EQ(y[0], 0x000u);
    EXPECT_EQ(y[1], 0x3FFu);
    EXPECT_EQ(y[2], 0x3FFu);
    EXPECT_EQ(y[3], 0x151u) << "0x51: bit 8 repeats bit 0, bit 9 its complement";
    for (size_t i = 3; i < 222; ++i) {
        const uint32_t b = raw[i] & 0xFF;
        // For an odd byte bit 8 is set, for an even one bit 9: data word 0, 0x10, becomes 0x210.
        // Masking the raw word first also lets the checksum, the last word compared, follow the
        // same rule.
        ASSERT_EQ(y[i], b | (b & 1) << 8 | ((b & 1) ^ 1) << 9) << i;
    }
    EXPECT_EQ(y[222], 0x000u);
    EXPECT_EQ(y[223], 0x3FFu);
    EXPECT_EQ(y[224], 0x3FFu);
    // Every chroma field written is 512.
    static constexpr int chromaShift[4][2] = {{0, 20}, {10, 10}, {0, 20}, {10, 10}};
    for (size_t i = 0; i < KX_RP215_V210_BYTES; i += 4) {
        uint32_t w;
        std::memcpy(&w, &out[i], 4);
        for (int s : chromaShift[(i / 4) % 4]) ASSERT_EQ((w >> s) & 0x3FF, 512u) << i;
        ASSERT_EQ(w >> 30, 0u);
    }
}

struct RoundTripCase {
    uint32_t format;
    uint32_t fourcc;
};

// Encode then decode, for the rate codes 1, 8, 128 and every other format, in both word
// formats, and for the readers of each fourcc class.
TEST_F(Rp215, RoundTripGivesBackTheFrameAndTheRecord) {
    // The last entry adds two timecode flag bits to format 8. The encoder has to accept them and
    // still give a packet that decodes to the same times.
    const uint32_t formats[] = {1, 8, 128, 0, 2, 4, 16, 32, 64, 132, 69, 8 | KX_TC_BCD | KX_TC_BINARY};
    // The frame counts go no higher than 23, which still fits format 1, where a frame lasts about
    // 42 ms, or 24 to the second.
    const uint32_t times[][2] = {{0x00000000u, 0x23595923u}, {0x10203019u, 0x01000000u}};
    for (uint32_t format : formats)
        for (uint32_t fourcc : {kRaw, kV210, kV210LE})
            for (const auto &t : times) {
                SCOPED_TRACE(testing::Message() << "format " << format << " fourcc " << std::hex << fourcc);
                // The same record is encoded on each pass, so blocks 32 and 48 would count as
                // unchanged from the second pass on and leave their labels null.
                kxv::rp215::resetBlockCopies();
                const FilmTransferRecord in = sampleFilm();
                const DFRAME d = sampleFrame(t[0], t[1]);
                // The stream has the decoder's full search length instead of just the encoded
                // size, because the decoder may read on after the packet.
                std::vector<uint8_t> stream(KX_RP215_MAX_RAW_BYTES, 0);
                ASSERT_EQ(rp215Encode(stream.data(), format, fourcc, &d, &in), 1);
                DFRAME got;
                std::memset(&got, 0, sizeof got);
                // The frame starts out marked as having no film words. Decoding must clear that
                // one bit once it has found them and leave the unrelated bit 0 alone.
                got.metadataFlags = KX_METADATA_NO_FILM_WORDS | 1;
                Film out;
                ASSERT_EQ(rp215Decode(stream.data(), 0, fourcc, &got, &out.r, nullptr, nullptr), 1);
                EXPECT_EQ(got.timecode1, t[0]);
                EXPECT_EQ(got.timecode2, t[1]);
                EXPECT_EQ(got.userBits1, d.userBits1);
                EXPECT_EQ(got.userBits2, d.userBits2);
                EXPECT_EQ(got.metadataFlags, 1u);
                // EXPECT_EQ takes its arguments by reference, so the field is copied to a local
                // variable and compared through that.
                const uint64_t filmWord = got.filmWord;
                EXPECT_EQ(filmWord, 0xDDEEFF00u);
                const uint32_t extra = got.filmWordExtra;
                EXPECT_EQ(extra, 0xABCDEFu);
                EXPECT_EQ(out.r.number1, 0x34u);
                EXPECT_EQ(out.r.number2, 0x56u);
                EXPECT_EQ(out.r.number3, 0x78u);
                EXPECT_EQ(out.r.number4, 0xDEADBEEFu);
                EXPECT_EQ(out.r.number5, 0xCDEF12u);
                EXPECT_EQ(out.r.number6, 0x01020304u);
                EXPECT_EQ(str(out.r.label1), "LABEL-ONE-IS-TWENTY-");
                EXPECT_EQ(str(out.r.label2), "second label");
                EXPECT_EQ(str(out.r.label14), "label fourteen, thirty chars!!");
                EXPECT_EQ(str(out.r.label3), "three");
                EXPECT_EQ(str(out.r.label4), "L4L4L4L4");
                EXPECT_EQ(str(out.r.label5), "L5");
                EXPECT_EQ(str(out.r.label6), "L6xy");
                EXPECT_EQ(str(out.r.label7), "seven");
                EXPECT_EQ(str(out.r.label8), "eight");
                EXPECT_EQ(str(out.r.label9), "nine");
                EXPECT_EQ(str(out.r.label10), "ten");
                EXPECT_EQ(str(out.r.label11), "eleven");
                EXPECT_EQ(str(out.r.label12), "twelve");
                EXPECT_EQ(str(out.r.label13), "L13");
                // UDW 21-26 read as BCD: "1234" then the film word's top bytes DD EE.
                EXPECT_EQ(str(out.r.digitString), "31323334DDEE00000");
            }
}

TEST_F(Rp215, EveryReaderFindsThePacket) {
    const FilmTransferRecord in = sampleFilm();
    const DFRAME d = sampleFrame(0x01020304u, 0x05060708u);
    const std::vector<uint32_t> words = packetWords(128, d, in);
    struct Case {
        uint32_t fourcc;
        std::vector<uint8_t> bytes;
    };
    // The same words are packed in each layout. The gbrg code is read with the v210 layout, and
    // the three 8-bit codes share the one that takes Y from the odd bytes.
    const Case cases[] = {{kRaw, rawBytes(words)},     {kV210, v210Bytes(words)},
                          {kV210LE, v210Bytes(words)}, {kGbrg, v210Bytes(words)},
                          {k2vuy, yuv8Bytes(words)},   {0x79757632u, yuv8Bytes(words)},
                          {kUyvyLE, yuv8Bytes(words)}};
    for (const Case &c : cases) {
        kxv::rp215::resetBlockCopies();
        DFRAME got;
        std::memset(&got, 0, sizeof got);
        Film out;
        EXPECT_EQ(rp215Decode(c.bytes.data(), 0, c.fourcc, &got, &out.r, nullptr, nullptr), 1)
            << std::hex << c.fourcc;
        EXPECT_EQ(got.timecode2, 0x05060708u) << std::hex << c.fourcc;
        EXPECT_EQ(str(out.r.label2), "second label");
    }
    // Y bytes carry only 8 bits: the flag's 0x3FF words are 0xFF there, and raw words read as
    // Y bytes do not form a flag.
    kxv::rp215::resetBlockCopies();
    DFRAME got;
    Film out;
    EXPECT_EQ(rp215Decode(rawBytes(words).data(), 0, k2vuy, &got, &out.r, nullptr, nullptr), 0);
}

TEST_F(Rp215, BlocksThirtyTwoAndFortyEightDecodeOncePerChange) {
    FilmTransferRecord in = sampleFilm();
    const DFRAME d = sampleFrame(0x01020304u, 0x05060708u);
    std::vector<uint8_t> stream = rawBytes(packetWords(128, d, in));
    DFRAME got;
    // Each call gets a fresh record, so a null label means that the call did not decode its block.
    // There is deliberately no reset between the calls, because the remembered blocks are what is
    // being tested.
    Film first, second, third;
    ASSERT_EQ(rp215Decode(stream.data(), 0, kRaw, &got, &first.r, nullptr, nullptr), 1);
    EXPECT_EQ(str(first.r.label1), "LABEL-ONE-IS-TWENTY-");
    EXPECT_EQ(str(first.r.label9), "nine");
    ASSERT_EQ(rp215Decode(stream.data(), 0, kRaw, &got, &second.r, nullptr, nullptr), 1);
    EXPECT_EQ(second.r.label1, nullptr) << "block 48 unchanged: not decoded again";
    EXPECT_EQ(second.r.label9, nullptr) << "block 32 unchanged: not decoded again";
    EXPECT_EQ(second.r.number4, 0u);
    EXPECT_EQ(str(second.r.label13), "L13") << "block 16 is decoded every time";
    // A changed block 48 is decoded again; block 32 still is not.
    in.label3 = const_cast<char *>("changed");
    stream = rawBytes(packetWords(128, d, in));
    ASSERT_EQ(rp215Decode(stream.data(), 0, kRaw, &got, &third.r, nullptr, nullptr), 1);
    EXPECT_EQ(str(third.r.label3), "changed");
    EXPECT_EQ(third.r.label9, nullptr);
}

TEST_F(Rp215, DecoderReplacesStringsAlreadyPresent) {
    const FilmTransferRecord in = sampleFilm();
    const DFRAME d = sampleFrame(0, 0);
    const std::vector<uint8_t> stream = rawBytes(packetWords(4, d, in));
    Film out;
    // The old string comes from malloc and is not a literal, because the decoder frees what it
    // replaces.
    out.r.label13 = static_cast<char *>(std::malloc(8));
    std::strcpy(out.r.label13, "old");
    DFRAME got;
    ASSERT_EQ(rp215Decode(stream.data(), 0, kRaw, &got, &out.r, nullptr, nullptr), 1);
    EXPECT_EQ(str(out.r.label13), "L13"); // the old string was freed (checked by the sanitizer build)
}

TEST_F(Rp215, RawCopyGoesToACallerBufferOfAtLeast512Bytes) {
    const FilmTransferRecord in = sampleFilm();
    const DFRAME d = sampleFrame(0x01020304u, 0x05060708u);
    const std::vector<uint32_t> words = packetWords(128, d, in);
    const std::vector<uint8_t> stream = rawBytes(words);
    {
        std::vector<uint8_t> raw(512, 0xEE);
        // The size is read and written: it gives the room in the buffer on entry and the end of
        // the last decoded block on return.
        uint32_t size = 512;
        DFRAME got;
        Film out;
        ASSERT_EQ(rp215Decode(stream.data(), 0, kRaw, &got, &out.r, raw.data(), &size), 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw.data())), "VoLtArIsKeN-215");
        // A 16-byte text header, terminator included, comes first, then the low bytes of the six
        // header words. Data word n therefore lies at copy byte 22 + n.
        EXPECT_EQ((std::vector<uint8_t>(raw.begin() + 16, raw.begin() + 22)),
                  (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0x51, 0x01, 215}));
        // 216 bytes are the 215 data words and the checksum. With the zero words after them the
        // copy covers 468 bytes and ends at 22 + 468 = 490, leaving the rest of the 512 as it was.
        for (size_t i = 0; i < 216; ++i) ASSERT_EQ(raw[22 + i], words[6 + i] & 0xFF) << i;
        for (size_t i = 216; i < 468; ++i) ASSERT_EQ(raw[22 + i], 0) << "the zero words after the packet";
        for (size_t i = 490; i < 512; ++i) ASSERT_EQ(raw[i], 0xEE) << i;
        // Block 48 begins at copy byte 22 + 115 = 137 and ends 2 + 96 bytes later.
        EXPECT_EQ(size, 235u);
    }
    {
        std::vector<uint8_t> raw(511, 0xEE);
        uint32_t size = 511;
        DFRAME got;
        Film out;
        // One byte too few drops the copy but not the decoding: the call still succeeds and fills
        // in the timecodes.
        ASSERT_EQ(rp215Decode(stream.data(), 0, kRaw, &got, &out.r, raw.data(), &size), 1);
        EXPECT_EQ(raw, std::vector<uint8_t>(511, 0xEE)) << "too small for the copy: untouched";
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(got.timecode1, 0x01020304u);
    }
}

TEST_F(Rp215, SearchLimitsAndSkippedPackets) {
    const FilmTransferRecord in = sampleFilm();
    const DFRAME d = sampleFrame(0x01020304u, 0x05060708u);
    const std::vector<uint32_t> packet = packetWords(128, d, in);
    // Places the given words in front of a complete packet and reports whether the decoder gets
    // through to it. The reset makes each call independent of the one before.
    auto decodeAt = [&](const std::vector<uint32_t> &lead) {
        kxv::rp215::resetBlockCopies();
        std::vector<uint32_t> words(lead);
        words.insert(words.end(), packet.begin(), packet.end());
        const std::vector<uint8_t> stream = rawBytes(words);
        DFRAME got;
        Film out;
        return rp215Decode(stream.data(), 0, kRaw, &got, &out.r, nullptr, nullptr);
    };
    LogCapture log;
    // The flag must begin within the first 4097 words searched.
    EXPECT_EQ(decodeAt(std::vector<uint32_t>(4094, 0x155)), 1);
    EXPECT_EQ(decodeAt(std::vector<uint32_t>(4095, 0x155)), 0);
    EXPECT_EQ(decodeAt(std::vector<uint32_t>(5000, 0x155)), 0);
    // A lone zero right before the flag.
    EXPECT_EQ(decodeAt({0x155, 0x000}), 1);
    EXPECT_EQ(decodeAt({0x004, 0x004}), 1);
    // A flag followed by a broken third word, then the packet.
    EXPECT_EQ(decodeAt({0x000, 0x3FF, 0x155}), 1);
    // Another packet first: skipped over its data, checksum and one more word.
    std::vector<uint32_t> other;
    appendPacket(other, 0x60, 0x60, std::vector<uint32_t>(10, 0x000));
    // This filler is the one extra word that is skipped. Without it the skip would swallow the
    // leading 0x000 of the film packet's flag.
    other.push_back(0x155);
    EXPECT_EQ(decodeAt(other), 1);
    // A packet claiming 240 words or more is not skipped: the search goes on inside it.
    std::vector<uint32_t> large = {0x000, 0x3FF, 0x3FF, 0x61, 0x01, 250};
    EXPECT_EQ(decodeAt(large), 1);
    // Each data flag restarts the 4096-word span.
    std::vector<uint32_t> chain;
    for (int i = 0; i < 2; ++i) {
        // Each round adds 6 + 3000 words, so the packet starts at index 6012, beyond a single
        // span. It is 3006 words from the second flag, which is why it is still found.
        chain.insert(chain.end(), {0x000, 0x3FF, 0x3FF, 0x70, 0x01, 250});
        chain.insert(chain.end(), 3000, 0x155);
    }
    EXPECT_EQ(decodeAt(chain), 1);
    EXPECT_TRUE(log.lines.empty());
}

// The stream is read only within KX_RP215_MAX_WORDS words, for every reader: a stream made of
// small packets all the way to the end (checked against exactly sized buffers by the sanitizer
// build).
TEST_F(Rp215, NeverReadsPastTheDocumentedWords) {
    std::vector<uint32_t> words;
    while (words.size() + 8 <= KX_RP215_MAX_WORDS) appendPacket(words, 0x60, 0x60, {0x01});
    words.resize(KX_RP215_MAX_WORDS, 0x000);
    words[KX_RP215_MAX_WORDS - 2] = 0x3FF; // a flag cut by the end of the stream
    words[KX_RP215_MAX_WORDS - 3] = 0x000;
    struct Case {
        uint32_t fourcc;
        std::vector<uint8_t> bytes;
        size_t exact;
    };
    const Case cases[] = {{kRaw, rawBytes(words), KX_RP215_MAX_RAW_BYTES},
                          {kV210, v210Bytes(words), 21848},
                          {k2vuy, yuv8Bytes(words), KX_RP215_MAX_YUV8_BYTES}};
    for (const Case &c : cases) {
        std::vector<uint8_t> exact(c.bytes.begin(), c.bytes.begin() + static_cast<long>(c.exact));
        DFRAME got;
        Film out;
        EXPECT_EQ(rp215Decode(exact.data(), 0, c.fourcc, &got, &out.r, nullptr, nullptr), 0)
            << std::hex << c.fourcc;
    }
}

// Builds the user data of a packet from blocks (tag, length, bytes), zero padded to `count`.
std::vector<uint32_t> userData(const std::vector<std::vector<uint8_t>> &blocks, size_t count) {
    std::vector<uint32_t> udw;
    for (const auto &b : blocks) udw.insert(udw.end(), b.begin(), b.end());
    // This also cuts data that is longer than the count. One test relies on that: with a count of
    // 70, block 49 is left with just its tag and length.
    udw.resize(count, 0);
    return udw;
}

std::vector<uint8_t> block(uint8_t tag, uint8_t length, std::vector<uint8_t> data) {
    // The length rules over the data given: shorter data is filled with zeros, longer data is cut.
    // The result is length + 2 bytes, so an empty list gives a block of zeros with a valid header.
    data.resize(length, 0);
    data.insert(data.begin(), {tag, length});
    return data;
}

// Block 16 with the given timecode BCD bytes and rate code.
std::vector<uint8_t> block16(std::vector<uint8_t> tc1, uint8_t rateCode) {
    std::vector<uint8_t> b = block(16, 44, {});
    std::copy(tc1.begin(), tc1.end(), b.begin() + 2);
    // The index counts the tag and length bytes, so 42 is the same position at which the encoder
    // writes its rate code.
    b[42] = rateCode;
    return b;
}

// Block 18: BCD 12:34:56, 789 ms, and the digits 5, 6, 7 of its user bits.
std::vector<uint8_t> block18() {
    // The time is two digits to a byte, and the milliseconds 7, 8, 9 take three of the four digits
    // in 0x78 0x90. The bytes not given are zero.
    return block(18, 13, {0x12, 0x34, 0x56, 0x78, 0x90, 0x05, 0x67});
}

TEST_F(Rp215, WallClockBlock) {
    struct Case {
        uint32_t rateA, rateB, rateC;
        uint32_t frames; // 789 ms divided by the frame duration of the first rate word set
    };
    // Both 0xFFFFFFFF and 0xFFFFFFFE count as unset, so the second row falls through to rateC and
    // the third to rateB. The division rounds down: 789 / 40 is 19 and 789 / 42 is 18.
    const Case cases[] = {
        {128, 1, 1, 19},                             // 40 ms
        {0xFFFFFFFFu, 0xFFFFFFFEu, 1, 18},           // 42 ms
        {0xFFFFFFFEu, 2, 128, 23},                   // 34 ms
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 23}, // the default, 29.97
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> words;
        appendPacket(words, 0x51, 0x01, userData({block18()}, 30));
        DFRAME got;
        std::memset(&got, 0, sizeof got);
        Film out;
        // The rates in the record are input here. They turn the block's milliseconds into a frame
        // number.
        out.r.rateA = c.rateA;
        out.r.rateB = c.rateB;
        out.r.rateC = c.rateC;
        EXPECT_EQ(rp215Decode(rawBytes(words).data(), 0, kRaw, &got, &out.r, nullptr, nullptr), 0)
            << "no label blocks";
        EXPECT_EQ(got.sourceFlags, 0x8000u);
        const uint64_t filmWord = got.filmWord;
        EXPECT_EQ(filmWord, 0xA0000045u);
        EXPECT_EQ(got.userBits1, 0xA2000000u + 567u);
        // Hours, minutes and seconds take six bits each above a 14-bit field for the milliseconds.
        EXPECT_EQ(got.timecode1, 12u << 26 | 34u << 20 | 56u << 14 | 789u);
        // The second timecode is BCD with the frame number in the lowest byte, so 19 frames give
        // 0x12345619.
        EXPECT_EQ(got.timecode2, 0x12345600u | (c.frames / 10) << 4 | (c.frames % 10)) << c.rateA;
    }
}

// Of blocks 16 and 18, the later one decides the format word for block 16's timecodes: frames
// 27 are too many at 25 fps (rate code 3) but fit the wall-clock word's 30.
TEST_F(Rp215, LaterOfBlocksSixteenAndEighteenDecidesTheFormat) {
    LogCapture log;
    const std::vector<uint8_t> tc = {0x27, 0x00, 0x00, 0x10};
    {
        std::vector<uint32_t> words;
        appendPacket(words, 0x51, 0x01, userData({block16(tc, 3), block18()}, 80));
        DFRAME got;
        Film out;
        out.r.rateA = 128;
        // Both orders return 0 because the label blocks are absent. The timecode and the log are
        // what tell success from failure here.
        EXPECT_EQ(rp215Decode(rawBytes(words).data(), 0, kRaw, &got, &out.r, nullptr, nullptr), 0);
        EXPECT_EQ(got.timecode1, 0x10000027u) << "block 16's timecode, translated last";
        EXPECT_TRUE(log.lines.empty());
    }
    {
        std::vector<uint32_t> words;
        appendPacket(words, 0x51, 0x01, userData({block18(), block16(tc, 3)}, 80));
        DFRAME got;
        Film out;
        out.r.rateA = 128;
        std::vector<uint8_t> raw(512);
        uint32_t size = 512;
        // Now block 16 comes last and its rate code 3 applies. Frame 27 does not exist at 25
        // frames per second, so the decoder logs the error and reports a size of 0 even though a
        // large enough buffer was given.
        EXPECT_EQ(rp215Decode(rawBytes(words).data(), 0, kRaw, &got, &out.r, raw.data(), &size), 0);
        EXPECT_EQ(size, 0u) << "nothing finished in rawOut after an error";
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], "WARNING(vuRP215): Unabled to decode RP-215, exception error\n");
    }
}

TEST_F(Rp215, RecognisedOnlyBlocksAndTheSecondSetOfLabels) {
    std::vector<uint32_t> words;
    // Blocks 17, 33 and 49 together are enough for a return of 1, and SDID 0x03 is accepted as
    // well as 0x01. Block 64 between them is stepped over without ending the parse.
    appendPacket(words, 0x51, 0x03,
                 userData({block(17, 18, {}), block(33, 46, {}), block(64, 1, {}), block(49, 44, {})}, 160));
    std::vector<uint8_t> raw(600, 0);
    uint32_t size = 600;
    DFRAME got;
    Film out;
    EXPECT_EQ(rp215Decode(rawBytes(words).data(), 0, kRaw, &got, &out.r, raw.data(), &size), 1);
    // Blocks of 20, 48, 3 and 46 bytes from copy byte 22.
    EXPECT_EQ(size, 22u + 20 + 48 + 3 + 46);
    // Too short to count, or past the end of the parse.
    words.clear();
    // Block 17 is one byte short of the 18 used above. Blocks 33 and 49 are complete, yet the call
    // returns 0, so a block that is too short costs the whole result.
    appendPacket(words, 0x51, 0x01, userData({block(17, 17, {}), block(33, 46, {}), block(49, 44, {})}, 160));
    EXPECT_EQ(rp215Decode(rawBytes(words).data(), 0, kRaw, &got, &out.r, nullptr, nullptr), 0);
    words.clear();
    // The limit is 70 - 3 = 67 from the start of the copy. Block 17 starts at 22 and block 33 at
    // 42, but block 49 would start at 90 and is not reached.
    appendPacket(words, 0x51, 0x01, userData({block(17, 18, {}), block(33, 46, {}), block(49, 44, {})}, 70));
    EXPECT_EQ(rp215Decode(rawBytes(words).data(), 0, kRaw, &got, &out.r, nullptr, nullptr), 0)
        << "parsing stops at data count - 3 from the copy's start";
}

TEST_F(Rp215, ErrorsAndNullArguments) {
    LogCapture log;
    const FilmTransferRecord f{};
    DFRAME d = sampleFrame(0x00000025u, 0); // 25 frames: too many at 25 fps
    std::vector<uint8_t> out(KX_RP215_RAW_BYTES);
    EXPECT_EQ(rp215Encode(out.data(), 128, kRaw, &d, &f), 0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "WARNING(vuRP215): Unabled to decode RP-215, exception error\n");
    EXPECT_EQ(rp215Encode(nullptr, 4, kRaw, &d, &f), 0);
    EXPECT_EQ(rp215Encode(out.data(), 4, kRaw, nullptr, &f), 0);
    EXPECT_EQ(rp215Encode(out.data(), 4, kRaw, &d, nullptr), 0);
    Film film;
    EXPECT_EQ(rp215Decode(nullptr, 0, kRaw, &d, &film.r, nullptr, nullptr), 0);
    EXPECT_EQ(rp215Decode(out.data(), 0, kRaw, nullptr, &film.r, nullptr, nullptr), 0);
    EXPECT_EQ(rp215Decode(out.data(), 0, kRaw, &d, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(log.lines.size(), 1u) << "bad arguments are not logged";
    // Freeing a null record must simply return.
    rp215FreeRecord(nullptr);
}

// ---- DID 0x44 collection ----

// Metadata of 4096 bytes beginning "ARRI", in packets numbered 1, 2, ...: the first packet
// carries 21 words that are skipped, then 200 bytes; each later one 250 bytes.
std::vector<uint32_t> metadataStream(std::vector<uint8_t> &payload, int counterJump = 0) {
    payload.assign(4096, 0);
    // The pattern repeats only after 256 bytes, so a packet's data placed a few bytes off does not
    // match.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 3);
    std::memcpy(payload.data(), "ARRI", 4);
    std::vector<uint32_t> words = {0x155, 0x155};
    size_t sent = 0;
    // The first packet brings 200 bytes and each later one 250, so 17 packets are needed: 200 + 16
    // * 250 = 4200. The last 104 bytes are zero filling beyond the payload.
    for (uint32_t counter = 1; sent < payload.size(); ++counter) {
        // The data begins with a constant 1 and the packet counter. counterJump changes the number
        // of packet 5 alone, so the packets after it keep their normal numbers.
        std::vector<uint32_t> udw = {1, counter == 5 ? counter + counterJump : counter};
        if (counter == 1) udw.insert(udw.end(), 21, 0xEE);
        const size_t n = counter == 1 ? 200 : 250;
        for (size_t i = 0; i < n; ++i) udw.push_back(sent + i < payload.size() ? payload[sent + i] : 0);
        sent += n;
        udw.push_back(0x99); // the last data word is not collected
        appendPacket(words, 0x44, 0x04, udw);
    }
    return words;
}

TEST_F(Rp215, CollectsMetadataPackets) {
    std::vector<uint8_t> payload;
    const std::vector<uint32_t> words = metadataStream(payload);
    for (uint32_t fourcc : {kV210, kRaw}) {
        const std::vector<uint8_t> stream = fourcc == kRaw ? rawBytes(words) : v210Bytes(words);
        std::vector<uint8_t> raw(4096 + 16, 0xEE);
        // The size offered is 16 bytes more than the metadata. Together with the markers it shows
        // that collection stops at 4096 although the packets carry 4200 bytes.
        uint32_t size = 4096 + 16;
        DFRAME got;
        std::memset(&got, 0, sizeof got);
        Film out;
        ASSERT_EQ(rp215Decode(stream.data(), 0, fourcc, &got, &out.r, raw.data(), &size), 1)
            << std::hex << fourcc;
        EXPECT_EQ(size, 4096u);
        EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.begin() + 4096), payload);
        for (size_t i = 4096; i < raw.size(); ++i) ASSERT_EQ(raw[i], 0xEE) << i;
        EXPECT_EQ(got.sourceFlags, 0x100000u);
    }
}

TEST_F(Rp215, MetadataCollectionStaysWithinTheCallersBuffer) {
    std::vector<uint8_t> payload;
    const std::vector<uint8_t> stream = v210Bytes(metadataStream(payload));
    {
        std::vector<uint8_t> raw(1000 + 16, 0xEE);
        uint32_t size = 1000;
        DFRAME got;
        std::memset(&got, 0, sizeof got);
        Film out;
        // Four packets fill 950 bytes, so 50 of the fifth packet's 250 still fit. The partial data
        // is kept and the size stays 1000, but the call returns 0 and sets no source flag.
        EXPECT_EQ(rp215Decode(stream.data(), 0, kV210, &got, &out.r, raw.data(), &size), 0);
        EXPECT_EQ(size, 1000u);
        EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.begin() + 1000),
                  std::vector<uint8_t>(payload.begin(), payload.begin() + 1000));
        for (size_t i = 1000; i < raw.size(); ++i) ASSERT_EQ(raw[i], 0xEE) << i;
        EXPECT_EQ(got.sourceFlags, 0u);
    }
    {
        DFRAME got;
        std::memset(&got, 0, sizeof got);
        Film out;
        EXPECT_EQ(rp215Decode(stream.data(), 0, kV210, &got, &out.r, nullptr, nullptr), 0)
            << "nothing collected";
        // A size without a buffer must not be taken as room to write, and it comes back as 0.
        uint32_t size = 4096;
        EXPECT_EQ(rp215Decode(stream.data(), 0, kV210, &got, &out.r, nullptr, &size), 0);
        EXPECT_EQ(size, 0u);
    }
}

TEST_F(Rp215, MetadataPacketsOutOfOrderEndTheCall) {
    std::vector<uint8_t> payload;
    // Packet 5 numbered 7: from 3 on the counter must be the expected one.
    std::vector<uint32_t> words = metadataStream(payload, 2);
    std::vector<uint8_t> raw(4096);
    uint32_t size = 4096;
    DFRAME got;
    Film out;
    EXPECT_EQ(rp215Decode(v210Bytes(words).data(), 0, kV210, &got, &out.r, raw.data(), &size), 0);
    // The four packets before the jump stay collected and counted: 200 + 750 = 950 bytes.
    EXPECT_EQ(size, 200u + 3 * 250u);
    // A first data word other than 1.
    words.clear();
    appendPacket(words, 0x44, 0x04, {2, 1, 0, 0, 0});
    EXPECT_EQ(rp215Decode(v210Bytes(words).data(), 0, kV210, &got, &out.r, raw.data(), &size), 0);
}

} // namespace
