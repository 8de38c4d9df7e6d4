// The provider's codec and transcoder tables for the library's codec host, and its exports.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "codes.h"
#include "kxvideo/av.h"
#include "kxvideo/host_codec.h"
#include "layouts.h"
#include "session.h"

namespace kxav {
namespace {

constexpr uint32_t kItemRateScale = KX_CODEC_ITEM_RATE_SCALE, kItemRate = KX_CODEC_ITEM_RATE,
                   kItemHeight = KX_CODEC_ITEM_HEIGHT, kItemWidth = KX_CODEC_ITEM_WIDTH;

uint32_t absHeight(int32_t h) {
    return h < 0 ? 0u - uint32_t(h) : uint32_t(h);
}

bool canDecode(const CodeEntry &e) {
    return avcodec_find_decoder(e.id) != nullptr;
}
bool canEncode(const CodeEntry &e) {
    return e.encoder && avcodec_find_encoder_by_name(e.encoder) != nullptr;
}

// The stream code a record carries: its biCompression, or its codecFourcc when that is ours.
const CodeEntry *streamOf(const KQMVIDEO *f) {
    if (const CodeEntry *e = findCode(f->biCompression)) return e;
    return findCode(f->codecFourcc);
}

// Codec private data of a stream description: the bytes after the 40-byte bitmap header.
std::vector<uint8_t> extradataOf(const KQMVIDEO *f) {
    if (f->biSize <= 40) return {};
    const uint32_t n = std::min<uint32_t>(f->biSize - 40, sizeof f->privateData);
    return {f->privateData, f->privateData + n};
}

void takeRecord(Geometry &g, const KQMVIDEO *f) {
    if (f->biWidth > 0) g.width = uint32_t(f->biWidth);
    if (f->biHeight != 0) g.height = absHeight(f->biHeight);
    if (f->rate && f->rateScale) {
        g.rate = f->rate;
        g.rateScale = f->rateScale;
    }
}

void takeItem(Geometry &g, uint32_t item, uint32_t value) {
    if (item == kItemWidth) g.width = value;
    if (item == kItemHeight) g.height = absHeight(int32_t(value));
    if (item == kItemRate && value) g.rate = value;
    if (item == kItemRateScale && value) g.rateScale = value;
}

// ---- codecs --------------------------------------------------------------------------------

struct Codec {
    uint32_t direction;
    const CodeEntry *code;
    Layout layout = Layout::BGRA;
    Geometry geometry;
    std::vector<uint8_t> extradata;
    KQMVIDEO record{};
    uint32_t recordBytes = 0;
    std::unique_ptr<Session> session;
};

void *codecOpen(void *, uint32_t direction, uint32_t fourcc, uint32_t) {
    const CodeEntry *e = findCode(fourcc);
    if (!e || !(direction == KX_CODEC_DECODER ? canDecode(*e) : canEncode(*e))) return nullptr;
    auto *c = new (std::nothrow) Codec{};
    if (!c) return nullptr;
    c->direction = direction;
    c->code = e;
    return c;
}

void codecClose(void *codec) {
    delete static_cast<Codec *>(codec);
}

int32_t codecConvert(void *codec, DFRAME *in, DFRAME *out, uint32_t *) {
    auto *c = static_cast<Codec *>(codec);
    try {
        if (!c->session) {
            c->session = c->direction == KX_CODEC_DECODER
                             ? std::make_unique<Session>(c->code, Layout::None, nullptr, c->layout)
                             : std::make_unique<Session>(nullptr, c->layout, c->code, Layout::None);
            c->session->geometry = c->geometry;
            c->session->extradata = c->extradata;
        }
        return c->session->convert(in, out);
    } catch (...) {
        return -1; // no exception crosses into the codec host
    }
}

int32_t codecSetItem(void *codec, uint32_t item, uint32_t value) {
    takeItem(static_cast<Codec *>(codec)->geometry, item, value);
    return 0;
}

int32_t codecSetPrivateData(void *codec, const void *data, uint32_t *bytes) {
    auto *c = static_cast<Codec *>(codec);
    if (!data || !bytes) return -1;
    KQMVIDEO f{};
    const uint32_t n = std::min<uint32_t>(*bytes, sizeof f);
    if (n < 40) return -1;
    std::memcpy(&f, data, n);
    takeRecord(c->geometry, &f);
    if (c->direction == KX_CODEC_DECODER && streamOf(&f) == c->code) c->extradata = extradataOf(&f);
    c->record = f;
    c->recordBytes = n;
    return 0;
}

int32_t codecGetPrivateData(void *codec, void *data, uint32_t *bytes) {
    auto *c = static_cast<Codec *>(codec);
    if (!data || !bytes) return -1;
    const uint32_t n = std::min(*bytes, c->recordBytes);
    std::memcpy(data, &c->record, n);
    *bytes = n;
    return 0;
}

int32_t codecSetColorSpace(void *codec, uint32_t layout) {
    auto *c = static_cast<Codec *>(codec);
    const Layout l = layoutOf(layout);
    if (l == Layout::None || c->session) return -1;
    c->layout = l;
    return 0;
}

constexpr KXCodecOps kCodecOps = {
    sizeof(KXCodecOps),  codecOpen,           codecClose,         codecConvert, codecSetItem, nullptr,
    codecSetPrivateData, codecGetPrivateData, codecSetColorSpace, nullptr,      nullptr,      nullptr,
};

// ---- transcoder ----------------------------------------------------------------------------

struct Sides {
    const CodeEntry *decode = nullptr, *encode = nullptr;
    Layout in = Layout::None, out = Layout::None;
};

// The sides of a same-size pair the provider serves; false otherwise.
bool sidesOf(const KQMVIDEO *s, const KQMVIDEO *t, Sides &sides) {
    if (s->biWidth <= 0 || s->biWidth != t->biWidth || s->biHeight == 0 ||
        absHeight(s->biHeight) != absHeight(t->biHeight))
        return false;
    sides.decode = streamOf(s);
    sides.encode = streamOf(t);
    if (sides.decode && !canDecode(*sides.decode)) return false;
    if (sides.encode && !canEncode(*sides.encode)) return false;
    if (!sides.decode) sides.in = layoutOf(s->biCompression, s->biBitCount);
    if (!sides.encode) sides.out = layoutOf(t->biCompression, t->biBitCount);
    if (!sides.decode && !sides.encode) return false; // two layouts: the library's own work
    if (sides.decode && sides.encode && sides.decode->code == sides.encode->code) return false;
    return (sides.decode || sides.in != Layout::None) && (sides.encode || sides.out != Layout::None);
}

int32_t xcodeCheck(void *, const KQMVIDEO *s, const KQMVIDEO *t, uint32_t *mode) {
    Sides sides;
    if (!s || !t || !sidesOf(s, t, sides)) return 0;
    if (mode) *mode = 0;
    return 1;
}

void *xcodeOpen(void *, const KQMVIDEO *s, const KQMVIDEO *t, uint32_t) {
    Sides sides;
    if (!s || !t || !sidesOf(s, t, sides)) return nullptr;
    try {
        auto x = std::make_unique<Session>(sides.decode, sides.in, sides.encode, sides.out);
        takeRecord(x->geometry, s);
        if (t->rate && t->rateScale) {
            x->geometry.rate = t->rate;
            x->geometry.rateScale = t->rateScale;
        }
        if (sides.decode) x->extradata = extradataOf(s);
        return x.release();
    } catch (...) {
        return nullptr;
    }
}

void xcodeClose(void *x) {
    delete static_cast<Session *>(x);
}

int32_t xcodeConvert(void *x, DFRAME **in, DFRAME **out, uint32_t) {
    if (!in || !out || !*in || !*out) return -1;
    try {
        return static_cast<Session *>(x)->convert(*in, *out);
    } catch (...) {
        return -1;
    }
}

int32_t xcodeSetOption(void *x, uint32_t item, uint32_t value) {
    // Rates are taken; the size was fixed by the check.
    if (item == kItemRate || item == kItemRateScale)
        takeItem(static_cast<Session *>(x)->geometry, item, value);
    return 0;
}

constexpr KXTranscoderOps kXcodeOps = {
    sizeof(KXTranscoderOps), xcodeCheck, xcodeOpen, xcodeClose, xcodeConvert, nullptr, nullptr,
    xcodeSetOption,          nullptr,    nullptr,   nullptr,    nullptr,
};

int32_t registerAll() {
    uint32_t count = 0;
    const CodeEntry *table = codeTable(count);
    int32_t served = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CodeEntry &e = table[i];
        bool any = false;
        if (canDecode(e)) {
            if (kxRegisterCodec(KX_CODEC_DECODER, e.code, &kCodecOps, nullptr) < 0) return -1;
            any = true;
        }
        if (canEncode(e)) {
            if (kxRegisterCodec(KX_CODEC_ENCODER, e.code, &kCodecOps, nullptr) < 0) return -1;
            any = true;
        }
        served += any ? 1 : 0;
    }
    if (kxRegisterTranscoder(KX_CODEC_ANY_FOURCC, KX_CODEC_ANY_FOURCC, &kXcodeOps, nullptr) < 0) return -1;
    return served;
}

std::string codeText(uint32_t code) {
    char c[5];
    for (int i = 0; i < 4; ++i) {
        const unsigned ch = (code >> (24 - 8 * i)) & 0xFF;
        c[i] = ch >= 32 && ch < 127 ? char(ch) : '.';
    }
    c[4] = 0;
    return std::string("'") + c + "'";
}

std::string describe(uint32_t code, uint32_t direction) {
    const CodeEntry *e = findCode(code);
    if (!e)
        return codeText(code) +
               ": not a code of the FFmpeg provider (it serves ProRes apco apcs apcn apch ap4h, DNxHD AVdn, "
               "DNxHR AVdh, H.264 avc1, HEVC hvc1 hev1, MPEG-2 mpg2 mp2v m2v1 xd5? xdv? mx?n mx?p, FFV1)";
    const std::string head = codeText(code) + " (" + e->name + "): ";
    if (direction == KX_CODEC_ENCODER) {
        if (!e->encoder) return head + "the FFmpeg provider decodes it but has no encoder for it";
        if (!canEncode(*e))
            return head + "FFmpeg's " + e->encoder + " encoder is missing from the installed libraries";
        return head + "encoded by FFmpeg's " + e->encoder;
    }
    if (!canDecode(*e)) return head + "FFmpeg's decoder is missing from the installed libraries";
    return head + "decoded by FFmpeg's " + avcodec_find_decoder(e->id)->name + " decoder";
}

} // namespace
} // namespace kxav

extern "C" KX_API int32_t kxavRegister(void) {
    static std::once_flag once;
    static int32_t result = -1;
    try {
        std::call_once(once, [] { result = kxav::registerAll(); });
    } catch (...) {
        return -1;
    }
    return result;
}

extern "C" KX_API uint32_t kxavCapabilities(uint32_t fourcc) {
    const kxav::CodeEntry *e = kxav::findCode(fourcc);
    if (!e) return 0;
    return (kxav::canDecode(*e) ? KXAV_DECODE : 0u) | (kxav::canEncode(*e) ? KXAV_ENCODE : 0u);
}

extern "C" KX_API uint32_t kxavDescribe(uint32_t fourcc, uint32_t direction, char *text, uint32_t bytes) {
    try {
        const std::string s = kxav::describe(fourcc, direction);
        if (text && bytes) std::snprintf(text, bytes, "%s", s.c_str());
        return uint32_t(s.size());
    } catch (...) {
        if (text && bytes) text[0] = 0;
        return 0;
    }
}
