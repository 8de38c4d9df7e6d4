// Film-transfer packet reader: finds the packet in a word stream, keeps a raw copy, decodes
// its label blocks and collects DID 0x44 metadata packets.
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

#include "ancillary/rp215.h"
#include "ancillary/v210.h"
#include "core/log.h"
#include "kxvideo/ancillary.h"
#include "platform/formatutil/formatutil.h"
#include "platform/sysutil/sysutil.h"
#include "platform/timecodelib/timecodelib.h"
#include "core/guard.h"

namespace kxv::rp215 {
namespace {

constexpr size_t kSearchSpan = 4096; // words searched past the last data flag
constexpr size_t kCopyWords = 468;   // words copied after the data count
constexpr size_t kCopyHeader = 22;   // signature (16) and the six header bytes
constexpr size_t kCopyBytes = kCopyHeader + kCopyWords;
constexpr size_t kMinCopyCapacity = 512;
constexpr size_t kMetadataBytes = 4096; // DID 0x44 collection
constexpr char kSignature[16] = "VoLtArIsKeN-215";

// Random access to the words of the stream; words past the readable span read as absent.
class Words {
  public:
    Words(const uint8_t *in, WordFormat format) : in_(in), format_(format) {}
    static constexpr size_t kLimit = KX_RP215_MAX_WORDS;

    // Word k; `flagWord` marks the second and third words of a data flag, which the 8-bit
    // reader lifts by 0x300.
    uint32_t at(size_t k, bool flagWord = false) const {
        switch (format_) {
        case WordFormat::Raw: {
            const uint8_t *p = in_ + 4 * k;
            const uint32_t v = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                               static_cast<uint32_t>(p[2]) << 8 | p[3];
            return (v >> 12) & 0x3FF;
        }
        case WordFormat::V210: {
            const V210Place place = v210YPlace(k);
            return (loadLE32(in_ + place.byteOffset) >> place.shift) & 0x3FF;
        }
        case WordFormat::Yuv8:
            return in_[3 + 2 * k] + (flagWord ? 0x300u : 0u);
        }
        return 0;
    }

  private:
    const uint8_t *in_;
    WordFormat format_;
};

// The process-wide copies of the last blocks 32 and 48 decoded. The lock keeps the copies
// whole when two threads decode at once; which call decodes a block is then a race.
struct BlockCopy {
    size_t size = 0;
    bool present = false;
    uint8_t bytes[2 + 255]{};
};
std::mutex gCopiesLock;
BlockCopy gBlock32, gBlock48;

// True when the block differs from the copy, which then takes its place.
bool changedBlock(BlockCopy &copy, const uint8_t *block, size_t size) {
    std::lock_guard<std::mutex> hold(gCopiesLock);
    if (copy.present && copy.size == size && std::memcmp(copy.bytes, block, size) == 0) return false;
    copy.present = true;
    copy.size = size;
    std::memcpy(copy.bytes, block, size);
    return true;
}

// Replaces *field with a new string of the `length` bytes at `src`.
void setString(char *&field, const uint8_t *src, size_t length) {
    char *s = static_cast<char *>(KXAlloc(length + 1));
    if (!s) throw std::bad_alloc();
    std::memcpy(s, src, length);
    s[length] = '\0';
    KXFree(field);
    field = s;
}

// A label of at most `width` bytes, cut at its first zero.
void setLabel(char *&field, const uint8_t *src, size_t width) {
    setString(field, src, strnlen(reinterpret_cast<const char *>(src), width));
}

uint32_t be(const uint8_t *p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}
uint32_t le(const uint8_t *p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
uint32_t bcdValue(uint8_t b) {
    return (b >> 4) * 10u + (b & 0x0Fu);
}

// Timecode-format word of the rate code in block 16; 0 keeps the current word.
uint32_t formatOfRateCode(uint8_t code) {
    switch (code & 0x0F) {
    case 2:
        return 1;
    case 3:
        return 128;
    case 4:
        return 8;
    case 6:
    case 8:
        return 2;
    case 7:
    case 9:
        return 4;
    default:
        return 0;
    }
}

// The record's first rate word that is set, for counting frames of a wall-clock time.
uint32_t firstRateWord(const FilmTransferRecord &film) {
    if (film.rateA != 0xFFFFFFFEu && film.rateA != 0xFFFFFFFFu) return film.rateA;
    if (film.rateB != 0xFFFFFFFEu && film.rateB != 0xFFFFFFFFu) return film.rateB;
    if (film.rateC != 0xFFFFFFFFu) return film.rateC;
    return KX_TC_29_97_DF;
}

struct Decoder {
    const Words &words;
    DFRAME &frame;
    FilmTransferRecord &film;
    uint8_t *rawOut;
    uint32_t *rawSize;

    size_t capacity() const { return (rawOut && rawSize) ? *rawSize : 0; }

    // ---- the film-transfer packet ----

    int32_t decodePacket(size_t pos, uint8_t did, uint8_t sdid, uint8_t count) {
        uint8_t local[kMinCopyCapacity];
        const bool toCaller = capacity() >= kMinCopyCapacity;
        uint8_t *copy = toCaller ? rawOut : local;
        std::memcpy(copy, kSignature, sizeof kSignature);
        const uint8_t header[6] = {0x00, 0xFF, 0xFF, did, sdid, count};
        std::memcpy(copy + 16, header, sizeof header);
        for (size_t i = 0; i < kCopyWords; ++i)
            copy[kCopyHeader + i] = pos + i < Words::kLimit ? static_cast<uint8_t>(words.at(pos + i)) : 0;

        bool seen[256] = {};
        uint32_t tcFormat = KX_TC_29_97_DF;
        bool haveTimecodes = false;
        uint32_t tc1 = 0, tc2 = 0;
        size_t end = 0;
        const size_t stop = count >= 3 ? count - 3u : 0;
        for (size_t p = kCopyHeader;;) {
            const uint8_t tag = copy[p];
            const size_t length = copy[p + 1];
            const size_t blockEnd = p + 2 + length;
            const uint8_t *b = copy + p;
            bool recognised = true;
            switch (tag) {
            case 16:
                if (length < 44) {
                    recognised = false;
                    break;
                }
                if (const uint32_t f = formatOfRateCode(b[42])) tcFormat = f;
                tc1 = le(b + 2, 4);
                tc2 = le(b + 10, 4);
                haveTimecodes = true;
                frame.userBits1 = le(b + 6, 4);
                frame.userBits2 = le(b + 14, 4);
                frame.metadataFlags &= ~KX_METADATA_NO_FILM_WORDS;
                frame.filmWord = be(b + 25, 4);
                frame.filmWordExtra = be(b + 33, 3);
                film.number2 = b[19];
                film.number3 = b[20];
                decodeDigits(b + 21);
                // label13 runs to its zero, never past the block or the copy.
                setLabel(film.label13, b + 29, (blockEnd < kCopyBytes ? blockEnd : kCopyBytes) - (p + 29));
                film.number1 = b[37];
                break;
            case 32:
                if (length < 67) {
                    recognised = false;
                    break;
                }
                if (changedBlock(gBlock32, b, blockSpan(p, blockEnd))) decodeBlock32(b);
                break;
            case 48:
                if (length < 96) {
                    recognised = false;
                    break;
                }
                if (changedBlock(gBlock48, b, blockSpan(p, blockEnd))) decodeBlock48(b);
                break;
            case 18:
                if (length < 13) {
                    recognised = false;
                    break;
                }
                tcFormat = KX_TC_WALL_CLOCK;
                decodeWallClock(b);
                break;
            case 17:
                recognised = length >= 18;
                break;
            case 33:
                recognised = length >= 46;
                break;
            case 49:
                recognised = length >= 44;
                break;
            case 64:
            case 80:
            case 240:
                break;
            default:
                recognised = false;
            }
            if (recognised) {
                seen[tag] = true;
                end = blockEnd;
            }
            if (blockEnd >= stop) break;
            p = blockEnd;
        }
        if (haveTimecodes) {
            const uint32_t f = tcFormat | KX_TC_CODEC | KX_TC_RP215 | KX_TC_BCD;
            frame.timecode1 = tcFromPacked(tc1, f);
            frame.timecode2 = tcFromPacked(tc2, f);
        }
        if (rawSize) *rawSize = toCaller ? static_cast<uint32_t>(end) : 0;
        return ((seen[16] && seen[32] && seen[48]) || (seen[17] && seen[33] && seen[49])) ? 1 : 0;
    }

    static size_t blockSpan(size_t p, size_t blockEnd) {
        return (blockEnd < kCopyBytes ? blockEnd : kCopyBytes) - p;
    }

    // Twelve BCD digits (high nibble first) and five zeros.
    void decodeDigits(const uint8_t *b) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        uint8_t text[17];
        for (int i = 0; i < 6; ++i) {
            text[2 * i] = static_cast<uint8_t>(kDigits[b[i] >> 4]);
            text[2 * i + 1] = static_cast<uint8_t>(kDigits[b[i] & 0x0F]);
        }
        std::memset(text + 12, '0', 5);
        setString(film.digitString, text, sizeof text);
    }

    void decodeBlock32(const uint8_t *b) {
        film.number4 = le(b + 2, 4);
        film.number5 = le(b + 6, 3);
        setLabel(film.label5, b + 9, 4);
        film.number6 = le(b + 13, 4);
        setLabel(film.label9, b + 17, 8);
        setLabel(film.label10, b + 25, 8);
        setLabel(film.label11, b + 33, 8);
        setLabel(film.label12, b + 41, 8);
        setLabel(film.label8, b + 49, 8);
        setLabel(film.label6, b + 57, 4);
        setLabel(film.label7, b + 61, 8);
    }

    void decodeBlock48(const uint8_t *b) {
        setLabel(film.label4, b + 2, 8);
        setLabel(film.label1, b + 10, 20);
        setLabel(film.label3, b + 30, 8);
        setLabel(film.label2, b + 38, 20);
        setLabel(film.label14, b + 58, 30);
    }

    // Block 18: a wall-clock time of day, BCD hours, minutes, seconds and milliseconds.
    void decodeWallClock(const uint8_t *b) {
        const uint32_t hours = bcdValue(b[2]), minutes = bcdValue(b[3]), seconds = bcdValue(b[4]);
        const uint32_t ms = (b[5] >> 4) * 100u + (b[5] & 0x0Fu) * 10u + (b[6] >> 4);
        frame.sourceFlags = 0x8000;
        frame.filmWord = 0xA0000045u;
        frame.userBits1 = 0xA2000000u + (b[7] & 0x0Fu) * 100u + (b[8] >> 4) * 10u + (b[8] & 0x0Fu);
        frame.timecode1 = hours << 26 | minutes << 20 | seconds << 14 | ms;
        const uint32_t msPerFrame = tcMsPerFrame(firstRateWord(film));
        if (msPerFrame == 0) throw TimecodeError("unknown rate word");
        const uint32_t frames = ms / msPerFrame;
        if (hours > 255 || minutes > 255 || seconds > 255 || frames > 255)
            throw TimecodeError("time out of range");
        frame.timecode2 = tcFromPacked(hours << 24 | minutes << 16 | seconds << 8 | frames,
                                       KX_TC_WALL_CLOCK | KX_TC_BINARY);
    }
};

} // namespace

void resetBlockCopies() {
    std::lock_guard<std::mutex> hold(gCopiesLock);
    gBlock32 = BlockCopy{};
    gBlock48 = BlockCopy{};
}

int32_t decode(const uint8_t *in, uint32_t fourcc, DFRAME &frame, FilmTransferRecord &film, uint8_t *rawOut,
               uint32_t *rawSize) {
    const Words words(in, decodeFormat(fourcc));
    Decoder d{words, frame, film, rawOut, rawSize};
    constexpr size_t kLimit = Words::kLimit;
    const size_t metadataLimit = d.capacity() < kMetadataBytes ? d.capacity() : kMetadataBytes;
    size_t held = 0; // DID 0x44 bytes in rawOut
    uint32_t expectedCounter = 1;
    size_t pos = 0, base = 0; // base: the word after the last data flag
    auto readable = [&](size_t k) { return k < kLimit && k - base <= kSearchSpan; };
    auto finish = [&](int32_t result) {
        if (rawSize) *rawSize = static_cast<uint32_t>(held);
        return result;
    };
    for (;;) {
        // Data flag: 0 or 4, then 0x3FF, 0x3F8 or 0xFF, then 0x3F8, 0x3FC or 0x3FF. The search
        // slides one word at a time, so a flag right after a lone 0 or 4 is found too.
        if (!readable(pos + 2)) return finish(0);
        const uint32_t w1 = words.at(pos);
        if (w1 != 0 && w1 != 4) {
            ++pos;
            continue;
        }
        const uint32_t w2 = words.at(pos + 1, true);
        if (w2 != 0x3FF && w2 != 0x3F8 && w2 != 0xFF) {
            ++pos;
            continue;
        }
        const uint32_t w3 = words.at(pos + 2, true);
        if (w3 != 0x3F8 && w3 != 0x3FC && w3 != 0x3FF) {
            ++pos;
            continue;
        }
        pos += 3;
        base = pos;
        if (pos + 3 > kLimit) return finish(0);
        const auto did = static_cast<uint8_t>(words.at(pos));
        const auto sdid = static_cast<uint8_t>(words.at(pos + 1));
        const auto count = static_cast<uint8_t>(words.at(pos + 2));
        pos += 3;
        if (did == kDid && (sdid == 0x01 || sdid == 0x03)) return d.decodePacket(pos, did, sdid, count);
        if (did == 0x44 && sdid == 0x04) {
            // Camera metadata spread over numbered packets: the first word is 1, the second a
            // packet counter; the data words after them are appended.
            if (pos + 2 > kLimit) return finish(0);
            if ((words.at(pos) & 0xFF) != 1) return finish(0);
            const uint32_t counter = words.at(pos + 1) & 0xFF;
            if (counter >= 3 && counter != expectedCounter) return finish(0);
            ++expectedCounter;
            const size_t dataWords = count >= 3 ? count - 3u : 0;
            const size_t skip = counter <= 1 ? 21 : 0;
            for (size_t i = 0; i < dataWords && pos + 2 + i < kLimit; ++i) {
                if (i < skip || held >= metadataLimit) continue;
                rawOut[held++] = static_cast<uint8_t>(words.at(pos + 2 + i));
            }
            // On past the last data word and the checksum.
            pos += count + 1u > 2u ? count + 1u : 2u;
            if (held == kMetadataBytes) {
                if (rawSize) *rawSize = static_cast<uint32_t>(kMetadataBytes);
                if (std::memcmp(rawOut, "ARRI", 4) == 0) frame.sourceFlags = 0x100000;
                return 1;
            }
            continue;
        }
        if (count < 240) pos += count + 2u; // skip the packet: its data, checksum and one more word
    }
}

// An error inside the decoder: logged, and nothing in rawOut is a finished result.
int32_t decodeFailed(uint32_t *rawSize) {
    logMessage(KX_LOG_WARNING, kTagRP215, "Unabled to decode RP-215, exception error");
    if (rawSize) *rawSize = 0;
    return 0;
}

} // namespace kxv::rp215

using namespace kxv;

extern "C" KX_API int32_t rp215Decode(const void *in, uint32_t /*reserved*/, uint32_t fourcc, DFRAME *frame,
                                      FilmTransferRecord *film, uint8_t *rawOut, uint32_t *rawSize) {
    if (!in || !frame || !film) return 0;
    KXV_GUARD_BEGIN
    return rp215::decode(static_cast<const uint8_t *>(in), fourcc, *frame, *film, rawOut, rawSize);
    KXV_GUARD_END(rp215::decodeFailed(rawSize))
}

extern "C" KX_API void rp215FreeRecord(FilmTransferRecord *film) {
    KXV_GUARD_BEGIN
    if (!film) return;
    char **fields[] = {&film->label1,  &film->label2,  &film->label14, &film->label5,      &film->label4,
                       &film->label6,  &film->label7,  &film->label3,  &film->label8,      &film->label9,
                       &film->label10, &film->label11, &film->label12, &film->digitString, &film->label13};
    for (char **f : fields) {
        KXFree(*f);
        *f = nullptr;
    }
    KXV_GUARD_END()
}
