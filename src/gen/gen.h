// Internal entry of the test-signal generator, shared by the export and the tests.
#pragma once

#include <cstdint>

#include "kxvideo/gen.h"

namespace kxv::gen {

// The buffer size query of videoGen (frame pointer null): 0 for a format without a size or a
// size beyond 32 bits.
uint32_t frameSizeQuery(uint32_t compression, uint32_t bitCount, int64_t width, int64_t height);

// videoGen's work; the descriptor is read and written through byte copies, so a KQMVIDEO or any
// other record that begins with the bitmap header may be passed.
uint32_t generate(void *descriptor, void *frame, uint32_t width, uint32_t height, uint32_t pattern,
                  GenParams *params, int32_t centre, int32_t *offset);

} // namespace kxv::gen
