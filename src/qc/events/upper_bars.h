// Bars of a test pattern with a lower part: the record's recogniser measures its seven bars over
// the whole region, so a pattern whose lower third holds castellations and a PLUGE (SMPTE EG 1,
// and the HD pattern of SMPTE RP 219 with its 40 % grey side bars) does not fit a template there.
#pragma once

#include "kxvideo/qc.h"
#include "platform/textdraw/textdraw.h"

namespace kxv::qcev {

// Runs the bar recogniser on the upper half of the picture, full width and then the inner three
// quarters (the seven bars between the side bars of the HD pattern), and keeps the first fit that
// names a variant. False (result untouched) on a layout the recogniser does not read or when
// neither region fits.
bool upperBars(const KXPixel *surface, QcBarsResult &result);

} // namespace kxv::qcev
