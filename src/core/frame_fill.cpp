// Frame fill: vidBlack, vidWhite and vidClearVideoFrame.
#include <algorithm>
#include <cstdlib>

#include "core/fourcc_catalogue.h"
#include "kxvideo/format.h"
#include "platform/sysutil/sysutil.h"
#include "core/guard.h"

namespace kxv {
namespace {

enum class Shade { Black, White, ReducedWhite };

// Fill values by family: index 0 black, 1 white (level 100), 2 reduced white.
constexpr uint32_t kCbYCrYWords[3] = {0x10801080u, 0xEB80EB80u, 0xC480C480u};
constexpr uint32_t kYUY2Words[3] = {0x80108010u, 0x80EB80EBu, 0x80C480C4u};
constexpr uint8_t kLumaBytes[3] = {16, 235, 196};
constexpr uint8_t kRGBBytes[3] = {0, 255, 191};
constexpr uint32_t kV210Luma[3] = {64, 940, 1004};

// The two v210 words of a grey with chroma 512: even word Cb Y Cr, odd word Y Cb Y.
constexpr uint64_t v210Pair(uint32_t y) {
    const uint32_t even = 512u | (y << 10) | (512u << 20);
    const uint32_t odd = y | (512u << 10) | (y << 20);
    return (static_cast<uint64_t>(odd) << 32) | even;
}

void fillV210(uint8_t *data, size_t bytes, uint32_t luma) {
    if (bytes < 4) return;
    const size_t words = bytes / 4;
    SetMemoryPattern64(data, v210Pair(luma), words * 4);
}

void fillFamily(FillFamily family, uint8_t *data, size_t bytes, Shade shade) {
    const int s = static_cast<int>(shade);
    switch (family) {
    case FillFamily::CbYCrY8:
        SetMemoryFast(data, kCbYCrYWords[s], bytes);
        break;
    case FillFamily::YUY2:
        SetMemoryFast(data, kYUY2Words[s], bytes);
        break;
    case FillFamily::I420:
        SetMemoryFast(data, kLumaBytes[s] * 0x01010101u, bytes / 2);
        break;
    case FillFamily::V210:
        fillV210(data, bytes, kV210Luma[s]);
        break;
    case FillFamily::Bytes:
        SetMemoryFast(data, kLumaBytes[s] * 0x01010101u, bytes);
        break;
    case FillFamily::RGB:
        SetMemoryFast(data, kRGBBytes[s] * 0x01010101u, bytes);
        break;
    case FillFamily::None:
        break;
    }
}

// For codes outside the fill table: the first format class that knows the code decides.
FillFamily familyByClass(uint32_t code) {
    if (fccIs8BitD1YUV(code) || fccIsh264(code) || fccIsHEVC(code) || fccIsDNxHD(code) || fccIsDNxHR(code) ||
        fccIsIMX(code) || fccIsJpeg(code))
        return FillFamily::CbYCrY8;
    if (fccIsAVCi(code) || fccIsYCbCr10(code)) return FillFamily::V210;
    if (fccIsRGB(code) || fccIsRGB_16(code)) return FillFamily::RGB;
    return FillFamily::None;
}

int32_t fillFrame(DFRAME *frame, uint32_t code, uint32_t byteCount, Shade shade) {
    if (!frame || !frame->data) return -1;
    size_t bytes = byteCount;
    if (frame->capacity != 0) bytes = std::min<size_t>(bytes, frame->capacity);
    const FourccEntry *entry = findFourcc(code);
    if (entry && entry->fill != FillFamily::None) {
        fillFamily(entry->fill, frame->data, bytes, shade);
        return 0;
    }
    fillFamily(familyByClass(code), frame->data, bytes, shade);
    return -1;
}

enum class ClearKind { None, Zero, CbYCrY, YUY2, Stereo8, CbYCrYAlpha, V210, V210Alpha };

ClearKind clearKind(uint32_t code) {
    switch (code) {
    case 0x00000000: case 0x00000003: case 0x4C313052: case 0x5230314C:
    case 0x52313067: case 0x5231306B: case 0x4C314652: case 0x5246314C:
        return ClearKind::Zero;
    case 0x59565955: case 0x564E5955: case 0x32767579: case 0x79757632: case 0x32567579: case 0x79755632:
        return ClearKind::CbYCrY;
    case 0x32595559:
        return ClearKind::YUY2;
    case 0x33643038:
        return ClearKind::Stereo8;
    case 0x32767561:
        return ClearKind::CbYCrYAlpha;
    case 0x76323130: case 0x30313276: case 0x33643130:
        return ClearKind::V210;
    case 0x76323161:
        return ClearKind::V210Alpha;
    default:
        return ClearKind::None;
    }
}

} // namespace
} // namespace kxv

using namespace kxv;

extern "C" KX_API int32_t vidBlack(DFRAME *frame, uint32_t fourcc, uint32_t byteCount) {
    KXV_GUARD_BEGIN
    return fillFrame(frame, fourcc, byteCount, Shade::Black);
    KXV_GUARD_END(-1)
}

extern "C" KX_API int32_t vidWhite(DFRAME *frame, uint32_t fourcc, uint32_t byteCount, uint32_t level) {
    KXV_GUARD_BEGIN
    return fillFrame(frame, fourcc, byteCount, level == 100 ? Shade::White : Shade::ReducedWhite);
    KXV_GUARD_END(-1)
}

extern "C" KX_API uint32_t vidClearVideoFrame(void *buffer, uint32_t bufferSize, uint32_t width, int32_t height,
                                              uint32_t fourcc) {
    KXV_GUARD_BEGIN
    if (!buffer) return 0;
    const ClearKind kind = clearKind(fourcc);
    if (kind == ClearKind::None) return 0;
    auto *data = static_cast<uint8_t *>(buffer);
    // Pixel count in 32-bit arithmetic, as the picture geometry is given.
    const uint32_t pixels = width * static_cast<uint32_t>(std::abs(static_cast<long long>(height)));
    uint32_t n = 0;
    switch (kind) {
    case ClearKind::Zero:
        n = bufferSize;
        ZeroMemoryFast(data, n);
        break;
    case ClearKind::CbYCrY:
    case ClearKind::CbYCrYAlpha:
        n = std::min(2u * pixels, bufferSize);
        SetMemoryFast(data, 0x10801080u, n);
        break;
    case ClearKind::YUY2:
        n = std::min(2u * pixels, bufferSize);
        SetMemoryFast(data, 0x80108010u, n);
        break;
    case ClearKind::Stereo8:
        n = std::min(4u * pixels, bufferSize);
        SetMemoryFast(data, 0x10801080u, n);
        break;
    case ClearKind::V210:
    case ClearKind::V210Alpha:
        n = std::min(16u * pixels / 6u, bufferSize);
        SetMemoryPattern64(data, v210Pair(64), n / 16 * 16); // whole 16-byte groups only
        break;
    case ClearKind::None:
        break;
    }
    if (kind == ClearKind::CbYCrYAlpha || kind == ClearKind::V210Alpha) {
        const uint32_t alpha = n / 2;
        if (static_cast<uint64_t>(n) + alpha <= bufferSize) {
            ZeroMemoryFast(data + n, alpha);
            return n + alpha;
        }
    }
    return n;
    KXV_GUARD_END(0)
}
