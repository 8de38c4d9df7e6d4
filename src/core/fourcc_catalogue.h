// The pixel-format catalogue: every four-character code the library knows, the uncompressed
// layout its frames use, and the fill family of the frame-fill functions. Consumers (fill,
// conversion, generator, text, scopes) look codes up here rather than keeping their own lists.
#pragma once

#include <cstdint>
#include <span>

namespace kxv {

enum class PixelLayout : uint8_t {
    Unknown,
    CbYCrY8,      // 8-bit 4:2:2, bytes Cb Y0 Cr Y1 ("2vuy", "UYVY")
    YCbYCr8,      // 8-bit 4:2:2, bytes Y0 Cb Y1 Cr ("YUY2")
    I420,         // 8-bit 4:2:0 planar Y, U, V
    V210,         // 10-bit 4:2:2, six pixels in four little-endian words
    CbYCrY8Alpha, // "2vua": 2vuy picture then an alpha plane of half its bytes
    V210Alpha,    // "v21a": v210 picture then an alpha plane of half its bytes
    Stereo,       // two views; "3d08" is 4 bytes per pixel position in 2vuy order, "3d10" v210
    RGB8,         // B G R (A), biBitCount / 8 bytes per pixel
    RGB10,        // packed 10-bit RGB
    RGB16,        // 16 bits per channel, 6 bytes per pixel
    RGB64,        // 16-bit RGBA and floating point, 8 bytes per pixel
    Generator,    // layouts drawn by the generator and read by the scopes
    ByteFilled,   // compressed streams whose frame buffer the fill functions set byte by byte
    Other,        // compressed stream codes known to the conversion planner
};

enum class FillFamily : uint8_t {
    None, // not in the fill table: the fill functions fall back to the format classes
    CbYCrY8,
    YUY2,
    I420,
    V210,
    Bytes,
    RGB,
};

struct FourccEntry {
    uint32_t code;
    PixelLayout layout; // layout of uncompressed frames of this code
    FillFamily fill;
    uint8_t flags; // kStream ...
    const char *name;
};

constexpr uint8_t kStream = 1; // a compressed stream code (frames are in `layout`)

// The conversion planner's classes. Codes of one family stand for the same frames, so two of
// them at the same size and depth convert without work; the sets say which codes pair on the
// planner's direct paths between nearly equal sizes (a few lines apart).
enum class PlanFamily : uint8_t { None, AvcStream, CineForm, DNx, ProRes, CbYCrY8, V210, RGB10 };
constexpr uint8_t kPlanNearA = 1;       // pairs with any other code of this set
constexpr uint8_t kPlanNearBSource = 2; // pairs as the source with a kPlanNearBTarget code
constexpr uint8_t kPlanNearBTarget = 4;
constexpr uint8_t kPlanV210Any = 8; // v210 in either byte order and V210

struct PlanClass {
    PlanFamily family = PlanFamily::None;
    uint8_t sets = 0;
};
// The planner's class of `code`; codes outside every family and set give {None, 0}.
PlanClass planClass(uint32_t code);

std::span<const FourccEntry> fourccCatalogue();
// The entry of `code`, or null when the catalogue does not list it.
const FourccEntry *findFourcc(uint32_t code);
// Printable name: the entry's name, or the code's four characters when unlisted.
void fourccName(uint32_t code, char out[16]);

// Well-known codes, most significant byte first.
constexpr uint32_t kFcc2vuy = 0x32767579;     // "2vuy"
constexpr uint32_t kFccUYVY = 0x59565955;     // "UYVY" (LE)
constexpr uint32_t kFccYUY2 = 0x32595559;     // "YUY2" (LE)
constexpr uint32_t kFccI420 = 0x30323449;     // "I420" (LE)
constexpr uint32_t kFccv210 = 0x76323130;     // "v210"
constexpr uint32_t kFccv210LE = 0x30313276;   // "v210" (LE)
constexpr uint32_t kFcc2vua = 0x32767561;     // "2vua"
constexpr uint32_t kFccv21a = 0x76323161;     // "v21a"
constexpr uint32_t kFcc3d08 = 0x33643038;     // "3d08"
constexpr uint32_t kFcc3d10 = 0x33643130;     // "3d10"
constexpr uint32_t kFccRGB = 0;               // plain RGB
constexpr uint32_t kFccBitfields = 3;         // RGB with bit masks

} // namespace kxv
