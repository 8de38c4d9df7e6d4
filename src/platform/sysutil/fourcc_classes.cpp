// Four-character-code classes. One table says which codes each class holds; the predicates
// look a code up in the merged table. Members, by class:
//   8BitD1YUV    8-bit 4:2:2 Cb Y0 Cr Y1 layouts: UYVY, UYNV, 2vuy (both orders), 2Vuy (both),
//                HDYC, AJYU, 0x8800001E, 0x8810001E
//   YCbCr8       the 8BitD1YUV codes, YUY2, YVYU, YUNV, I420, y420, yuvs, yuvu, cyuv, v308,
//                v408, 2vua, 3d08
//   YCbCr10      v210-packed layouts: v210 (both orders), V210, v21a, 3d10
//   YUV          YCbCr8, YCbCr10, v410, v216, YVU9
//   RGB          0, 3 and the 10-bit RGB codes L10R, R01L, R10g, R10k, L1FR, RF1L
//   RGB_16       RG48, BG48, XY48, RG64, BG64, XY64, AR64, AB64
//   RawRGB       RGB and RGB_16 codes
//   HalfFloat    RGBf, BGRf, fl16
//   DPX          "dpx ", "DPX "
//   Unc3D        the stereoscopic codes 3d08 ... 3dRG, CF3D
//   Bayer        BYR1, BYR2, BYR3, BYR4, "rggb", "grbg", "gbrg", "bggr"
//   h264         avc1, H264 (LE), h264, xavc, AVC1 (LE), x264 (LE), CUVC (LE)
//   HEVC         hvc1, hev1, HEVC (LE), H265 (LE)
//   AVCi         the twelve AVC-Intra codes ai12 ... ai5q
//   Mpeg         mg01 ... mgv2, MPG1, MPG2, mpg1, mpg2 (both), mpeg, mpgv, m2v1, mp2v, M701,
//                hdv1 ... hdva, xd59 ... xdvf, mx3n ... mx5p
//   XDCam        xd59, xd5a ... xd5f, xdv1 ... xdvf
//   IMX          mx3n, mx3p, mx4n, mx4p, mx5n, mx5p
//   Jpeg         JPEG, jpeg, MJPG, mjpg, mjpa, mjpb, TVMJ, AJJf, mjp2
//   DNxHD        AVdn, AVDN (LE), dnxh, AV10, AVd0 ... AVd9, AVdv
//   DNxHR        dnrh, dnrl, dnrq, dnrs
//   CineForm     CFHD (both), cfhd, CF3D
//   Dv25         dv25, dvsd, "dvc ", dvcp, dvpn, dvpp
//   Dv50         dv50, dv5n, dv5p
//   Dv100        dvhd, dv1n, dv1p, dvh2, dvh3, dvh5, dvh6, dvhp, dvhq, dvfn, dvfp
//   Prefersv210  the v210-family fill codes (v210, AV10, AVd4, AVd7, Y10g, dnrq, AVC-Intra),
//                v210 (LE), V210, v21a, 3d10
//   PrefersYCrCb the 8-bit Cb Y0 Cr Y1 frame codes of the catalogue (layouts and streams)
//   CanDecodeTo16 CineForm, DPX, 10-bit and 16-bit RGB codes
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "core/fourcc_catalogue.h"
#include "platform/sysutil/fourcc_classes.h"

namespace kxv {
namespace {

enum ClassBit : uint32_t {
    k8BitD1YUV = 1u << 0,
    kYUV = 1u << 1,
    kYCbCr8 = 1u << 2,
    kYCbCr10 = 1u << 3,
    kRGB = 1u << 4,
    kRGB16 = 1u << 5,
    kRawRGB = 1u << 6,
    kDPX = 1u << 7,
    kUnc3D = 1u << 8,
    kBayer = 1u << 9,
    kH264 = 1u << 10,
    kHEVC = 1u << 11,
    kAVCi = 1u << 12,
    kMpeg = 1u << 13,
    kXDCam = 1u << 14,
    kIMX = 1u << 15,
    kJpeg = 1u << 16,
    kDNxHD = 1u << 17,
    kDNxHR = 1u << 18,
    kCineForm = 1u << 19,
    kDv25 = 1u << 20,
    kDv50 = 1u << 21,
    kDv100 = 1u << 22,
    kHalfFloat = 1u << 23,
    kPrefersV210 = 1u << 24,
    kPrefersYCrCb = 1u << 25,
    kDecodeTo16 = 1u << 26,
};

constexpr uint32_t fcc(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}
// A code whose characters lie in memory in this order (written "(LE)").
constexpr uint32_t le(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[3])) << 24) | (uint32_t(uint8_t(s[2])) << 16) | (uint32_t(uint8_t(s[1])) << 8) |
           uint32_t(uint8_t(s[0]));
}

struct ClassMembers {
    uint32_t classes;
    std::initializer_list<uint32_t> codes;
};

const std::initializer_list<ClassMembers> &memberTable() {
    static const std::initializer_list<ClassMembers> table = {
        {k8BitD1YUV | kYCbCr8 | kYUV,
         {le("UYVY"), le("UYNV"), fcc("2vuy"), le("2vuy"), fcc("2Vuy"), le("2Vuy"), fcc("HDYC"), le("AJYU"),
          0x8800001E, 0x8810001E}},
        {kYCbCr8 | kYUV,
         {le("YUY2"), le("YVYU"), le("YUNV"), le("I420"), fcc("y420"), fcc("yuvs"), fcc("yuvu"), le("cyuv"),
          fcc("v308"), fcc("v408"), fcc("2vua"), fcc("3d08")}},
        {kYCbCr10 | kYUV, {fcc("v210"), le("v210"), fcc("V210"), fcc("v21a"), fcc("3d10")}},
        {kYUV, {fcc("v410"), fcc("v216"), le("YVU9")}},
        {kRGB | kRawRGB, {0u, 3u, fcc("L10R"), fcc("R01L"), fcc("R10g"), fcc("R10k"), fcc("L1FR"), fcc("RF1L")}},
        {kRGB16 | kRawRGB,
         {fcc("RG48"), fcc("BG48"), fcc("XY48"), fcc("RG64"), fcc("BG64"), fcc("XY64"), fcc("AR64"), fcc("AB64")}},
        {kHalfFloat, {fcc("RGBf"), fcc("BGRf"), fcc("fl16")}},
        {kDPX | kDecodeTo16, {fcc("dpx "), fcc("DPX ")}},
        {kUnc3D,
         {fcc("3d08"), fcc("3d10"), fcc("3d30"), fcc("3d32"), fcc("3dBG"), fcc("3dGB"), fcc("3dGR"), fcc("3dRG"),
          fcc("CF3D")}},
        {kBayer,
         {fcc("BYR1"), fcc("BYR2"), fcc("BYR3"), fcc("BYR4"), fcc("rggb"), fcc("grbg"), fcc("gbrg"), fcc("bggr")}},
        {kH264, {fcc("avc1"), le("H264"), fcc("h264"), fcc("xavc"), le("AVC1"), le("x264"), le("CUVC")}},
        {kHEVC, {fcc("hvc1"), fcc("hev1"), le("HEVC"), le("H265")}},
        {kAVCi,
         {fcc("ai12"), fcc("ai13"), fcc("ai15"), fcc("ai16"), fcc("ai1p"), fcc("ai1q"), fcc("ai52"), fcc("ai53"),
          fcc("ai55"), fcc("ai56"), fcc("ai5p"), fcc("ai5q")}},
        {kMpeg,
         {le("mg01"), le("mg02"), le("mgc1"), le("mgc2"), le("mgv1"), le("mgv2"), le("MPG1"), le("MPG2"),
          le("mpg1"), le("mpg2"), fcc("mpg2"), le("mpeg"), le("mpgv"), fcc("m2v1"), fcc("mp2v"), le("M701"),
          fcc("hdv1"), fcc("hdv2"), fcc("hdv3"), fcc("hdv4"), fcc("hdv5"), fcc("hdv6"), fcc("hdv7"), fcc("hdv8"),
          fcc("hdv9"), fcc("hdva")}},
        {kMpeg | kXDCam,
         {fcc("xd59"), fcc("xd5a"), fcc("xd5b"), fcc("xd5c"), fcc("xd5d"), fcc("xd5e"), fcc("xd5f"),
          fcc("xdv1"), fcc("xdv2"), fcc("xdv3"), fcc("xdv4"), fcc("xdv5"), fcc("xdv6"), fcc("xdv7"), fcc("xdv8"),
          fcc("xdv9"), fcc("xdva"), fcc("xdvb"), fcc("xdvc"), fcc("xdvd"), fcc("xdve"), fcc("xdvf")}},
        {kMpeg | kIMX, {fcc("mx3n"), fcc("mx3p"), fcc("mx4n"), fcc("mx4p"), fcc("mx5n"), fcc("mx5p")}},
        {kJpeg,
         {le("JPEG"), fcc("jpeg"), le("MJPG"), le("mjpg"), fcc("mjpa"), fcc("mjpb"), le("TVMJ"), le("AJJf"),
          fcc("mjp2")}},
        {kDNxHD,
         {fcc("AVdn"), le("AVDN"), fcc("dnxh"), fcc("AV10"), fcc("AVd0"), fcc("AVd1"), fcc("AVd2"), fcc("AVd3"),
          fcc("AVd4"), fcc("AVd5"), fcc("AVd6"), fcc("AVd7"), fcc("AVd8"), fcc("AVd9"), fcc("AVdv")}},
        {kDNxHR, {fcc("dnrh"), fcc("dnrl"), fcc("dnrq"), fcc("dnrs")}},
        {kCineForm | kDecodeTo16, {fcc("CFHD"), le("CFHD"), le("cfhd"), fcc("CF3D")}},
        {kDv25, {le("dv25"), le("dvsd"), fcc("dvc "), fcc("dvcp"), fcc("dvpn"), fcc("dvpp")}},
        {kDv50, {le("dv50"), fcc("dv5n"), fcc("dv5p")}},
        {kDv100,
         {le("dvhd"), fcc("dv1n"), fcc("dv1p"), fcc("dvh2"), fcc("dvh3"), fcc("dvh5"), fcc("dvh6"), fcc("dvhp"),
          fcc("dvhq"), fcc("dvfn"), fcc("dvfp")}},
        {kPrefersV210, {le("v210"), fcc("V210"), fcc("v21a"), fcc("3d10")}},
        {kDecodeTo16,
         {fcc("L10R"), fcc("R01L"), fcc("R10g"), fcc("R10k"), fcc("RG48"), fcc("BG48"), fcc("XY48"), fcc("RG64"),
          fcc("BG64")}},
    };
    return table;
}

struct CodeClasses {
    uint32_t code;
    uint32_t classes;
};

// Merged, sorted lookup built once from the member table and the catalogue (the catalogue
// says which codes carry 8-bit Cb Y0 Cr Y1 or v210 frames).
const std::vector<CodeClasses> &lookup() {
    static const std::vector<CodeClasses> merged = [] {
        std::vector<CodeClasses> v;
        auto add = [&v](uint32_t code, uint32_t classes) {
            for (auto &e : v)
                if (e.code == code) {
                    e.classes |= classes;
                    return;
                }
            v.push_back({code, classes});
        };
        for (const auto &m : memberTable())
            for (uint32_t code : m.codes) add(code, m.classes);
        for (const auto &e : fourccCatalogue()) {
            if (e.layout == PixelLayout::CbYCrY8) add(e.code, kPrefersYCrCb);
            if (e.fill == FillFamily::V210) add(e.code, kPrefersV210);
        }
        std::sort(v.begin(), v.end(), [](const CodeClasses &a, const CodeClasses &b) { return a.code < b.code; });
        return v;
    }();
    return merged;
}

uint32_t classesOf(uint32_t code) {
    const auto &v = lookup();
    const auto it = std::lower_bound(v.begin(), v.end(), code,
                                     [](const CodeClasses &e, uint32_t c) { return e.code < c; });
    return it != v.end() && it->code == code ? it->classes : 0;
}

int has(uint32_t code, uint32_t bit) { return (classesOf(code) & bit) ? 1 : 0; }

} // namespace

int fccIs8BitD1YUV(uint32_t code) { return has(code, k8BitD1YUV); }
int fccIsYUV(uint32_t code) { return has(code, kYUV); }
int fccIsYCbCr8(uint32_t code) { return has(code, kYCbCr8); }
int fccIsYCbCr10(uint32_t code) { return has(code, kYCbCr10); }
int fccIsRGB(uint32_t code) { return has(code, kRGB); }
int fccIsRGB_16(uint32_t code) { return has(code, kRGB16); }
int fccIsRawRGB(uint32_t code) { return has(code, kRawRGB); }
int fccIsDPX(uint32_t code) { return has(code, kDPX); }
int fccIsUnc3D(uint32_t code) { return has(code, kUnc3D); }
int fccIsBayer(uint32_t code) { return has(code, kBayer); }
int fccIsh264(uint32_t code) { return has(code, kH264); }
int fccIsHEVC(uint32_t code) { return has(code, kHEVC); }
int fccIsAVCi(uint32_t code) { return has(code, kAVCi); }
int fccIsMpeg(uint32_t code) { return has(code, kMpeg); }
int fccIsXDCam(uint32_t code) { return has(code, kXDCam); }
int fccIsIMX(uint32_t code) { return has(code, kIMX); }
int fccIsJpeg(uint32_t code) { return has(code, kJpeg); }
int fccIsDNxHD(uint32_t code) { return has(code, kDNxHD); }
int fccIsDNxHR(uint32_t code) { return has(code, kDNxHR); }
int fccIsCineForm(uint32_t code) { return has(code, kCineForm); }
int fccIsDv25(uint32_t code) { return has(code, kDv25); }
int fccIsDv50(uint32_t code) { return has(code, kDv50); }
int fccIsDv100(uint32_t code) { return has(code, kDv100); }
int IsHalfFloat(uint32_t code) { return has(code, kHalfFloat); }
int fccPrefersv210(uint32_t code) { return has(code, kPrefersV210); }
int fccPrefersYCrCb(uint32_t code) { return has(code, kPrefersYCrCb); }
int fccCanDecodeTo16(uint32_t code) { return has(code, kDecodeTo16); }

uint32_t fccGetMaxFrameSize(uint32_t code, uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t,
                            uint32_t) {
    const uint64_t w = width, h = height;
    uint64_t bytes = 0;
    const FourccEntry *e = findFourcc(code);
    const PixelLayout layout = e ? e->layout : PixelLayout::Unknown;
    switch (layout) {
    case PixelLayout::V210:
        bytes = (w + 47) / 48 * 128 * h;
        break;
    case PixelLayout::V210Alpha:
        bytes = (w + 47) / 48 * 128 * h * 3 / 2;
        break;
    case PixelLayout::CbYCrY8:
    case PixelLayout::YCbYCr8:
    case PixelLayout::ByteFilled:
        bytes = w * h * 2;
        break;
    case PixelLayout::CbYCrY8Alpha:
        bytes = w * h * 3;
        break;
    case PixelLayout::I420:
        bytes = w * h * 3 / 2;
        break;
    case PixelLayout::Stereo:
        bytes = code == kFcc3d10 ? (w + 47) / 48 * 128 * h * 2 : w * h * 4;
        break;
    case PixelLayout::RGB8:
        bytes = w * h * (bitsPerPixel > 24 ? 4 : 3);
        break;
    case PixelLayout::RGB10:
        bytes = w * h * 4;
        break;
    case PixelLayout::RGB16:
        bytes = w * h * 6;
        break;
    case PixelLayout::RGB64:
        bytes = w * h * 8;
        break;
    default:
        // Generator layouts, streams and unknown codes: the larger of the stated depth and
        // 32 bits per pixel (a compressed frame is smaller than its picture).
        bytes = w * h * std::max<uint64_t>(bitsPerPixel, 32) / 8;
        break;
    }
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

} // namespace kxv
