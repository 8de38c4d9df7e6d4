// vidSetConversion and vidFreeConversion: decides whether two formats need any work and, when
// they do, which stages: one direct transcoder, or a decoder, a scaler and an encoder.
#include <algorithm>
#include <cstring>
#include <memory>

#include "convert/conversion.h"
#include "core/fourcc_catalogue.h"
#include "core/guard.h"
#include "platform/sysutil/sysutil.h"

namespace kxv::convert {
namespace {

constexpr uint32_t kFcc2vuy = 0x32767579;
constexpr uint32_t kFccv210 = 0x76323130;
constexpr uint32_t kFccArby = 0x79627241; // "Arby" (LE)
constexpr uint32_t kFccv175 = 0x76313735;
constexpr uint32_t kFccCFHDle = 0x44484643; // "CFHD" (LE)
constexpr uint32_t kFccCUVC = 0x43565543;
constexpr uint32_t kFccMJPG = 0x47504A4D;
constexpr uint32_t kFccmjpg = 0x67706A6D;
constexpr uint32_t kFccHDSR = 0x48445352;
constexpr uint32_t kFccmjp2 = 0x6D6A7032;
constexpr uint32_t kFccUYVY = 0x59565955;
constexpr uint32_t kFccYUY2 = 0x32595559;
constexpr uint32_t kRecordBytes = sizeof(KQMVIDEO);
constexpr uint32_t kAnyFlags = 0x7FFFFFFF;
constexpr int32_t kMaxDimension = 65536;

// The families and near-size sets come from the catalogue (planClass).
PlanFamily family(uint32_t c) {
    return planClass(c).family;
}
bool inSet(uint32_t c, uint8_t set) {
    return (planClass(c).sets & set) != 0;
}
bool bothIn(uint32_t a, uint32_t b, PlanFamily f) {
    return family(a) == f && family(b) == f;
}

bool layoutIs(uint32_t code, PixelLayout layout) {
    const FourccEntry *e = findFourcc(code);
    return e && e->layout == layout;
}
bool rgb48(uint32_t c) {
    return layoutIs(c, PixelLayout::RGB16);
}
bool rgb64(uint32_t c) {
    return layoutIs(c, PixelLayout::RGB64);
}
bool stereo(uint32_t c) {
    return layoutIs(c, PixelLayout::Stereo);
}

int64_t signedDiff(int32_t a, int32_t b) {
    return int64_t(a) - int64_t(b);
}

bool bitCountsMatch(uint16_t s, uint16_t t) {
    return s == t || (s == 16 && t == 24) || (s == 24 && t == 16) || (s == 8 && t == 16);
}

bool sameFamily(uint32_t a, uint32_t b) {
    return (family(a) != PlanFamily::None && family(a) == family(b)) || (IsHalfFloat(a) && IsHalfFloat(b)) ||
           (fccIsAVCi(a) && fccIsAVCi(b));
}

// Equivalence tests. May rewrite S.codecFourcc and T.biCompression (stream codes of H.264, HEVC
// and XDCAM formats), as the plan then works with those codes.
bool equivalent(KQMVIDEO &S, KQMVIDEO &T) {
    const int64_t dh = signedDiff(S.biHeight, T.biHeight);
    const bool closeHeights = S.biWidth == T.biWidth && dh >= -8 && dh <= 8;
    if (closeHeights && absHeight(S.biHeight) >= absHeight(T.biHeight) &&
        S.biCompression == T.biCompression && bitCountsMatch(S.biBitCount, T.biBitCount)) {
        if (fccIsh264(S.biCompression) && fccIsh264(T.biCompression)) {
            if (S.biSize == T.biSize &&
                (S.biSize <= 40 || std::memcmp(&S, &T, std::min<uint32_t>(S.biSize, kRecordBytes)) == 0))
                return true;
        } else {
            if (S.codecFourcc == T.codecFourcc && S.codecFourcc != kFccMJPG && S.codecFourcc != kFccmjpg) {
                const uint32_t k = S.codecFourcc;
                if (!fccIsh264(k) && !fccIsHEVC(k) && !fccIsXDCam(k)) return true;
                S.codecFourcc = S.biCompression;
                T.biCompression = T.codecFourcc;
                if (T.biCompression == S.biCompression) return true;
            }
            if (sameFamily(S.biCompression, T.biCompression)) return true;
        }
    } else if (closeHeights) {
        const uint32_t s = S.biCompression, t = T.biCompression;
        if ((s == kFccHDSR && t == kFccHDSR) || (inSet(s, kPlanNearA) && inSet(t, kPlanNearA)) ||
            (inSet(s, kPlanNearBSource) && inSet(t, kPlanNearBTarget)) || bothIn(s, t, PlanFamily::CineForm) ||
            bothIn(s, t, PlanFamily::ProRes) || (inSet(s, kPlanV210Any) && inSet(t, kPlanV210Any)) ||
            (s == kFccmjp2 && t == kFccmjp2))
            return true;
        if ((fccIsAVCi(s) && fccIsAVCi(t)) || (fccIsDv100(s) && fccIsDv100(t)) ||
            (fccIsDv25(s) && fccIsDv25(t)) || (fccIsDv50(s) && fccIsDv50(t)) ||
            (fccIsHEVC(s) && fccIsHEVC(t)) || (IsHalfFloat(s) && IsHalfFloat(t)))
            return true;
    }
    if (S.biCompression == kFccCUVC && T.biCompression == kFccCUVC) {
        const int64_t d = int64_t(S.biHeight) - int64_t(absHeight(T.biHeight));
        if (d > -8 && d < 8 && absHeight(S.biHeight) >= absHeight(T.biHeight)) return true;
    }
    return false;
}

uint32_t fieldMode(uint32_t formatFlags) {
    return (formatFlags & 0x100) ? 0 : 2;
}

void setPrivate(CodecHandle *c, const KQMVIDEO &record) {
    uint32_t n = kRecordBytes;
    codecSetPrivateData(c, &record, &n);
}

// Configuration from the source record shared by the encode-only and 8-bit 4:2:2 rules.
void configureFromSource(CodecHandle *c, const VidConversion &p) {
    const KQMVIDEO &S = p.source;
    codecSetItem(c, kItemHeight, absHeight(S.biHeight));
    codecSetItem(c, kItemWidth, uint32_t(S.biWidth));
    codecSetItem(c, kItemRate, S.rate);
    codecSetItem(c, kItemRateScale, S.rateScale);
    setPrivate(c, S);
    codecSetColorSpace(c, p.decodedLayout);
    codecSetItem(c, kItemFieldMode, fieldMode(S.formatFlags));
}

bool unsetRate(uint32_t v) {
    return v == 0 || v == 0xFFFFFFFF;
}

// The rate items an encoder gets from the target; with `useDefault` a target without a rate of
// its own gets the configured default rate size.
void rateItems(CodecHandle *c, KQMVIDEO &T, bool useDefault) {
    const uint32_t rate = T.compRate, size = T.compRateSize;
    const bool sizeGiven = !unsetRate(size);
    if (useDefault ? (unsetRate(rate) && sizeGiven) : (rate == 0 && sizeGiven)) {
        codecSetItem(c, kItemDataRate, 0);
        codecSetItem(c, kItemRateSize, size);
    } else if (rate >= 1 && rate <= 10000 && size == 0) {
        codecSetItem(c, kItemRateSize, 0);
        codecSetItem(c, kItemDataRate, rate);
    } else if (useDefault) {
        uint32_t configured = 100;
        kxCFGValueDword(-1, "KQM\\Internal0", "DefCompRateSize", &configured, 0);
        T.compRateSize = configured;
        codecSetItem(c, kItemRateSize, configured);
    }
}

// CineForm frames that have room for 16-bit samples are decoded or encoded at 16 bits.
void sixteenBitRule(CodecHandle *c, KQMVIDEO &F) {
    const uint64_t h = absHeight(F.biHeight), w = uint32_t(F.biWidth);
    if (h * (w * 16 / 6) * 2 <= F.biSizeImage) {
        codecSetItem(c, kItemSixteenBit, 1);
        F.biSizeImage = uint32_t(std::min<uint64_t>(h * w * 8, 0xFFFFFFFFu));
    }
}

uint32_t clampBytes(uint64_t v) {
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v);
}

uint32_t snappedHeight(uint32_t h) {
    if (h >= 720 && h <= 759) return 720;
    if (h >= 1080 && h <= 1124) return 1080;
    return h;
}

// The scaler's input format: the source at `bitCount` bits in `code`, with its lines snapped.
KQMVIDEO intermediateOf(const KQMVIDEO &S, uint32_t code, uint16_t bitCount, uint32_t height) {
    KQMVIDEO I = S;
    I.codecFourcc = code;
    I.biCompression = code;
    I.biBitCount = bitCount;
    I.biHeight = int32_t(height);
    const uint32_t w = uint32_t(S.biWidth);
    I.stride = w * bitCount / 8;
    if (I.stride == 0) I.stride = (w * bitCount + 7) / 8;
    I.biSizeImage = clampBytes(uint64_t(I.stride) * height);
    I.maxFrameSize = clampBytes(uint64_t(height + height / 4) * I.stride);
    return I;
}

// Opens and configures the decoder of the general route into slot 0.
bool openGeneralDecoder(VidConversion &p) {
    KQMVIDEO &S = p.source;
    CodecHandle *c = kxcodecOpen(kCodecDecoder, S.biCompression, S.formatFlags, kAnyFlags);
    if (!c && S.codecFourcc != 0 && S.codecFourcc != S.biCompression)
        c = kxcodecOpen(kCodecDecoder, S.codecFourcc, S.formatFlags, kAnyFlags);
    if (!c) return false;
    p.codecs[0] = c;
    if (S.biSize == 0 || S.biSize > 1064) S.biSize = 40;
    if (S.biSizeImage == 0 || S.biSizeImage == 0xFFFFFFFF) {
        S.biSizeImage = clampBytes(uint64_t(absHeight(S.biHeight)) * S.biBitCount * uint32_t(S.biWidth) / 8);
        S.maxFrameSize = S.biSizeImage;
    }
    setPrivate(c, S);
    codecSetFlags(c, 0);
    codecSetItem(c, kItemBitCount, S.biBitCount);
    codecSetItem(c, kItemHeight, vidIsOurRGB(&p.target) ? absHeight(S.biHeight) : uint32_t(S.biHeight));
    codecSetItem(c, kItemWidth, uint32_t(S.biWidth));
    codecSetItem(c, kItemRate, p.target.rate);
    codecSetItem(c, kItemRateScale, p.target.rateScale);
    if (S.biCompression == kFccCFHDle) sixteenBitRule(c, S);
    return true;
}

bool directTranscoder(VidConversion &p, bool &handled) {
    uint32_t mode = 0;
    handled = xcodeCheck(&p.source, &p.target, &mode) != 0;
    if (!handled) return true;
    XcodeHandle *x = mode != 1 ? xcodeOpenFlags(&p.source, &p.target, p.flags) : nullptr;
    if (!x) return false;
    p.transcoder = x;
    const KQMVIDEO &T = p.target;
    uint32_t n = kRecordBytes;
    xcodeSetPrivateData(x, &p.source, &n);
    xcodeSetCodecOption(x, kItemBitCount, T.biBitCount);
    xcodeSetCodecOption(x, kItemHeight, uint32_t(T.biHeight));
    xcodeSetCodecOption(x, kItemWidth, uint32_t(T.biWidth));
    xcodeSetCodecOption(x, kItemRate, T.rate);
    xcodeSetCodecOption(x, kItemRateScale, T.rateScale);
    xcodesetHevcAvcc(x, &p.source, &p.target);
    p.bufferSize =
        std::max(p.bufferSize, clampBytes((uint64_t(absHeight(T.biHeight)) + 21) * uint32_t(T.biWidth) * 4));
    p.codecCount = 1;
    return true;
}

bool encodeOnly(VidConversion &p) {
    p.decodedLayout = p.source.biCompression;
    CodecHandle *c = kxcodecOpen(kCodecEncoder, p.target.biCompression, p.target.formatFlags, kAnyFlags);
    if (!c) return false;
    p.codecs[0] = c;
    configureFromSource(c, p);
    p.codecCount = 1;
    return true;
}

bool cbycry8Route(VidConversion &p) {
    KQMVIDEO &S = p.source, &T = p.target;
    p.decodedLayout = kFcc2vuy;
    if (S.biCompression != kFcc2vuy) {
        CodecHandle *c = kxcodecOpen(kCodecDecoder, S.biCompression, S.formatFlags, kAnyFlags);
        if (!c) return false;
        p.codecs[0] = c;
        configureFromSource(c, p);
        ++p.codecCount;
    }
    if (S.biWidth != T.biWidth || absHeight(S.biHeight) != absHeight(T.biHeight)) {
        p.scaleStage = 1;
        p.intermediate = intermediateOf(S, kFcc2vuy, 16, snappedHeight(absHeight(S.biHeight)));
        T.stride = uint32_t(T.biWidth) * 2;
    }
    if (T.biCompression == kFcc2vuy) return true;
    CodecHandle *c = kxcodecOpen(kCodecEncoder, T.biCompression, T.formatFlags, kAnyFlags);
    if (!c) return false;
    p.codecs[1] = c;
    if (fccIsh264(T.codecFourcc) || fccIsHEVC(T.codecFourcc)) {
        codecsetHevcAvcc(c, &S, &T);
        setPrivate(c, S);
    }
    codecSetColorSpace(c, p.decodedLayout);
    setPrivate(c, T);
    codecSetFlags(c, 0);
    codecSetItem(c, kItemBitCount, T.biBitCount);
    codecSetItem(c, kItemHeight, absHeight(T.biHeight));
    codecSetItem(c, kItemWidth, uint32_t(T.biWidth));
    codecSetItem(c, kItemRate, T.rate);
    codecSetItem(c, kItemRateScale, T.rateScale);
    codecSetItem(c, kItemFieldMode, fieldMode(T.formatFlags));
    rateItems(c, T, false);
    T.maxFrameSize =
        std::max(clampBytes(uint64_t(absHeight(T.biHeight)) * uint32_t(T.biWidth) * 2), T.biSizeImage);
    ++p.codecCount;
    return true;
}

uint32_t defaultGop(const KQMVIDEO &T) {
    const bool pal = T.rate == 25 || T.rate == 50;
    if (fccIsh264(T.codecFourcc)) return pal ? 12 : 15;
    return pal ? 25 : 30;
}

bool generalRoute(VidConversion &p, uint32_t callerTargetCode) {
    KQMVIDEO &S = p.source, &T = p.target;
    const bool sourceOurs = vidIsOurRGB(&S) != 0;
    uint32_t layout = 0;
    if (!sourceOurs) {
        if (!openGeneralDecoder(p)) return false;
        if (fccCanDecodeTo16(S.biCompression) && fccIsRGB_16(T.biCompression)) {
            layout = T.biCompression;
        } else if (fccPrefersv210(S.biCompression) && fccPrefersv210(T.biCompression)) {
            T.biCompression = kFccv210;
            layout = kFccv210;
            if (S.biCompression == kFccv210) {
                kxcodecClose(p.codecs[0]);
                p.codecs[0] = nullptr;
            }
        }
        if (p.codecs[0]) {
            codecSetColorSpace(p.codecs[0], layout);
            ++p.codecCount;
        }
    }

    const uint32_t sh = absHeight(S.biHeight), th = absHeight(T.biHeight);
    if (S.biWidth == T.biWidth && sh == th) {
        // same geometry
    } else if (S.biWidth == T.biWidth && (sh > th ? sh - th : th - sh) < 7) {
        if (sh < th) p.padLines = 1;
    } else {
        p.scaleStage = 1;
        layout = 0;
        p.intermediate = intermediateOf(S, 0, 32, sh);
        T.stride = uint32_t(T.biWidth) * 4;
        T.biCompression = 0; // the scaled output is 32-bit RGB
        // The scaler reads 32-bit RGB: a source that needs a decoder keeps one even when the
        // decoder was closed above because it would have delivered the source's own layout.
        if (!sourceOurs && !p.codecs[0]) {
            if (!openGeneralDecoder(p)) return false;
            ++p.codecCount;
        }
        if (p.codecs[0]) codecSetColorSpace(p.codecs[0], 0);
        p.codecCount = std::max<uint32_t>(p.codecCount, 1);
    }

    if (!vidIsOurRGB(&T) && !(fccIsBayer(S.biCompression) && fccIsRGB_16(T.biCompression))) {
        // The stream code names the encoder; a target without one is encoded to its layout.
        const uint32_t code = T.codecFourcc ? T.codecFourcc : callerTargetCode;
        if (p.codecCount > 2) return false;
        CodecHandle *c = kxcodecOpen(kCodecEncoder, code, T.formatFlags, kAnyFlags);
        if (!c) return false;
        p.codecs[p.codecCount] = c;
        if (fccIsh264(T.codecFourcc) || fccIsHEVC(T.codecFourcc)) {
            setPrivate(c, S);
            codecSetItem(c, kItemGopLength, T.gopLength ? T.gopLength : defaultGop(T));
            codecSetItem(c, kItemEncoder21, T.encoderItem21 ? T.encoderItem21 : 1);
            if (T.encoderItem33) codecSetItem(c, kItemEncoder33, T.encoderItem33);
            if (T.encoderItem34) codecSetItem(c, kItemEncoder34, T.encoderItem34);
            rateItems(c, T, true);
        }
        codecSetColorSpace(c, layout);
        setPrivate(c, T);
        codecSetFlags(c, 0);
        codecSetItem(c, kItemBitCount, T.biBitCount);
        codecSetItem(c, kItemHeight, uint32_t(T.biHeight));
        codecSetItem(c, kItemWidth, uint32_t(T.biWidth));
        codecSetItem(c, kItemRate, T.rate);
        codecSetItem(c, kItemRateScale, T.rateScale);
        rateItems(c, T, false);
        if (T.biCompression == kFccCFHDle) sixteenBitRule(c, T);
        T.maxFrameSize = std::max(T.biSizeImage, clampBytes(uint64_t(th) * uint32_t(T.biWidth) * 4));
        ++p.codecCount;
    }
    p.decodedLayout = layout;
    return true;
}

void computeBufferSize(VidConversion &p) {
    const KQMVIDEO &S = p.source, &T = p.target;
    const uint64_t H = std::max(absHeight(S.biHeight), absHeight(T.biHeight));
    const uint64_t W = uint32_t(std::max(S.biWidth, T.biWidth));
    // A largest frame size of 0xFFFFFFFF says "unknown" (as biSizeImage does), not 4 GiB: the
    // buffer then follows the format. The records handed to the codecs keep the caller's value.
    auto largest = [](const KQMVIDEO &f) {
        return f.maxFrameSize == 0xFFFFFFFFu ? 0 : uint64_t(f.maxFrameSize);
    };
    uint64_t size;
    if (!p.transcoder) {
        size = std::max({H * W * 4, largest(T), largest(S), largest(p.intermediate)});
    } else {
        auto bytes = [&](uint64_t factor) { return (H + 16) * W * factor + 8192; };
        const uint32_t t = T.biCompression;
        size = p.bufferSize;
        if (t == kFccUYVY || t == kFccYUY2 || t == kFcc2vuy)
            size = std::max(size, bytes(2));
        else if (t == kFccv210)
            size = (W + 47) / 48 * 48 * 8 / 3 * (H + 16) + 8192;
        else if (rgb48(t))
            size = bytes(6);
        else if (rgb64(t))
            size = bytes(8);
        else
            size = bytes(4);
        if (rgb48(S.biCompression)) size = std::max(size, bytes(6));
        if (rgb64(S.biCompression)) size = std::max(size, bytes(8));
    }
    size = std::max<uint64_t>(size, T.biSizeImage);
    if (stereo(S.biCompression) || stereo(T.biCompression)) size *= 2;
    const uint64_t most = fccGetMaxFrameSize(T.biCompression, uint32_t(T.biWidth), absHeight(T.biHeight),
                                             T.biBitCount, T.rate, T.rateScale);
    size = std::max(size, most + 16384);
    p.bufferSize = clampBytes(size);
}

void releasePlan(VidConversion *p) {
    if (!p) return;
    if (p->transcoder) xcodeClose(p->transcoder);
    for (CodecHandle *&c : p->codecs)
        if (c) {
            kxcodecClose(c);
            c = nullptr;
        }
    delete p;
}

VidConversion *planConversion(const KQMVIDEO *source, const KQMVIDEO *target, uint32_t flags,
                              uint32_t *bufferSize) {
    // Pictures up to 65536 pixels each way keep every line and frame size of the plan in range.
    auto badGeometry = [](const KQMVIDEO *f) {
        return f->biWidth <= 0 || f->biWidth > kMaxDimension || f->biHeight == 0 ||
               absHeight(f->biHeight) > uint32_t(kMaxDimension);
    };
    if (!source || !target || badGeometry(source) || badGeometry(target)) return nullptr;
    KQMVIDEO S = *source, T = *target;
    // 0xFFFFFFFF is "unknown" like 0: the sizes are then computed from the format, never taken as
    // a 4 GiB frame (and never read as room for 16-bit samples).
    for (KQMVIDEO *f : {&S, &T})
        if (f->biSizeImage == 0xFFFFFFFFu) f->biSizeImage = 0;
    if (fccIsMpeg(S.biCompression)) {
        const uint32_t h = absHeight(S.biHeight);
        if (S.biWidth == 960 && h == 720) S.biWidth = 1280;
        if ((S.biWidth == 1280 || S.biWidth == 1440) && h >= 1080 && h <= 1088) S.biWidth = 1920;
    }
    if ((S.biBitCount == 8 || S.biBitCount == 10) && T.biBitCount == 16 && S.stride == T.stride)
        S.biBitCount = 16;
    if (equivalent(S, T)) return nullptr;

    // Owned until it is handed out, so that an exception thrown while planning frees it too.
    std::unique_ptr<VidConversion, void (*)(VidConversion *)> owner(new VidConversion{}, releasePlan);
    VidConversion *const p = owner.get();
    p->source = S;
    p->target = T;
    p->flags = flags;
    p->bufferSize = kInitialBufferSize;
    p->decodedLayout = kUnsetLayout;

    bool ok;
    bool transcoded = false;
    const uint32_t s = S.biCompression, t = T.biCompression;
    ok = directTranscoder(*p, transcoded);
    if (ok && !transcoded) {
        if ((s == kFcc2vuy || s == kFccv210) && (t == kFccArby || t == kFccv175))
            ok = encodeOnly(*p);
        else if (fccPrefersYCrCb(s) && fccPrefersYCrCb(t))
            ok = cbycry8Route(*p);
        else
            ok = generalRoute(*p, target->biCompression);
    }
    if (!ok) return nullptr;
    computeBufferSize(*p);
    if (bufferSize) *bufferSize = p->bufferSize;
    return owner.release();
}

} // namespace
} // namespace kxv::convert

extern "C" KX_API VidConversion *vidSetConversion(const KQMVIDEO *source, const KQMVIDEO *target,
                                                  uint32_t flags, uint32_t *bufferSize) {
    KXV_GUARD_BEGIN
    return kxv::convert::planConversion(source, target, flags, bufferSize);
    KXV_GUARD_END(nullptr)
}

extern "C" KX_API void vidFreeConversion(VidConversion *plan) {
    KXV_GUARD_BEGIN
    kxv::convert::releasePlan(plan);
    KXV_GUARD_END()
}
