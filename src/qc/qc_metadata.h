// The format metadata check behind kxqcCheckVideoMetadata.
#pragma once

#include "kxvideo/qc_metadata.h"

namespace kxv::qc {

// Compares `video` with `expected` into `result` (cleared first); returns 0.
int32_t checkVideoMetadata(const KQMVIDEO &video, const QCMETAEXPECT &expected, QCMETARESULT &result);

} // namespace kxv::qc
