#include "qc/events/upper_bars.h"

#include "qc/qc_bars.h"

namespace kxv::qcev {

bool upperBars(const KXPixel *s, QcBarsResult &result) {
    if (!s || (s->format != KX_SURFACE_UYVY && s->format != KX_SURFACE_V210) || s->height < 2) return false;
    const int32_t maxCode = s->format == KX_SURFACE_V210 ? 1023 : 255;
    const uint32_t W = s->width, H = s->height / 2;
    const qc::QcRegion regions[2] = {{0, W, 0, H}, {W / 8, W - W / 8, 0, H}};
    for (const qc::QcRegion &roi : regions) {
        QcBarsResult r{};
        qc::qcDetectColourBars(s, roi, maxCode, r);
        if (r.status == KX_QC_DETECTED && r.barInfo[0] != 0) {
            result = r;
            return true;
        }
    }
    return false;
}

} // namespace kxv::qcev
