// vefxi3dPrint with any settings and flags into a destination of the largest message of each
// form (form 0: 32 bytes per message byte, form 2: one 5120-byte v210 line, others 64 bytes per
// message byte; the longest message is 38 bytes).
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "kxvideo/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kxv::fuzz::Input in(data, size);
    const VefxiRecord settings = in.take<VefxiRecord>();
    const uint32_t flags = in.take<uint32_t>();
    const uint32_t form = flags & KX_VEFXI_FORM_MASK;
    std::vector<uint8_t> line(form == KX_VEFXI_FORM_422 ? 38 * 32 : form == KX_VEFXI_FORM_V210 ? 5120 : 38 * 64);
    const int context = 0;
    vefxi3dPrint(&settings, flags, &context, line.data());
    return 0;
}
