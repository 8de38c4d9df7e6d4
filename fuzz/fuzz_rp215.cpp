// rp215Decode with every reader on arbitrary word streams, with and without a raw-copy buffer.
//
// Input: [0] reader, [1] raw-copy capacity, [2..5] rateA, then the stream (zero padded to
// the words the decoder may read). KXV_FUZZ_WRITE_SEEDS=<dir> writes a seed corpus made by
// rp215Encode and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ancillary/rp215.h"
#include "kxvideo/ancillary.h"
#include "seed_corpus.h"
#include "kxvideo/host.h"

namespace {

struct Reader {
    uint32_t fourcc;
    size_t bytes; // exactly what KX_RP215_MAX_WORDS words of this reader occupy
};
const Reader kReaders[] = {
    {0x12345678u, KX_RP215_MAX_RAW_BYTES},
    {0x76323130u, 21848},
    {0x30313276u, 21848},
    {0x67627267u, 21848},
    {0x32767579u, KX_RP215_MAX_YUV8_BYTES},
    {0x59565955u, KX_RP215_MAX_YUV8_BYTES},
};
constexpr uint32_t kCapacities[] = {0, 100, 511, 512, 4096};

void writeSeeds(const char *dir) {
    FilmTransferRecord film{};
    film.label1 = const_cast<char *>("roll A001");
    film.label2 = const_cast<char *>("scene 12 take 3");
    film.label9 = const_cast<char *>("camera");
    film.label13 = const_cast<char *>("KN");
    film.digitString = const_cast<char *>("0123");
    film.number1 = 7;
    film.number4 = 123456;
    DFRAME frame;
    std::memset(&frame, 0, sizeof frame);
    frame.timecode1 = 0x10203004u;
    frame.timecode2 = 0x01000000u;
    frame.userBits1 = 0xCAFEF00Du;
    frame.filmWord = 0x11223344u;
    int n = 0;
    for (uint32_t format : {1u, 8u, 128u}) {
        // Raw words (reader 0) and "v210" (reader 1).
        for (int reader : {0, 1}) {
            std::vector<uint8_t> out(KX_RP215_RAW_BYTES);
            if (rp215Encode(out.data(), format, kReaders[reader].fourcc, &frame, &film) != 1) std::abort();
            out.resize(reader == 0 ? KX_RP215_RAW_BYTES : KX_RP215_V210_BYTES);
            std::vector<uint8_t> input = {
                static_cast<uint8_t>(reader), static_cast<uint8_t>(n % 5), 128, 0, 0, 0};
            input.insert(input.end(), out.begin(), out.end());
            kxv::fuzz::writeSeedFile(std::string(dir) + "/seed" + std::to_string(n++), input);
        }
    }
    // A wall-clock block and two metadata packets, as raw words.
    const uint32_t words[] = {0x000, 0x3FF, 0x3FF, 0x44, 0x04, 8,     1,     1,    'A',  'R', 'R',
                              'I',   1,     2,     0,    0x00, 0x3FF, 0x3FF, 0x51, 0x01, 20,  18,
                              13,    0x12,  0x34,  0x56, 0x78, 0x90,  0x05,  0x67, 0,    0,   0};
    std::vector<uint8_t> input = {0, 3, 0xFF, 0xFF, 0xFF, 0xFF};
    for (uint32_t w : words) {
        const uint32_t v = w << 12;
        input.insert(input.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                   static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }
    kxv::fuzz::writeSeedFile(std::string(dir) + "/seed" + std::to_string(n++), input);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kxv::fuzz::writeSeedsWhenAsked(writeSeeds);
    kxSetLogSink([](uint32_t, const char *, void *) {}, nullptr); // failed decodes are expected here
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 6) return 0;
    const Reader &reader = kReaders[data[0] % 6];
    const uint32_t capacity = kCapacities[data[1] % 5];
    std::vector<uint8_t> stream(reader.bytes, 0);
    std::memcpy(stream.data(), data + 6, std::min(size - 6, stream.size()));
    std::vector<uint8_t> raw(capacity);
    uint32_t rawSize = capacity;

    kxv::rp215::resetBlockCopies();
    DFRAME frame;
    std::memset(&frame, 0, sizeof frame);
    FilmTransferRecord film{};
    film.rateA = data[2] | data[3] << 8 | data[4] << 16 | static_cast<uint32_t>(data[5]) << 24;
    film.rateB = film.rateC = 0xFFFFFFFFu;
    rp215Decode(stream.data(), 0, reader.fourcc, &frame, &film, capacity ? raw.data() : nullptr,
                capacity ? &rawSize : nullptr);
    // The count of bytes used never exceeds the capacity the caller gave.
    if (capacity && rawSize > capacity) std::abort();
    // The record the decoder filled encodes again (film words, labels and numbers alike).
    std::vector<uint8_t> out(KX_RP215_RAW_BYTES);
    rp215Encode(out.data(), 4, 0, &frame, &film);
    rp215FreeRecord(&film);
    return 0;
}
