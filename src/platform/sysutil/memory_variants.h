// Processor-specific bodies of the memory services. Each fills a prefix of the buffer whose
// length is a multiple of the pattern length and returns it; the caller finishes the tail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxv {

size_t fillPattern64Avx2(unsigned char *out, uint64_t pattern, size_t bytes);

} // namespace kxv
