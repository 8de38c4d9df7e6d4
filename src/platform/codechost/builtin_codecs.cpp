// Built-in codecs: decoders from and encoders to the uncompressed layouts of pixel_formats.h,
// and direct transcoders between "v210" and 8-bit Cb Y0 Cr Y1 at the same size. A decoder turns
// frames of its code into its colour space (0 = 32-bit B G R A, "2vuy" or "v210"); an encoder
// does the reverse. Geometry comes from items 2 and 3, or from the private data (a KQMVIDEO).
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/fourcc_catalogue.h"
#include "platform/codechost/codechost.h"
#include "platform/codechost/pixel_formats.h"

namespace kxv {
namespace {

using pixfmt::Pack;

struct Geometry {
    uint32_t width = 0;
    uint32_t height = 0; // lines (the sign of a height item is not used: lines are top first)
    uint32_t bitCount = 0;
};

uint32_t absHeight(int32_t h) {
    return h < 0 ? 0u - static_cast<uint32_t>(h) : static_cast<uint32_t>(h);
}

void takeGeometry(Geometry &g, const void *data, uint32_t bytes) {
    if (!data || bytes < 40) return; // the bitmap header at least
    KQMVIDEO f;
    std::memset(&f, 0, sizeof f);
    std::memcpy(&f, data, bytes < sizeof f ? bytes : sizeof f);
    if (f.biWidth > 0) g.width = static_cast<uint32_t>(f.biWidth);
    if (f.biHeight != 0) g.height = absHeight(f.biHeight);
    if (f.biBitCount) g.bitCount = f.biBitCount;
}

void setGeometryItem(Geometry &g, uint32_t item, uint32_t value) {
    if (item == kItemWidth) g.width = value;
    if (item == kItemHeight) g.height = absHeight(static_cast<int32_t>(value));
    if (item == kItemBitCount) g.bitCount = value;
}

// Bytes of valid input: dataSize, limited by the capacity when the frame states one.
size_t validBytes(const DFRAME *f) {
    return f->capacity ? (f->dataSize < f->capacity ? f->dataSize : f->capacity) : f->dataSize;
}

void copyMetadata(DFRAME *dst, const DFRAME *src) {
    if (dst == src) return;
    std::memcpy(reinterpret_cast<uint8_t *>(dst) + KX_DFRAME_METADATA_OFFSET,
                reinterpret_cast<const uint8_t *>(src) + KX_DFRAME_METADATA_OFFSET, KX_DFRAME_METADATA_BYTES);
}

// Converts in -> out between two layouts; an empty input gives an empty output (nothing held).
int32_t convertFrame(Pack from, Pack to, const Geometry &g, DFRAME *in, DFRAME *out) {
    if (!in || !out) return -1;
    if (in->dataSize == 0) {
        out->dataSize = 0;
        return 0;
    }
    if (!in->data || !out->data || from == Pack::None || to == Pack::None) return -1;
    size_t n;
    if (in->data == out->data) {
        // One buffer on both sides (a transcoder handed the same frame twice): convert aside.
        std::vector<uint8_t> picture(pixfmt::pictureBytes(to, g.width, g.height));
        n = pixfmt::convertPicture(from, in->data, validBytes(in), to, picture.data(), picture.size(),
                                   g.width, g.height);
        if (n == 0 || n > out->capacity) return -1;
        std::memcpy(out->data, picture.data(), n);
    } else {
        n = pixfmt::convertPicture(from, in->data, validBytes(in), to, out->data, out->capacity, g.width,
                                   g.height);
        if (n == 0) return -1;
    }
    copyMetadata(out, in);
    out->dataSize = static_cast<uint32_t>(n);
    return 0;
}

// ---- codecs --------------------------------------------------------------------------------

struct Codec {
    uint32_t direction;
    uint32_t code;   // the code the codec was opened for
    uint32_t layout; // colour space: decoder output or encoder input
    Geometry geometry;
    KQMVIDEO privateData;
    uint32_t privateBytes = 0;
    uint32_t items[64] = {};
};

Pack layoutPack(uint32_t layout) {
    return layout == 0 ? Pack::BGRA32 : pixfmt::packOfCode(layout, 0);
}

void *codecOpen(void *, uint32_t direction, uint32_t fourcc, uint32_t) {
    // Code 0 serves 24-bit and 32-bit RGB (told apart by item 4 later).
    if (fourcc != 0 && pixfmt::packOfCode(fourcc, 0) == Pack::None) return nullptr;
    auto *c = new (std::nothrow) Codec{};
    if (!c) return nullptr;
    c->direction = direction;
    c->code = fourcc;
    c->layout = 0;
    return c;
}

void codecClose(void *codec) {
    delete static_cast<Codec *>(codec);
}

int32_t codecConvertFn(void *codec, DFRAME *in, DFRAME *out, uint32_t *) {
    auto *c = static_cast<Codec *>(codec);
    const Pack coded = pixfmt::packOfCode(c->code, c->geometry.bitCount);
    const Pack layout = layoutPack(c->layout);
    return c->direction == kCodecDecoder ? convertFrame(coded, layout, c->geometry, in, out)
                                         : convertFrame(layout, coded, c->geometry, in, out);
}

int32_t codecSetItemFn(void *codec, uint32_t item, uint32_t value) {
    auto *c = static_cast<Codec *>(codec);
    if (item >= 64) return -1;
    c->items[item] = value;
    setGeometryItem(c->geometry, item, value);
    return 0;
}

int32_t codecGetItemFn(void *codec, uint32_t item, uint32_t *value) {
    auto *c = static_cast<Codec *>(codec);
    if (item >= 64 || !value) return -1;
    *value = c->items[item];
    return 0;
}

int32_t codecSetPrivateDataFn(void *codec, const void *data, uint32_t *bytes) {
    auto *c = static_cast<Codec *>(codec);
    if (!data || !bytes) return -1;
    const uint32_t n = *bytes < sizeof(KQMVIDEO) ? *bytes : static_cast<uint32_t>(sizeof(KQMVIDEO));
    std::memset(&c->privateData, 0, sizeof c->privateData);
    std::memcpy(&c->privateData, data, n);
    c->privateBytes = n;
    takeGeometry(c->geometry, data, n);
    return 0;
}

int32_t codecGetPrivateDataFn(void *codec, void *data, uint32_t *bytes) {
    auto *c = static_cast<Codec *>(codec);
    if (!data || !bytes) return -1;
    const uint32_t n = *bytes < c->privateBytes ? *bytes : c->privateBytes;
    std::memcpy(data, &c->privateData, n);
    *bytes = n;
    return 0;
}

int32_t codecSetColorSpaceFn(void *codec, uint32_t layout) {
    auto *c = static_cast<Codec *>(codec);
    const Pack p = layoutPack(layout);
    if (p != Pack::BGRA32 && p != Pack::CbYCrY8 && p != Pack::V210) return -1;
    c->layout = layout;
    return 0;
}

constexpr KXCodecOps kCodecOps = {
    sizeof(KXCodecOps),
    codecOpen,
    codecClose,
    codecConvertFn,
    codecSetItemFn,
    codecGetItemFn,
    codecSetPrivateDataFn,
    codecGetPrivateDataFn,
    codecSetColorSpaceFn,
    nullptr,
    nullptr,
    nullptr,
};

// ---- transcoders ---------------------------------------------------------------------------

struct Transcoder {
    Pack from, to;
    Geometry geometry;
    uint32_t options[64] = {};
};

Pack v210OrCbYCrY(uint32_t code) {
    const Pack p = pixfmt::packOfCode(code, 0);
    return p == Pack::V210 || p == Pack::CbYCrY8 ? p : Pack::None;
}

int32_t xcodeCheckFn(void *, const KQMVIDEO *s, const KQMVIDEO *t, uint32_t *mode) {
    const Pack from = v210OrCbYCrY(s->biCompression), to = v210OrCbYCrY(t->biCompression);
    if (from == Pack::None || to == Pack::None || from == to) return 0;
    if (s->biWidth <= 0 || s->biWidth != t->biWidth || s->biHeight == 0 ||
        absHeight(s->biHeight) != absHeight(t->biHeight))
        return 0;
    if (mode) *mode = 0;
    return 1;
}

void *xcodeOpenFn(void *, const KQMVIDEO *s, const KQMVIDEO *t, uint32_t) {
    auto *x = new (std::nothrow) Transcoder{};
    if (!x) return nullptr;
    x->from = v210OrCbYCrY(s->biCompression);
    x->to = v210OrCbYCrY(t->biCompression);
    x->geometry.width = static_cast<uint32_t>(s->biWidth);
    x->geometry.height = absHeight(s->biHeight);
    return x;
}

void xcodeCloseFn(void *x) {
    delete static_cast<Transcoder *>(x);
}

int32_t xcodeConvertFn(void *xcode, DFRAME **in, DFRAME **out, uint32_t) {
    auto *x = static_cast<Transcoder *>(xcode);
    if (!in || !out) return -1;
    return convertFrame(x->from, x->to, x->geometry, *in, *out);
}

int32_t xcodeSetOptionFn(void *xcode, uint32_t item, uint32_t value) {
    auto *x = static_cast<Transcoder *>(xcode);
    if (item >= 64) return -1;
    x->options[item] = value;
    return 0; // the geometry is the source's and was checked at open
}

int32_t xcodeGetOptionFn(void *xcode, uint32_t item, uint32_t *value) {
    auto *x = static_cast<Transcoder *>(xcode);
    if (item >= 64 || !value) return -1;
    *value = x->options[item];
    return 0;
}

constexpr KXTranscoderOps kXcodeOps = {
    sizeof(KXTranscoderOps), xcodeCheckFn,     xcodeOpenFn, xcodeCloseFn, xcodeConvertFn, nullptr, nullptr,
    xcodeSetOptionFn,        xcodeGetOptionFn, nullptr,     nullptr,      nullptr,
};

} // namespace

void registerBuiltinCodecs() {
    for (uint32_t dir : {kCodecDecoder, kCodecEncoder})
        registerCodec(dir, KX_CODEC_ANY_FOURCC, &kCodecOps, nullptr, true);
    registerTranscoder(KX_CODEC_ANY_FOURCC, KX_CODEC_ANY_FOURCC, &kXcodeOps, nullptr, true);
}

} // namespace kxv
