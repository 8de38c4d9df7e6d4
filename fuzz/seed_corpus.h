// Seed corpora written by the harnesses themselves: run a harness with KXV_FUZZ_WRITE_SEEDS=<dir>
// and it writes seeds made by our own encoders into <dir>, then exits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kxv::fuzz {

inline void writeSeedFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Called first in LLVMFuzzerInitialize: writes the seeds and exits when they are asked for.
inline void writeSeedsWhenAsked(void (*writeSeeds)(const char *dir)) {
    if (const char *dir = std::getenv("KXV_FUZZ_WRITE_SEEDS")) {
        writeSeeds(dir);
        std::exit(0);
    }
}

} // namespace kxv::fuzz
