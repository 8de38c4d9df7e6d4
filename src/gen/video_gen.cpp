// videoGen: frame set-up, offset and borders, pattern dispatch and drawing.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "gen/canvas.h"
#include "gen/execute.h"
#include "gen/formats.h"
#include "gen/gen.h"
#include "gen/patterns.h"
#include "core/guard.h"

namespace kxv::gen {
namespace {

template <typename T>
T readField(const void *record, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t *>(record) + offset, sizeof v);
    return v;
}

template <typename T>
void writeField(void *record, size_t offset, T v) {
    std::memcpy(static_cast<uint8_t *>(record) + offset, &v, sizeof v);
}

constexpr size_t kPaletteOffset = sizeof(KXBITMAPINFOHEADER);

int32_t saturateInt32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Clamps one offset coordinate: to the frame size when positive, to minus the rectangle size
// when negative.
int64_t clampOffset(int64_t v, int64_t frameSize, int64_t rectSize) {
    const int64_t limit = v > 0 ? frameSize : rectSize;
    if ((v < 0 ? -v : v) > limit) v = v > 0 ? limit : -limit;
    return v;
}

int64_t centred(int64_t frameSize, int64_t rectSize) {
    return frameSize >= rectSize ? (frameSize - rectSize) / 2 : -((rectSize - frameSize) / 2);
}

void addBorders(Canvas &cv, const Placement &p) {
    const int64_t x = p.x, y = p.y, W = p.frameWidth, H = p.frameHeight;
    const int64_t rows0 = std::max<int64_t>(y, 0), rows1 = std::min(H, y + p.height);
    const bool left = x > 0, right = x + p.width<W, lower = y> 0, upper = y + p.height < H;
    if (!(left || right || lower || upper)) return;
    const uint32_t black = cv.grey(0);
    if (left) cv.addFrameFill(0, rows0, x, rows1, black);
    if (right) cv.addFrameFill(x + p.width, rows0, W, rows1, black);
    if (lower) cv.addFrameFill(0, 0, W, y, black);
    if (upper) cv.addFrameFill(0, y + p.height, W, H, black);
}

} // namespace

uint32_t frameSizeQuery(uint32_t compression, uint32_t bitCount, int64_t width, int64_t height) {
    const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    uint64_t bytes = 0;
    if (compression == 0 || compression == 3) {
        bytes = bytesPerPixel(rgbKind(bitCount)) * w * h;
    } else if (const StagedFormat *f = findStagedFormat(compression)) {
        // Every luma/chroma code drawn, in the packing the frame is written in.
        bytes = packedFrameBytes(f->packing, w, h);
    }
    return bytes > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(bytes);
}

uint32_t generate(void *descriptor, void *frame, uint32_t width, uint32_t height, uint32_t pattern,
                  GenParams *params, int32_t centre, int32_t *offset) {
    if (!descriptor) return 0;
    const auto biWidth = readField<int32_t>(descriptor, offsetof(KXBITMAPINFOHEADER, biWidth));
    const auto biHeight = readField<int32_t>(descriptor, offsetof(KXBITMAPINFOHEADER, biHeight));
    const auto bitCount = readField<uint16_t>(descriptor, offsetof(KXBITMAPINFOHEADER, biBitCount));
    const auto compression = readField<uint32_t>(descriptor, offsetof(KXBITMAPINFOHEADER, biCompression));
    if (width == 0 || height == 0 || biWidth <= 0 || biHeight == 0) return 0;
    const int64_t W = biWidth;
    const int64_t H = biHeight < 0 ? -static_cast<int64_t>(biHeight) : biHeight;
    if (!frame) return frameSizeQuery(compression, bitCount, W, H);

    const StagedFormat *staged = findStagedFormat(compression);
    const bool rgb = compression == 0 || compression == 3;
    PixelKind kind = staged ? PixelKind::V408 : rgbKind(bitCount);
    const bool drawable = staged || (rgb && !(compression == 3 && kind == PixelKind::Palette));

    // The record: the caller's, or the built-in default (Y'CbCr colours for luma/chroma
    // formats, RGB otherwise), copied per call so that callers share nothing.
    GenParams record{};
    if (params) {
        std::memcpy(&record, params, sizeof record);
    } else {
        record.reserved2 = 1.0f;
        record.colorSpace = staged ? 1 : 0;
    }

    Placement place;
    place.frameWidth = W;
    place.frameHeight = H;
    place.width = width;
    place.height = height;
    int64_t x = offset ? offset[0] : 0, y = offset ? offset[1] : 0;
    x = clampOffset(x, W, width);
    y = clampOffset(y, H, height);
    if (centre) {
        x = centred(W, width);
        y = centred(H, height);
    }
    if (offset) {
        offset[0] = saturateInt32(x);
        offset[1] = saturateInt32(y);
    }
    place.x = x;
    place.y = y;
    if (!drawable) return 0;

    const ColourSpace space = record.colorSpace != 0 ? ColourSpace::YCbCr : ColourSpace::Rgb;
    const ColourContext ctx = makeColourContext(space, kind == PixelKind::Rgb16, static_cast<uint32_t>(H));
    uint8_t *paletteEntries = static_cast<uint8_t *>(descriptor) + kPaletteOffset;
    const bool palettised = kind == PixelKind::Palette;
    Palette palette(paletteEntries,
                    palettised ? readField<uint32_t>(descriptor, offsetof(KXBITMAPINFOHEADER, biClrImportant))
                               : 0);
    const uint32_t code = canonicalPattern(pattern);

    uint32_t result = 0;
    bool drawn = false;
    try {
        Canvas cv(place, kind, compression == 3, ctx, record, params != nullptr,
                  palettised ? &palette : nullptr);
        addBorders(cv, place);
        DrawTarget target;
        target.frame = static_cast<uint8_t *>(frame);
        target.width = W;
        target.height = H;
        target.topDown = biHeight < 0;
        target.kind = kind;
        target.staged = staged;
        if (isDirectPattern(code)) {
            DirectTarget dt;
            dt.kind = kind;
            dt.bitFields = compression == 3;
            dt.alpha = record.alpha;
            const DirectWriter writer = [&](uint8_t *pixels, uint64_t count) {
                dt.base = pixels;
                dt.pixels = count;
                result = writeDirectPattern(code, width, height, dt);
            };
            drawn = drawFrame(target, cv.ops(), &writer);
        } else {
            result = drawBandPattern(cv, code, record);
            drawn = drawFrame(target, cv.ops(), nullptr);
        }
    } catch (const std::bad_alloc &) {
        return code == kPulseRamp ? 0xFFFFFFFFu : 0;
    } catch (const std::exception &) { // nothing crosses the C boundary
        return 0;
    }
    if (!drawn) return 0;

    if (palettised) {
        writeField<uint32_t>(descriptor, offsetof(KXBITMAPINFOHEADER, biClrImportant), palette.next());
        writeField<uint32_t>(descriptor, offsetof(KXBITMAPINFOHEADER, biClrUsed), palette.next());
    }
    if (params) std::memcpy(params->color, record.color, sizeof record.color);
    return result;
}

} // namespace kxv::gen

extern "C" KX_API uint32_t videoGen(KXBITMAPINFOHEADER *descriptor, void *frame, uint32_t width,
                                    uint32_t height, uint32_t pattern, GenParams *params, int32_t centre,
                                    int32_t *offset) {
    KXV_GUARD_BEGIN
    return kxv::gen::generate(descriptor, frame, width, height, pattern, params, centre, offset);
    KXV_GUARD_END(0)
}
