// Catalogue table. The 159 codes with a fill family are the fill table of vidBlack/vidWhite.
#include "core/fourcc_catalogue.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdio>

namespace kxv {
namespace {

using L = PixelLayout;
using F = FillFamily;

const FourccEntry kEntries[] = {
    // Uncompressed layouts.
    {0x32767579, L::CbYCrY8, F::CbYCrY8, 0, "2vuy"},
    {0x59565955, L::CbYCrY8, F::None, 0, "UYVY (LE)"},
    {0x564E5955, L::CbYCrY8, F::None, 0, "UYNV (LE)"},
    {0x79757632, L::CbYCrY8, F::None, 0, "2vuy (LE)"},
    {0x32567579, L::CbYCrY8, F::CbYCrY8, 0, "2Vuy"},
    {0x79755632, L::CbYCrY8, F::None, 0, "2Vuy (LE)"},
    {0x48445943, L::CbYCrY8, F::CbYCrY8, 0, "HDYC"},
    {0x55594A41, L::CbYCrY8, F::CbYCrY8, 0, "AJYU (LE)"},
    {0x8800001E, L::CbYCrY8, F::None, 0, "0x8800001E"},
    {0x8810001E, L::CbYCrY8, F::None, 0, "0x8810001E"},
    {0x32595559, L::YCbYCr8, F::YUY2, 0, "YUY2 (LE)"},
    {0x30323449, L::I420, F::I420, 0, "I420 (LE)"},
    {0x76323130, L::V210, F::V210, 0, "v210"},
    {0x30313276, L::V210, F::None, 0, "v210 (LE)"},
    {0x56323130, L::V210, F::None, 0, "V210"},
    {0x32767561, L::CbYCrY8Alpha, F::None, 0, "2vua"},
    {0x76323161, L::V210Alpha, F::None, 0, "v21a"},
    {0x33643038, L::Stereo, F::None, 0, "3d08"},
    {0x33643130, L::Stereo, F::None, 0, "3d10"},
    {0x33643330, L::Stereo, F::None, 0, "3d30"},
    {0x33643332, L::Stereo, F::None, 0, "3d32"},
    {0x33644247, L::Stereo, F::None, 0, "3dBG"},
    {0x33644742, L::Stereo, F::None, 0, "3dGB"},
    {0x33644752, L::Stereo, F::None, 0, "3dGR"},
    {0x33645247, L::Stereo, F::None, 0, "3dRG"},
    {0x43463344, L::Stereo, F::None, 0, "CF3D"},
    {0x00000000, L::RGB8, F::RGB, 0, "RGB"},
    {0x00000003, L::RGB8, F::RGB, 0, "RGB bitfields"},
    {0x4C313052, L::RGB10, F::RGB, 0, "L10R"},
    {0x5230314C, L::RGB10, F::RGB, 0, "R01L"},
    {0x52313067, L::RGB10, F::RGB, 0, "R10g"},
    {0x5231306B, L::RGB10, F::RGB, 0, "R10k"},
    {0x4C314652, L::RGB10, F::None, 0, "L1FR"},
    {0x5246314C, L::RGB10, F::None, 0, "RF1L"},
    {0x52473438, L::RGB16, F::None, 0, "RG48"},
    {0x42473438, L::RGB16, F::None, 0, "BG48"},
    {0x58593438, L::RGB16, F::None, 0, "XY48"},
    {0x52473634, L::RGB64, F::None, 0, "RG64"},
    {0x42473634, L::RGB64, F::None, 0, "BG64"},
    {0x58593634, L::RGB64, F::None, 0, "XY64"},
    {0x41523634, L::RGB64, F::None, 0, "AR64"},
    {0x41423634, L::RGB64, F::None, 0, "AB64"},
    {0x52474266, L::RGB64, F::None, 0, "RGBf"},
    {0x42475266, L::RGB64, F::None, 0, "BGRf"},
    {0x666C3136, L::RGB64, F::None, 0, "fl16"},
    {0x666C3332, L::RGB64, F::None, 0, "fl32"},
    {0x666C3634, L::RGB64, F::None, 0, "fl64"},
    {0x41435331, L::RGB64, F::None, 0, "ACS1"},
    {0x41435332, L::RGB64, F::None, 0, "ACS2"},
    {0x41436363, L::RGB64, F::None, 0, "ACcc"},
    {0x41436367, L::RGB64, F::None, 0, "ACcg"},
    {0x41436374, L::RGB64, F::None, 0, "ACct"},
    {0x41437078, L::RGB64, F::None, 0, "ACpx"},
    {0x76333038, L::Generator, F::None, 0, "v308"},
    {0x76343038, L::Generator, F::None, 0, "v408"},
    {0x76343130, L::Generator, F::None, 0, "v410"},
    {0x76323136, L::Generator, F::None, 0, "v216"},
    {0x79343230, L::Generator, F::None, 0, "y420"},
    {0x79757673, L::Generator, F::None, 0, "yuvs"},
    {0x79757675, L::Generator, F::None, 0, "yuvu"},
    {0x76757963, L::Generator, F::None, 0, "cyuv (LE)"},
    {0x55595659, L::Generator, F::None, 0, "YVYU (LE)"},
    {0x564E5559, L::Generator, F::None, 0, "YUNV (LE)"},
    {0x39555659, L::Generator, F::None, 0, "YVU9 (LE)"},
    // Compressed streams whose frames are 8-bit 4:2:2 Cb Y0 Cr Y1, then v210.
    {0x006C6A6D, L::CbYCrY8, F::CbYCrY8, kStream, "mjl (LE)"},
    {0x20727661, L::CbYCrY8, F::CbYCrY8, kStream, "avr  (LE)"},
    {0x61767220, L::CbYCrY8, F::CbYCrY8, kStream, "avr "},
    {0x3031446D, L::CbYCrY8, F::CbYCrY8, kStream, "mD10 (LE)"},
    {0x3033446D, L::CbYCrY8, F::CbYCrY8, kStream, "mD30 (LE)"},
    {0x3034446D, L::CbYCrY8, F::CbYCrY8, kStream, "mD40 (LE)"},
    {0x35327664, L::CbYCrY8, F::CbYCrY8, kStream, "dv25 (LE)"},
    {0x30357664, L::CbYCrY8, F::CbYCrY8, kStream, "dv50 (LE)"},
    {0x64737664, L::CbYCrY8, F::CbYCrY8, kStream, "dvsd (LE)"},
    {0x64687664, L::CbYCrY8, F::CbYCrY8, kStream, "dvhd (LE)"},
    {0x64766320, L::CbYCrY8, F::CbYCrY8, kStream, "dvc "},
    {0x64766370, L::CbYCrY8, F::CbYCrY8, kStream, "dvcp"},
    {0x6476706E, L::CbYCrY8, F::CbYCrY8, kStream, "dvpn"},
    {0x64767070, L::CbYCrY8, F::CbYCrY8, kStream, "dvpp"},
    {0x6476356E, L::CbYCrY8, F::CbYCrY8, kStream, "dv5n"},
    {0x64763570, L::CbYCrY8, F::CbYCrY8, kStream, "dv5p"},
    {0x6476316E, L::CbYCrY8, F::CbYCrY8, kStream, "dv1n"},
    {0x64763170, L::CbYCrY8, F::CbYCrY8, kStream, "dv1p"},
    {0x6476666E, L::CbYCrY8, F::CbYCrY8, kStream, "dvfn"},
    {0x64766670, L::CbYCrY8, F::CbYCrY8, kStream, "dvfp"},
    {0x64766832, L::CbYCrY8, F::CbYCrY8, kStream, "dvh2"},
    {0x64766833, L::CbYCrY8, F::CbYCrY8, kStream, "dvh3"},
    {0x64766835, L::CbYCrY8, F::CbYCrY8, kStream, "dvh5"},
    {0x64766836, L::CbYCrY8, F::CbYCrY8, kStream, "dvh6"},
    {0x64766870, L::CbYCrY8, F::CbYCrY8, kStream, "dvhp"},
    {0x64766871, L::CbYCrY8, F::CbYCrY8, kStream, "dvhq"},
    {0x3130374D, L::CbYCrY8, F::CbYCrY8, kStream, "M701 (LE)"},
    {0x3130676D, L::CbYCrY8, F::CbYCrY8, kStream, "mg01 (LE)"},
    {0x3230676D, L::CbYCrY8, F::CbYCrY8, kStream, "mg02 (LE)"},
    {0x3163676D, L::CbYCrY8, F::CbYCrY8, kStream, "mgc1 (LE)"},
    {0x3263676D, L::CbYCrY8, F::CbYCrY8, kStream, "mgc2 (LE)"},
    {0x3176676D, L::CbYCrY8, F::CbYCrY8, kStream, "mgv1 (LE)"},
    {0x3276676D, L::CbYCrY8, F::CbYCrY8, kStream, "mgv2 (LE)"},
    {0x3147504D, L::CbYCrY8, F::CbYCrY8, kStream, "MPG1 (LE)"},
    {0x3247504D, L::CbYCrY8, F::CbYCrY8, kStream, "MPG2 (LE)"},
    {0x3167706D, L::CbYCrY8, F::CbYCrY8, kStream, "mpg1 (LE)"},
    {0x3267706D, L::CbYCrY8, F::CbYCrY8, kStream, "mpg2 (LE)"},
    {0x6D706732, L::CbYCrY8, F::CbYCrY8, kStream, "mpg2"},
    {0x6765706D, L::CbYCrY8, F::CbYCrY8, kStream, "mpeg (LE)"},
    {0x7667706D, L::CbYCrY8, F::CbYCrY8, kStream, "mpgv (LE)"},
    {0x6D327631, L::CbYCrY8, F::CbYCrY8, kStream, "m2v1"},
    {0x6D703276, L::CbYCrY8, F::CbYCrY8, kStream, "mp2v"},
    {0x32413149, L::CbYCrY8, F::CbYCrY8, kStream, "I1A2 (LE)"},
    {0x32413150, L::CbYCrY8, F::CbYCrY8, kStream, "P1A2 (LE)"},
    {0x32413750, L::CbYCrY8, F::CbYCrY8, kStream, "P7A2 (LE)"},
    {0x3532636D, L::CbYCrY8, F::CbYCrY8, kStream, "mc25 (LE)"},
    {0x3532766D, L::CbYCrY8, F::CbYCrY8, kStream, "mv25 (LE)"},
    {0x3533636D, L::CbYCrY8, F::CbYCrY8, kStream, "mc35 (LE)"},
    {0x3533766D, L::CbYCrY8, F::CbYCrY8, kStream, "mv35 (LE)"},
    {0x3731636D, L::CbYCrY8, F::CbYCrY8, kStream, "mc17 (LE)"},
    {0x3731766D, L::CbYCrY8, F::CbYCrY8, kStream, "mv17 (LE)"},
    {0x41563264, L::CbYCrY8, F::CbYCrY8, kStream, "AV2d"},
    {0x4156444A, L::CbYCrY8, F::CbYCrY8, kStream, "AVDJ"},
    {0x4156526E, L::CbYCrY8, F::CbYCrY8, kStream, "AVRn"},
    {0x6E525641, L::CbYCrY8, F::CbYCrY8, kStream, "AVRn (LE)"},
    {0x6E727661, L::CbYCrY8, F::CbYCrY8, kStream, "avrn (LE)"},
    {0x41566430, L::CbYCrY8, F::CbYCrY8, kStream, "AVd0"},
    {0x41566431, L::CbYCrY8, F::CbYCrY8, kStream, "AVd1"},
    {0x41566432, L::CbYCrY8, F::CbYCrY8, kStream, "AVd2"},
    {0x41566433, L::CbYCrY8, F::CbYCrY8, kStream, "AVd3"},
    {0x41566435, L::CbYCrY8, F::CbYCrY8, kStream, "AVd5"},
    {0x41566436, L::CbYCrY8, F::CbYCrY8, kStream, "AVd6"},
    {0x41566438, L::CbYCrY8, F::CbYCrY8, kStream, "AVd8"},
    {0x41566439, L::CbYCrY8, F::CbYCrY8, kStream, "AVd9"},
    {0x41566476, L::CbYCrY8, F::CbYCrY8, kStream, "AVdv"},
    {0x41566D70, L::CbYCrY8, F::CbYCrY8, kStream, "AVmp"},
    {0x4745504A, L::CbYCrY8, F::CbYCrY8, kStream, "JPEG (LE)"},
    {0x6A706567, L::CbYCrY8, F::CbYCrY8, kStream, "jpeg"},
    {0x47504A4D, L::CbYCrY8, F::CbYCrY8, kStream, "MJPG (LE)"},
    {0x67706A6D, L::CbYCrY8, F::CbYCrY8, kStream, "mjpg (LE)"},
    {0x6D6A7061, L::CbYCrY8, F::CbYCrY8, kStream, "mjpa"},
    {0x6D6A7062, L::CbYCrY8, F::CbYCrY8, kStream, "mjpb"},
    {0x4A4D5654, L::CbYCrY8, F::CbYCrY8, kStream, "TVMJ (LE)"},
    {0x664A4A41, L::CbYCrY8, F::CbYCrY8, kStream, "AJJf (LE)"},
    {0x76414A41, L::CbYCrY8, F::CbYCrY8, kStream, "AJAv (LE)"},
    {0x48445352, L::CbYCrY8, F::CbYCrY8, kStream, "HDSR"},
    {0x53454D4D, L::CbYCrY8, F::CbYCrY8, kStream, "MMES (LE)"},
    {0x73656D6D, L::CbYCrY8, F::CbYCrY8, kStream, "mmes (LE)"},
    {0x61706368, L::CbYCrY8, F::CbYCrY8, kStream, "apch"},
    {0x6170636E, L::CbYCrY8, F::CbYCrY8, kStream, "apcn"},
    {0x6170636F, L::CbYCrY8, F::CbYCrY8, kStream, "apco"},
    {0x61706373, L::CbYCrY8, F::CbYCrY8, kStream, "apcs"},
    {0x61766331, L::CbYCrY8, F::CbYCrY8, kStream, "avc1"},
    {0x646E7268, L::CbYCrY8, F::CbYCrY8, kStream, "dnrh"},
    {0x646E726C, L::CbYCrY8, F::CbYCrY8, kStream, "dnrl"},
    {0x646E7273, L::CbYCrY8, F::CbYCrY8, kStream, "dnrs"},
    {0x68647631, L::CbYCrY8, F::CbYCrY8, kStream, "hdv1"},
    {0x68647632, L::CbYCrY8, F::CbYCrY8, kStream, "hdv2"},
    {0x68647633, L::CbYCrY8, F::CbYCrY8, kStream, "hdv3"},
    {0x68647634, L::CbYCrY8, F::CbYCrY8, kStream, "hdv4"},
    {0x68647635, L::CbYCrY8, F::CbYCrY8, kStream, "hdv5"},
    {0x68647636, L::CbYCrY8, F::CbYCrY8, kStream, "hdv6"},
    {0x68647637, L::CbYCrY8, F::CbYCrY8, kStream, "hdv7"},
    {0x68647638, L::CbYCrY8, F::CbYCrY8, kStream, "hdv8"},
    {0x68647639, L::CbYCrY8, F::CbYCrY8, kStream, "hdv9"},
    {0x68647661, L::CbYCrY8, F::CbYCrY8, kStream, "hdva"},
    {0x6D78336E, L::CbYCrY8, F::CbYCrY8, kStream, "mx3n"},
    {0x6D783370, L::CbYCrY8, F::CbYCrY8, kStream, "mx3p"},
    {0x6D78346E, L::CbYCrY8, F::CbYCrY8, kStream, "mx4n"},
    {0x6D783470, L::CbYCrY8, F::CbYCrY8, kStream, "mx4p"},
    {0x6D78356E, L::CbYCrY8, F::CbYCrY8, kStream, "mx5n"},
    {0x6D783570, L::CbYCrY8, F::CbYCrY8, kStream, "mx5p"},
    {0x77727463, L::CbYCrY8, F::CbYCrY8, kStream, "ctrw (LE)"},
    {0x78643539, L::CbYCrY8, F::CbYCrY8, kStream, "xd59"},
    {0x78643561, L::CbYCrY8, F::CbYCrY8, kStream, "xd5a"},
    {0x78643562, L::CbYCrY8, F::CbYCrY8, kStream, "xd5b"},
    {0x78643563, L::CbYCrY8, F::CbYCrY8, kStream, "xd5c"},
    {0x78643564, L::CbYCrY8, F::CbYCrY8, kStream, "xd5d"},
    {0x78643565, L::CbYCrY8, F::CbYCrY8, kStream, "xd5e"},
    {0x78643566, L::CbYCrY8, F::CbYCrY8, kStream, "xd5f"},
    {0x78647631, L::CbYCrY8, F::CbYCrY8, kStream, "xdv1"},
    {0x78647632, L::CbYCrY8, F::CbYCrY8, kStream, "xdv2"},
    {0x78647633, L::CbYCrY8, F::CbYCrY8, kStream, "xdv3"},
    {0x78647634, L::CbYCrY8, F::CbYCrY8, kStream, "xdv4"},
    {0x78647635, L::CbYCrY8, F::CbYCrY8, kStream, "xdv5"},
    {0x78647636, L::CbYCrY8, F::CbYCrY8, kStream, "xdv6"},
    {0x78647637, L::CbYCrY8, F::CbYCrY8, kStream, "xdv7"},
    {0x78647638, L::CbYCrY8, F::CbYCrY8, kStream, "xdv8"},
    {0x78647639, L::CbYCrY8, F::CbYCrY8, kStream, "xdv9"},
    {0x78647661, L::CbYCrY8, F::CbYCrY8, kStream, "xdva"},
    {0x78647662, L::CbYCrY8, F::CbYCrY8, kStream, "xdvb"},
    {0x78647663, L::CbYCrY8, F::CbYCrY8, kStream, "xdvc"},
    {0x78647664, L::CbYCrY8, F::CbYCrY8, kStream, "xdvd"},
    {0x78647665, L::CbYCrY8, F::CbYCrY8, kStream, "xdve"},
    {0x78647666, L::CbYCrY8, F::CbYCrY8, kStream, "xdvf"},
    {0x41563130, L::V210, F::V210, kStream, "AV10"},
    {0x41566434, L::V210, F::V210, kStream, "AVd4"},
    {0x41566437, L::V210, F::V210, kStream, "AVd7"},
    {0x59313067, L::V210, F::V210, kStream, "Y10g"},
    {0x646E7271, L::V210, F::V210, kStream, "dnrq"},
    {0x61693132, L::V210, F::V210, kStream, "ai12"},
    {0x61693133, L::V210, F::V210, kStream, "ai13"},
    {0x61693135, L::V210, F::V210, kStream, "ai15"},
    {0x61693136, L::V210, F::V210, kStream, "ai16"},
    {0x61693170, L::V210, F::V210, kStream, "ai1p"},
    {0x61693171, L::V210, F::V210, kStream, "ai1q"},
    {0x61693532, L::V210, F::V210, kStream, "ai52"},
    {0x61693533, L::V210, F::V210, kStream, "ai53"},
    {0x61693535, L::V210, F::V210, kStream, "ai55"},
    {0x61693536, L::V210, F::V210, kStream, "ai56"},
    {0x61693570, L::V210, F::V210, kStream, "ai5p"},
    {0x61693571, L::V210, F::V210, kStream, "ai5q"},
    // Compressed streams whose frame buffer is filled byte by byte.
    {0x43464844, L::ByteFilled, F::Bytes, kStream, "CFHD"},
    {0x44484643, L::ByteFilled, F::Bytes, kStream, "CFHD (LE)"},
    {0x64686663, L::ByteFilled, F::Bytes, kStream, "cfhd (LE)"},
    {0x4156646E, L::ByteFilled, F::Bytes, kStream, "AVdn"},
    // Further stream codes the conversion planner knows by name.
    {0x78617663, L::Other, F::None, kStream, "xavc"},
    {0x34363248, L::Other, F::None, kStream, "H264 (LE)"},
    {0x43565543, L::Other, F::None, kStream, "CUVC (LE)"},
    {0x6D6A7032, L::Other, F::None, kStream, "mjp2"},
    {0x646E7868, L::Other, F::None, kStream, "dnxh"},
    {0x4E445641, L::Other, F::None, kStream, "AVDN (LE)"},
    {0x61703468, L::Other, F::None, kStream, "ap4h"},
    {0x79627241, L::Other, F::None, kStream, "Arby (LE)"},
    {0x76313735, L::Other, F::None, kStream, "v175"},
};

// Sorted copy for binary search, built once.
struct SortedCatalogue {
    std::array<FourccEntry, std::size(kEntries)> entries{};
    SortedCatalogue() {
        std::copy(std::begin(kEntries), std::end(kEntries), entries.begin());
        std::sort(entries.begin(), entries.end(),
                  [](const FourccEntry &a, const FourccEntry &b) { return a.code < b.code; });
    }
};

// The conversion planner's families and near-size sets, sorted by code.
using P = PlanFamily;
struct PlanRow {
    uint32_t code;
    PlanFamily family;
    uint8_t sets;
};
constexpr PlanRow kPlanRows[] = {
    {0x30313276, P::V210, kPlanV210Any}, // v210 (LE)
    {0x32567579, P::CbYCrY8, 0}, // 2Vuy
    {0x32767579, P::CbYCrY8, 0}, // 2vuy
    {0x34363248, P::AvcStream, 0}, // H264 (LE)
    {0x41563130, P::DNx, kPlanNearA}, // AV10
    {0x41566430, P::DNx, kPlanNearA}, // AVd0
    {0x41566432, P::DNx, kPlanNearA}, // AVd2
    {0x41566433, P::DNx, kPlanNearA}, // AVd3
    {0x41566434, P::DNx, kPlanNearA}, // AVd4
    {0x41566435, P::DNx, kPlanNearA}, // AVd5
    {0x41566436, P::DNx, kPlanNearA}, // AVd6
    {0x41566437, P::DNx, kPlanNearBSource | kPlanNearBTarget}, // AVd7
    {0x41566438, P::DNx, kPlanNearBSource | kPlanNearBTarget}, // AVd8
    {0x41566439, P::DNx, kPlanNearBSource | kPlanNearBTarget}, // AVd9
    {0x4156646E, P::DNx, kPlanNearA}, // AVdn
    {0x43464844, P::CineForm, 0}, // CFHD
    {0x44484643, P::CineForm, 0}, // CFHD (LE)
    {0x4C313052, P::RGB10, 0}, // L10R
    {0x4E445641, P::DNx, 0}, // AVDN (LE)
    {0x52313067, P::RGB10, 0}, // R10g
    {0x5231306B, P::RGB10, 0}, // R10k
    {0x55594A41, P::CbYCrY8, 0}, // AJYU (LE)
    {0x56323130, P::None, kPlanV210Any}, // V210
    {0x564E5955, P::CbYCrY8, 0}, // UYNV (LE)
    {0x59565955, P::CbYCrY8, 0}, // UYVY (LE)
    {0x61703468, P::ProRes, 0}, // ap4h
    {0x61706368, P::ProRes, 0}, // apch
    {0x6170636E, P::ProRes, 0}, // apcn
    {0x6170636F, P::ProRes, 0}, // apco
    {0x61706373, P::ProRes, 0}, // apcs
    {0x64686663, P::CineForm, 0}, // cfhd (LE)
    {0x646E7268, P::DNx, kPlanNearA | kPlanNearBTarget}, // dnrh
    {0x646E726C, P::DNx, kPlanNearA | kPlanNearBTarget}, // dnrl
    {0x646E7271, P::DNx, kPlanNearA | kPlanNearBTarget}, // dnrq
    {0x646E7273, P::DNx, kPlanNearA | kPlanNearBTarget}, // dnrs
    {0x646E7868, P::DNx, 0}, // dnxh
    {0x76323130, P::V210, kPlanV210Any}, // v210
    {0x78617663, P::AvcStream, 0}, // xavc
    {0x79757632, P::CbYCrY8, 0}, // 2vuy (LE)
    {0x8800001E, P::CbYCrY8, 0}, // 0x8800001E
    {0x8810001E, P::CbYCrY8, 0}, // 0x8810001E
};

const SortedCatalogue &sorted() {
    static const SortedCatalogue s;
    return s;
}

} // namespace

std::span<const FourccEntry> fourccCatalogue() { return {kEntries, std::size(kEntries)}; }

const FourccEntry *findFourcc(uint32_t code) {
    const auto &e = sorted().entries;
    const auto it = std::lower_bound(e.begin(), e.end(), code,
                                     [](const FourccEntry &x, uint32_t c) { return x.code < c; });
    return it != e.end() && it->code == code ? &*it : nullptr;
}

PlanClass planClass(uint32_t code) {
    static_assert(std::is_sorted(std::begin(kPlanRows), std::end(kPlanRows),
                                 [](const PlanRow &a, const PlanRow &b) { return a.code < b.code; }));
    const auto it = std::lower_bound(std::begin(kPlanRows), std::end(kPlanRows), code,
                                     [](const PlanRow &x, uint32_t c) { return x.code < c; });
    if (it == std::end(kPlanRows) || it->code != code) return {};
    return {it->family, it->sets};
}

void fourccName(uint32_t code, char out[16]) {
    if (const FourccEntry *e = findFourcc(code)) {
        std::snprintf(out, 16, "%s", e->name);
        return;
    }
    char c[4];
    for (int i = 0; i < 4; ++i) {
        const unsigned ch = (code >> (24 - 8 * i)) & 0xFF;
        c[i] = ch >= 32 && ch < 127 ? static_cast<char>(ch) : '.';
    }
    std::snprintf(out, 16, "%.4s", c);
}

} // namespace kxv
